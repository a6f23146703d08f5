// The model's side of the bridge agent: what it says about the agent, the environment it
// gives it, when it starts it, and what it makes of the agent's output. The agent here is
// tests/fixtures/model-agent.sh standing in for Node.
#include "AppModelTestAccess.h"
#include "ModelChecks.h"
#include "ModelSandbox.h"
#include "ModelWorld.h"
#include "TestServers.h"
#include "core/base/ChildProcess.h"
#include "core/base/ProcessRunner.h"
#include "model/AgentSummary.h"
#include "model/AppModel.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest/QtTest>
#include <csignal>
#include <unistd.h>

using namespace tw;
using tw::test::ModelSandbox;
using tw::test::ModelWorld;
using Kind = DaemonSupervisor::State::Kind;

// Exercises the model's view of the bridge agent in two ways. The pure functions and command-line
// rules are fed tables of inputs, while an AppModel is run in a sandbox of its own, so no state
// passes from one test to the next. A test that needs a live agent first fills the sandbox and the
// setup, then makes the model, calls bootstrap() and waits on the event loop for the supervisor to
// report running. Others skip the process and deliver supervisor events straight into the model.
// The tables carry these types through QFETCH, which needs them declared as metatypes.
Q_DECLARE_METATYPE(std::optional<tw::Blocker>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(tw::AccountPhase)
Q_DECLARE_METATYPE(tw::ConnectionState)
Q_DECLARE_METATYPE(tw::StatusSnapshot)
Q_DECLARE_METATYPE(tw::DaemonSupervisor::State)
Q_DECLARE_METATYPE(tw::ConfigLoadResult)

namespace {

using tw::test::countOf;

using namespace std::chrono_literals;

// In milliseconds. This is a ceiling for the QTRY waits, which process events and go on as soon as
// their condition holds, so a generous value costs time only when a test fails.
constexpr int startDeadline = 10000;

// Builds the snapshot of an agent whose status counts as running. Passing std::nullopt as the
// state gives a connection that names no state at all, which is a different case from a state text
// nobody knows; the table has a row for each.
StatusSnapshot runningWith(std::optional<QString> state, std::optional<QString> lastError = {}) {
    BridgeStatus status;
    status.pid = 4242;
    status.updatedAt = 1.7e12;
    status.connection =
        BridgeStatus::Connection{std::move(state), std::nullopt, std::move(lastError)};
    return StatusSnapshot::running(status);
}

// A snapshot that is not running can still carry the last status written, error included. That is
// what makes the "gone agent's error" row meaningful: the error is there to be shown and has to be
// left out.
StatusSnapshot goneWithError(const QString& lastError) {
    BridgeStatus status;
    status.pid = 4242;
    status.connection = BridgeStatus::Connection{QStringLiteral("offline"), {}, lastError};
    return StatusSnapshot::notRunning(status);
}

// Other tests derive their lines from this one by replacing the texts "list_notes" and
// "2026-01-05T10:00:00Z". If either text changes here, those replacements match nothing and the
// derived lines silently become copies of this one.
const QString callLine = QStringLiteral(
    R"({"event":"call","server":"notes","tool":"list_notes","outcome":"ok","ms":12,"ts":"2026-01-05T10:00:00Z"})");

} // namespace

// Qt Test runs each private slot as a test, in the order of declaration, and calls the slot of the
// same name ending in _data beforehand to fill its table. A new test has to be declared in this
// section, or moc does not register it and it is never run.
class TestAgentControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectionState_data();
    void connectionState();
    void daemonSummary_data();
    void daemonSummary();
    void childEnvironment_data();
    void childEnvironment();
    void startConditions_data();
    void startConditions();
    void pauseStopsAndResumeStarts();
    void derivedValuesAnnounceEveryChange();
    void agentOutput_data();
    void agentOutput();
    void onlyCallLinesAnnounceActivity();
    void historyFillsTheEmptyList();
    void historyCompactsALongFile();
    void quitCompactsTheFile();
    void liveCallDropsTheHistory();
    void todaysCallsBeyondTheListAreCounted();
    void fullFileCountsTodayAsALowerBound_data();
    void fullFileCountsTodayAsALowerBound();
    void nodeOverrideUnchangedDoesNothing();
    void nodeOverrideNotExecutableBlocks();
    void nodeOverrideDuringStartupSearchWins();
    void stopOtherDaemonNeedsItsBlocker();
    void foreignAgentGoneStartsOurs();
    void shutdownWithoutAgentReturnsAtOnce();
    void bridgeAgentCommandLines_data();
    void bridgeAgentCommandLines();
    void terminateOnlyBridgeAgents();
};

// The first three rows all pair a connected status with a running supervisor. Nothing but the
// phase, the pause or the blocker can then explain the offline result, so each of them is shown to
// outrank the agent's own report.
void TestAgentControl::connectionState_data() {
    QTest::addColumn<AccountPhase>("phase");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<std::optional<Blocker>>("blocker");
    QTest::addColumn<StatusSnapshot>("status");
    QTest::addColumn<DaemonSupervisor::State>("supervisor");
    QTest::addColumn<ConnectionState>("expected");

    const auto signedIn = AccountPhase::signedIn;
    const std::optional<Blocker> none;
    const auto connected = runningWith(QStringLiteral("connected"));
    const auto running = DaemonSupervisor::State::running(7);
    const auto stopped = DaemonSupervisor::State::stopped();
    QTest::newRow("not signed in") << AccountPhase::namingMachine << false << none << connected
                                   << running << ConnectionState::offline;
    QTest::newRow("paused") << signedIn << true << none << connected << running
                            << ConnectionState::offline;
    QTest::newRow("blocked") << signedIn << false << std::optional(Blocker::nodeMissing())
                             << connected << running << ConnectionState::offline;
    // Without a fresh status the supervisor decides: a running child counts as connecting, because
    // it has not reported yet, and the next row shows that a stopped one means offline.
    QTest::newRow("child without fresh status")
        << signedIn << false << none << StatusSnapshot::notRunning() << running
        << ConnectionState::connecting;
    QTest::newRow("nothing runs") << signedIn << false << none << StatusSnapshot::notRunning()
                                  << stopped << ConnectionState::offline;
    // The supervisor is stopped here and the result is still connected. A running status is
    // believed whether or not this model's supervisor has a child.
    QTest::newRow("status connected")
        << signedIn << false << none << connected << stopped << ConnectionState::connected;
    QTest::newRow("status connecting")
        << signedIn << false << none << runningWith(QStringLiteral("connecting")) << running
        << ConnectionState::connecting;
    // The running child does not turn this into connecting. The supervisor is consulted only when
    // there is no running status; once there is one, a state text that is not recognised, or none,
    // reads as offline.
    QTest::newRow("unknown state text")
        << signedIn << false << none << runningWith(QStringLiteral("dialling")) << running
        << ConnectionState::offline;
    QTest::newRow("no state") << signedIn << false << none << runningWith(std::nullopt) << running
                              << ConnectionState::offline;
}

