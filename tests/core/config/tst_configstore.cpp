/*
 * Tests how the program finds its paths, words its config errors, replaces a file atomically, and
 * loads and saves its configuration. Path and message checks compare plain values, while the file
 * checks work on real files in a temporary folder that each test creates for itself. Most file
 * tests set up a starting state, make one call, then check the contents, the mode and that no
 * stray file is left. Failures are caught by small helpers and turned into values, so a test can
 * undo a locked folder or a lowered limit before it checks anything. Some cases depend on
 * permissions or ownership: they set root's override aside, fork a child that becomes another
 * user, or are skipped without root.
 */
#include "FileChecks.h"
#include "PermissionOverride.h"
#include "core/config/AtomicFile.h"
#include "core/config/BridgePaths.h"
#include "core/config/ConfigError.h"
#include "core/config/ConfigStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tw;
using tw::test::modeOf;
using tw::test::strayFiles;
using tw::test::WithoutPermissionOverride;

namespace {

// Gives a marker text instead of failing when the file cannot be opened, so a missing file shows
// up in the caller's comparison. An empty file gives an empty array and stays distinct from that.
QByteArray contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Creates missing parent folders and replaces what was there. A failed QVERIFY returns from this
// helper alone: the test is marked as failed, but the caller runs on. The bytes are flushed when
// the QFile goes out of scope at the end.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Sets a path's modification time (a link's own, not its target's) the given minutes back.
bool makeOlder(const QString& path, int minutes) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    struct timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // Whole seconds are enough: 11 minutes back is 660 seconds off the current time.
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

// Turns the outcome of a write into text to compare: an empty string means it succeeded, and a
// ConfigError of another kind gives a text that matches none of the expected messages. Other
// exceptions pass through and fail the test.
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

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row.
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
    void atomicWriteErrorNamesTheReason();

    void loadMissing();
    void loadUnreadable();
    void loadInvalid_data();
    void loadInvalid();
    void loadKeepsFileAsWritten();
    void saveNormalizesAssignsAndWrites();
    void saveKeepsUnknownKeysByteExact();
    void saveRefusesInvalidAndKeepsOldFile();
    void saveIntoReadOnlyFolder();
    void saveRemovesStaleTemporaries_data();
    void saveRemovesStaleTemporaries();
    void saveThroughALink_data();
    void saveThroughALink();
    void saveAndTheFileMode_data();
    void saveAndTheFileMode();
    void saveAsAnOrdinaryUser_data();
    void saveAsAnOrdinaryUser();
};

