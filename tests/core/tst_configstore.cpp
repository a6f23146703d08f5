/*
 * Tests how BridgePaths resolves environment values, a home folder and a resource folder into
 * paths, which texts ConfigError carries, and what AtomicFile::write leaves on disk. Path
 * resolution is table driven: a data slot supplies the rows and its partner checks one row per
 * run. Each atomic write test works in its own temporary folder, with helpers that prepare files,
 * read back bytes and modes, list leftovers and turn a thrown write error into its text. Umask,
 * capabilities and folder modes changed along the way are put back before the results are
 * compared.
 */
#include "AtomicFile.h"
#include "BridgePaths.h"
#include "ConfigError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tw;

namespace {

// While alive, this thread loses the capabilities that let root ignore file permissions,
// so that permission failures happen for root as for anyone else.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // A failed capget leaves m_active false, so the destructor does not install the zeroed
        // m_saved.
        if (::syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Clears bits 1, 2 and 3 of the first word, a mask of 0xE. The permitted set stays as it
        // was, which is what allows the destructor to raise the effective bits again.
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_active = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (!m_active)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, m_saved);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

    // True when permission bits now bind this thread.
    bool effective() const { return ::geteuid() != 0 || m_active; }

private:
    __user_cap_data_struct m_saved[2] = {};
    bool m_active = false;
};

// Gives the permission, set-id and sticky bits without the file type: a regular file's 0100600
// becomes 0600. A failed stat gives mode_t(-1), which no masked value can equal.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

// A file that cannot be opened yields a marker text, so it is not mistaken for an empty file in a
// comparison.
QByteArray contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Creates missing parent folders first. A failed QVERIFY returns from this helper, not from the
// calling test. The bytes are flushed at the latest when QFile closes on leaving.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Everything in the folder besides the given names, hidden files included.
QStringList strayFiles(const QString& directory, const QStringList& expected) {
    // Without Hidden, a leftover whose name starts with a dot would go unnoticed.
    QStringList found =
        QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // An expected name that is absent is not reported, so callers check the target's contents
    // separately.
    for (const QString& name : expected)
        found.removeAll(name);
    return found;
}