void TestAgentControl::connectionState() {
    QFETCH(AccountPhase, phase);
    QFETCH(bool, paused);
    QFETCH(std::optional<Blocker>, blocker);
    QFETCH(StatusSnapshot, status);
    QFETCH(DaemonSupervisor::State, supervisor);
    QFETCH(ConnectionState, expected);
    QCOMPARE(AgentSummary::connectionState(phase, paused, blocker, status, supervisor), expected);
}

// The rows fix an order of precedence. Signed out, a config file that does not read comes first,
// then "Not signed in", which hides both pause and blocker. Signed in, the order is pause,
// unreadable file, blocker, and only then the connection. Most early rows set several of these at
// once so that the winner is visible.
void TestAgentControl::daemonSummary_data() {
    QTest::addColumn<AccountPhase>("phase");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<std::optional<Blocker>>("blocker");
    QTest::addColumn<StatusSnapshot>("status");
    QTest::addColumn<DaemonSupervisor::State>("supervisor");
    QTest::addColumn<ConfigLoadResult>("loadState");
    QTest::addColumn<bool>("hasSaved");
    QTest::addColumn<QString>("expected");

    const auto signedIn = AccountPhase::signedIn;
    const std::optional<Blocker> none;
    const std::optional<Blocker> blocked = Blocker::nodeMissing();
    const auto notRunning = StatusSnapshot::notRunning();
    const auto running = DaemonSupervisor::State::running(7);
    const auto stopped = DaemonSupervisor::State::stopped();
    const auto backingOff = DaemonSupervisor::State::backingOff(1s, 1);
    const auto loaded = ConfigLoadResult::loaded(ModelSandbox::config());
    const auto invalid = ConfigLoadResult::invalid(QStringLiteral("bad"));
    const auto missing = ConfigLoadResult::missing();

    QTest::newRow("not signed in beats paused")
        << AccountPhase::signedOut << true << blocked << notRunning << stopped << missing << true
        << "Not signed in";
    // The file names the relay: whatever sign-in there is waits for it.
    QTest::newRow("not signed in, the file does not read")
        << AccountPhase::signedOut << true << blocked << notRunning << stopped << invalid << true
        << "Not running: the config file has an error";
    QTest::newRow("paused beats invalid")
        << signedIn << true << blocked << notRunning << stopped << invalid << false << "Paused";
    QTest::newRow("invalid beats the blocker")
        << signedIn << false << blocked << notRunning << stopped << invalid << false
        << "Not running: the config file has an error";
    QTest::newRow("blocked") << signedIn << false << blocked << notRunning << stopped << loaded
                             << true << "Not running";
    QTest::newRow("connecting") << signedIn << false << none << notRunning << running << loaded
                                << true << QStringLiteral("Connecting\u2026");
    QTest::newRow("connected: saved machine")
        << signedIn << false << none << runningWith(QStringLiteral("connected")) << running
        << loaded << true << "Connected as savedmac";
    QTest::newRow("connected: draft machine without saved")
        << signedIn << false << none << runningWith(QStringLiteral("connected")) << running
        << missing << false << "Connected as draftmac";
    // The error "x" would give "Offline (x)" on its own. With the supervisor backing off, the
    // restart message replaces it.
    QTest::newRow("backing off beats the last error")
        << signedIn << false << none << runningWith(QStringLiteral("offline"), "x") << backingOff
        << loaded << true << "Offline: the bridge agent stopped and is being restarted";
    QTest::newRow("running status's error")
        << signedIn << false << none
        << runningWith(QStringLiteral("offline"), QStringLiteral("relay refused")) << stopped
        << loaded << true << "Offline (relay refused)";
    // This error code is not put in brackets like "relay refused" above. It leads to a
    // registration under the saved name, so the text announces that step instead of a failure.
    QTest::newRow("the relay does not know this name: it is registered next")
        << signedIn << false << none
        << runningWith(QStringLiteral("offline"), QStringLiteral("auth_refused")) << running
        << loaded << true
        << QStringLiteral("Registering this computer as \u201csavedmac\u201d\u2026");
    QTest::newRow("a gone agent's error is not shown")
        << signedIn << false << none << goneWithError(QStringLiteral("relay refused")) << stopped
        << loaded << true << "Offline";
    // Differs from the row above in having no saved configuration and no earlier status. A saved
    // configuration without an agent reads "Offline"; with nothing saved there is nothing that
    // could have gone offline yet.
    QTest::newRow("nothing saved") << signedIn << false << none << notRunning << stopped << missing
                                   << false << "Not running yet";
}

void TestAgentControl::daemonSummary() {
    QFETCH(AccountPhase, phase);
    QFETCH(bool, paused);
    QFETCH(std::optional<Blocker>, blocker);
    QFETCH(StatusSnapshot, status);
    QFETCH(DaemonSupervisor::State, supervisor);
    QFETCH(ConfigLoadResult, loadState);
    QFETCH(bool, hasSaved);
    QFETCH(QString, expected);
    // The saved and the draft configuration get different machine names, so the "Connected as"
    // rows reveal which of the two was read: the saved one when it exists, otherwise the draft.
    const std::optional<BridgeConfig> saved =
        hasSaved ? std::optional(ModelSandbox::config(QStringLiteral("savedmac"))) : std::nullopt;
    QCOMPARE(AgentSummary::daemonSummary(phase, paused, blocker, status, supervisor, loadState,
                                         saved, ModelSandbox::config(QStringLiteral("draftmac"))),
             expected);
}