// Each row gives the environment variables, the optional resource folder and the paths that must
// come out. The home folder is the same in all rows and is passed again as a literal in
// pathsResolve, so the two must agree.
void TestConfigStore::pathsResolve_data() {
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<std::optional<QString>>("resources");
    QTest::addColumn<BridgePaths>("expected");

    const QString home = QStringLiteral("/home/someone");
    // Relative values are expected to resolve against the folder the test runs in, which is not
    // known beforehand.
    const QString cwd = QDir::currentPath();
    // Fills in the fields one by one, so the expected value does not pass through the
    // three-argument constructor that is being tested.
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
    // A variable set to an empty string acts as if it were absent. The agent folder then comes
    // from the resource folder, /opt/tw plus /agent, and the state folder does not count as
    // overridden.
    QTest::newRow("empty values count as unset")
        << Environment{{"TARN_WICK_CONFIG", ""},
                       {"TARN_WICK_STATE_DIR", ""},
                       {"TARN_WICK_AGENT_DIR", ""},
                       {"XDG_STATE_HOME", ""}}
        << std::optional<QString>("/opt/tw")
        << paths(home + "/.config/tarn-wick/config.json", home + "/.local/state/tarn-wick",
                 QString("/opt/tw/agent"), false);
    // The program's own variables win: neither /xdg/state nor /opt/tw leaves a trace in the
    // result. The state folder is taken as given, without tarn-wick appended.
    QTest::newRow("overrides") << Environment{{"TARN_WICK_CONFIG", "/etc/tw.json"},
                                              {"TARN_WICK_STATE_DIR", "/var/tw"},
                                              {"TARN_WICK_AGENT_DIR", "/srv/agent"},
                                              {"XDG_STATE_HOME", "/xdg/state"}}
                               << std::optional<QString>("/opt/tw")
                               << paths("/etc/tw.json", "/var/tw", QString("/srv/agent"), true);
    // Expanding a tilde is the shell's work, so ~/state becomes a folder literally named ~ below
    // the current one.
    QTest::newRow("relative values are relative to the current folder, tilde literal")
        << Environment{{"TARN_WICK_CONFIG", "conf/tw.json"}, {"TARN_WICK_STATE_DIR", "~/state"}}
        << std::optional<QString>()
        << paths(cwd + "/conf/tw.json", cwd + "/~/state", std::nullopt, true);
    // Unlike TARN_WICK_STATE_DIR, this base is shared by many programs, so tarn-wick is appended
    // and the overridden flag stays false.
    QTest::newRow("XDG state home")
        << Environment{{"XDG_STATE_HOME", "/xdg/state"}} << std::optional<QString>()
        << paths(home + "/.config/tarn-wick/config.json", "/xdg/state/tarn-wick", std::nullopt,
                 false);
    // A relative value is dropped here in favour of the default below the home folder, while a
    // relative TARN_WICK_STATE_DIR is accepted.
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
    // The fields are compared singly first, so a failure names the one that differs; the last
    // check then covers operator== itself.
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
    // The script's path builds on the agent folder, which here comes from the resource folder: /r,
    // then /r/agent, then /r/agent/cli.mjs.
    QCOMPARE(paths.cliURL(), std::optional<QString>("/r/agent/cli.mjs"));
    // With neither an agent variable nor a resource folder there is no agent folder, so there is
    // no script path either, rather than a made-up one.
    QCOMPARE(BridgePaths(Environment{}, "/h", std::nullopt).cliURL(), std::nullopt);

    // From the build tree the source tree's agent is found.
    const auto resources = BridgePaths::defaultResourceDirectory();
    QVERIFY(resources);
    QVERIFY(QFileInfo::exists(*resources + QStringLiteral("/agent/cli.mjs")));
    // An installed program keeps its resources beside its own prefix.
    QCOMPARE(BridgePaths::installedResourceDirectory("/usr/bin/tarn-wick"),
             QStringLiteral("/usr/share/tarn-wick"));
    // The prefix is derived from the program's own path, so a tree unpacked below /tmp/root finds
    // its resources in that same tree and not in the system's /usr/share.
    QCOMPARE(BridgePaths::installedResourceDirectory("/tmp/root/usr/bin/tarn-wick"),
             QStringLiteral("/tmp/root/usr/share/tarn-wick"));
}

void TestConfigStore::configErrorTexts() {
    QCOMPARE(ConfigError::notFound("/a/config.json").message(),
             QStringLiteral("Config file not found: /a/config.json"));
    QCOMPARE(ConfigError::notJSON("/a/config.json").message(),
             QStringLiteral("/a/config.json is not valid JSON."));
    QCOMPARE(ConfigError::structure("servers must be an object").message(),
             QStringLiteral("servers must be an object"));
    // Several issues are joined by line breaks in the order given, each as its path, a colon and
    // its message.
    QCOMPARE(
        ConfigError::invalid({{"machine", "must be x"}, {"servers.a.url", "must be y"}}).message(),
        QStringLiteral("machine: must be x\nservers.a.url: must be y"));
    QCOMPARE(ConfigError::writeFailed("cannot write /a").message(),
             QStringLiteral("Could not write the config: cannot write /a"));
    // what() must hold UTF-8, whatever the locale: é is U+00E9, which is the two bytes c3 a9.
    QCOMPARE(QByteArray(ConfigError::structure("é").what()), QByteArray("\xc3\xa9"));
    QVERIFY(ConfigError::structure("a") == ConfigError::structure("a"));
    // Errors made from the same text but of different kinds must not be equal.
    QVERIFY(!(ConfigError::structure("a") == ConfigError::writeFailed("a")));
}

