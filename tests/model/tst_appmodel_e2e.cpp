// The model with the real stand-in agent under Node and a real MCP server from npm, without
// an account: it runs, restarts, pauses, recovers from a crash, gives way to a foreign agent
// only when told, gives a package runner the time its fetch needs, and leaves nothing behind at
// quit.
#include "AppModelTestAccess.h"
#include "ChildChecks.h"
#include "ModelSandbox.h"
#include "TestServers.h"
#include "core/base/ChildProcess.h"
#include "core/base/ProcessRunner.h"
#include "model/AppModel.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest/QtTest>
#include <csignal>

using namespace tw;
using tw::test::ModelSandbox;
using Kind = DaemonSupervisor::State::Kind;

namespace {

constexpr int e2eDeadline = 30000;

const QString relayText = QStringLiteral(
    "This agent runs the servers locally and does not connect to the relay service.");

// The server's state in the running agent's status, if any.
std::optional<QString> serverState(const AppModel& model, const QString& name) {
    const std::optional<BridgeStatus> status = model.status().status();
    const std::optional<BridgeStatus::Server> server = status ? status->server(name) : std::nullopt;
    return server ? server->status : std::nullopt;
}

// Saves a configuration whose one server, "fetched", is server-everything run through the
// fixture npx (tw::test::everythingThroughNpx).
void saveServerThroughNpx(const ModelSandbox& box, const QString& node, int fetchSeconds) {
    BridgeConfig config = ModelSandbox::config();
    config.servers.insert(QStringLiteral("fetched"),
                          tw::test::everythingThroughNpx(fetchSeconds, node));
    box.writeConfig(config);
}

// Where the fixture npx keeps its copy of the server in the sandbox's home.
QString npxCopy(const ModelSandbox& box) {
    return box.path(QStringLiteral(".npm/_npx/5eed0123abcd4567"));
}

} // namespace

class TestAppModelEndToEnd : public QObject {
    Q_OBJECT

private:
    QString m_node;

    // The sandbox's setup with real Node and the real agent folder.
    AppModelSetup realSetup(const ModelSandbox& box) const {
        AppModelSetup setup = box.setup();
        setup.clock = &SystemClock::shared();
        box.useRealAgent(setup, m_node);
        return setup;
    }

    // A stand-in agent this application did not start, with a configuration of its own.
    std::shared_ptr<ChildProcess> startOutsideAgent(const ModelSandbox& box) const {
        const QString config = box.path(QStringLiteral("outside/config.json"));
        ConfigStore(config).save(ModelSandbox::config(QStringLiteral("outside")));
        Environment environment{
            {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
            {QString::fromLatin1(BridgePaths::configEnv), config},
            {QString::fromLatin1(BridgePaths::stateDirEnv), box.stateDirectory()}};
        return ChildProcess::spawn(
            m_node, {tw::test::agentDir() + QStringLiteral("/cli.mjs"), QStringLiteral("run")},
            environment, ChildProcess::Input::Null);
    }

private Q_SLOTS:
    void initTestCase();
    void runsRestartsPausesAndRecovers();
    void foreignAgentStopsOnlyWhenAsked();
    void processThatRunsNoAgentDoesNotBlock_data();
    void processThatRunsNoAgentDoesNotBlock();
    void unreadableFileStopsTheAgent();
    void hungAgentIsRestarted();
    void agentWithoutStatusIsWatchedAfterEachRestart();
    void packageRunnerGetsTheTimeItsFetchNeeds();
    void toolsAppearOnceTheServerComesUp();
    void agentThatCannotWorkSaysWhy_data();
    void agentThatCannotWorkSaysWhy();
};

void TestAppModelEndToEnd::initTestCase() {
    m_node = tw::test::nodeExecutable();
    TW_REQUIRE_SERVICE(!m_node.isEmpty(), QStringLiteral("Node.js"));
    TW_REQUIRE_SERVICE(QFileInfo::exists(tw::test::everythingServerScript()),
                       QStringLiteral("@modelcontextprotocol/server-everything"));
}

void TestAppModelEndToEnd::runsRestartsPausesAndRecovers() {
    ModelSandbox box;
    BridgeConfig config = ModelSandbox::config();
    config.servers.insert(QStringLiteral("everything"), tw::test::everythingServer(m_node));
    box.writeConfig(config);
    AppModel model(realSetup(box));
    model.bootstrap();

    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::running, e2eDeadline);
    const qint32 first = model.supervisorState().pid;
    QTRY_VERIFY_WITH_TIMEOUT(model.status().isRunning(), e2eDeadline);
    QCOMPARE(model.status().status()->pid, std::optional(first));
    QTRY_COMPARE_WITH_TIMEOUT(serverState(model, QStringLiteral("everything")),
                              std::optional<QString>(QStringLiteral("up")), e2eDeadline);
    QCOMPARE(model.daemonSummary(), QStringLiteral("Offline (") + relayText + u')');
    QCOMPARE(model.connectionState(), ConnectionState::offline);