// The expected PATH is node's own folder, then /usr/local/bin, then the inherited pieces in their
// order, each folder kept at its first place. In the first row /opt/node/bin already leads, so its
// second occurrence goes, and so does the empty piece between the two colons.
void TestAgentControl::childEnvironment_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<std::optional<QString>>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("node's folder first, duplicates and empty pieces dropped")
        << "/opt/node/bin/node"
        << std::optional<QString>(QStringLiteral("/usr/bin:/opt/node/bin::/bin"))
        << "/opt/node/bin:/usr/local/bin:/usr/bin:/bin";
    // With no PATH to inherit, a built-in list follows node's folder. /usr/bin is that folder here
    // and therefore appears once, at the front.
    QTest::newRow("no PATH: the fallback") << "/usr/bin/node" << std::optional<QString>()
                                           << "/usr/bin:/usr/local/bin:/bin:/usr/sbin:/sbin";
    // The folder of "/node" must come out as "/" and not as an empty text, since an empty piece in
    // PATH means the current directory.
    QTest::newRow("node at the root")
        << "/node" << std::optional<QString>(QStringLiteral("/x")) << "/:/usr/local/bin:/x";
}

void TestAgentControl::childEnvironment() {
    QFETCH(QString, node);
    QFETCH(std::optional<QString>, path);
    QFETCH(QString, expected);
    ModelSandbox box;
    AppModelSetup setup = box.setup();
    // Taken out first so that the row without a path really tests an environment with no PATH,
    // whatever the sandbox's setup holds.
    setup.environment.remove(QStringLiteral("PATH"));
    if (path)
        setup.environment.insert(QStringLiteral("PATH"), *path);
    // A variable the model has no interest in, to show that the child's environment extends the
    // given one and does not replace it.
    setup.environment.insert(QStringLiteral("KEPT"), QStringLiteral("as it was"));
    // The state folder is named even when it is the default one, which the agent would
    // otherwise look for elsewhere.
    setup.paths =
        BridgePaths(Environment{{QString::fromLatin1(BridgePaths::configEnv), box.configPath()}},
                    box.path(QStringLiteral("home")), std::nullopt);
    AppModel model(setup);
    const Environment environment = model.childEnvironment(node);
    QCOMPARE(environment.value(QStringLiteral("PATH")), expected);
    QCOMPARE(environment.value(QStringLiteral("TARN_WICK_CONFIG")), box.configPath());
    // The environment handed to BridgePaths names the config file alone, so the state folder is
    // derived from the home folder. It still has to be passed on explicitly to the child.
    QCOMPARE(environment.value(QStringLiteral("TARN_WICK_STATE_DIR")),
             box.path(QStringLiteral("home/.local/state/tarn-wick")));
    QCOMPARE(environment.value(QStringLiteral("KEPT")), QStringLiteral("as it was"));
}

// The situation text selects the set-up branches in startConditions(). Rows with no blocker and
// runs false are quiet refusals: being paused, having no configuration or waiting for a machine
// name keeps the agent from starting without being reported as an obstacle.
void TestAgentControl::startConditions_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<std::optional<Blocker>>("blocker");
    QTest::addColumn<bool>("runs");

    const std::optional<Blocker> none;
    QTest::newRow("without an account") << "plain" << none << true;
    QTest::newRow("account mode with an account") << "account" << none << true;
    // Tokens are stored for this row as for the previous one, but the configuration names no
    // account. Being signed in is therefore not enough to start.
    QTest::newRow("account mode, no account yet: naming, not started")
        << "unregistered" << none << false;
    QTest::newRow("paused") << "paused" << none << false;
    QTest::newRow("no configuration file") << "no config" << none << false;
    QTest::newRow("no Node") << "no node" << std::optional(Blocker::nodeMissing()) << false;
    QTest::newRow("no agent folder")
        << "no agent folder"
        << std::optional(Blocker::agentMissing(QStringLiteral("share/tarn-wick/agent/cli.mjs")))
        << false;
    // The empty path only holds the place. The real one lies in the sandbox, which does not exist
    // while the table is built, so startConditions() fills it in.
    QTest::newRow("agent folder without the script")
        << "no script" << std::optional<Blocker>(Blocker::agentMissing(QString())) << false;
    QTest::newRow("another agent's fresh status")
        << "foreign" << std::optional(Blocker::otherDaemon(qint32(getpid()))) << false;
    // This test process runs no bridge agent: a file naming it blocks nothing.
    QTest::newRow("a fresh status of a process that runs no agent")
        << "no agent" << std::optional<Blocker>() << true;
    QTest::newRow("old launch agent loaded")
        << "launch agent" << std::optional(Blocker::launchAgentLoaded()) << false;
}