void TestConfigStore::atomicWriteCreatesFoldersAndModes() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Neither one nor two exists yet, so the write has to create both levels.
    const QString target = root.filePath("one/two/config.json");
    AtomicFile::write("{}\n", target, 0600);
    QCOMPARE(contents(target), QByteArray("{}\n"));
    QCOMPARE(modeOf(target), mode_t(0600));
    // The outer folder is checked as well as the inner one, since a mode applied to the last level
    // alone would leave the path above it more open.
    QCOMPARE(modeOf(root.filePath("one")), mode_t(0700));
    QCOMPARE(modeOf(root.filePath("one/two")), mode_t(0700));
    QCOMPARE(strayFiles(root.filePath("one/two"), {"config.json"}), QStringList());

    // Existing folders keep their own mode; an empty buffer gives an empty file.
    QVERIFY(QDir().mkpath(root.filePath("open")));
    // This gives 0705, a mode that differs from the 0700 of newly made folders, so any change by
    // the write would show.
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
    // The old text is longer than the new one, so a leftover tail would show if the file were
    // overwritten in place without being cut.
    writeFile(target, "old contents that are longer");
    // The old mode is 0604 and the requested one 0640, so the check below can tell a mode that was
    // applied from one that was inherited.
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadOther));
    // A mask of 0777 strips all permission bits from a newly created file, so the result can be
    // 0640 only if the mode is set explicitly after creation.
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
    // Mode 0500: the folder can be entered and listed, but no entry can be created in it, so the
    // write fails before it has a temporary.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Declared outside the block so that it can be checked after the folder is writable again.
    QString message;
    {
        // Root may write into a folder whatever its mode, so the override is set aside for this
        // block. Where that does not work the test fails, since a passing write would prove
        // nothing.
        tw::test::WithoutPermissionOverride asUser;
        QVERIFY2(asUser.effective(), "cannot make permissions binding for this test");
        message = writeFailure("new", target, 0600);
    }
    // Write permission comes back before the checks, because a failed check returns at once and
    // the temporary folder could then not be emptied.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner));
    QCOMPARE(message, "Could not write the config: cannot create a file in " + folder +
                          " (Permission denied)");
    QCOMPARE(contents(target), QByteArray("old"));
    QCOMPARE(strayFiles(folder, {"config.json"}), QStringList());
}

void TestConfigStore::atomicWriteFailedRenameLeavesNoTemporary() {
    // A non-empty folder at the target: the rename fails after the bytes were written.
    QTemporaryDir root;
    // Writing config.json/inside makes config.json itself a folder, and rename refuses to put a
    // file in the place of a folder.
    const QString target = root.filePath("config.json");
    writeFile(target + "/inside", "x");
    QCOMPARE(writeFailure("new", target, 0600),
             "Could not write the config: cannot write " + target + " (Is a directory)");
    // The temporary had already been written when the rename failed, so it must have been deleted
    // on the way out.
    QCOMPARE(strayFiles(root.path(), {"config.json"}), QStringList());
    QCOMPARE(contents(target + "/inside"), QByteArray("x"));
}

void TestConfigStore::atomicWriteParentIsAFile() {
    QTemporaryDir root;
    // A regular file stands where a folder is needed, so creating plain/sub fails. The message
    // names the folder that could not be made, not the config file.
    writeFile(root.filePath("plain"), "x");
    const QString folder = root.filePath("plain/sub");
    QCOMPARE(writeFailure("new", folder + "/config.json", 0600),
             "Could not write the config: cannot create " + folder + " (Not a directory)");
}

void TestConfigStore::atomicWriteBesideAnotherWritersTemporary() {
    QTemporaryDir root;
    const QString target = root.filePath("config.json");
    // Has the shape of a temporary for this very target: a dot, the target's name, an identifier
    // and .tmp. It stands for a second writer in the middle of its own save.
    const QString other = root.filePath(".config.json.11111111-2222-4333-8444-555555555555.tmp");
    writeFile(other, "someone else's");
    AtomicFile::write("one", target, 0600);
    // The second write meets a target that already exists, and must neither reuse nor delete the
    // other writer's file.
    AtomicFile::write("two", target, 0600);
    QCOMPARE(contents(target), QByteArray("two"));
    QCOMPARE(contents(other), QByteArray("someone else's"));
    QCOMPARE(strayFiles(root.path(), {"config.json", QFileInfo(other).fileName()}), QStringList());
}

// The system's reason ends the message, here from a write cut short by the file-size limit.
void TestConfigStore::atomicWriteErrorNamesTheReason() {
    QTemporaryDir root;
    const QString target = root.filePath("config.json");
    writeFile(target, "old");
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Copied so that the hard limit stays as it was; an ordinary process could lower that one but
    // not raise it again.
    struct rlimit small = saved;
    // Files may now grow to 16 bytes, so a write of 4096 bytes cannot complete.
    small.rlim_cur = 16;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which is
    // the reason the message must show.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here. The limit and the handler are restored before any check on
    // it, because a failed check returns early and would leave both in force for the tests that
    // follow.
    const QString message = writeFailure(QByteArray(4096, 'x'), target, 0600);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);
    QCOMPARE(message, "Could not write the config: cannot write " + target + " (File too large)");
    QCOMPARE(contents(target), QByteArray("old"));
    QCOMPARE(strayFiles(root.path(), {"config.json"}), QStringList());
}

namespace {

// A valid config with no endpointId, so a test can see whether one was assigned. Tests of refused
// saves also compare the file with these exact bytes.
const QByteArray validFile = R"({
  "endpoint": "wss://relay.example",
  "machine": "mac",
  "servers": {
    "docs": {
      "args": [],
      "command": "npx",
      "read": [],
      "transport": "stdio",
      "write": []
    }
  }
}
)";