    // Restart: a new process, which writes its own status.
    model.restartDaemon();
    QTRY_VERIFY_WITH_TIMEOUT(model.supervisorState().kind == Kind::running &&
                                 model.supervisorState().pid != first,
                             e2eDeadline);
    const qint32 second = model.supervisorState().pid;
    QVERIFY(!ProcessProbe::isAlive(first));
    QTRY_COMPARE_WITH_TIMEOUT(model.status().status().value_or(BridgeStatus()).pid,
                              std::optional(second), e2eDeadline);

    // Pause: the agent ends and its status goes stale with it.
    model.setPaused(true);
    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::stopped, e2eDeadline);
    QTRY_VERIFY_WITH_TIMEOUT(!model.status().isRunning(), e2eDeadline);
    QCOMPARE(model.daemonSummary(), QStringLiteral("Paused"));
    model.setPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::running, e2eDeadline);

    // A crash: backing off, then running again on its own.
    const qint32 crashed = model.supervisorState().pid;
    QTRY_VERIFY_WITH_TIMEOUT(model.status().isRunning(), e2eDeadline);
    QCOMPARE(::kill(crashed, SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::backingOff, e2eDeadline);
    QTRY_VERIFY_WITH_TIMEOUT(model.supervisorState().kind == Kind::running &&
                                 model.supervisorState().pid != crashed,
                             e2eDeadline);

    // Quit: the agent and the server it ran are gone, and nothing is left unreaped.
    QTRY_COMPARE_WITH_TIMEOUT(serverState(model, QStringLiteral("everything")),
                              std::optional<QString>(QStringLiteral("up")), e2eDeadline);
    const qint32 last = model.supervisorState().pid;
    const QList<qint64> servers = tw::test::childrenOf(last);
    QVERIFY(!servers.isEmpty());
    model.shutdown();
    QVERIFY(!ProcessProbe::isAlive(last));
    for (qint64 server : servers)
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessProbe::isAlive(qint32(server)), e2eDeadline);
    QVERIFY(!tw::test::hasZombieChild());
    // Nothing starts it again.
    model.startDaemonIfPossible();
    // A start would have been reported by the supervisor on a later turn.
    QVERIFY(tw::test::turnPassed());
    QVERIFY(model.supervisorState().kind != Kind::running);
}