// Files, tokens and setup are all arranged before makeModel() and bootstrap(), so the start-up
// pass meets the complete situation. A change made later would test a reaction to an event and not
// the start condition.
void TestAgentControl::startConditions() {
    QFETCH(QString, situation);
    QFETCH(std::optional<Blocker>, blocker);
    QFETCH(bool, runs);
    ModelWorld world;
    ModelSandbox& box = world.sandbox;
    const bool withAccount = situation == u"account" || situation == u"unregistered";
    world.withAccount = withAccount;
    AppModelSetup& setup = world.setup;
    BridgeConfig config = ModelSandbox::config();
    if (situation == u"account")
        config.account = QStringLiteral("acct-1");
    if (situation != u"no config")
        box.writeConfig(config);
    // The expiry is a day ahead, so the tokens are current. They are saved under the public base
    // that this configuration yields, and must be, because a set stored for another base would not
    // belong to this relay.
    if (withAccount)
        box.tokens->save(TokenSet{QStringLiteral("a"), QStringLiteral("r"),
                                  QDateTime::currentDateTimeUtc().addDays(1)},
                         config.effectivePublicBase());
    // The "no script" row still gets its folder, empty. That separates a known folder without
    // cli.mjs from the case below where no agent folder is known at all.
    if (situation != u"no script")
        box.addAgentScript();
    else
        QDir().mkpath(box.agentDirectory());
    if (situation == u"no script")
        blocker = Blocker::agentMissing(box.agentDirectory() + QStringLiteral("/cli.mjs"));
    // The script has already been written to the sandbox at this point. Only the model's knowledge
    // of the folder is removed, so the blocker has to name the general relative path.
    if (situation == u"no agent folder")
        setup.paths.agentDirectory.reset();
    if (situation == u"paused")
        world.setPaused(true);
    if (situation == u"no node")
        setup.nodeLocator.candidates.clear();
    // Both situations write the same file: a pid that is certainly alive and a time that is fresh
    // by the sandbox's clock. They part at the liveness test, where "foreign" keeps the one the
    // world provides and "no agent" clears it.
    if (situation == u"foreign" || situation == u"no agent")
        box.writeStatus(getpid(), box.clock.now());
    // The application's own test, which reads the process's command line.
    if (situation == u"no agent")
        setup.isAlive = {};
    if (situation == u"launch agent")
        setup.launchAgentLoaded = [] { return true; };

    AppModel* model = &world.makeModel();
    // Attached before bootstrap(), so that a supervisor change during start-up is counted as well.
    QSignalSpy changes(model, &AppModel::changed);
    model->bootstrap();
    QTRY_VERIFY_WITH_TIMEOUT(model->nodeSearched(), startDeadline);
    if (runs) {
        QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);
    } else {
        // Starting, when it happens, is synchronous after the search: nothing may follow, not
        // even the supervisor's report of it, which reaches the model on a later turn.
        QVERIFY(tw::test::turnPassed());
        QVERIFY(model->supervisorState().kind != Kind::running);
        // A loaded launch agent is the one refusal here in which the supervisor's state changes,
        // once, without becoming running. In the other rows the supervisor must not report
        // anything, which shows that no start was attempted.
        QCOMPARE(countOf(changes, AppModel::Field::supervisorState),
                 blocker == Blocker::launchAgentLoaded() ? 1 : 0);
    }
    QCOMPARE(model->blocker(), blocker);
}

// The wait for stopped between the two calls matters. Without it the last wait for running could
// be met by the first agent, which has not ended yet, and the resume would prove nothing.
void TestAgentControl::pauseStopsAndResumeStarts() {
    ModelWorld world;
    ModelSandbox& box = world.sandbox;
    box.prepareAgent();
    AppModelSetup& setup = world.setup;
    AppModel* model = &world.makeModel();
    model->bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);

    model->setPaused(true);
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::stopped, startDeadline);
    QCOMPARE(model->daemonSummary(), QStringLiteral("Paused"));
    QCOMPARE(setup.settings->value(AppModel::pausedKey).toBool(), true);
    // A later model reads the stored choice.
    QVERIFY(AppModel(setup).paused());

    model->setPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);
    QCOMPARE(setup.settings->value(AppModel::pausedKey).toBool(), false);
}

// Through the agent's life and the user's edits, no value derived from the model's state reads
// differently without its own signal having said so.
void TestAgentControl::derivedValuesAnnounceEveryChange() {
    ModelWorld world;
    ModelSandbox& box = world.sandbox;
    BridgeConfig config = ModelSandbox::config();
    // The server gives runState("notes") something to report on, so the status files written below
    // can move a per-server value as well as the overall ones.
    config.servers.insert(QStringLiteral("notes"), test::localServer());
    box.writeConfig(config);
    box.addAgentScript();
    AppModel* model = &world.makeModel();
    // Created before bootstrap(), because it has to know the values as they were before the first
    // change in order to notice a silent one.
    test::DerivedValueWatch watch(*model);

    model->bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);
    // Writes a fresh status in the name of the child that is running at the moment of the call.
    // The pid is read from the supervisor each time, since a restarted agent has another one, so
    // call this only while the supervisor reports running.
    const auto writeStatus = [&box, &model](const char* notes) {
        box.writeFile(box.statusPath(),
                      QStringLiteral(R"({"pid":%1,"updatedAt":%2,"connection":{"state":"offline"},)"
                                     R"("servers":[{"name":"notes","status":"%3"}]})")
                          .arg(model->supervisorState().pid)
                          .arg(box.clock.now().toMSecsSinceEpoch())
                          .arg(QLatin1String(notes))
                          .toUtf8());
    };
    writeStatus("up");
    QTRY_COMPARE_WITH_TIMEOUT(model->runState(QStringLiteral("notes")).kind,
                              ServerRunState::Kind::up, startDeadline);
    // The wait for "up" comes before this second write, so the model has certainly taken in the
    // first status. Two writes in a row could be read as one, and the step from up to starting
    // would never be watched.
    writeStatus("starting");
    QTRY_COMPARE_WITH_TIMEOUT(model->runState(QStringLiteral("notes")).kind,
                              ServerRunState::Kind::starting, startDeadline);
    model->setPaused(true);
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::stopped, startDeadline);
    model->setPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);

    // The draft is changed, thrown away, changed again and saved, so the watch sees a draft both
    // disappear and become the saved configuration.
    model->setDraftServer(QStringLiteral("mail"), test::localServer(QStringLiteral("Mail")));
    model->revert();
    model->setDraftServer(QStringLiteral("mail"), test::localServer(QStringLiteral("Mail")));
    model->save();
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);
    // Left to the end because it makes the configuration unreadable. The last check of the test
    // confirms that the reload noticed, and so that the watch covered this change too.
    box.writeFile(box.configPath(), "{ not json");
    model->reloadConfig();

    const QStringList unannounced = watch.unannounced();
    QVERIFY2(unannounced.isEmpty(), qPrintable(unannounced.join(u", ")));
    QVERIFY(model->loadState().isInvalid());
}