// Returns the error by value, so it can be inspected after a permission block has ended; nullopt
// means the save went through.
std::optional<ConfigError> saveFailure(const ConfigStore& store, const BridgeConfig& config) {
    try {
        store.save(config);
    } catch (const ConfigError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

void TestConfigStore::loadMissing() {
    QTemporaryDir root;
    QCOMPARE(ConfigStore(root.filePath("config.json")).load(), ConfigLoadResult::missing());
    // The link exists but leads nowhere, which counts as a missing file and not as an invalid one.
    QVERIFY(QFile::link(root.filePath("nowhere"), root.filePath("dangling.json")));
    QCOMPARE(ConfigStore(root.filePath("dangling.json")).load(), ConfigLoadResult::missing());
    // A path that runs through a regular file cannot lead to a config either, so it is reported as
    // missing too.
    writeFile(root.filePath("plain"), "x");
    QCOMPARE(ConfigStore(root.filePath("plain/config.json")).load(), ConfigLoadResult::missing());

    // A symbolic link to a good file is followed.
    writeFile(root.filePath("real.json"), validFile);
    QVERIFY(QFile::link(root.filePath("real.json"), root.filePath("link.json")));
    QVERIFY(ConfigStore(root.filePath("link.json")).load().isLoaded());
}

void TestConfigStore::loadUnreadable() {
    const auto unreadable = ConfigLoadResult::invalid("The file could not be read.");
    QTemporaryDir root;
    // Something exists at the path but it is not a file, so the answer is invalid rather than
    // missing.
    QVERIFY(QDir().mkpath(root.filePath("folder.json")));
    QCOMPARE(ConfigStore(root.filePath("folder.json")).load(), unreadable);

    // A pipe at the path must not block the caller.
    const QString fifo = root.filePath("pipe.json");
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here; a plain open would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(ConfigStore(fifo).load(), unreadable);

    const QString locked = root.filePath("locked.json");
    writeFile(locked, validFile);
    // Mode 0200 takes away reading. The contents are valid, so the permission alone can be the
    // cause of the result.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    ConfigLoadResult result;
    {
        tw::test::WithoutPermissionOverride asUser;
        QVERIFY2(asUser.effective(), "cannot make permissions binding for this test");
        result = ConfigStore(locked).load();
    }
    QCOMPARE(result, unreadable);
}

void TestConfigStore::loadInvalid_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    // An empty file is reported as bad JSON at its very first position, not as missing.
    QTest::newRow("empty file") << QByteArray() << "The file is not valid JSON (line 1, column 1).";
    // Columns count from 1: the brace is column 1 and the unquoted m, where reading stops, is
    // column 2.
    QTest::newRow("not JSON") << QByteArray("{machine: 1}")
                              << "The file is not valid JSON (line 1, column 2).";
    QTest::newRow("bare array") << QByteArray("[]") << "The config must be a JSON object";
    QTest::newRow("reader message")
        << QByteArray(R"({"servers":{"a":{}}})") << "servers.a.transport is missing";
    QTest::newRow("issues in order")
        << QByteArray(R"({"machine":"Mac","endpoint":"ws://relay.example"})")
        << "machine: must be 1 to 16 lowercase letters or digits\n"
           "endpoint: must be a wss:// URL (ws:// is accepted for localhost only)";
    // The agent could not start this server as written.
    QTest::newRow("a variable name a process cannot carry")
        << QByteArray(R"({"machine":"mac","endpoint":"wss://relay.example","servers":{"docs":)"
                      R"({"transport":"stdio","command":"npx","env":{"KEY=WITH=EQ":"1"}}}})")
        << "servers.docs.env: variable names must not be empty or hold = or a NUL character";
    // Absent keys get the same messages as bad values, while a missing transport in a server has a
    // message of its own, as in the row above.
    QTest::newRow("empty object") << QByteArray("{}")
                                  << "machine: must be 1 to 16 lowercase letters or digits\n"
                                     "endpoint: must be a wss:// URL (ws:// is accepted for "
                                     "localhost only)";
}

void TestConfigStore::loadInvalid() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QTemporaryDir root;
    writeFile(root.filePath("config.json"), text);
    QCOMPARE(ConfigStore(root.filePath("config.json")).load(), ConfigLoadResult::invalid(message));
}

void TestConfigStore::loadKeepsFileAsWritten() {
    QTemporaryDir root;
    QByteArray text = validFile;
    // Saving would remove the repeated entry, so it serves to show that loading does not.
    text.replace("\"read\": []", "\"read\": [\"a\", \"a\"]");
    // The space before the closing quote is the only thing wrong with this URL.
    text.replace("\"machine\": \"mac\"",
                 "\"machine\": \"mac\", \"publicBase\": \"https://r.example \"");
    writeFile(root.filePath("config.json"), text);
    const ConfigLoadResult result = ConfigStore(root.filePath("config.json")).load();
    // Loading does not normalize; this base is invalid as stored, so the file is refused.
    QCOMPARE(result, ConfigLoadResult::invalid("publicBase: must be an https:// URL"));

    // With the space gone the same file loads, which shows that the space was the cause.
    text.replace("https://r.example \"", "https://r.example\"");
    writeFile(root.filePath("config.json"), text);
    const ConfigLoadResult loaded = ConfigStore(root.filePath("config.json")).load();
    QVERIFY(loaded.isLoaded());
    QCOMPARE(loaded.config.servers["docs"].read, (QStringList{"a", "a"}));
    // Identifiers are assigned when saving, so a file without one loads without one.
    QCOMPARE(loaded.config.servers["docs"].endpointId, std::nullopt);
}

void TestConfigStore::saveNormalizesAssignsAndWrites() {
    QTemporaryDir root;
    const QString path = root.filePath("new/folder/config.json");
    const ConfigStore store(path);
    BridgeConfig config = BridgeConfig::fromData(validFile);
    // Together with the write list below, this must become just a: the repeated a is dropped, and
    // b leaves the read list because it is also in the write list.
    config.servers["docs"].read = {"a", "a", "b"};
    config.servers["docs"].write = {"b"};
    // A map that is present but empty must end up as no env at all.
    config.servers["docs"].env = StringMap();
    // A trailing tab is trimmed on saving, where loading would refuse such a value as it stands.
    config.publicBase = "https://r.example\t";

    // save returns the normalized config, and the file must hold exactly that, not the config
    // passed in.
    const BridgeConfig saved = store.save(config);
    QVERIFY(saved.servers["docs"].endpointId);
    QCOMPARE(saved.servers["docs"].read, QStringList{"a"});
    QCOMPARE(saved.servers["docs"].env, std::nullopt);
    QCOMPARE(saved.publicBase, QStringLiteral("https://r.example"));
    QCOMPARE(contents(path), saved.serialized());
    // The file ends in exactly one line break.
    QVERIFY(contents(path).endsWith("}\n") && !contents(path).endsWith("\n\n"));
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(modeOf(root.filePath("new")), mode_t(0700));
    QCOMPARE(modeOf(root.filePath("new/folder")), mode_t(0700));
    // Reading the file back gives an equal config, so nothing is lost between writing and loading.
    QCOMPARE(store.load(), ConfigLoadResult::loaded(saved));

    // Saving again keeps the identifiers it assigned.
    QCOMPARE(store.save(saved), saved);
}

void TestConfigStore::saveKeepsUnknownKeysByteExact() {
    QTemporaryDir root;
    const QString path = root.filePath("config.json");
    // Holds two unknown keys, later at the top and custom inside a server. The text already has
    // the form that save writes, with sorted keys, two-space indents and an endpointId, so any
    // changed byte means something was lost or rewritten.
    const QByteArray text = R"({
  "endpoint": "wss://relay.example",
  "later": [
    null
  ],
  "machine": "mac",
  "servers": {
    "docs": {
      "args": [],
      "command": "npx",
      "custom": {
        "x": 1.5
      },
      "endpointId": "0f8e5a3c-1b2d-4c6e-9a7b-3d5f7e9a1c2b",
      "read": [],
      "transport": "stdio",
      "write": []
    }
  }
}
)";
    writeFile(path, text);
    const ConfigStore store(path);
    const ConfigLoadResult loaded = store.load();
    QVERIFY(loaded.isLoaded());
    store.save(loaded.config);
    QCOMPARE(contents(path), text);
}

