/*
 * Tests how a Node program is located and how a loaded systemd user unit is detected. The lookup
 * is tested in layers: locate() gets a fake file test and a fake shell callback, so its search
 * order is checked without touching the disk, while defaultIsExecutable() runs on temporary files
 * and loginShellLookup() on a fixture script. The scripts are steered by environment variables,
 * which ScopedEnv sets before the call under test. Some checks look at the real machine, so their
 * outcome depends on what is installed there.
 */
#include "ScopedEnv.h"
#include "TestPaths.h"
#include "core/agent/NodeLocator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <mutex>

using tw::NodeLocator;
using tw::test::fixture;

namespace {

// Records which paths were tested and passes only the given ones.
struct FakeFiles {
    // Paths that pass the test. Any other path fails, whether or not it exists on disk.
    QStringList executable;
    // Shared, because the callable from test() holds its own copy of this pointer. Paths appended
    // inside the lambda show up here in the order of asking, even when the lambda itself has been
    // copied.
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
    NodeLocator::ExecutableTest test() const {
        return [executable = executable, asked = asked](const QString& path) {
            asked->append(path);
            return executable.contains(path);
        };
    }
};

} // namespace

using tw::test::ScopedEnv;

// Qt Test runs the private slots in declaration order. A slot ending in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row.
class TestNodeLocator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void locate_data();
    void locate();
    void defaultIsExecutable();
    void loginShellLookup_data();
    void loginShellLookup();
    void emptyShellFallsBackToZshOrSh();
    void launchAgent_data();
    void launchAgent();
    void theOldUnitIsNotLoadedHere();
    void uninstallCommand();
};

// The asked column pins both the order and the early stop: a path missing from it must not have
// been tested. An empty optional stands for no override, no shell answer or no result.
void TestNodeLocator::locate_data() {
    const QString home = QDir::homePath();
    QTest::addColumn<std::optional<QString>>("override");
    QTest::addColumn<QStringList>("executable");
    QTest::addColumn<std::optional<QString>>("shell");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::addColumn<QStringList>("asked");

    // The rows rely on standardCandidates() holding exactly these two paths in this order. A
    // further candidate would change the asked list of the rows where no candidate passes.
    const QString local = QStringLiteral("/usr/local/bin/node");
    const QString system = QStringLiteral("/usr/bin/node");
    QTest::newRow("override trimmed and tilde expanded")
        << std::optional<QString>(QStringLiteral("  ~/bin/node \t\n"))
        << QStringList{home + "/bin/node"} << std::optional<QString>()
        << std::optional<QString>(home + "/bin/node") << QStringList{home + "/bin/node"};
    // An explicit path that fails gives no result, although /usr/local/bin/node would pass and the
    // shell has an answer. A wrong setting is thus not silently replaced by another Node.
    QTest::newRow("failing override does not fall back")
        << std::optional<QString>(QStringLiteral("/custom/node")) << QStringList{local}
        << std::optional<QString>(local) << std::optional<QString>() << QStringList{"/custom/node"};
    QTest::newRow("blank override counts as none")
        << std::optional<QString>(QStringLiteral(" \n ")) << QStringList{local}
        << std::optional<QString>() << std::optional<QString>(local) << QStringList{local};
    QTest::newRow("first candidate wins")
        << std::optional<QString>() << QStringList{local, system} << std::optional<QString>()
        << std::optional<QString>(local) << QStringList{local};
    QTest::newRow("the distribution's node before the shell")
        << std::optional<QString>() << QStringList{system, "/shell/node"}
        << std::optional<QString>(QStringLiteral("/shell/node")) << std::optional<QString>(system)
        << QStringList{local, system};
    // The shell's answer goes through the same file test as the candidates, so it comes third in
    // the asked list.
    QTest::newRow("shell answer tested") << std::optional<QString>() << QStringList{"/shell/node"}
                                         << std::optional<QString>(QStringLiteral("/shell/node"))
                                         << std::optional<QString>(QStringLiteral("/shell/node"))
                                         << QStringList{local, system, "/shell/node"};
    QTest::newRow("shell answer failing the test")
        << std::optional<QString>() << QStringList{}
        << std::optional<QString>(QStringLiteral("/shell/node")) << std::optional<QString>()
        << QStringList{local, system, "/shell/node"};
    QTest::newRow("nothing anywhere")
        << std::optional<QString>() << QStringList{} << std::optional<QString>()
        << std::optional<QString>() << QStringList{local, system};
}

void TestNodeLocator::locate() {
    QFETCH(std::optional<QString>, override);
    QFETCH(QStringList, executable);
    QFETCH(std::optional<QString>, shell);
    QFETCH(std::optional<QString>, expected);
    QFETCH(QStringList, asked);
    FakeFiles files{executable};
    bool shellAsked = false;
    // The callback captures locals by reference. That holds because the locator is declared after
    // them and is destroyed first.
    const NodeLocator locator(NodeLocator::standardCandidates(), files.test(), [&] {
        shellAsked = true;
        return shell;
    });
    QCOMPARE(locator.locate(override), expected);
    QCOMPARE(*files.asked, asked);
    // The shell is the last resort: asked only when no path is set and no candidate passed.
    const bool overrideSet = override && !override->trimmed().isEmpty();
    // Worked out from the row instead of a further column. For "shell answer tested" only
    // /shell/node is executable, so this is false and the shell must have been asked. For the
    // blank override it is true, and the shell must stay unasked.
    const bool candidatePassed =
        std::any_of(executable.begin(), executable.end(),
                    [](const QString& p) { return NodeLocator::standardCandidates().contains(p); });
    QCOMPARE(shellAsked, !overrideSet && !candidatePassed);
}

