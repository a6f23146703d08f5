// The real application binary, started offscreen with a home and runtime folder of its own.

#include "ChildChecks.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "core/agent/BridgeStatus.h"
#include "core/config/BridgeConfig.h"
#include "core/config/BridgePaths.h"
#include "core/config/ConfigStore.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest/QtTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace tw;

namespace {

const QString binary = QStringLiteral(TW_APP_BINARY);
constexpr int agentBurst = 50; // the lines shell-agent/cli.mjs prints on SIGTERM

void endAndReap(const QList<qint64>& pids) {
    for (qint64 pid : pids) {
        kill(pid_t(pid), SIGKILL);
        waitpid(pid_t(pid), nullptr, 0);
    }
}

// A home, XDG folders and a private runtime folder, as a login session has them.
class Session {
public:
    Session() {
        QVERIFY(m_home.isValid());
        for (const char* folder : {".config", ".local/share", ".local/state", ".cache", "run"})
            QVERIFY(QDir().mkpath(m_home.filePath(QString::fromLatin1(folder))));
        QVERIFY(QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
    }

    QString home() const { return m_home.path(); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(".config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(".local/share"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(".local/state"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(".cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath("run"));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // The session bus of the login, as a desktop session has it.
        const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (!bus.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        // The checked build's sanitizer settings: a fault in the application ends it, and so
        // fails the test, and the leaks named as the system's are not reported as its own.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
        return environment;
    }

    BridgePaths paths(const QProcessEnvironment& environment) const {
        Environment values;
        for (const QString& key : environment.keys())
            values.insert(key, environment.value(key));
        return BridgePaths(values, home(), std::nullopt);
    }

    // The application's environment without an account, running the agent in `agentFolder`.
    QProcessEnvironment appEnvironment(const QString& agentFolder) const {
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("TARN_WICK_NO_ACCOUNT"), QStringLiteral("1"));
        environment.insert(QStringLiteral("TARN_WICK_AGENT_DIR"), agentFolder);
        return environment;
    }

    // Saves a configuration with these servers where `environment` has the application look.
    BridgePaths saveConfig(const QProcessEnvironment& environment,
                           const QMap<QString, ServerConfig>& servers = {}) const {
        const BridgePaths found = paths(environment);
        BridgeConfig config;
        config.machine = QStringLiteral("testbox");
        config.endpoint = BridgeConfig::defaultEndpoint();
        config.servers = servers;
        ConfigStore(found.configURL).save(config);
        return found;
    }

private:
    QTemporaryDir m_home;
};

// A virtual X server with neither a window manager nor a tray, as a desktop without a tray
// is to the application, and the test's own connection to it: it finds the application's
// windows, closes them as a title bar's button does and types keys into them.
class XServer {
public:
    XServer() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        QByteArray number;
        if (!QTest::qWaitFor(
                [&] { return (number += m_server.readAllStandardOutput()).contains('\n'); }, 20000))
            return;
        m_display = u':' + QString::fromLatin1(number.trimmed());
        m_connection = xcb_connect(qPrintable(m_display), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_deleteWindow = atom("WM_DELETE_WINDOW");
        m_name = atom("_NET_WM_NAME");
    }
    ~XServer() {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    bool isUp() const { return m_root != XCB_WINDOW_NONE; }
    qint64 processId() const { return m_server.processId(); }
    QString display() const { return m_display; }

    // The shown top-level window with this title, or none.
    xcb_window_t shownWindow(const QString& title) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        xcb_window_t found = XCB_WINDOW_NONE;
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            if (isShown(children[i]) && titleOf(children[i]) == title)
                found = children[i];
        }
        std::free(tree);
        return found;
    }