void TestConfigStore::saveRefusesInvalidAndKeepsOldFile() {
    QTemporaryDir root;
    const QString path = root.filePath("config.json");
    writeFile(path, "old");
    BridgeConfig config = BridgeConfig::fromData(validFile);
    // The name has eight characters, within the limit of 16, so the capitals and the space are
    // what make it invalid.
    config.servers.insert("Bad Name", config.servers["docs"]);
    const auto error = saveFailure(ConfigStore(path), config);
    QVERIFY(error);
    QCOMPARE(error->kind(), ConfigError::Kind::invalid);
    QCOMPARE(error->message(), QStringLiteral("servers.Bad Name: server name must be 1 to 16 "
                                              "lowercase letters or digits"));
    QCOMPARE(contents(path), QByteArray("old"));
    // A refused config must not leave a temporary behind either.
    QCOMPARE(strayFiles(root.path(), {"config.json"}), QStringList());
}

void TestConfigStore::saveIntoReadOnlyFolder() {
    QTemporaryDir root;
    const QString folder = root.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    // Mode 0500 again, now reached through the store: the message must be the same as from a
    // direct atomic write.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    std::optional<ConfigError> error;
    {
        tw::test::WithoutPermissionOverride asUser;
        QVERIFY2(asUser.effective(), "cannot make permissions binding for this test");
        error =
            saveFailure(ConfigStore(folder + "/config.json"), BridgeConfig::fromData(validFile));
    }
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner));
    QVERIFY(error);
    QCOMPARE(error->message(), "Could not write the config: cannot create a file in " + folder +
                                   " (Permission denied)");
    // No names are expected, so the folder must be completely empty.
    QCOMPARE(strayFiles(folder, {}), QStringList());
}