// An empty message column means that the model must have recorded no message. The calls column
// counts the entries expected from the row's own lines, without the closing line that
// agentOutput() adds.
void TestAgentControl::agentOutput_data() {
    QTest::addColumn<QStringList>("stdoutLines");
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<std::optional<QString>>("message");
    QTest::addColumn<int>("calls");

    const QString a199(199, u'a');
    const QString longLine(300, u'x');
    const std::optional<QString> none;
    QTest::newRow("standard error cut at 200 characters")
        << QStringList{} << longLine << std::optional(QString(200, u'x')) << 0;
    QTest::newRow("a short standard-error line whole")
        << QStringList{} << "ten chars!" << std::optional<QString>(QStringLiteral("ten chars!"))
        << 0;
    // Counting from zero, position 199 holds the "e" and position 200 its combining accent. A cut
    // after exactly 200 units would strip the accent, so the expected text runs to 201 units and
    // drops just the "zzz".
    QTest::newRow("a combining pair at 200 stays whole")
        << QStringList{} << a199 + QStringLiteral("e\u0301zzz")
        << std::optional(a199 + QStringLiteral("e\u0301")) << 0;
    QTest::newRow("error line: its event")
        << QStringList{R"({"level":"error","event":"connect_failed"})"} << QString()
        << std::optional<QString>(QStringLiteral("connect_failed")) << 0;
    QTest::newRow("error line: event and error class")
        << QStringList{R"({"level":"error","event":"connect_failed","errorClass":"auth"})"}
        << QString() << std::optional<QString>(QStringLiteral("connect_failed: auth")) << 0;
    // The text contains the marker of an error line, but it does not parse as JSON. Finding the
    // marker is thus not enough for a message.
    QTest::newRow("error marker in a line that is not JSON")
        << QStringList{R"(oops "level":"error" {)"} << QString() << none << 0;
    QTest::newRow("error line with neither key")
        << QStringList{R"({"level":"error","detail":1})"} << QString() << none << 0;
    QTest::newRow("a call line becomes an entry and a file line")
        << QStringList{callLine} << QString() << none << 1;
    QTest::newRow("other lines change nothing")
        << QStringList{R"({"level":"info","event":"started"})", "plain text"} << QString() << none
        << 0;
}

void TestAgentControl::agentOutput() {
    QFETCH(QStringList, stdoutLines);
    QFETCH(QString, stderrText);
    QFETCH(std::optional<QString>, message);
    QFETCH(int, calls);
    ModelWorld world;
    ModelSandbox& box = world.sandbox;
    box.prepareAgent();
    AppModelSetup& setup = world.setup;
    const QString out = box.path(QStringLiteral("out.txt"));
    const QString err = box.path(QStringLiteral("err.txt"));
    // A last call line shows when every line before it has been handled.
    const QString last =
        QString(callLine).replace(QStringLiteral("list_notes"), QStringLiteral("last_line"));
    // The closing line is appended after the row's lines, so an empty row still yields one line.
    // Every line ends with a newline, the last one too, so that none is left waiting as an
    // incomplete line.
    box.writeFile(out, ((stdoutLines + QStringList{last}).join(u'\n') + u'\n').toUtf8());
    box.writeFile(err, stderrText.isEmpty() ? QByteArray() : (stderrText + u'\n').toUtf8());
    setup.environment.insert(QStringLiteral("MODEL_AGENT_STDOUT"), out);
    setup.environment.insert(QStringLiteral("MODEL_AGENT_STDERR"), err);

    AppModel* model = &world.makeModel();
    model->bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);
    // The check for emptiness has to come first: last() on an empty list is not allowed, and the
    // condition is evaluated repeatedly from before the first entry arrives.
    QTRY_VERIFY_WITH_TIMEOUT(!model->activity().entries().isEmpty() &&
                                 model->activity().entries().last().tool == u"last_line",
                             startDeadline);
    // Standard error travels through a pipe of its own, so its message can arrive after the
    // closing line on standard output and has to be waited for. Where no message is expected,
    // standard error is empty and all output lines have been handled, so one look is enough.
    if (message)
        QTRY_COMPARE_WITH_TIMEOUT(model->lastDaemonMessage(), message, startDeadline);
    else
        QCOMPARE(model->lastDaemonMessage(), message);
    // The extra one is the closing line, which is a call like any other.
    QCOMPARE(model->activity().entries().size(), calls + 1);
    QStringList stored = {last};
    if (calls) {
        QCOMPARE(model->activity().entries().first().tool, QStringLiteral("list_notes"));
        stored.prepend(callLine);
    }
    // The stored lines must equal the agent's text exactly and in the order of arrival. The check
    // is repeated because the list can show a call before the file holds it.
    QTRY_COMPARE_WITH_TIMEOUT(ActivityStore(box.activityPath()).load(), stored, startDeadline);
}

// Lines are delivered without an agent or a running event loop, and the count is read straight
// afterwards. The announcement therefore has to happen during the delivery itself. The error line
// matters most here: it does change the model, but not its activity.
void TestAgentControl::onlyCallLinesAnnounceActivity() {
    ModelSandbox box;
    AppModel model(box.setup());
    QSignalSpy changes(&model, &AppModel::changed);
    for (const char* line : {R"({"level":"info","event":"server_up","server":"notes"})",
                             R"({"level":"error","event":"connect_failed"})", "plain text"})
        AppModelTestAccess::deliver(model,
                                    DaemonSupervisor::Event::stdoutLine(QString::fromUtf8(line)));
    QCOMPARE(countOf(changes, AppModel::Field::activity), 0);
    AppModelTestAccess::deliver(model, DaemonSupervisor::Event::stdoutLine(callLine));
    QCOMPARE(countOf(changes, AppModel::Field::activity), 1);
}

// The two stored lines are identical and both must appear: calls are listed as they happened, with
// no merging of equal ones. Reading the history must also leave the list's capacity as it was.
void TestAgentControl::historyFillsTheEmptyList() {
    ModelSandbox box;
    box.writeFile(box.activityPath(), (callLine + u'\n' + callLine + u'\n').toUtf8());
    AppModel model(box.setup());
    model.bootstrap();
    QTRY_COMPARE(model.activity().entries().size(), 2);
    QCOMPARE(model.activity().capacity(), AppModel::activityCapacity);
}

// The stored call lines numbered from `first` to `last`, as the activity file holds them.
QStringList numberedCalls(int first, int last) {
    QStringList lines;
    // replace() alters the string it is called on, so each round starts from a new copy of
    // callLine. Both ends are included: 1501 to 2000 gives 500 lines.
    for (int n = first; n <= last; ++n)
        lines.append(QString(callLine).replace(QStringLiteral("list_notes"),
                                               QStringLiteral("tool_%1").arg(n)));
    return lines;
}

