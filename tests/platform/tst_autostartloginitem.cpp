/*
 * Runs AutostartLoginItem against real files in temporary folders, without touching the user's own
 * autostart entry. Most tests take a program path and a config home from Fixture, then enable,
 * disable or hand-write the entry and ask the item for its state again. The two tables cover how
 * an existing entry is read and how a path survives the trip through execLine and execArguments.
 * The failure tests take write permission off the autostart folder and put it back at the end,
 * since the temporary folder has to be deleted afterwards.
 */
#include "FileChecks.h"
#include "PermissionOverride.h"
#include "ScopedEnv.h"
#include "platform/linux/AutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using tw::AutostartLoginItem;
using tw::test::ScopedEnv;
using tw::test::WithoutPermissionOverride;
using tw::test::writeFile;

namespace {

// `extra` follows the Exec line, so it adds keys to the same group, or opens another group when it
// starts with a header of its own.
QByteArray entryNaming(const QByteArray& exec, const QByteArray& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=Tarn Wick\nExec=" + exec + "\n" + extra;
}

// An executable whose path needs quoting.
struct Fixture {
    // Deletes its whole tree on destruction, so the paths below are good for as long as the
    // fixture lives.
    QTemporaryDir home;
    QString program;
    QString configHome;

    Fixture() {
        program = home.filePath("opt/Tarn Wick/bin/tarn-wick");
        configHome = home.filePath("config");
        writeFile(program, "#!/bin/sh\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Passes both paths explicitly, so the config home does not come from the environment here.
    AutostartLoginItem item() const { return AutostartLoginItem(program, configHome); }
};

} // namespace

class TestAutostartLoginItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void enableThenDisable();
    void states_data();
    void states();
    void execQuotingRoundTrips_data();
    void execQuotingRoundTrips();
    void failedWriteAnswersFalse();
    void failedRemovalAnswersFalse();
    void defaultsToEnvironmentConfigHome();
};

void TestAutostartLoginItem::enableThenDisable() {
    Fixture fixture;
    AutostartLoginItem item = fixture.item();
    QCOMPARE(item.entryPath(), fixture.configHome + "/autostart/tarn-wick.desktop");
    QVERIFY(!item.isEnabled());
    QVERIFY(item.disable()); // nothing to remove is no failure

    QVERIFY(item.enable());
    QVERIFY(item.isEnabled());
    // Qt reports the owner's rights a second time as the current user's, so these four flags mean
    // mode 0600. A group or other bit would fail the comparison.
    QCOMPARE(QFile::permissions(item.entryPath()),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile written(item.entryPath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray contents = written.readAll();
    QVERIFY(contents.startsWith("[Desktop Entry]\n"));
    // The line breaks on both sides pin the whole line: the path in quotes and no argument after
    // it.
    QVERIFY(contents.contains("\nExec=\"" + fixture.program.toUtf8() + "\"\n"));

    // Enabling again replaces a switched-off entry.
    writeFile(item.entryPath(),
              entryNaming(AutostartLoginItem::execLine(fixture.program).toUtf8(), "Hidden=true\n"));
    // The entry names the right program, so Hidden=true alone must switch it off.
    QVERIFY(!item.isEnabled());
    QVERIFY(item.enable());
    QVERIFY(item.isEnabled());

    QVERIFY(item.disable());
    QVERIFY(!QFileInfo::exists(item.entryPath()));
    QVERIFY(!item.isEnabled());
}

// The rows carry a placeholder because the temporary path is not known until states() builds its
// fixture.
void TestAutostartLoginItem::states_data() {
    QTest::addColumn<QByteArray>("contents"); // "@" stands for this executable's path
    QTest::addColumn<bool>("enabled");
    QTest::newRow("quoted") << entryNaming("\"@\"") << true;
    QTest::newRow("with arguments") << entryNaming("\"@\" --hidden %u") << true;
    QTest::newRow("switched on") << entryNaming("\"@\"", "X-GNOME-Autostart-enabled=true\n")
                                 << true;
    QTest::newRow("hidden") << entryNaming("\"@\"", "Hidden=true\n") << false;
    QTest::newRow("not hidden") << entryNaming("\"@\"", "Hidden=false\n") << true;
    QTest::newRow("switched off") << entryNaming("\"@\"", "X-GNOME-Autostart-enabled=false\n")
                                  << false;
    QTest::newRow("another program") << entryNaming("/usr/bin/other-app") << false;
    // Becomes a path ending in tarn-wick-old, which a comparison by prefix would take for this
    // program.
    QTest::newRow("program as a prefix") << entryNaming("\"@-old\"") << false;
    // Without quotes the path splits at its blank, and the first argument ends in "opt/Tarn".
    QTest::newRow("unquoted path with blank") << entryNaming("@") << false;
    // The file holds \s, the key file's escape for a blank. It has to be undone before the line is
    // split into arguments, giving the program and --x.
    QTest::newRow("blank escaped in the value") << entryNaming("\"@\"\\s--x") << true;
    QTest::newRow("unclosed quote") << entryNaming("\"@") << false;
    QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
    // Keys belong to the group header above them, so this Exec says nothing about the entry
    // itself.
    QTest::newRow("Exec in another group")
        << QByteArray("[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=\"@\"\n")
        << false;
    QTest::newRow("hidden in another group")
        << entryNaming("\"@\"", "[Desktop Action x]\nHidden=true\n") << true;
    QTest::newRow("empty file") << QByteArray() << false;
}

void TestAutostartLoginItem::states() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);
    Fixture fixture;
    AutostartLoginItem item = fixture.item();
    contents.replace("@", fixture.program.toUtf8());
    writeFile(item.entryPath(), contents);
    QCOMPARE(item.isEnabled(), enabled);
}

void TestAutostartLoginItem::execQuotingRoundTrips_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/usr/bin/tarn-wick";
    QTest::newRow("blank") << "/opt/Tarn Wick/tarn-wick";
    QTest::newRow("quote and dollar") << "/home/a\"b/$HOME/tarn-wick";
    QTest::newRow("backslash and backtick") << "/tmp/x\\y`z`/tarn-wick";
    // In an Exec line %u is a field code, so the percent sign must be escaped to come back as part
    // of the path.
    QTest::newRow("percent") << "/srv/100%u/tarn-wick";
    QTest::newRow("line break and tab") << "/srv/a\nb\tc/tarn-wick";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/jos\xc3\xa9/Tarn Wick \xe2\x80\xa6/tw");
}