void TestConfigStore::saveRemovesStaleTemporaries_data() {
    // The name of the leftover placed beside the config before saving.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, folder, link
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("removed");

    const QString id = QStringLiteral("0f8e5a3c-1b2d-4c6e-9a7b-3d5f7e9a1c2b");
    // The exact form of a temporary for config.json. The rows below change its age, its name or
    // its type one at a time, and each of those alone must be enough to keep it.
    const QString own = ".config.json." + id + ".tmp";
    // This row and the nine-minute one lie on either side of the age at which a leftover is taken
    // for abandoned; a younger one may belong to a save still running.
    QTest::newRow("interrupted save, eleven minutes old") << own << "file" << 11 << true;
    QTest::newRow("a day old") << own << "file" << 24 * 60 << true;
    QTest::newRow("another writer's, nine minutes old") << own << "file" << 9 << false;
    QTest::newRow("another file's temporary") << ".activity.jsonl." + id + ".tmp"
                                              << "file" << 60 << false;
    // A name like this could be a copy someone made by hand, so the middle part must be a real
    // identifier.
    QTest::newRow("not an identifier")
        << QStringLiteral(".config.json.backup-copy.tmp") << "file" << 60 << false;
    QTest::newRow("uppercase identifier") << ".config.json." + id.toUpper() + ".tmp"
                                          << "file" << 60 << false;
    QTest::newRow("not hidden") << "config.json." + id + ".tmp"
                                << "file" << 60 << false;
    QTest::newRow("folder of that name") << own << "folder" << 60 << false;
    // makeOlder ages the link itself, so the link is old enough by its own time and must be kept
    // for what it is.
    QTest::newRow("link of that name") << own << "link" << 60 << false;
}

void TestConfigStore::saveRemovesStaleTemporaries() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, minutes);
    QFETCH(bool, removed);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(name);
    // Serves as the link's target. Its contents are checked after the save, because removing or
    // following the link must not touch it.
    const QString outside = root.filePath("outside/kept");
    writeFile(outside, "kept");
    if (kind == u"file")
        writeFile(path, "a whole old copy");
    else if (kind == u"folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(QFile::link(outside, path));
    // Comes after the entry is made, since writing a file sets its time to now.
    QVERIFY(makeOlder(path, minutes));

    const ConfigStore store(root.filePath("config.json"));
    // The clean-up happens as part of an ordinary save, with no separate call.
    const BridgeConfig saved = store.save(BridgeConfig::fromData(validFile));
    QCOMPARE(contents(root.filePath("config.json")), saved.serialized());
    // exists() follows links, so isSymLink() is added to count the link as present whatever its
    // target. The whole expression must be the opposite of removed.
    QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
    QCOMPARE(contents(outside), QByteArray("kept"));
    QStringList expected{"config.json", "outside"};
    if (!removed)
        expected.append(name);
    // Catches both extra files and, through the list built above, a kept leftover that would
    // otherwise look like a stray.
    QCOMPARE(strayFiles(root.path(), expected), QStringList());
}

void TestConfigStore::saveThroughALink_data() {
    QTest::addColumn<QString>("linked"); // what the link at config/config.json holds
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("absolute link") << "<root>/dotfiles/config.json" << true;
    QTest::newRow("relative link") << "../dotfiles/config.json" << true;
    // The link names another link, so the save must follow the chain to its end; stopping after
    // one step would replace second-link with a file.
    QTest::newRow("link to a link") << "<root>/dotfiles/second-link" << true;
    QTest::newRow("link to a file not there yet") << "../dotfiles/config.json" << false;
}