    void close(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_protocols;
        event.data.data32[0] = m_deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

    // Gives the window the keyboard and presses Ctrl with the key of this keycode in it.
    void pressWithControl(xcb_window_t window, xcb_keycode_t key) {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = key;
            event.root = m_root;
            event.event = window;
            event.child = XCB_WINDOW_NONE;
            event.state = XCB_MOD_MASK_CONTROL;
            event.same_screen = 1;
            xcb_send_event(m_connection, 1, window,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                 : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(m_connection);
    }

    // The keycode that types this letter in the server's keymap.
    xcb_keycode_t keycodeOf(char letter) {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection,
            xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
        xcb_keycode_t found = 0;
        if (!mapping)
            return found;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int i = 0; i < count && !found; ++i) {
            if (symbols[i * mapping->keysyms_per_keycode] == xcb_keysym_t(letter))
                found = xcb_keycode_t(setup->min_keycode + i);
        }
        std::free(mapping);
        return found;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    bool isShown(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    }

    QString titleOf(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, m_name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        QString title;
        if (reply)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

    QProcess m_server;
    QString m_display;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_deleteWindow = XCB_ATOM_NONE;
    xcb_atom_t m_name = XCB_ATOM_NONE;
};

// Kills and reaps every process this test inherited as their subreaper, whatever a case
// left behind when it failed.
class ReapOrphans {
public:
    ~ReapOrphans() { endAndReap(test::childrenOf(getpid())); }
};

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void snapshotRoad_data();
    void snapshotRoad();
    void signalStopsAgentAndKeepsItsLines_data();
    void signalStopsAgentAndKeepsItsLines();
    void crashTakesTheAgentAndServersAlong();
    void crashTakesAnInspectionAndItsServerAlong();
    void startRemovesWhatKilledWritesLeft();
    void startWhileQuittingWaitsAndTakesOver();
    void closedWindowKeepsTheServersWithoutTray();
};

void TestShell::initTestCase() {
    QVERIFY(QFileInfo(binary).isExecutable());
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void TestShell::snapshotRoad_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("folder"); // below the working folder; empty: none made
    // The folder is made; no screen is chosen, so nothing is rendered and nothing failed.
    QTest::newRow("relative folder, made with its parents")
        << QStringLiteral("shots/today") << 0 << QStringLiteral("shots/today");
    QTest::newRow("blanks are part of the name")
        << QStringLiteral(" shots") << 0 << QStringLiteral(" shots");
    QTest::newRow("below a regular file") << QStringLiteral("plain-file/shots") << 2 << QString();
}

void TestShell::snapshotRoad() {
    QFETCH(QString, value);
    QFETCH(int, status);
    QFETCH(QString, folder);
    Session session;
    QDir work(session.home());
    QFile plain(work.filePath(QStringLiteral("plain-file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    QProcess app;
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("TARN_WICK_SNAPSHOT_DIR"), value);
    environment.insert(QStringLiteral("TARN_WICK_SNAPSHOT_SCREENS"), QString());
    app.setProcessEnvironment(environment);
    app.setWorkingDirectory(work.path());
    app.start(binary, {});
    QVERIFY(app.waitForFinished(30000));

    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), status);
    const QString expectedError =
        status == 2 ? QStringLiteral("cannot create ") + work.filePath(value) + u'\n' : QString();
    QCOMPARE(QString::fromLocal8Bit(app.readAllStandardError()), expectedError);
    if (!folder.isEmpty())
        QVERIFY(QFileInfo(work.filePath(folder)).isDir());
    // No configuration was read or written: the application did not start.
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral(".config/tarn-wick"))));
}