void TestNodeLocator::defaultIsExecutable() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath("node");
    const QString plain = dir.filePath("plain");
    const QString folder = dir.filePath("folder-node");
    // Both files get the same content, so the permission bits are the only difference between
    // them.
    for (const QString& path : {program, plain}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    // The owner's write bit is dropped only now, after the file has been written and closed by
    // QFile's destructor.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(NodeLocator::defaultIsExecutable(program));
    QVERIFY(!NodeLocator::defaultIsExecutable(plain));
    QVERIFY(!NodeLocator::defaultIsExecutable(folder)); // a directory can be "executed" (searched)
    QVERIFY(!NodeLocator::defaultIsExecutable(dir.filePath("missing")));
}

// Only lines starting with a slash count, and the last of them wins, so text printed by a login
// profile does not get in the way.
void TestNodeLocator::loginShellLookup_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("greeting before the path")
        << QByteArray("greeting") << std::optional<QString>(QStringLiteral("/greeted/node"));
    QTest::newRow("last absolute line wins")
        << QByteArray("two") << std::optional<QString>(QStringLiteral("/second/node"));
    QTest::newRow("non-zero exit") << QByteArray("fail") << std::optional<QString>();
    QTest::newRow("no absolute line") << QByteArray("none") << std::optional<QString>();
}

void TestNodeLocator::loginShellLookup() {
    QFETCH(QByteArray, mode);
    QFETCH(std::optional<QString>, expected);
    // loginShellLookup() takes no arguments, so the environment is the way to direct it. Both
    // variables must be set before the call and stay set until it returns.
    ScopedEnv shell("SHELL", fixture("proc-fake-shell.sh").toUtf8());
    ScopedEnv shellMode("PROC_SHELL_MODE", mode);
    QCOMPARE(NodeLocator::loginShellLookup(), expected);
}

void TestNodeLocator::emptyShellFallsBackToZshOrSh() {
    QCOMPARE(NodeLocator::defaultLoginShell(QString()), QFile::exists(QStringLiteral("/bin/zsh"))
                                                            ? QStringLiteral("/bin/zsh")
                                                            : QStringLiteral("/bin/sh"));
    QCOMPARE(NodeLocator::defaultLoginShell(QStringLiteral("/usr/bin/fish")),
             QStringLiteral("/usr/bin/fish"));
    // A desktop session without SHELL still finds a Node on the search path.
    ScopedEnv shell("SHELL", QByteArray());
    // The answer depends on the machine, so only its form is fixed: none at all, or an absolute
    // path. Where /usr/bin/node exists, having none is a failure.
    const std::optional<QString> found = NodeLocator::loginShellLookup();
    QVERIFY(!found || found->startsWith(u'/'));
    if (QFile::exists(QStringLiteral("/usr/bin/node")))
        QVERIFY(found.has_value());
}

// The unit counts as loaded only when systemctl can be run, the user manager answers and the
// active unit is the one asked about. Each of the last three rows breaks one of these conditions.
void TestNodeLocator::launchAgent_data() {
    QTest::addColumn<QString>("systemctl");
    QTest::addColumn<QByteArray>("activeUnit");
    QTest::addColumn<bool>("userManager");
    QTest::addColumn<bool>("loaded");
    const QString standIn = fixture("proc-systemctl.sh");
    const QByteArray oldUnit = "com.fernhollow.tarn-wick.service";
    QTest::newRow("the old unit active") << standIn << oldUnit << true << true;
    QTest::newRow("another unit active") << standIn << QByteArray("other.service") << true << false;
    QTest::newRow("no user manager") << standIn << oldUnit << false << false;
    QTest::newRow("no systemctl") << QStringLiteral("/nonexistent/systemctl") << oldUnit << true
                                  << false;
}

void TestNodeLocator::launchAgent() {
    QFETCH(QString, systemctl);
    QFETCH(QByteArray, activeUnit);
    QFETCH(bool, userManager);
    QFETCH(bool, loaded);
    ScopedEnv active("PROC_ACTIVE_UNIT", activeUnit);
    // The flag is inverted here: the variable is set to 1 when the row has no user manager.
    ScopedEnv noManager("PROC_NO_USER_MANAGER", userManager ? QByteArray() : QByteArray("1"));
    QCOMPARE(tw::LaunchAgentProbe::isLoaded(tw::LaunchAgentProbe::v1Label, systemctl), loaded);
}

// Leaving out the second argument selects the default systemctl. A machine without one passes too,
// since a systemctl that cannot be run counts as not loaded.
void TestNodeLocator::theOldUnitIsNotLoadedHere() {
    // The real systemctl, if any: this machine never installed the old unit.
    QVERIFY(!tw::LaunchAgentProbe::isLoaded(tw::LaunchAgentProbe::v1Label));
}

// The whole text is pinned: --user addresses the user's own manager, and --now stops the running
// unit as well as disabling it.
void TestNodeLocator::uninstallCommand() {
    QCOMPARE(tw::LaunchAgentProbe::uninstallCommand(tw::LaunchAgentProbe::v1Label),
             QStringLiteral("systemctl --user disable --now com.fernhollow.tarn-wick.service"));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestNodeLocator)
#include "tst_nodelocator.moc"