// An empty result means the write succeeded. Another kind of ConfigError returns a text that
// matches no expected message, and other exception types are not caught here.
QString writeFailure(const QByteArray& bytes, const QString& path, mode_t mode) {
    try {
        AtomicFile::write(bytes, path, mode);
    } catch (const ConfigError& error) {
        if (error.kind() != ConfigError::Kind::writeFailed)
            return QStringLiteral("wrong kind");
        return error.message();
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots as tests in declared order, except that a slot ending in _data
// feeds rows to the slot it is named after.
class TestConfigStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pathsResolve_data();
    void pathsResolve();
    void derivedPaths();
    void configErrorTexts();

    void atomicWriteCreatesFoldersAndModes();
    void atomicWriteReplacesAndIgnoresUmask();
    void atomicWriteIntoReadOnlyFolderKeepsOldFile();
    void atomicWriteFailedRenameLeavesNoTemporary();
    void atomicWriteParentIsAFile();
    void atomicWriteBesideAnotherWritersTemporary();
};

void TestConfigStore::pathsResolve_data() {
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<std::optional<QString>>("resources");
    QTest::addColumn<BridgePaths>("expected");

    const QString home = QStringLiteral("/home/someone");
    const QString cwd = QDir::currentPath();
    // Fills the expected object field by field, so the expectation does not come from the
    // resolving code it is compared with.
    auto paths = [](QString config, QString state, std::optional<QString> agent, bool overridden) {
        BridgePaths result;
        result.configURL = config;
        result.stateDirectory = state;
        result.agentDirectory = agent;
        result.stateDirectoryIsOverridden = overridden;
        return result;
    };

    QTest::newRow("defaults") << Environment{} << std::optional<QString>()
                              << paths(home + "/.config/tarn-wick/config.json",
                                       home + "/.local/state/tarn-wick", std::nullopt, false);
    // An empty string behaves like a missing variable: the agent falls back to the resource
    // folder's agent subfolder, and the state directory does not count as overridden.
    QTest::newRow("empty values count as unset")
        << Environment{{"TARN_WICK_CONFIG", ""},
                       {"TARN_WICK_STATE_DIR", ""},
                       {"TARN_WICK_AGENT_DIR", ""},
                       {"XDG_STATE_HOME", ""}}
        << std::optional<QString>("/opt/tw")
        << paths(home + "/.config/tarn-wick/config.json", home + "/.local/state/tarn-wick",
                 QString("/opt/tw/agent"), false);
    // TARN_WICK_STATE_DIR beats XDG_STATE_HOME and is used as given, with no tarn-wick folder
    // appended. The agent variable likewise beats /opt/tw.
    QTest::newRow("overrides") << Environment{{"TARN_WICK_CONFIG", "/etc/tw.json"},
                                              {"TARN_WICK_STATE_DIR", "/var/tw"},
                                              {"TARN_WICK_AGENT_DIR", "/srv/agent"},
                                              {"XDG_STATE_HOME", "/xdg/state"}}
                               << std::optional<QString>("/opt/tw")
                               << paths("/etc/tw.json", "/var/tw", QString("/srv/agent"), true);
    // No shell expands the tilde, so ~/state ends up below a folder literally named ~ in the
    // current one.
    QTest::newRow("relative values are relative to the current folder, tilde literal")
        << Environment{{"TARN_WICK_CONFIG", "conf/tw.json"}, {"TARN_WICK_STATE_DIR", "~/state"}}
        << std::optional<QString>()
        << paths(cwd + "/conf/tw.json", cwd + "/~/state", std::nullopt, true);
    // Here tarn-wick is appended, and the override flag stays false although the location came
    // from the environment.
    QTest::newRow("XDG state home")
        << Environment{{"XDG_STATE_HOME", "/xdg/state"}} << std::optional<QString>()
        << paths(home + "/.config/tarn-wick/config.json", "/xdg/state/tarn-wick", std::nullopt,
                 false);
    // A relative XDG value falls back to the default, unlike a relative TARN_WICK_STATE_DIR, which
    // is joined to the current folder.
    QTest::newRow("relative XDG state home is ignored")
        << Environment{{"XDG_STATE_HOME", "state"}} << std::optional<QString>()
        << paths(home + "/.config/tarn-wick/config.json", home + "/.local/state/tarn-wick",
                 std::nullopt, false);
}

void TestConfigStore::pathsResolve() {
    QFETCH(Environment, environment);
    QFETCH(std::optional<QString>, resources);
    QFETCH(BridgePaths, expected);
    const BridgePaths paths(environment, QStringLiteral("/home/someone"), resources);
    QCOMPARE(paths.configURL, expected.configURL);
    QCOMPARE(paths.stateDirectory, expected.stateDirectory);
    QCOMPARE(paths.agentDirectory, expected.agentDirectory);
    QCOMPARE(paths.stateDirectoryIsOverridden, expected.stateDirectoryIsOverridden);
    QVERIFY(paths == expected);
}

void TestConfigStore::derivedPaths() {
    const BridgePaths paths(Environment{{"TARN_WICK_STATE_DIR", "/s"}}, "/h", "/r");
    QCOMPARE(paths.statusURL(), QStringLiteral("/s/status.json"));
    QCOMPARE(paths.inspectCacheURL(), QStringLiteral("/s/app-inspect-cache.json"));
    QCOMPARE(paths.activityURL(), QStringLiteral("/s/activity.jsonl"));
    QCOMPARE(paths.cliURL(), std::optional<QString>("/r/agent/cli.mjs"));
    QCOMPARE(BridgePaths(Environment{}, "/h", std::nullopt).cliURL(), std::nullopt);

    // From the build tree the source tree's agent is found.
    const auto resources = BridgePaths::defaultResourceDirectory();
    // Leaves the test before the next line could dereference an empty optional.
    QVERIFY(resources);
    QVERIFY(QFileInfo::exists(*resources + QStringLiteral("/agent/cli.mjs")));
}

void TestConfigStore::configErrorTexts() {
    QCOMPARE(ConfigError::notFound("/a/config.json").message(),
             QStringLiteral("Config file not found: /a/config.json"));
    QCOMPARE(ConfigError::notJSON("/a/config.json").message(),
             QStringLiteral("/a/config.json is not valid JSON."));
    QCOMPARE(ConfigError::structure("servers must be an object").message(),
             QStringLiteral("servers must be an object"));
    // Each pair becomes a "path: text" line; lines are joined by a newline, with none at the end.
    QCOMPARE(
        ConfigError::invalid({{"machine", "must be x"}, {"servers.a.url", "must be y"}}).message(),
        QStringLiteral("machine: must be x\nservers.a.url: must be y"));
    QCOMPARE(ConfigError::writeFailed("cannot write /a").message(),
             QStringLiteral("Could not write the config: cannot write /a"));
    QCOMPARE(QByteArray(ConfigError::structure("é").what()), QByteArray("\xc3\xa9"));
    QVERIFY(ConfigError::structure("a") == ConfigError::structure("a"));
    QVERIFY(!(ConfigError::structure("a") == ConfigError::writeFailed("a")));
}

void TestConfigStore::atomicWriteCreatesFoldersAndModes() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString target = root.filePath("one/two/config.json");
    AtomicFile::write("{}\n", target, 0600);
    QCOMPARE(contents(target), QByteArray("{}\n"));
    QCOMPARE(modeOf(target), mode_t(0600));
    QCOMPARE(modeOf(root.filePath("one")), mode_t(0700));
    QCOMPARE(modeOf(root.filePath("one/two")), mode_t(0700));
    QCOMPARE(strayFiles(root.filePath("one/two"), {"config.json"}), QStringList());

    // Existing folders keep their own mode; an empty buffer gives an empty file.
    QVERIFY(QDir().mkpath(root.filePath("open")));
    // Mode 0705 differs from the 0700 expected of new folders, so a write that reset an existing
    // folder would show.
    QVERIFY(QFile::setPermissions(root.filePath("open"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther));
    AtomicFile::write(QByteArray(), root.filePath("open/empty"), 0600);
    QCOMPARE(modeOf(root.filePath("open")), mode_t(0705));
    QVERIFY(QFileInfo::exists(root.filePath("open/empty")));
    QCOMPARE(QFileInfo(root.filePath("open/empty")).size(), 0);
}

void TestConfigStore::atomicWriteReplacesAndIgnoresUmask() {
    QTemporaryDir root;
    const QString target = root.filePath("file.json");
    // These 28 bytes outlast the 3 new ones, so an overwrite without truncation would leave a
    // visible tail.
    writeFile(target, "old contents that are longer");
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadOther));
    // A mask of 0777 strips every permission bit at creation, so 0640 shows that the mode is set
    // explicitly. The old file's 0604 also rules out an inherited mode.
    const mode_t previousMask = ::umask(0777);
    AtomicFile::write("new", target, 0640);
    ::umask(previousMask);
    QCOMPARE(contents(target), QByteArray("new"));
    QCOMPARE(modeOf(target), mode_t(0640));
    QCOMPARE(strayFiles(root.path(), {"file.json"}), QStringList());
}