// The list holds 500 calls, so of 2000 stored ones the numbers 1501 to 2000 remain, and the file
// is cut down to the same lines.
void TestAgentControl::historyCompactsALongFile() {
    ModelSandbox box;
    box.writeFile(box.activityPath(), (numberedCalls(1, 2000).join(u'\n') + u'\n').toUtf8());
    AppModel model(box.setup());
    model.bootstrap();
    QTRY_COMPARE(model.activity().entries().size(), AppModel::activityCapacity);
    QCOMPARE(model.activity().entries().first().tool, QStringLiteral("tool_1501"));
    // Read once, without waiting: by the time the history shows in the list, the shortened file
    // must already be in place.
    QFile file(box.activityPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), (numberedCalls(1501, 2000).join(u'\n') + u'\n').toUtf8());
}

// The file starts with 500 lines, exactly as many as are kept, and 20 more are delivered. That
// makes 520, of which the last 500 are the numbers 21 to 520.
void TestAgentControl::quitCompactsTheFile() {
    ModelSandbox box;
    box.writeFile(box.activityPath(), (numberedCalls(1, 500).join(u'\n') + u'\n').toUtf8());
    AppModel model(box.setup());
    model.bootstrap();
    QTRY_COMPARE(model.activity().entries().size(), AppModel::activityCapacity);
    // Within ten seconds of the start-up's compaction the file only grows.
    for (const QString& line : numberedCalls(501, 520))
        AppModelTestAccess::deliver(model, DaemonSupervisor::Event::stdoutLine(line));
    // Blocks until the activity has been written, so the file can be read directly afterwards.
    // Without it the test would race against the writing and could find all 520 lines.
    model.waitUntilActivityWritten();
    QFile file(box.activityPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), (numberedCalls(21, 520).join(u'\n') + u'\n').toUtf8());
}

// Covers a call that arrives while the stored history is still being read. The live call wins and
// the two stored ones are left out, so the list ends with one entry and not three.
void TestAgentControl::liveCallDropsTheHistory() {
    ModelSandbox box;
    box.writeFile(box.activityPath(), (callLine + u'\n' + callLine + u'\n').toUtf8());
    AppModel model(box.setup());
    QSignalSpy changes(&model, &AppModel::changed);
    model.bootstrap();
    // Before the history read's answer, which comes on a later turn of the event loop.
    const QString live =
        QString(callLine).replace(QStringLiteral("list_notes"), QStringLiteral("add_note"));
    AppModelTestAccess::deliver(model, DaemonSupervisor::Event::stdoutLine(live));
    QCOMPARE(countOf(changes, AppModel::Field::activity), 1);
    // The history's answer marks the calls before the live one as missing: a second change.
    QTRY_COMPARE(countOf(changes, AppModel::Field::activity), 2);
    QCOMPARE(model.activity().entries().size(), 1);
    QCOMPARE(model.activity().entries().first().tool, QStringLiteral("add_note"));
}

// Call lines of server "notes" stamped `time`, as the agent prints them.
QStringList callsAt(const QDateTime& time, int count) {
    // The time is converted to UTC before it replaces the template's stamp, so a local time passed
    // in still names the same moment. All lines are equal, and a count of 0 gives an empty list,
    // which the table of the lower-bound test uses.
    const QString line = QString(callLine).replace(QStringLiteral("2026-01-05T10:00:00Z"),
                                                   time.toUTC().toString(Qt::ISODateWithMs));
    return QStringList(count, line);
}

// The list keeps the last 500 calls; the day's count keeps every call of the day.
void TestAgentControl::todaysCallsBeyondTheListAreCounted() {
    ModelSandbox box;
    // This model is never bootstrapped, so no file is read. It has witnessed all 620 calls itself,
    // which is why the count is exact and not a lower bound although the list dropped 120 of them.
    AppModel model(box.setup());
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
    for (const QString& line : callsAt(now.addSecs(-60), 620))
        AppModelTestAccess::deliver(model, DaemonSupervisor::Event::stdoutLine(line));
    QCOMPARE(model.activity().entries().size(), AppModel::activityCapacity);
    // The moment and the time zone are passed in, so where the day begins depends neither on the
    // real date nor on the machine's zone.
    const auto usage = model.activity().usage(QStringLiteral("notes"), now, QTimeZone::utc());
    QVERIFY(usage);
    QCOMPARE(usage->today, 620);
    QCOMPARE(usage->todayAtLeast, false);
}

// In the first row the last 500 of 700 lines are all today's, so 200 were lost and 500 is only a
// minimum. In the second the last 500 of 600 lines are 100 from yesterday and 400 from today:
// today's are complete. In the third nothing was dropped, as 300 is below the limit.
void TestAgentControl::fullFileCountsTodayAsALowerBound_data() {
    QTest::addColumn<int>("yesterdays"); // the file's first lines, from yesterday
    QTest::addColumn<int>("todays");     // then today's lines
    QTest::addColumn<int>("counted");
    QTest::addColumn<bool>("atLeast");
    QTest::newRow("a full file of today's calls") << 0 << 700 << 500 << true;
    QTest::newRow("a full file reaching back to yesterday") << 200 << 400 << 400 << false;
    QTest::newRow("a file that is not full") << 0 << 300 << 300 << false;
}

// The file keeps the last 500 calls: when all of them are today's, earlier ones of the day may
// be lost, and the count says it is the least there were.
void TestAgentControl::fullFileCountsTodayAsALowerBound() {
    QFETCH(int, yesterdays);
    QFETCH(int, todays);
    QFETCH(int, counted);
    QFETCH(bool, atLeast);
    ModelSandbox box;
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
    // The sandbox's clock is put on the same moment that the usage is later asked for, so the
    // stored lines are today's and yesterday's by both.
    box.clock.set(now);
    const QStringList lines =
        callsAt(now.addDays(-1), yesterdays) + callsAt(now.addSecs(-3600), todays);
    box.writeFile(box.activityPath(), (lines.join(u'\n') + u'\n').toUtf8());
    AppModel model(box.setup());
    model.bootstrap();
    QTRY_VERIFY(!model.activity().entries().isEmpty());
    // The whole value is compared: the count, the time of the latest call, which is an hour before
    // noon in each row, and whether the count is a minimum.
    QCOMPARE(model.activity().usage(QStringLiteral("notes"), now, QTimeZone::utc()),
             std::optional(ActivityBuffer::Usage{counted, now.addSecs(-3600), atLeast}));
    model.shutdown();
}