void TestShell::signalStopsAgentAndKeepsItsLines_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestShell::signalStopsAgentAndKeepsItsLines() {
    QFETCH(int, signalNumber);
    Session session;
    QProcessEnvironment environment =
        session.appEnvironment(test::fixture(QStringLiteral("shell-agent")));
    // Present but empty: the application, not the snapshot mode.
    environment.insert(QStringLiteral("TARN_WICK_SNAPSHOT_DIR"), QString());
    const BridgePaths paths = session.saveConfig(environment);

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setWorkingDirectory(session.home());
    app.start(binary, {});
    QVERIFY(app.waitForStarted());
    const QString agentPidFile = paths.stateDirectory + QStringLiteral("/shell-agent.pid");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(agentPidFile), 30000);

    // A later start hands its link to this one and ends; this one runs on.
    QProcess later;
    later.setProcessEnvironment(environment);
    later.start(binary, {QStringLiteral("tarnwick://oauth/callback?code=late&state=none")});
    QVERIFY(later.waitForFinished(30000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(app.state(), QProcess::Running);

    QCOMPARE(kill(pid_t(app.processId()), signalNumber), 0);
    QVERIFY(app.waitForFinished(30000));
    // As a subreaper this test inherits every descendant of the application that outlives it.
    const QList<qint64> leftovers = test::childrenOf(getpid());
    endAndReap(leftovers);

    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QCOMPARE(leftovers, QList<qint64>());
    const QStringList recorded = test::writtenLines(paths.activityURL());
    QCOMPARE(recorded.size(), agentBurst);
    for (int i = 0; i < agentBurst; ++i)
        QVERIFY2(recorded[i].contains(QStringLiteral("\"tool%1\"").arg(i)),
                 qPrintable(recorded[i]));
}

void TestShell::crashTakesTheAgentAndServersAlong() {
    const QString node = tw::test::nodeExecutable();
    TW_REQUIRE_SERVICE(!node.isEmpty(), QStringLiteral("Node.js"));
    TW_REQUIRE_SERVICE(QFileInfo::exists(test::everythingServerScript()),
                       QStringLiteral("the test servers' npm packages (scripts/setup)"));
    ReapOrphans reaper;
    Session session;
    QProcessEnvironment environment = session.appEnvironment(test::agentDir());
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(node).path() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin"));
    const BridgePaths paths = session.saveConfig(
        environment, {{QStringLiteral("everything"), test::everythingServer(node)}});

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(binary, {});
    QVERIFY(app.waitForStarted());
    // The real agent, with its server up.
    const StatusReader reader(paths.statusURL());
    const auto serverUp = [&] {
        const std::optional<BridgeStatus> status = reader.read().status();
        const auto entry = status ? status->server(QStringLiteral("everything")) : std::nullopt;
        return entry && entry->status == u"up";
    };
    QTRY_VERIFY_WITH_TIMEOUT(serverUp(), 90000);
    const qint64 agent = *reader.read().status()->pid;
    QVERIFY(test::childrenOf(app.processId()).contains(agent));
    const QList<qint64> servers = test::childrenOf(agent);
    QCOMPARE(servers.size(), 1);

    QCOMPARE(kill(pid_t(app.processId()), SIGKILL), 0);
    QVERIFY(app.waitForFinished(30000));
    // The agent and its server come to this test, their subreaper, and end on their own.
    QTRY_VERIFY_WITH_TIMEOUT(test::processEnded(agent) && test::processEnded(servers.first()),
                             60000);
    // So does every other process the application left behind, such as a one-off inspection's
    // runner and its server, which end on their own time once their parent is gone.
    const auto allEnded = [] {
        const QList<qint64> children = test::childrenOf(getpid());
        return std::all_of(children.begin(), children.end(), test::processEnded);
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 60000);
    for (qint64 pid : test::childrenOf(getpid()))
        waitpid(pid_t(pid), nullptr, 0);
    QCOMPARE(test::childrenOf(getpid()), QList<qint64>());
}

// An inspection the application runs when a server comes up, waiting on a server that never
// answers it: killed, the application takes the inspection and its server along at once, not at
// the inspection's deadline.
void TestShell::crashTakesAnInspectionAndItsServerAlong() {
    const QString node = tw::test::nodeExecutable();
    TW_REQUIRE_SERVICE(!node.isEmpty(), QStringLiteral("Node.js"));
    ReapOrphans reaper;
    Session session;
    QProcessEnvironment environment = session.appEnvironment(test::agentDir());
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(node).path() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin"));
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = node;
    // The agent's own start of it answers; the inspection's does not.
    server.args = {test::fixture(QStringLiteral("first-start-mcp-server.mjs")),
                   session.home() + QStringLiteral("/first-started")};
    session.saveConfig(environment, {{QStringLiteral("first"), server}});

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(binary, {});
    QVERIFY(app.waitForStarted());
    const auto runsInspect = [](qint64 pid) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return file.open(QIODevice::ReadOnly) && file.readAll().split('\0').contains("inspect");
    };
    qint64 inspection = 0;
    QList<qint64> itsServer;
    const auto inspectionWaits = [&] {
        for (qint64 child : test::childrenOf(app.processId())) {
            if (runsInspect(child) && !(itsServer = test::childrenOf(child)).isEmpty()) {
                inspection = child;
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(inspectionWaits(), 90000);

    QCOMPARE(kill(pid_t(app.processId()), SIGKILL), 0);
    QVERIFY(app.waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(
        test::processEnded(inspection) && test::processEnded(itsServer.first()), 5000);
    const auto allEnded = [] {
        const QList<qint64> children = test::childrenOf(getpid());
        return std::all_of(children.begin(), children.end(), test::processEnded);
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 5000);
}

// A save killed between its flush and its rename leaves a whole copy beside the file, secrets
// included. The start that takes the lock removes every such copy of its own files, however
// fresh; a later start, which hands over, touches nothing.
void TestShell::startRemovesWhatKilledWritesLeft() {
    Session session;
    const QProcessEnvironment environment =
        session.appEnvironment(test::fixture(QStringLiteral("shell-agent")));
    const BridgePaths paths = session.saveConfig(environment);
    QVERIFY(QDir().mkpath(paths.stateDirectory));

    const auto temporaryOf = [](const QString& target) {
        const QFileInfo file(target);
        return file.path() + QStringLiteral("/.") + file.fileName() + u'.' +
               QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    };
    const auto place = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("a whole copy") == 12;
    };
    const QStringList left{temporaryOf(paths.configURL), temporaryOf(paths.inspectCacheURL()),
                           temporaryOf(paths.activityURL())};
    const QString notOurs = paths.stateDirectory + QStringLiteral("/.notes.json.tmp");
    for (const QString& path : left + QStringList{notOurs})
        QVERIFY(place(path));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(binary, {});
    QVERIFY(app.waitForStarted());
    const auto noneLeft = [&] {
        return std::none_of(left.cbegin(), left.cend(),
                            [](const QString& path) { return QFileInfo::exists(path); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(noneLeft(), 30000);
    QVERIFY(QFileInfo::exists(notOurs));
    QCOMPARE(app.state(), QProcess::Running);

    // Now a temporary may be the running instance's own write.
    const QString meanwhile = temporaryOf(paths.configURL);
    QVERIFY(place(meanwhile));
    QProcess later;
    later.setProcessEnvironment(environment);
    later.start(binary, {});
    QVERIFY(later.waitForFinished(30000));
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(QFileInfo::exists(meanwhile));

    QCOMPARE(kill(pid_t(app.processId()), SIGTERM), 0);
    QVERIFY(app.waitForFinished(30000));
    endAndReap(test::childrenOf(getpid()));
    QCOMPARE(app.exitCode(), 0);
}

// The first instance quits with an agent that takes its whole grace to stop; a start meanwhile
// waits for that quit to end and then runs as the one instance.
void TestShell::startWhileQuittingWaitsAndTakesOver() {
    ReapOrphans reaper;
    Session session;
    const QProcessEnvironment environment =
        session.appEnvironment(test::fixture(QStringLiteral("slow-stop-agent")));
    const BridgePaths paths = session.saveConfig(environment);
    const QString socket = session.home() + QStringLiteral("/run/tarn-wick.socket");
    const QString agentPidFile = paths.stateDirectory + QStringLiteral("/slow-stop-agent.pid");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(binary, {});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(agentPidFile) && QFileInfo::exists(socket), 30000);
    QVERIFY(QFile::remove(agentPidFile));

    QCOMPARE(kill(pid_t(first.processId()), SIGTERM), 0);
    // Quitting: it no longer listens, and its agent still runs out its grace.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socket), 30000);
    QCOMPARE(first.state(), QProcess::Running);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(binary, {});
    QVERIFY(second.waitForStarted());

    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    // The second start is the instance now: it listens and runs its own agent.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(agentPidFile) && QFileInfo::exists(socket), 30000);
    QCOMPARE(second.state(), QProcess::Running);
    QCOMPARE(kill(pid_t(second.processId()), SIGTERM), 0);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
}

// On a desktop without a tray: closing the window leaves the agent running and says once how
// to come back; a second start shows the window again, and Ctrl+Q in it quits.
void TestShell::closedWindowKeepsTheServersWithoutTray() {
    ReapOrphans reaper;
    XServer x;
    if (!x.isUp())
        QFAIL("Xvfb is needed to show the application's windows (scripts/setup installs it)");
    Session session;
    QProcessEnvironment environment =
        session.appEnvironment(test::fixture(QStringLiteral("shell-agent")));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), x.display());
    const BridgePaths paths = session.saveConfig(environment);
    const QString agentPidFile = paths.stateDirectory + QStringLiteral("/shell-agent.pid");
    const QString mainTitle = QStringLiteral("Tarn Wick");

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(binary, {});
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(agentPidFile), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(x.shownWindow(mainTitle), 30000);
    QFile pidFile(agentPidFile);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const auto agent = pid_t(pidFile.readAll().trimmed().toLong());
    QVERIFY(agent > 0);

    x.close(x.shownWindow(mainTitle));
    QTRY_VERIFY_WITH_TIMEOUT(!x.shownWindow(mainTitle), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(x.shownWindow(QStringLiteral("Keeps Running — Tarn Wick")), 10000);
    QCOMPARE(app.state(), QProcess::Running);
    QCOMPARE(kill(agent, 0), 0);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(binary, {});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(x.shownWindow(mainTitle), 10000);
    QCOMPARE(kill(agent, 0), 0);

    const xcb_keycode_t q = x.keycodeOf('q');
    QVERIFY(q != 0);
    x.pressWithControl(x.shownWindow(mainTitle), q);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    // Quitting stopped the agent: nothing of the application's outlives it.
    QList<qint64> leftovers = test::childrenOf(getpid());
    leftovers.removeOne(x.processId());
    endAndReap(leftovers);
    QCOMPARE(leftovers, QList<qint64>());
}

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