void TestConfigStore::atomicWriteIntoReadOnlyFolderKeepsOldFile() {
    QTemporaryDir root;
    const QString folder = root.filePath("locked");
    const QString target = folder + "/config.json";
    writeFile(target, "old");
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QString message;
    {
        WithoutPermissionOverride asUser;
        // If root could not shed its capabilities, the write would succeed in the locked folder,
        // so the test stops here with a clear reason.
        QVERIFY2(asUser.effective(), "cannot make permissions binding for this test");
        message = writeFailure("new", target, 0600);
    }
    // Must precede the comparisons: a failing one returns at once, and for an ordinary user
    // QTemporaryDir could not delete the file from a folder without write permission.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner));
    QCOMPARE(message, "Could not write the config: cannot create a file in " + folder);
    QCOMPARE(contents(target), QByteArray("old"));
    QCOMPARE(strayFiles(folder, {"config.json"}), QStringList());
}

void TestConfigStore::atomicWriteFailedRenameLeavesNoTemporary() {
    // A non-empty folder at the target: the rename fails after the bytes were written.
    QTemporaryDir root;
    const QString target = root.filePath("config.json");
    writeFile(target + "/inside", "x");
    QCOMPARE(writeFailure("new", target, 0600),
             "Could not write the config: cannot write " + target);
    QCOMPARE(strayFiles(root.path(), {"config.json"}), QStringList());
    QCOMPARE(contents(target + "/inside"), QByteArray("x"));
}

void TestConfigStore::atomicWriteParentIsAFile() {
    QTemporaryDir root;
    // A regular file stands where a folder is needed, so creating sub below it fails for root too,
    // without dropping capabilities.
    writeFile(root.filePath("plain"), "x");
    const QString folder = root.filePath("plain/sub");
    QCOMPARE(writeFailure("new", folder + "/config.json", 0600),
             "Could not write the config: cannot create " + folder);
}

void TestConfigStore::atomicWriteBesideAnotherWritersTemporary() {
    QTemporaryDir root;
    const QString target = root.filePath("config.json");
    const QString other = root.filePath(".config.json.11111111-2222-4333-8444-555555555555.tmp");
    writeFile(other, "someone else's");
    AtomicFile::write("one", target, 0600);
    AtomicFile::write("two", target, 0600);
    QCOMPARE(contents(target), QByteArray("two"));
    QCOMPARE(contents(other), QByteArray("someone else's"));
    // The other writer's name is allowed for, so anything listed here would be a leftover of the
    // two writes above.
    QCOMPARE(strayFiles(root.path(), {"config.json", QFileInfo(other).fileName()}), QStringList());
}

QTEST_GUILESS_MAIN(TestConfigStore)
#include "tst_configstore.moc"