void TestAppModelEndToEnd::foreignAgentStopsOnlyWhenAsked() {
    ModelSandbox box;
    box.writeConfig(ModelSandbox::config());
    const auto outside = startOutsideAgent(box);
    QVERIFY(outside);
    const auto endOutside = qScopeGuard([outside] {
        outside->sendSignal(SIGKILL);
        outside->reap();
    });
    const StatusReader reader(box.statusPath());
    QTRY_VERIFY_WITH_TIMEOUT(reader.read().isRunning(), e2eDeadline);

    AppModel model(realSetup(box));
    model.bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model.blocker(), std::optional(Blocker::otherDaemon(outside->pid())),
                              e2eDeadline);
    QCOMPARE(model.daemonSummary(), QStringLiteral("Not running"));
    QCOMPARE(model.supervisorState().kind, Kind::stopped);

    model.stopOtherDaemon();
    // The outside agent is our child here: reap it, or it would stay a living zombie.
    QCOMPARE(outside->reap(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::running, e2eDeadline);
    QCOMPARE(model.blocker(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(model.status().status().value_or(BridgeStatus()).pid,
                              std::optional(model.supervisorState().pid), e2eDeadline);
    model.shutdown();
}

void TestAppModelEndToEnd::processThatRunsNoAgentDoesNotBlock_data() {
    QTest::addColumn<qint64>("daysAhead"); // of the status file's time
    QTest::newRow("a fresh file") << qint64(0);
    // Written before the clock was set back, by a process whose pid another program has now.
    QTest::newRow("a file from next year") << qint64(365);
}

// A fresh status file naming a living process that runs no bridge agent, as a stale or crafted
// file would: that process is no other agent. Ours starts, and the process is not signalled.
void TestAppModelEndToEnd::processThatRunsNoAgentDoesNotBlock() {
    QFETCH(qint64, daysAhead);
    ModelSandbox box;
    box.writeConfig(ModelSandbox::config());
    const auto sleeper = ChildProcess::spawn(QStringLiteral("/bin/sleep"), {QStringLiteral("60")},
                                             std::nullopt, ChildProcess::Input::Null);
    QVERIFY(sleeper);
    const auto endSleeper = qScopeGuard([sleeper] {
        sleeper->sendSignal(SIGKILL);
        sleeper->reap();
    });
    box.writeStatus(sleeper->pid(), QDateTime::currentDateTimeUtc().addDays(daysAhead));

    AppModel model(realSetup(box));
    model.bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::running, e2eDeadline);
    QCOMPARE(model.blocker(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(model.status().status().value_or(BridgeStatus()).pid,
                              std::optional(model.supervisorState().pid), e2eDeadline);
    QVERIFY(!sleeper->tryReap());
    QVERIFY(ProcessProbe::isAlive(sleeper->pid()));
    model.shutdown();
}

// The file made invalid while the agent runs: the next agent stops on it, and instead of
// restarting it again and again the model keeps it stopped and says why, until the file is
// reloaded or replaced. An exit with a file that still reads is restarted as ever.
void TestAppModelEndToEnd::unreadableFileStopsTheAgent() {
    ModelSandbox box;
    const BridgeConfig config = box.writeConfig(ModelSandbox::config());
    AppModel model(realSetup(box));
    model.bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::running, e2eDeadline);

    const ConfigFileChange stopped{
        QStringLiteral("The file is not valid JSON (line 1, column 14)."), true};
    const auto breakTheFileAndRestart = [&] {
        box.writeFile(box.configPath(), "{ \"machine\": ");
        model.restartDaemon(); // as a save or a resume would
        QTRY_COMPARE_WITH_TIMEOUT(model.configFileChange(), std::optional(stopped), e2eDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::stopped, e2eDeadline);
        // Settled: past the longest back-off on the supervisor's queue, with the model's work
        // answered and a poll pass later, nothing has started it again.
        QVERIFY(AppModelTestAccess::supervisorPassed(
            model, AppModelTestAccess::setup(model).timings.maximumBackoff));
        QVERIFY(AppModelTestAccess::settle(model));
        QVERIFY(AppModelTestAccess::pollPassEnded(model));
        QCOMPARE(model.supervisorState().kind, Kind::stopped);
        QCOMPARE(model.draft(), config);
        QVERIFY(model.loadState().isLoaded());
    };

    breakTheFileAndRestart();
    if (QTest::currentTestFailed())
        return;
    box.writeConfig(config);
    model.reloadConfig(); // the banner's Reload
    model.restartDaemon();
    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::running, e2eDeadline);
    QCOMPARE(model.configFileChange(), std::nullopt);

    breakTheFileAndRestart();
    if (QTest::currentTestFailed())
        return;
    model.replaceConfigFile(); // the banner's Replace It
    QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::running, e2eDeadline);
    QCOMPARE(model.configFileChange(), std::nullopt);
    QCOMPARE(ConfigStore(box.configPath()).load().config, config);

    const qint32 crashed = model.supervisorState().pid;
    QTRY_VERIFY_WITH_TIMEOUT(model.status().isRunning(), e2eDeadline);
    QCOMPARE(::kill(crashed, SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(model.supervisorState().kind == Kind::running &&
                                 model.supervisorState().pid != crashed,
                             e2eDeadline);
    QCOMPARE(model.configFileChange(), std::nullopt);
    model.shutdown();
}

// A stopped agent writes no status: once the steady clock says it has been quiet for too
// long, our child is ended and started again, and the summary says so meanwhile.
void TestAppModelEndToEnd::hungAgentIsRestarted() {
    ModelSandbox box;
    box.writeConfig(ModelSandbox::config());
    AppModel model(realSetup(box));
    model.bootstrap();
    QTRY_VERIFY_WITH_TIMEOUT(model.status().isRunning(), e2eDeadline);
    const qint32 hung = model.supervisorState().pid;
    QCOMPARE(::kill(hung, SIGSTOP), 0);

    // Each look moves the steady clock on: a status read just after the stop counts once.
    QTRY_VERIFY_WITH_TIMEOUT(
        (box.steadyClock.advance(AppModel::unresponsiveAfter), model.agentUnresponsive()),
        e2eDeadline);
    QCOMPARE(model.daemonSummary(),
             QStringLiteral("Offline: the bridge agent stopped answering and is being restarted"));
    QTRY_VERIFY_WITH_TIMEOUT(model.supervisorState().kind == Kind::running &&
                                 model.supervisorState().pid != hung,
                             e2eDeadline);
    QVERIFY(!ProcessProbe::isAlive(hung));
    // The new agent is no longer the one that stopped answering, and soon writes its status.
    QTRY_VERIFY_WITH_TIMEOUT(!model.agentUnresponsive(), e2eDeadline);
    QTRY_COMPARE_WITH_TIMEOUT(model.status().status().value_or(BridgeStatus()).pid,
                              std::optional(model.supervisorState().pid), e2eDeadline);
    QCOMPARE(model.daemonSummary(), QStringLiteral("Offline (") + relayText + u')');
    model.shutdown();
}

// An agent that cannot write its status is ended once it has been quiet for too long, and so
// is each agent started after it: the summary says each time what is happening.
void TestAppModelEndToEnd::agentWithoutStatusIsWatchedAfterEachRestart() {
    ModelSandbox box;
    box.writeConfig(ModelSandbox::config());
    QVERIFY(QDir().mkpath(box.statusPath()));
    AppModel model(realSetup(box));
    model.bootstrap();
    // The agent names the temporary file it could not move, which differs from agent to agent.
    const QString because = QStringLiteral(" (The bridge agent cannot write its status file");
    const auto summaryIs = [&model, &because](const QString& summary) {
        return model.daemonSummary().startsWith(summary + because);
    };
    for (int restart = 1; restart <= 2; ++restart) {
        QTRY_COMPARE_WITH_TIMEOUT(model.supervisorState().kind, Kind::running, e2eDeadline);
        const qint32 quiet = model.supervisorState().pid;
        QTRY_VERIFY_WITH_TIMEOUT(summaryIs(QStringLiteral("Connecting\u2026")), e2eDeadline);
        QTRY_VERIFY_WITH_TIMEOUT(
            (box.steadyClock.advance(AppModel::unresponsiveAfter), model.agentUnresponsive()),
            e2eDeadline);
        QVERIFY2(summaryIs(QStringLiteral(
                     "Offline: the bridge agent stopped answering and is being restarted")),
                 qPrintable(model.daemonSummary()));
        QTRY_VERIFY_WITH_TIMEOUT(model.supervisorState().kind == Kind::running &&
                                     model.supervisorState().pid != quiet,
                                 e2eDeadline);
        QTRY_VERIFY_WITH_TIMEOUT(!model.agentUnresponsive(), e2eDeadline);
        QVERIFY2(!ProcessProbe::isAlive(quiet), qPrintable(QString::number(restart)));
    }
    model.shutdown();
}

// A server run through a package runner is given the time its first fetch needs, however
// short the inspection's usual time-out.
void TestAppModelEndToEnd::packageRunnerGetsTheTimeItsFetchNeeds() {
    ModelSandbox box;
    saveServerThroughNpx(box, m_node, 4);
    AppModelSetup setup = realSetup(box);
    setup.timings.inspectTimeout = std::chrono::seconds(2);
    setup.settings->setValue(AppModel::pausedKey, true); // only the inspection fetches
    AppModel model(setup);
    model.bootstrap();
    QTRY_VERIFY_WITH_TIMEOUT(model.nodeSearched(), e2eDeadline);

    model.refreshTools(QStringLiteral("fetched"));
    QVERIFY(model.inspecting().contains(QStringLiteral("fetched")));
    QTRY_VERIFY_WITH_TIMEOUT(!model.inspecting().contains(QStringLiteral("fetched")), e2eDeadline);
    QCOMPARE(model.inspectError(QStringLiteral("fetched")), std::nullopt);
    QVERIFY(!model.inspections().servers.value(QStringLiteral("fetched")).tools.isEmpty());
    QVERIFY(QFileInfo::exists(npxCopy(box) + QStringLiteral("/complete")));
    model.shutdown();
}

// A copy that an earlier, cut-off fetch left incomplete: the server and its inspection say
// what to do, and once that is done the agent's next try brings the server up, whose tools
// then appear without being asked for.
void TestAppModelEndToEnd::toolsAppearOnceTheServerComesUp() {
    ModelSandbox box;
    saveServerThroughNpx(box, m_node, 0);
    QVERIFY(QDir().mkpath(npxCopy(box)));
    box.writeFile(npxCopy(box) + QStringLiteral("/fetching"), {});
    AppModel model(realSetup(box));
    model.bootstrap();
    const QString advice = QStringLiteral("The copy of this server that npx keeps in %1 is "
                                          "incomplete, most likely because a download was cut "
                                          "off. Delete that folder; the server is fetched again "
                                          "on its next start.")
                               .arg(npxCopy(box));
    QTRY_COMPARE_WITH_TIMEOUT(model.runState(QStringLiteral("fetched")),
                              ServerRunState::down(advice), e2eDeadline);
    model.refreshTools(QStringLiteral("fetched"));
    QTRY_COMPARE_WITH_TIMEOUT(model.inspectError(QStringLiteral("fetched")), std::optional(advice),
                              e2eDeadline);

    QVERIFY(QDir(npxCopy(box)).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(model.runState(QStringLiteral("fetched")).kind,
                              ServerRunState::Kind::up, e2eDeadline);
    QTRY_VERIFY_WITH_TIMEOUT(model.hasBeenInspected(QStringLiteral("fetched")), e2eDeadline);
    QCOMPARE(model.inspectError(QStringLiteral("fetched")), std::nullopt);
    QVERIFY(!model.inspections().servers.value(QStringLiteral("fetched")).tools.isEmpty());
    model.shutdown();
}

void TestAppModelEndToEnd::agentThatCannotWorkSaysWhy_data() {
    QTest::addColumn<QString>("inTheWay"); // a directory or a file where the agent writes
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("problem");
    // %1: the path of what is in the way.
    QTest::newRow("a folder in the status file's place")
        << "state/status.json" << QStringLiteral("Connecting\u2026")
        << "The bridge agent cannot write its status file %1: a folder is in its place; remove "
           "that folder.";
    QTest::newRow("a file in the state folder's place")
        << "state"
        << "Offline: the bridge agent stopped and is being restarted"
        << "The bridge agent cannot create its state folder %1: a file stands where a folder of "
           "that path should be; remove that file.";
}

void TestAppModelEndToEnd::agentThatCannotWorkSaysWhy() {
    QFETCH(QString, inTheWay);
    QFETCH(QString, summary);
    QFETCH(QString, problem);
    ModelSandbox box;
    box.writeConfig(ModelSandbox::config());
    QDir(box.stateDirectory()).removeRecursively();
    if (inTheWay == u"state")
        box.writeFile(box.path(inTheWay), "not a folder");
    else
        QVERIFY(QDir().mkpath(box.path(inTheWay)));
    AppModel model(realSetup(box));
    model.bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model.agentProblem(), std::optional(problem.arg(box.path(inTheWay))),
                              e2eDeadline);
    QTRY_COMPARE_WITH_TIMEOUT(model.daemonSummary(),
                              summary + QStringLiteral(" (") + *model.agentProblem() + u')',
                              e2eDeadline);
    model.shutdown();
}

QTEST_GUILESS_MAIN(TestAppModelEndToEnd)
#include "tst_appmodel_e2e.moc"