// A configuration kept in a dotfiles folder: the link stays, the file it names is replaced
// from beside itself, and nothing is left in the link's folder.
void TestConfigStore::saveThroughALink() {
    QFETCH(QString, linked);
    QFETCH(bool, targetExists);
    QTemporaryDir root;
    const QString link = root.filePath("config/config.json");
    const QString target = root.filePath("dotfiles/config.json");
    // The temporary folder's path is not known when the rows are built, so they carry a
    // placeholder.
    linked.replace("<root>", root.path());
    QVERIFY(QDir().mkpath(root.filePath("config")));
    QVERIFY(QDir().mkpath(root.filePath("dotfiles")));
    if (targetExists)
        writeFile(target, validFile);
    if (linked.endsWith("second-link"))
        QVERIFY(QFile::link(target, root.filePath("dotfiles/second-link")));
    // symlink stores the text unchanged, so it can be compared later. A relative text counts from
    // the link's own folder: config/../dotfiles/config.json.
    QVERIFY(::symlink(QFile::encodeName(linked).constData(), QFile::encodeName(link).constData()) ==
            0);

    const ConfigStore store(link);
    // write is used instead of save because it also returns the digest compared below.
    const ConfigStore::Written written = store.write(BridgeConfig::fromData(validFile));
    QVERIFY(QFileInfo(link).isSymLink());
    char held[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), held, sizeof held);
    // readlink does not end its text with a zero, so the length has to be passed on. A failure
    // gives -1, which is raised to 0 and yields an empty text that does not match.
    QCOMPARE(QFile::decodeName(QByteArray(held, qsizetype(std::max<ssize_t>(length, 0)))), linked);
    QCOMPARE(contents(target), written.config.serialized());
    QCOMPARE(modeOf(target), mode_t(0600));
    QCOMPARE(strayFiles(root.filePath("config"), {"config.json"}), QStringList());
    // second-link exists in one row only, but allowing its name does no harm in the others.
    QCOMPARE(strayFiles(root.filePath("dotfiles"), {"config.json", "second-link"}), QStringList());
    // Reading through the link must give the digest that write returned, so the two calls agree on
    // the same contents.
    QCOMPARE(store.read().digest, written.digest);
    QCOMPARE(store.load(), ConfigLoadResult::loaded(written.config));
}

namespace {

// chown and setresuid take the bare number, so no account with it has to exist.
constexpr uid_t otherUser = 65534;

} // namespace

void TestConfigStore::saveAndTheFileMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("otherOwner"); // the file belongs to user 65534
    QTest::addColumn<bool>("refused");
    // 0644 includes the owner's write bit, 0200, so the save goes ahead and narrows the file to
    // 0600.
    QTest::newRow("0644 becomes 0600") << 0644 << false << false << false;
    QTest::newRow("0664 becomes 0600") << 0664 << false << false << false;
    // 0444 lacks the bit 0200, so the save is refused, although replacing a file by rename needs
    // write permission on the folder and not on the file.
    QTest::newRow("0444 is kept") << 0444 << false << false << true;
    QTest::newRow("0400 is kept") << 0400 << false << false << true;
    QTest::newRow("0444 behind a link is kept") << 0444 << true << false << true;
    // Replaced, it would become ours and 0600: its owner could no longer read it.
    QTest::newRow("another user's 0644 is kept") << 0644 << false << true << true;
    // The group's write bit would let us change the contents, but ownership decides.
    QTest::newRow("another user's 0664 in our group is kept") << 0664 << false << true << true;
    QTest::newRow("another user's behind a link is kept") << 0644 << true << true << true;
}

// The owner's write bit is the user's word, even for a user whom permissions do not bind; a
// file of another owner is theirs, even for such a user.
void TestConfigStore::saveAndTheFileMode() {
    QFETCH(int, mode);
    QFETCH(bool, throughLink);
    QFETCH(bool, otherOwner);
    QFETCH(bool, refused);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root (as in CI)");
    QTemporaryDir root;
    // file is the real file and path is what the store is given; without a link they are the same.
    const QString file = root.filePath(throughLink ? "kept/config.json" : "config.json");
    const QString path = root.filePath("config.json");
    writeFile(file, validFile);
    if (throughLink)
        QVERIFY(QFile::link(file, path));
    // Set after writing, as a read-only file could not be filled by an ordinary user, and with
    // chmod, which the umask does not affect.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    if (otherOwner)
        QVERIFY(::chown(QFile::encodeName(file).constData(), otherUser, ::getegid()) == 0);

    BridgeConfig changed = BridgeConfig::fromData(validFile);
    // A changed value makes the outcome visible: office in the file means it was saved, and the
    // old bytes mean it was refused.
    changed.machine = QStringLiteral("office");
    const std::optional<ConfigError> error = saveFailure(ConfigStore(path), changed);
    if (!refused) {
        QVERIFY(!error);
        QCOMPARE(modeOf(file), mode_t(0600));
        QCOMPARE(ConfigStore(path).load().config.machine, QStringLiteral("office"));
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->kind(), ConfigError::Kind::readOnly);
    QCOMPARE(error->message(),
             QStringLiteral("The config file is read-only. Make it writable to save changes."));
    QCOMPARE(contents(file), validFile);
    QCOMPARE(modeOf(file), mode_t(mode));
    // A file replaced by rename would belong to the user who saves, so an unchanged owner shows
    // that the original is still in place.
    QCOMPARE(QFileInfo(file).ownerId(), otherOwner ? otherUser : ::geteuid());
    QCOMPARE(QFileInfo(path).isSymLink(), throughLink);
    QCOMPARE(strayFiles(QFileInfo(file).path(), {"config.json"}), QStringList());
}