void TestAgentControl::nodeOverrideUnchangedDoesNothing() {
    ModelSandbox box;
    AppModelSetup setup = box.setup();
    // Stored before the model is made, since the model takes the override from the settings when
    // it is constructed.
    setup.settings->setValue(AppModel::nodePathKey, QStringLiteral("/opt/node"));
    // Found, so that a search made by mistake would change what the model resolved.
    setup.nodeLocator.isExecutable = [](const QString& path) { return path == u"/opt/node"; };
    AppModel model(setup);
    QCOMPARE(model.nodeOverride(), QStringLiteral("/opt/node"));
    QSignalSpy changes(&model, &AppModel::changed);
    // The surrounding blanks and the newline must be trimmed before the comparison. Otherwise this
    // text would count as a new path and set off a search.
    model.setNodeOverride(QStringLiteral("  /opt/node \n"));
    // Gives a search started by mistake the time to finish and report. Counting at once would pass
    // even if one were under way.
    QVERIFY(AppModelTestAccess::settle(model));
    QCOMPARE(changes.count(), 0);
}

void TestAgentControl::nodeOverrideNotExecutableBlocks() {
    ModelWorld world;
    ModelSandbox& box = world.sandbox;
    box.prepareAgent();
    AppModelSetup& setup = world.setup;
    AppModel* model = &world.makeModel();
    model->bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);

    // The path lies inside the sandbox, where nothing was created under that name, so it cannot be
    // executable on any machine.
    model->setNodeOverride(box.path(QStringLiteral("nothing/node")));
    QTRY_COMPARE_WITH_TIMEOUT(model->blocker(), std::optional(Blocker::nodeMissing()),
                              startDeadline);
    QCOMPARE(model->resolvedNode(), std::nullopt);
    // Checked without waiting: once the blocker is visible, the agent that ran with the old node
    // must already have been stopped.
    QCOMPARE(model->supervisorState().kind, Kind::stopped);
    // The unusable path is stored all the same, so the user's entry survives and can be corrected.
    QCOMPARE(setup.settings->value(AppModel::nodePathKey).toString(),
             box.path(QStringLiteral("nothing/node")));

    // Clearing the path searches as usual again and starts the agent.
    model->setNodeOverride(QString());
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);
    QCOMPARE(model->blocker(), std::nullopt);
    // Clearing leaves the key in place with an empty text. An empty override and a removed key are
    // different states in the settings, and the first is what is kept.
    QVERIFY(setup.settings->contains(AppModel::nodePathKey));
    QCOMPARE(setup.settings->value(AppModel::nodePathKey).toString(), QString());
}

void TestAgentControl::nodeOverrideDuringStartupSearchWins() {
    ModelWorld world;
    ModelSandbox& box = world.sandbox;
    box.prepareAgent();
    AppModelSetup& setup = world.setup;
    const QString node = tw::test::fixture(QStringLiteral("model-agent.sh"));
    // The start-up search hangs in the login shell until the test lets it answer a stale path.
    auto release = std::make_shared<QSemaphore>();
    // With no candidates, the search has to ask the login shell and stays there until the
    // semaphore is released. The stale path is declared executable on purpose: its late answer
    // would be accepted as a valid node if the model did not discard it.
    setup.nodeLocator = NodeLocator(
        {}, [node](const QString& path) { return path == node || path == u"/stale/node"; },
        [release] {
            release->acquire();
            return std::optional<QString>(QStringLiteral("/stale/node"));
        });
    AppModel* model = &world.makeModel();
    // Before the model waits for its pool on the way out.
    const auto letGo = qScopeGuard([release] { release->release(); });
    model->bootstrap();
    model->setNodeOverride(node);
    QTRY_COMPARE_WITH_TIMEOUT(model->resolvedNode(), std::optional(node), startDeadline);
    // The override is resolved while the start-up search is still held back, so it neither waits
    // for that search nor counts as its completion.
    QVERIFY(!model->nodeSearched());

    // Lets the stale answer through. The scope guard releases once more at the end, which does no
    // harm, as nobody waits for the second permit; it is there for the case that a check above
    // fails first.
    release->release();
    QTRY_VERIFY_WITH_TIMEOUT(model->nodeSearched(), startDeadline);
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);
    QCOMPARE(model->resolvedNode(), std::optional(node));
}

void TestAgentControl::stopOtherDaemonNeedsItsBlocker() {
    ModelWorld world;
    ModelSandbox& box = world.sandbox;
    box.prepareAgent();
    AppModelSetup& setup = world.setup;
    auto signalled = std::make_shared<QList<qint32>>();
    // Records the pid and claims success without sending anything. The list is shared so that it
    // stays valid for as long as the setup keeps this function.
    setup.terminateOtherAgent = [signalled](qint32 pid) {
        signalled->append(pid);
        return true;
    };
    AppModel* model = &world.makeModel();
    // Before bootstrap() there is no blocker, so the request has no agent to refer to and must not
    // signal anything.
    model->stopOtherDaemon();
    QVERIFY(signalled->isEmpty());

    // This test process stands in for a foreign agent: it lives and is named in a fresh
    // status file. The recording stopper keeps it alive.
    box.writeStatus(getpid(), box.clock.now());
    model->bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model->blocker(), std::optional(Blocker::otherDaemon(getpid())),
                              startDeadline);
    // Attached after the first blocker has appeared, so the count below starts from zero: one
    // change when the blocker goes and another when it comes back.
    QSignalSpy changes(model, &AppModel::changed);
    model->stopOtherDaemon();
    QCOMPARE(*signalled, QList<qint32>{qint32(getpid())});
    // After the grace the start is tried again and finds the same agent.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(changes, AppModel::Field::blocker) >= 2, startDeadline);
    QCOMPARE(model->blocker(), std::optional(Blocker::otherDaemon(getpid())));
}

void TestAgentControl::foreignAgentGoneStartsOurs() {
    ModelWorld world;
    ModelSandbox& box = world.sandbox;
    box.prepareAgent();
    AppModelSetup& setup = world.setup;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    // The test alone decides whether pid 777 lives, even if the machine happens to have such a
    // process. Every other pid gets the real answer. The flag is atomic so that it may be read
    // from another thread than the one that clears it.
    setup.isAlive = [alive](qint32 pid) {
        return pid == 777 ? alive->load() : ProcessProbe::isAlive(pid);
    };
    // The status stays on disk and fresh by the sandbox's clock for the whole test. When the
    // blocker disappears later, the process's death is the only thing that can have caused it.
    box.writeStatus(777, box.clock.now());
    AppModel* model = &world.makeModel();
    model->bootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(model->blocker(), std::optional(Blocker::otherDaemon(777)),
                              startDeadline);
    // The next pass sees the process gone and starts ours without the user.
    alive->store(false);
    QTRY_COMPARE_WITH_TIMEOUT(model->supervisorState().kind, Kind::running, startDeadline);
    QCOMPARE(model->blocker(), std::nullopt);
}