void TestAutostartLoginItem::execQuotingRoundTrips() {
    QFETCH(QString, program);
    const QString line = AutostartLoginItem::execLine(program);
    // The line becomes one value in a key file, where a raw line break would cut it short.
    QVERIFY2(!line.contains(u'\n'), qPrintable(line));
    QCOMPARE(AutostartLoginItem::execArguments(line),
             std::optional<QStringList>(QStringList{program}));
    // Here %u stands outside the quoted path and stays an argument of its own, while the one
    // inside the "percent" row's path remains text.
    QCOMPARE(AutostartLoginItem::execArguments(line + " %u"),
             std::optional<QStringList>(QStringList{program, "%u"}));
}

void TestAutostartLoginItem::failedWriteAnswersFalse() {
    Fixture fixture;
    AutostartLoginItem item = fixture.item();
    const QString autostart = fixture.configHome + "/autostart";
    QVERIFY(QDir().mkpath(autostart));
    // Read and execute without write: names in the folder can still be looked up, but none can be
    // created or removed.
    QVERIFY(QFile::setPermissions(autostart, QFile::ReadOwner | QFile::ExeOwner));
    {
        // Root passes over permission bits, and the write would then succeed. The guard covers
        // just the calls that must fail.
        WithoutPermissionOverride asUser;
        if (!asUser.effective())
            QSKIP("running as root without the means to drop file-permission overrides");
        QVERIFY(!item.enable());
        QVERIFY(!item.isEnabled());
    }
    // Hidden names are listed too, so a temporary file left by the failed write would show up.
    QCOMPARE(QDir(autostart).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QFile::setPermissions(autostart, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestAutostartLoginItem::failedRemovalAnswersFalse() {
    Fixture fixture;
    AutostartLoginItem item = fixture.item();
    QVERIFY(item.enable());
    const QString autostart = fixture.configHome + "/autostart";
    // Removing a file takes write permission on its folder, not on the file, so the entry itself
    // keeps its mode.
    QVERIFY(QFile::setPermissions(autostart, QFile::ReadOwner | QFile::ExeOwner));
    {
        WithoutPermissionOverride asUser;
        if (!asUser.effective())
            QSKIP("running as root without the means to drop file-permission overrides");
        QVERIFY(!item.disable());
        // The entry is still there, so the state must go on saying so after the failed removal.
        QVERIFY(item.isEnabled());
    }
    QFile::setPermissions(autostart, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestAutostartLoginItem::defaultsToEnvironmentConfigHome() {
    QTemporaryDir home;
    {
        ScopedEnv configHome("XDG_CONFIG_HOME", home.path().toUtf8());
        QCOMPARE(AutostartLoginItem().entryPath(), home.path() + "/autostart/tarn-wick.desktop");
    }
    // A relative value is not a valid one.
    ScopedEnv configHome("XDG_CONFIG_HOME", "relative/config");
    // Only the path is asked for, so nothing is written to the real home folder.
    QCOMPARE(AutostartLoginItem().entryPath(),
             QDir::homePath() + "/.config/autostart/tarn-wick.desktop");
}

QTEST_GUILESS_MAIN(TestAutostartLoginItem)
#include "tst_autostartloginitem.moc"