void TestConfigStore::saveAsAnOrdinaryUser_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ownedByRoot"); // else by the ordinary user
    QTest::addColumn<bool>("refused");
    // In a folder the ordinary user may write, where the rename alone would succeed.
    QTest::newRow("root's 0644: access() refuses") << 0644 << true << true;
    // The file's group is 65534, which the child also has, so its write bit applies. A check of
    // access alone would let this save through; ownership must refuse it.
    QTest::newRow("root's 0664 in the user's group: writable, still not ours")
        << 0664 << true << true;
    // The counterpart to the refused rows: same folder, same user, and the save works.
    QTest::newRow("the user's own 0644 is written") << 0644 << false << false;
}

// As an ordinary user, whom the permission bits bind: a child of this test that gives up root
// for user 65534 with setresuid and saves.
void TestConfigStore::saveAsAnOrdinaryUser() {
    QFETCH(int, mode);
    QFETCH(bool, ownedByRoot);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("becoming another user needs root (as in CI)");
    QTemporaryDir root;
    // QTemporaryDir makes its folder for the owner alone. 0711 lets the other user pass through to
    // home without listing what is there.
    QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0711) == 0);
    const QString folder = root.filePath("home");
    const QString path = folder + "/config.json";
    writeFile(path, validFile);
    // The user owns the folder and may create and rename files in it, so a refusal can come only
    // from the file itself.
    QVERIFY(::chown(QFile::encodeName(folder).constData(), otherUser, otherUser) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    QVERIFY(::chown(QFile::encodeName(path).constData(), ownedByRoot ? 0 : otherUser, otherUser) ==
            0);

    BridgeConfig changed = BridgeConfig::fromData(validFile);
    changed.machine = QStringLiteral("office");
    // The child's exit codes. It has its own copy of the test's state, so a failed check there
    // would not reach the parent.
    enum : int { written = 0, readOnly = 1, otherError = 2, stillRoot = 3 };
    // Giving up root cannot be undone in the same process, so a child does it and the parent stays
    // root for the remaining tests and the clean-up.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The order matters: groups and group id go first, because after setresuid the process may
        // no longer change them. All three user ids are set so that root cannot be taken back, and
        // the supplementary groups are dropped so that they grant no extra access.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(otherUser, otherUser, otherUser) != 0 ||
            ::setresuid(otherUser, otherUser, otherUser) != 0 || ::geteuid() == 0)
            ::_exit(stillRoot);
        // The child ends with _exit, which skips destructors and exit handlers. Otherwise it could
        // remove the temporary folder that the parent still needs, or print the test output twice.
        const std::optional<ConfigError> error = saveFailure(ConfigStore(path), changed);
        ::_exit(!error                                         ? written
                : error->kind() == ConfigError::Kind::readOnly ? readOnly
                                                               : otherError);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code of its own, so it must fail here before the code
    // is read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), refused ? int(readOnly) : int(written));
    if (refused) {
        QCOMPARE(contents(path), validFile);
        QCOMPARE(QFileInfo(path).ownerId(), ownedByRoot ? 0u : otherUser);
        QCOMPARE(modeOf(path), mode_t(mode));
    } else {
        // The parent is still root, so it can read the file although that is now 0600 and belongs
        // to the other user.
        QCOMPARE(ConfigStore(path).load().config.machine, QStringLiteral("office"));
        QCOMPARE(QFileInfo(path).ownerId(), otherUser);
        QCOMPARE(modeOf(path), mode_t(0600));
    }
    // Checked for both outcomes: neither a refused nor a finished save may leave a temporary.
    QCOMPARE(strayFiles(folder, {"config.json"}), QStringList());
}

// Provides a main function that needs no display. The .moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigStore)
#include "tst_configstore.moc"