// shutdown() follows bootstrap() without a turn of the event loop in between, so the search for
// Node has yet to be answered. That answer would normally start the agent, and after the quit it
// must not.
void TestAgentControl::shutdownWithoutAgentReturnsAtOnce() {
    ModelSandbox box;
    box.prepareAgent();
    AppModel model(box.setup());
    model.bootstrap();
    QSignalSpy changes(&model, &AppModel::changed);
    model.shutdown();
    // Nothing starts after the quit, not even the start-up search that answers later.
    QTRY_VERIFY(model.nodeSearched());
    // A start would have been reported by the supervisor on a later turn.
    QVERIFY(tw::test::turnPassed());
    QCOMPARE(countOf(changes, AppModel::Field::supervisorState), 0);
    QCOMPARE(model.supervisorState().kind, Kind::stopped);
}

void TestAgentControl::bridgeAgentCommandLines_data() {
    QTest::addColumn<QByteArray>("commandLine");
    QTest::addColumn<bool>("isAgent");
    // As /proc shows it: every argument ends with a NUL.
    auto line = [](const QByteArrayList& arguments) {
        // For node, cli.mjs and run this gives node\0cli.mjs\0run\0, with a NUL after the last
        // argument too. No arguments give an empty array, the same as the last row.
        QByteArray joined;
        for (const QByteArray& argument : arguments)
            joined += argument + '\0';
        return joined;
    };
    QTest::newRow("node with the script and run")
        << line({"/usr/bin/node", "/opt/tarn/agent/cli.mjs", "run"}) << true;
    QTest::newRow("relative script") << line({"node", "cli.mjs", "run"}) << true;
    QTest::newRow("another command of the script")
        << line({"node", "/a/cli.mjs", "inspect"}) << false;
    QTest::newRow("script named like it") << line({"node", "/a/xcli.mjs", "run"}) << false;
    QTest::newRow("run before the script") << line({"node", "run", "/a/cli.mjs"}) << false;
    QTest::newRow("the program itself is not an argument") << line({"cli.mjs", "run"}) << false;
    QTest::newRow("sleep") << line({"sleep", "600"}) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestAgentControl::bridgeAgentCommandLines() {
    QFETCH(QByteArray, commandLine);
    QFETCH(bool, isAgent);
    QCOMPARE(ProcessProbe::isBridgeAgentCommandLine(commandLine), isAgent);
}

// The same script runs three times: under the name cli.mjs with "run", under that name with
// "inspect", and under its own name with "run". Only the first may be recognised and ended. All of
// them run in /bin/sh, so the arguments decide and not the name of the program.
void TestAgentControl::terminateOnlyBridgeAgents() {
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("cli.mjs"));
    QVERIFY(QFile::copy(tw::test::fixture(QStringLiteral("model-agent.sh")), script));
    auto start = [](const QStringList& arguments) {
        return ChildProcess::spawn(QStringLiteral("/bin/sh"), arguments, std::nullopt,
                                   ChildProcess::Input::Null);
    };
    const auto agent = start({script, QStringLiteral("run")});
    const auto inspect = start({script, QStringLiteral("inspect")});
    const auto other =
        start({tw::test::fixture(QStringLiteral("model-agent.sh")), QStringLiteral("run")});
    QVERIFY(agent && inspect && other);
    // A new program's arguments appear in /proc a moment after the spawn returns.
    auto commandLine = [](pid_t pid) {
        return tw::test::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    };
    for (const auto& child : {agent, inspect, other}) {
        // The lengths 4 and 8 are given so that the closing NUL is part of the comparison. Built
        // from the literal alone, the array would end before it, and the test would not see that
        // the argument list is complete.
        QTRY_VERIFY(commandLine(child->pid()).endsWith(QByteArray("run\0", 4)) ||
                    commandLine(child->pid()).endsWith(QByteArray("inspect\0", 8)));
    }

    QVERIFY(ProcessProbe::isBridgeAgent(agent->pid()));
    QVERIFY(!ProcessProbe::isBridgeAgent(inspect->pid()));
    QVERIFY(!ProcessProbe::isBridgeAgent(other->pid()));
    QVERIFY(!ProcessProbe::isBridgeAgent(getpid()));
    QVERIFY(!ProcessProbe::terminateBridgeAgent(inspect->pid()));
    QVERIFY(!ProcessProbe::terminateBridgeAgent(other->pid()));
    // To kill(), pid 0 means the caller's own process group and -1 every process it may signal.
    // Both have to be refused before a signal is sent, or this test would end itself and more.
    QVERIFY(!ProcessProbe::terminateBridgeAgent(0));
    QVERIFY(!ProcessProbe::terminateBridgeAgent(-1));
    QVERIFY(ProcessProbe::terminateBridgeAgent(agent->pid()));
    // Ended by the SIGTERM, through its trap or, when the shell had not set it yet, outright.
    const int ended = agent->reap();
    QVERIFY2(ended == 0 || ended == SIGTERM, qPrintable(QString::number(ended)));
    // Nothing to reap means that both are still running, so the refused calls above did not signal
    // them in spite of returning false.
    QVERIFY(!inspect->tryReap());
    QVERIFY(!other->tryReap());
    // A pid that has been reaped is not signalled again.
    QVERIFY(!ProcessProbe::terminateBridgeAgent(agent->pid()));
    // The two survivors would otherwise outlive the test. Each is signalled before it is reaped,
    // since waiting for a process that was not told to end could take as long as the script runs.
    for (const auto& child : {inspect, other}) {
        child->sendSignal(SIGTERM);
        child->reap();
    }
}

// Gives the tests an application object without a display. The event loop it provides is needed by
// the QTRY waits and by everything the model reports on a later turn.
QTEST_GUILESS_MAIN(TestAgentControl)
#include "tst_agentcontrol.moc"
