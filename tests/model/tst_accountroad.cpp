// The account road end to end: a stand-in relay on loopback behind https addresses, the real
// Secret Service, the real agent's "init" and "pubkey", and a recording browser opener.
#include "AccountWorkChecks.h"
#include "BrowserCallback.h"
#include "EventLoopChecks.h"
#include "FaultyTokenStore.h"
#include "ModelWorld.h"
#include "RedirectingTransport.h"
#include "SecretService.h"
#include "StandInRelay.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "core/account/KeychainTokenStore.h"
#include "core/base/ProcessRunner.h"
#include "core/config/ConfigStore.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace tw;
using tw::test::callbackFor;
using tw::test::FaultyTokenStore;
using KeyringFault = FaultyTokenStore::Fault;
using tw::test::ModelWorld;
using tw::test::RedirectingTransport;
using tw::test::StandInRelay;
using Reply = StandInRelay::Reply;
using Phase = AccountPhase;

namespace {

const QString baseA = QStringLiteral("https://relay-a.test");
const QString baseB = QStringLiteral("https://relay-b.test");
const QString staleText =
    QStringLiteral("That sign-in link belongs to an earlier attempt. Start again from here.");
const QString browserText =
    QStringLiteral("The browser could not be opened. Set a default web browser, then try again.");
const QString nameRuleText =
    QStringLiteral("The name must be 1 to 16 lowercase letters or digits.");
const QString strayWhileWaitingText =
    QStringLiteral("That sign-in link is not the one for this sign-in. Keep waiting, and open the "
                   "link in the newest email.");
const QString strayWhileNamingText =
    QStringLiteral("That sign-in link belongs to an earlier attempt. You are signed in: name this "
                   "computer to go on.");
const QString endedText = QStringLiteral("Your sign-in has ended. Sign in again.");
const QString loginItemText = QStringLiteral(
    "Launch at login could not be changed: the autostart entry could not be written.");
const QString keyringLockedText = QStringLiteral(
    "The keyring is locked, and your sign-in is kept in it. Unlock the keyring, then try again.");
QString keyringUnusableText(const QString& why) {
    return QStringLiteral("The keyring could not be used (") + why +
           QStringLiteral("). Make sure the desktop\u2019s keyring is running, then try again.");
}
constexpr int deadline = 20000; // ms; the agent's Node start dominates

KeychainTokenStore keychain() {
    return KeychainTokenStore(AccountClient::keychainService);
}

QByteArray tokenAnswer() {
    return R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})";
}

QByteArray registrationAnswer(const QString& machine, const QString& uid = "u-1") {
    return QStringLiteral(R"({"uid":"%1","machine":"%2","kid":"k-1"})").arg(uid, machine).toUtf8();
}

// An agent script that prints no usable key, whatever "init" does.
const QByteArray keylessAgent = R"(
const command = process.argv[2];
if (command === "init") process.exit(3);
console.log(JSON.stringify({ kty: "RSA", note: "not a device key" }));
)";

// An agent whose "init" fails but whose "pubkey" prints a key: the print alone counts.
const QByteArray failingInitAgent = R"(
const command = process.argv[2];
if (command === "init") { console.error("init refused"); process.exit(1); }
console.log("some log line");
console.log(JSON.stringify({ kty: "OKP", crv: "Ed25519", x: "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo" }));
)";

// The requests of the account road, and what the relay does wrong at one of them.
enum class Step { clientRegistration, token, identity, list, put, remove, refresh };
enum class Fault {
    refused,       // the relay goes away there and stays away until the end
    serverError,   // 500
    signInRefused, // 401, and the refresh that follows is refused as well
    slow,          // no answer before the client's deadline
    backSoon,      // the relay goes away there and is back a moment later
    late,          // the right answer, after the client's deadline
    cut,           // the right answer's connection closes half-way through its body
};

// A relay that answers the whole road and does one thing wrong, once, at one step.
class FaultyRelay {
public:
    FaultyRelay(Step step, Fault fault)
        : m_step(step)
        , m_fault(fault) {}

    Reply answer(const StandInRelay::Request& request) {
        if (!m_struck && isStep(request)) {
            m_struck = true;
            return faultReply(request);
        }
        return rightAnswer(request);
    }

    // It refused the sign-in somewhere: only then may the sign-in end.
    bool hasRefused() const { return m_revoked; }

private:
    Reply rightAnswer(const StandInRelay::Request& request) {
        const bool isToken = request.method == "POST" && request.path() == u"/oauth/token";
        const bool isRefresh = isToken && request.body.contains("grant_type=refresh_token");
        if (m_revoked && isRefresh)
            return Reply::json(400, R"({"error":"invalid_grant"})");
        if (m_revoked && request.path().startsWith(u"/api/"))
            return Reply::json(401, R"({"error":"unauthorized"})");
        if (request.path() == u"/oauth/register")
            return Reply::json(201, R"({"client_id":"client-1"})");
        if (isToken)
            return Reply::json(200, tokenAnswer());
        if (request.path() == u"/api/me")
            return Reply::json(200, R"({"email":"ada@example.com","uid":"u-1"})");
        if (request.method == "GET" && request.path() == u"/api/machines")
            return Reply::json(200, m_laptopRemoved ? R"({"machines":[{"machine":"studio"}]})"
                                                    : R"({"machines":[{"machine":"studio"},)"
                                                      R"({"machine":"laptop"}]})");
        if (request.method == "PUT")
            return Reply::json(200, registrationAnswer(request.path().mid(14)));
        if (request.method == "DELETE") {
            m_laptopRemoved = true;
            return Reply{204, {}, {}};
        }
        return Reply::json(404, R"({"error":"not_found"})");
    }

    bool isStep(const StandInRelay::Request& request) const {
        const QString path = request.path();
        const bool token = request.method == "POST" && path == u"/oauth/token";
        switch (m_step) {
        case Step::clientRegistration:
            return path == u"/oauth/register";
        case Step::token:
            return token && request.body.contains("grant_type=authorization_code");
        case Step::refresh:
            return token && request.body.contains("grant_type=refresh_token");
        case Step::identity:
            return path == u"/api/me";
        case Step::list:
            return request.method == "GET" && path == u"/api/machines";
        case Step::put:
            return request.method == "PUT";
        case Step::remove:
            return request.method == "DELETE";
        }
        return false;
    }

    Reply faultReply(const StandInRelay::Request& request) {
        Reply reply;
        switch (m_fault) {
        case Fault::refused:
            reply.goesDown = true;
            break;
        case Fault::serverError:
            reply = Reply::json(500, R"({"message":"The relay failed."})");
            break;
        case Fault::signInRefused:
            m_revoked = true;
            reply = m_step == Step::refresh ? Reply::json(400, R"({"error":"invalid_grant"})")
                                            : Reply::json(401, R"({"error":"unauthorized"})");
            break;
        case Fault::slow:
            // The answer a relay gives at last: a grant's late answer is taken and stored.
            reply = rightAnswer(request);
            reply.hold = true;
            break;
        case Fault::backSoon:
            reply.goesDown = true;
            reply.downFor = std::chrono::milliseconds(600);
            break;
        case Fault::late:
            reply = rightAnswer(request);
            reply.delay = std::chrono::milliseconds(900); // three times the client's deadline
            break;
        case Fault::cut:
            reply = rightAnswer(request);
            reply.cut = true;
            break;
        }
        return reply;
    }

    const Step m_step;
    const Fault m_fault;
    bool m_struck = false;
    bool m_revoked = false;
    bool m_laptopRemoved = false;
};

// A relay that rotates refresh tokens: each refresh answers the next generation and refuses
// every earlier refresh token from then on. It may hold its next refresh answer.
class RotatingRelay {
public:
    Reply answer(const StandInRelay::Request& request) {
        if (request.path() == u"/oauth/register")
            return Reply::json(201, R"({"client_id":"client-1"})");
        if (request.method == "POST" && request.path() == u"/oauth/token") {
            if (request.body.contains("grant_type=refresh_token")) {
                ++refreshes;
                if (!request.body.contains("refresh_token=refresh-" +
                                           QByteArray::number(generation)))
                    return Reply::json(400, R"({"error":"invalid_grant"})");
                ++generation;
            }
            Reply reply = Reply::json(200, QStringLiteral(R"({"access_token":"access-%1",)"
                                                          R"("refresh_token":"refresh-%1",)"
                                                          R"("expires_in":3600})")
                                               .arg(generation)
                                               .toUtf8());
            reply.hold = std::exchange(holdNextToken, false);
            return reply;
        }
        if (request.path() == u"/api/me")
            return Reply::json(200, R"({"email":"ada@example.com","uid":"u-1"})");
        if (request.method == "GET" && request.path() == u"/api/machines")
            return Reply::json(200, R"({"machines":[{"machine":"studio"}]})");
        if (request.method == "PUT")
            return Reply::json(200, registrationAnswer(request.path().mid(14)));
        return Reply::json(404, R"({"error":"not_found"})");
    }

    int generation = 1;
    int refreshes = 0;
    bool holdNextToken = false;
};

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(KeyringFault)

class TestAccountRoad : public QObject {
    Q_OBJECT

    std::unique_ptr<ModelWorld> world;
    std::unique_ptr<StandInRelay> relayA;
    std::unique_ptr<StandInRelay> relayB;
    std::shared_ptr<RedirectingTransport> transport;
    std::shared_ptr<tw::test::RecordingUrlOpener> opener;
    std::shared_ptr<tw::test::RecordingLoginItem> loginItem;
    // The world's model, once made.
    AppModel* model = nullptr;

    QString path(const QString& name) const { return world->sandbox.path(name); }
    QString configPath() const { return world->configPath(); }
    QString stateDirectory() const { return world->setup.paths.stateDirectory; }

    // The environment the model gives the agent's commands.
    Environment agentEnvironment() const { return model->childEnvironment(*model->resolvedNode()); }

    void makeModel() { model = &world->makeModel(); }

    void startModel() {
        makeModel();
        model->bootstrap();
    }

    BridgeConfig config(const QString& machine, std::optional<QString> account,
                        const QString& base = baseA) const {
        BridgeConfig config;
        config.machine = machine;
        config.endpoint = BridgeConfig::defaultEndpoint();
        config.publicBase = base;
        config.account = std::move(account);
        return config;
    }

    void writeConfig(const BridgeConfig& config) const { world->writeConfig(config); }

    // Signed in and registered as "studio", its agent running; the relay holds its answer to a
    // registration of "desk" until released.
    void startRegisteredWithDeskHeld() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        makeDeviceKey(QStringLiteral("studio"));
        storeTokens(3600);
        Reply registered = Reply::json(200, registrationAnswer(QStringLiteral("desk")));
        registered.hold = true;
        relayA->on("PUT", "/api/machines/desk", {registered});
        startModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value() && agentRuns(), deadline);
    }

    QByteArray configBytes() const { return world->configBytes(); }

    static void storeTokens(qint64 secondsLeft) {
        keychain().save(
            TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(secondsLeft)},
            baseA);
    }

    static void forgetTokens() {
        for (const QString& base : {baseA, baseB, BridgeConfig::defaultPublicBase()})
            keychain().remove(base);
    }

    void scriptRelay(StandInRelay& relay) {
        relay.on("POST", "/oauth/register", {Reply::json(201, R"({"client_id":"client-1"})")});
        relay.on("POST", "/oauth/token", {Reply::json(200, tokenAnswer())});
        relay.on("GET", "/api/me",
                 {Reply::json(200, R"({"email":"ada@example.com","uid":"u-1"})")});
        relay.on("GET", "/api/machines",
                 {Reply::json(200, R"({"machines":[{"machine":"studio"},{"machine":"laptop"}]})")});
        relay.setFallback([](const StandInRelay::Request& request) {
            if (request.method == "PUT" && request.path().startsWith("/api/machines/"))
                return Reply::json(200, registrationAnswer(request.path().mid(14)));
            if (request.method == "DELETE")
                return Reply{204, {}, {}};
            return Reply::json(404, R"({"error":"not_found"})");
        });
    }

    // Signs in through the browser and hands the callback over; answers the callback text.
    QString signInAndCallBack() {
        const qsizetype before = opener->opened.size();
        model->signIn();
        if (!QTest::qWaitFor([&] { return opener->opened.size() > before; }, deadline))
            return {};
        const QString callback = callbackFor(opener->opened.last());
        model->handleCallback(callback);
        return callback;
    }

    bool reachNaming() {
        signInAndCallBack();
        return QTest::qWaitFor([&] { return model->phase() == Phase::namingMachine; }, deadline);
    }

    QList<StandInRelay::Request> registrations(const StandInRelay& relay) const {
        QList<StandInRelay::Request> found;
        for (const auto& request : relay.requests())
            if (request.method == "PUT")
                found.append(request);
        return found;
    }

    // The agent's device key for that name, as an earlier registration would have left it:
    // without one the agent reports that the relay refuses this computer.
    void makeDeviceKey(const QString& machine) const {
        const QString node = tw::test::nodeExecutable();
        const Environment environment{
            {QString::fromLatin1(BridgePaths::stateDirEnv), stateDirectory()},
            {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
        ProcessRunner::runSync(node,
                               {tw::test::agentDir() + "/cli.mjs", QStringLiteral("init"),
                                QStringLiteral("--machine"), machine},
                               environment, std::nullopt, std::chrono::seconds(30));
    }

    qsizetype requestCount(const QByteArray& method, const QString& path) const {
        return relayA->requests(method, path).size();
    }

    // True once the model has taken the turns its calls so far began and its background work
    // has answered: a request one of them makes has been handed to the transport by then.
    bool settled() { return AppModelTestAccess::settle(*model); }

    // True once the account work begun by now has ended, each request it made answered and in
    // the relay's log; only while the relay holds no answer back.
    bool accountWorkEnded() { return tw::test::accountWorkEnded(*model, *transport); }

    bool agentRuns() const {
        return model->supervisorState().kind == DaemonSupervisor::State::Kind::running;
    }

    void writeAgent(const QByteArray& script) {
        const QString folder = path(QStringLiteral("fake-agent"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/cli.mjs"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        world->useRealAgent(tw::test::nodeExecutable(), folder);
    }

    // Whether the relay has refused the sign-in; the fault matrix knows, other tests assume so.
    std::function<bool()> relayRefused = [] { return true; };

    // What must hold whatever the relay did: the window, the keyring and the agent agree.
    // Answers what does not hold, or nothing.
    QString brokenPromise() const {
        const Phase phase = model->phase();
        if (model->accountError() == endedText && !relayRefused())
            return QStringLiteral("a sign-in ends only when the relay refused it");
        const bool hasSession = phase == Phase::signedIn || phase == Phase::namingMachine;
        if (keychain().load(baseA).has_value() != hasSession)
            return QStringLiteral("the keyring holds tokens exactly while signed in");
        const auto& followUp = model->registrationFollowUp();
        if (model->registrationError().has_value() != followUp.has_value())
            return QStringLiteral("a registration error says what follows it");
        if (phase == Phase::signedOut) {
            if (agentRuns())
                return QStringLiteral("signed out, the agent is stopped");
            if (model->identity() || !model->machines().isEmpty() || model->machinesLoaded() ||
                model->registrationError() || model->removalFailure())
                return QStringLiteral("signed out, no account is shown");
            if (model->daemonSummary() != u"Not signed in")
                return QStringLiteral("signed out, the summary says so");
            return {};
        }
        if (phase != Phase::signedIn)
            return {};
        if (model->accountError())
            return QStringLiteral("signed in, no sign-in error is shown: ") +
                   *model->accountError();
        const bool registered = model->saved() && model->saved()->account;
        const bool retryingSaid = followUp && followUp->retrying;
        if (registered && !model->paused() && !agentRuns() && !retryingSaid)
            return QStringLiteral("registered, the agent runs or a retry is said");
        if (agentRuns() && followUp && !followUp->underEarlierRegistration)
            return QStringLiteral("the agent runs only under a registration the banner names");
        if (followUp && followUp->underEarlierRegistration && !model->paused() && !agentRuns())
            return QStringLiteral("the banner says the bridge runs under the earlier "
                                  "registration: it does");
        return {};
    }

    // After each step: the promises hold once the model has done what the step began.
    bool keepsItsPromises() {
        const bool settled = QTest::qWaitFor(
            [&] {
                return !model->isCompletingSignIn() && !model->isRegistering() &&
                       brokenPromise().isEmpty();
            },
            deadline);
        if (!settled)
            qWarning().noquote() << "broken:" << brokenPromise();
        return settled;
    }

    bool signedIn() const { return model->phase() == Phase::signedIn; }

    // The road on a computer registered before: sign in, confirm the registration, list the
    // account's computers, remove another one, and list them again once the token is old.
    void driveTheRoad() {
        model->signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!opener->opened.isEmpty() || model->phase() == Phase::signedOut,
                                 deadline);
        QVERIFY(keepsItsPromises());
        if (opener->opened.isEmpty())
            return;
        model->handleCallback(callbackFor(opener->opened.last()));
        QVERIFY(keepsItsPromises());
        if (!signedIn())
            return;
        QCoro::waitFor(model->loadMachines()); // as the main window does when it appears
        QVERIFY(keepsItsPromises());
        if (!signedIn())
            return;
        model->removeMachine(QStringLiteral("laptop"));
        const auto laptopListed = [&] {
            return std::any_of(
                model->machines().cbegin(), model->machines().cend(),
                [](const AccountMachine& listed) { return listed.machine == u"laptop"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            !signedIn() || model->removalFailure() ||
                (requestCount("DELETE", "/api/machines/laptop") == 1 && !laptopListed()),
            deadline);
        QVERIFY(keepsItsPromises());
        if (!signedIn())
            return;
        storeTokens(60); // within the refresh margin: the next call refreshes first
        QCoro::waitFor(model->loadMachines());
        QVERIFY(keepsItsPromises());
    }

private Q_SLOTS:
    void init() {
        TW_REQUIRE_SERVICE(tw::test::secretServiceAvailable(), "Secret Service");
        forgetTokens();
        relayA = std::make_unique<StandInRelay>();
        relayB = std::make_unique<StandInRelay>();
        QVERIFY(relayA->isListening() && relayB->isListening());
        scriptRelay(*relayA);
        scriptRelay(*relayB);
        transport = std::make_shared<RedirectingTransport>();
        transport->route(baseA, relayA->base());
        transport->route(baseB, relayB->base());
        // Without a saved configuration the hosted base is the one asked.
        transport->route(BridgeConfig::defaultPublicBase(), relayA->base());
        // Signed in, with the real agent and Node, the relays and the Secret Service.
        world = std::make_unique<ModelWorld>();
        world->withAccount = true;
        world->transport = transport;
        QVERIFY(world->useRealAgent());
        // The application's own token store, without an account as well: the keyring is
        // checked against it.
        world->setup.tokenStore = nullptr;
        opener = world->sandbox.urlOpener;
        loginItem = world->sandbox.loginItem;
        relayRefused = [] { return true; };
    }

    void cleanup() {
        world.reset();
        model = nullptr;
        relayA.reset();
        relayB.reset();
        forgetTokens();
    }

    void theWholeRoad() {
        writeConfig(config(QStringLiteral("studio"), std::nullopt));
        startModel();
        QCOMPARE(model->phase(), Phase::signedOut);
        QSignalSpy raised(model, &AppModel::bringToFrontRequested);

        QVERIFY(reachNaming());
        QCOMPARE(raised.size(), 1);
        QVERIFY(opener->opened.first().toString().startsWith(baseA + "/oauth/authorize?"));
        QCOMPARE(model->identity(), (AccountIdentity{"ada@example.com", "u-1"}));
        // The account lists another computer named "studio" already.
        QCOMPARE(model->proposedMachineName(), QStringLiteral("studio2"));
        QVERIFY(keychain().load(baseA).has_value());

        model->setProposedMachineName(QStringLiteral("desk"));
        model->confirmMachineName();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        QCOMPARE(model->registrationError(), std::nullopt);

        // The key the relay got is the one the agent keeps for this name.
        const auto puts = registrations(*relayA);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().path(), QStringLiteral("/api/machines/desk"));
        QCOMPARE(puts.first().header("Authorization"), QByteArray("Bearer access-1"));
        const QString node = tw::test::nodeExecutable();
        const ProcessOutput printed =
            ProcessRunner::runSync(node,
                                   {tw::test::agentDir() + "/cli.mjs", QStringLiteral("pubkey"),
                                    QStringLiteral("--machine"), QStringLiteral("desk")},
                                   agentEnvironment(), std::nullopt, std::chrono::seconds(30));
        const auto key = DevicePublicKey::parse(printed.stdoutText());
        QVERIFY(key.has_value());
        QCOMPARE(puts.first().body,
                 QByteArray(R"({"jwk":{"crv":")" + key->crv.toUtf8() + R"(","kty":")" +
                            key->kty.toUtf8() + R"(","x":")" + key->x.toUtf8() + R"("}})"));

        // Machine and account on disk, and the model agrees with the file.
        const ConfigLoadResult onDisk = ConfigStore(configPath()).load();
        QVERIFY(onDisk.isLoaded());
        QCOMPARE(onDisk.config.machine, QStringLiteral("desk"));
        QCOMPARE(onDisk.config.account, std::optional<QString>("u-1"));
        QCOMPARE(model->saved(), std::optional(model->draft()));
        QCOMPARE(model->saved()->account, std::optional<QString>("u-1"));

        QTRY_VERIFY_WITH_TIMEOUT(agentRuns(), deadline);
        QTRY_VERIFY_WITH_TIMEOUT(model->machinesLoaded(), deadline);
        QCOMPARE(model->machines().size(), 2);

        model->removeMachine(QStringLiteral("laptop"));
        QTRY_COMPARE_WITH_TIMEOUT(model->machines().size(), 1, deadline);
        QCOMPARE(model->machines().first().machine, QStringLiteral("studio"));
        QCOMPARE(relayA->requests("DELETE", "/api/machines/laptop").size(), 1);
        QCOMPARE(model->machinesError(), std::nullopt);

        model->signOut();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedOut, deadline);
        QVERIFY(!agentRuns());
        QTRY_COMPARE_WITH_TIMEOUT(keychain().load(baseA), std::nullopt, deadline);
        QCOMPARE(model->identity(), std::nullopt);
        QVERIFY(model->machines().isEmpty());
        QVERIFY(!model->machinesLoaded());
        // Signing out keeps who this Mac is.
        QCOMPARE(ConfigStore(configPath()).load().config.account, std::optional<QString>("u-1"));
    }

    // Every request of the road failing each way: the promises hold after each step, and
    // once the relay is back the road ends where it should.
    void aFaultAtEveryStep_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<Fault>("fault");
        const std::pair<Step, const char*> steps[] = {
            {Step::clientRegistration, "client registration"},
            {Step::token, "token"},
            {Step::identity, "identity"},
            {Step::list, "list"},
            {Step::put, "PUT"},
            {Step::remove, "DELETE"},
            {Step::refresh, "refresh"}};
        const std::pair<Fault, const char*> faults[] = {{Fault::refused, "refused"},
                                                        {Fault::serverError, "500"},
                                                        {Fault::signInRefused, "401"},
                                                        {Fault::slow, "slow"},
                                                        {Fault::backSoon, "back soon"},
                                                        {Fault::late, "late"},
                                                        {Fault::cut, "cut"}};
        for (const auto& [step, stepName] : steps)
            for (const auto& [fault, faultName] : faults)
                QTest::addRow("%s, %s", stepName, faultName) << step << fault;
    }
    void aFaultAtEveryStep() {
        QFETCH(Step, step);
        QFETCH(Fault, fault);
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        world->sandbox.addAgentScript();
        world->useRealAgent(tw::test::fixture(QStringLiteral("road-agent.sh")),
                            world->sandbox.agentDirectory());
        world->setup.timings.accountRequestTimeout = std::chrono::milliseconds(300);
        world->setup.timings.registrationRetryFirst = std::chrono::milliseconds(100);
        world->setup.timings.registrationRetryMost = std::chrono::milliseconds(400);
        // Every answer comes from the faulty relay.
        relayA = std::make_unique<StandInRelay>();
        transport->route(baseA, relayA->base());
        auto faulty = std::make_shared<FaultyRelay>(step, fault);
        relayA->setFallback(
            [faulty](const StandInRelay::Request& request) { return faulty->answer(request); });
        relayRefused = [faulty] { return faulty->hasRefused(); };
        startModel();
        QCOMPARE(model->phase(), Phase::signedOut);

        driveTheRoad();
        if (QTest::currentTestFailed())
            return;

        // The relay back: a registration owed is made without the user, and the next list
        // the user asks for answers. A slow answer comes at last.
        relayA->releaseHeld();
        relayA->comeBack();
        // A late refresh answer is taken before the next request sends the token it replaces.
        QTRY_VERIFY_WITH_TIMEOUT(!model->client().hasTokenWorkInFlight(), deadline);
        QTRY_VERIFY_WITH_TIMEOUT(!model->registrationError() && !model->isRegistering(), deadline);
        QCoro::waitFor(model->loadMachines());
        QVERIFY(keepsItsPromises());
        if (signedIn()) {
            QVERIFY(agentRuns());
            QCOMPARE(model->machinesError(), std::nullopt);
            QCOMPARE(model->removalFailure(), std::nullopt);
        } else if (fault == Fault::signInRefused && step != Step::clientRegistration &&
                   step != Step::token) {
            QVERIFY(model->accountError() == std::optional(endedText) ||
                    model->accountError() == AccountError::notSignedIn().message());
        }
        // Retries stop when they succeed: a handful of requests, not a flood.
        QVERIFY2(relayA->requests().size() < 25,
                 qPrintable(QString::number(relayA->requests().size())));
    }

    // The relay refuses to confirm a computer registered before (not a passing fault): the
    // bridge keeps running under the registration in the file, the banner says so, and only
    // the user tries again.
    void aRefusedConfirmationKeepsTheBridge() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        world->sandbox.addAgentScript();
        world->useRealAgent(tw::test::fixture(QStringLiteral("road-agent.sh")),
                            world->sandbox.agentDirectory());
        const std::chrono::milliseconds retryDelay(50);
        world->setup.timings.registrationRetryFirst = retryDelay;
        relayA->on("PUT", "/api/machines/studio",
                   {Reply::json(409, R"({"message":"That name is taken."})"),
                    Reply::json(200, registrationAnswer("studio"))});
        startModel();
        signInAndCallBack();
        QTRY_VERIFY_WITH_TIMEOUT(model->registrationError().has_value() && agentRuns(), deadline);
        QCOMPARE(model->registrationError(),
                 QStringLiteral("This computer\u2019s registration could not be confirmed. That "
                                "name is taken."));
        QCOMPARE(model->registrationFollowUp(), (RegistrationFollowUp{true, false}));
        // A retry, had one been scheduled with the failure, would have begun by now.
        QVERIFY(tw::test::intervalsPassed(retryDelay, 2));
        QVERIFY(!model->isRegistering());
        QCOMPARE(registrations(*relayA).size(), 1);

        const qint32 agent = model->supervisorState().pid;
        model->retryRegistration();
        QTRY_VERIFY_WITH_TIMEOUT(!model->registrationError() && !model->isRegistering(), deadline);
        QCOMPARE(registrations(*relayA).size(), 2);
        QCOMPARE(model->supervisorState().pid, agent);
    }

    // Each operation of a preview returns at once: no change, no request, nothing opened.
    void previewDoesNothing_data() {
        QTest::addColumn<int>("operation");
        const char* names[] = {
            "signIn",  "handleCallback",   "confirmMachineName",   "removeMachine",
            "signOut", "setLaunchAtLogin", "refreshLaunchAtLogin", "loadMachines"};
        for (int i = 0; i < int(std::size(names)); ++i)
            QTest::newRow(names[i]) << i;
    }
    void previewDoesNothing() {
        QFETCH(int, operation);
        PreviewState state;
        state.phase = Phase::signedOut;
        AppModel preview(state, path(QStringLiteral("preview")));
        QSignalSpy changes(&preview, &AppModel::changed);
        QSignalSpy raised(&preview, &AppModel::bringToFrontRequested);
        switch (operation) {
        case 0:
            preview.signIn();
            break;
        case 1:
            preview.handleCallback(QStringLiteral("tarnwick://oauth/callback?code=c&state=s"));
            break;
        case 2:
            preview.confirmMachineName();
            break;
        case 3:
            preview.removeMachine(QStringLiteral("studio"));
            break;
        case 4:
            preview.signOut();
            break;
        case 5:
            preview.setLaunchAtLogin(true);
            break;
        case 6:
            preview.refreshLaunchAtLogin();
            break;
        case 7:
            QCoro::waitFor(preview.loadMachines());
            break;
        }
        QVERIFY(AppModelTestAccess::settle(preview)); // a task wrongly started has had its turn
        QCOMPARE(changes.size(), 0);
        QCOMPARE(raised.size(), 0);
        QVERIFY(relayA->requests().isEmpty());
    }

    void signInActsOnlyWhenSignedOut_data() {
        QTest::addColumn<QString>("standing");
        QTest::newRow("waiting for the browser") << "waiting";
        QTest::newRow("completing a callback") << "completing";
        QTest::newRow("naming this Mac") << "naming";
        QTest::newRow("signed in") << "signedIn";
    }
    void signInActsOnlyWhenSignedOut() {
        QFETCH(QString, standing);
        if (standing == u"signedIn")
            writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        if (standing == u"completing")
            relayA->on("POST", "/oauth/token", {Reply{200, tokenAnswer(), {}, false, true}});
        startModel();
        if (standing == u"waiting") {
            model->signIn();
            QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 1, deadline);
        } else if (standing == u"completing") {
            signInAndCallBack();
            QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        } else if (standing == u"naming") {
            QVERIFY(reachNaming());
        } else {
            signInAndCallBack();
            QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        }
        const Phase before = model->phase();
        const qsizetype registers = transport->sent("POST", "/oauth/register");
        const qsizetype opened = opener->opened.size();

        model->signIn();
        QVERIFY(settled());
        QCOMPARE(model->phase(), before);
        QCOMPARE(opener->opened.size(), opened);
        QCOMPARE(transport->sent("POST", "/oauth/register"), registers);
        relayA->releaseHeld();
    }

    // Two attempts overlap: only the wanted one stores its session, opens or fails visibly.
    void onlyTheWantedAttemptCounts_data() {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("secondStatus");
        QTest::newRow("the first fails, the second succeeds") << 500 << 201;
        QTest::newRow("the first succeeds, the second fails") << 201 << 500;
    }
    void onlyTheWantedAttemptCounts() {
        QFETCH(int, firstStatus);
        QFETCH(int, secondStatus);
        const auto answer = [](int status) {
            Reply reply = Reply::json(status, status == 201 ? R"({"client_id":"client-1"})"
                                                            : R"({"message":"Relay is down."})");
            reply.hold = true;
            return reply;
        };
        relayA->on("POST", "/oauth/register", {answer(firstStatus), answer(secondStatus)});
        startModel();

        model->signIn();
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        model->cancelSignIn();
        model->signIn();
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 2, deadline);
        relayA->releaseHeld();

        if (secondStatus == 201) {
            QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 1, deadline);
            QVERIFY(accountWorkEnded()); // the first attempt's answer too
            QCOMPARE(opener->opened.size(), 1);
            QCOMPARE(model->phase(), Phase::waitingForBrowser);
            QCOMPARE(model->accountError(), std::nullopt);
            // The stored session is the second attempt's: its callback is taken.
            model->handleCallback(callbackFor(opener->opened.first()));
            QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::namingMachine, deadline);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedOut, deadline);
            QCOMPARE(model->accountError(), std::optional<QString>("Relay is down."));
            QVERIFY(accountWorkEnded()); // the first attempt's answer too
            QVERIFY(opener->opened.isEmpty());
        }
    }

    void aFailedStartReturnsToSignedOut_data() {
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<QString>("text");
        QTest::newRow("the relay refuses the client") << true << "No new clients today.";
        QTest::newRow("no browser could be started") << false << browserText;
    }
    void aFailedStartReturnsToSignedOut() {
        QFETCH(bool, browserOpens);
        QFETCH(QString, text);
        if (browserOpens)
            relayA->on("POST", "/oauth/register",
                       {Reply::json(403, R"({"message":"No new clients today."})")});
        opener->answer = browserOpens;
        startModel();
        QSignalSpy phases(model, &AppModel::changed);

        model->signIn();
        QCOMPARE(model->phase(), Phase::waitingForBrowser);
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedOut, deadline);
        QCOMPARE(model->accountError(), std::optional(text));
        if (!browserOpens) {
            // The session went with the attempt: its link is stale now.
            model->handleCallback(callbackFor(opener->opened.first()));
            QCOMPARE(model->accountError(), std::optional(staleText));
            QVERIFY(accountWorkEnded());
            QCOMPARE(transport->sent("POST", "/oauth/token"), 0);
        }
        // A new attempt clears the text.
        opener->answer = true;
        relayA->on("POST", "/oauth/register", {Reply::json(201, R"({"client_id":"client-1"})")});
        model->signIn();
        QCOMPARE(model->accountError(), std::nullopt);
    }

    void callbacksThatDoNotBelong_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("text"); // empty: ignored silently
        QTest::newRow("before the browser was opened") << "beforeOpen" << strayWhileWaitingText;
        QTest::newRow("again while the first completes") << "completing" << QString();
        QTest::newRow("again while naming") << "naming" << strayWhileNamingText;
        QTest::newRow("again once signed in") << "signedIn" << QString();
        QTest::newRow("after Cancel") << "cancelled" << staleText;
    }
    void callbacksThatDoNotBelong() {
        QFETCH(QString, moment);
        QFETCH(QString, text);
        if (moment == u"beforeOpen")
            relayA->on("POST", "/oauth/register",
                       {Reply{201, R"({"client_id":"client-1"})", {}, false, true}});
        if (moment == u"completing")
            relayA->on("POST", "/oauth/token", {Reply{200, tokenAnswer(), {}, false, true}});
        startModel();

        QString callback = QStringLiteral("tarnwick://oauth/callback?code=c&state=unknown");
        if (moment == u"beforeOpen") {
            model->signIn();
            QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        } else if (moment == u"cancelled") {
            model->signIn();
            QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 1, deadline);
            callback = callbackFor(opener->opened.last());
            model->cancelSignIn();
        } else if (moment == u"completing") {
            callback = signInAndCallBack();
            QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        } else {
            callback = signInAndCallBack();
            QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::namingMachine, deadline);
            if (moment == u"signedIn") {
                model->confirmMachineName();
                QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
            }
        }
        const Phase before = model->phase();
        QSignalSpy raised(model, &AppModel::bringToFrontRequested);

        model->handleCallback(callback);
        QCOMPARE(raised.size(), 1);
        QCOMPARE(model->accountError(), text.isEmpty() ? std::nullopt : std::optional(text));
        QCOMPARE(model->phase(), before);
        relayA->releaseHeld();
        if (moment == u"completing") {
            QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::namingMachine, deadline);
            QCOMPARE(relayA->requests("POST", "/oauth/token").size(), 1);
        }
    }

    void urlsThatAreNotTheCallbackAreIgnored_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("another scheme") << "https://oauth/callback?code=c&state=s";
        QTest::newRow("another host") << "tarnwick://auth/callback?code=c&state=s";
        QTest::newRow("another path") << "tarnwick://oauth/back?code=c&state=s";
        QTest::newRow("host in capitals") << "tarnwick://OAUTH/callback?code=c&state=s";
    }
    void urlsThatAreNotTheCallbackAreIgnored() {
        QFETCH(QString, url);
        startModel();
        model->signIn();
        QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 1, deadline);
        QSignalSpy raised(model, &AppModel::bringToFrontRequested);
        QSignalSpy changes(model, &AppModel::changed);
        model->handleCallback(url);
        QVERIFY(accountWorkEnded());
        QCOMPARE(raised.size(), 0);
        // Only the account's own fields: under load the start-up may still be finishing its
        // own steps (the agent, the login item) meanwhile.
        using F = AppModel::Field;
        const QList<F> account{
            F::phase,         F::accountError,      F::isCompletingSignIn, F::identity,
            F::isRegistering, F::registrationError, F::proposedMachineName};
        QStringList changed;
        for (const QList<QVariant>& change : changes)
            if (account.contains(change.first().value<F>()))
                changed.append(QVariant::fromValue(change.first().value<F>()).toString());
        QCOMPARE(changed, QStringList());
        // The attempt still waits for its own link.
        model->handleCallback(callbackFor(opener->opened.first()));
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::namingMachine, deadline);
    }

    // A completion that fails leaves nothing behind: the tokens it stored are deleted, so the
    // next start is signed out too.
    void aFailedCompletionSignsOut_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        const QByteArray expired = R"({"error":"invalid_grant","message":"Code expired."})";
        QTest::newRow("the code exchange")
            << QByteArray("/oauth/token") << 400 << expired << "Code expired.";
        QTest::newRow("the identity") << QByteArray("/api/me") << 400 << expired << "Code expired.";
        QTest::newRow("the identity, refused again after a refresh")
            << QByteArray("/api/me") << 401 << QByteArray(R"({"error":"unauthorized"})")
            << "The bridge refused the request (unauthorized).";
    }
    void aFailedCompletionSignsOut() {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        const QByteArray method = path == "/api/me" ? "GET" : "POST";
        relayA->on(method, QString::fromLatin1(path), {Reply::json(status, answer)});
        startModel();
        signInAndCallBack();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedOut, deadline);
        QCOMPARE(model->accountError(), std::optional(text));
        QCOMPARE(model->identity(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(keychain().load(baseA), std::nullopt, deadline);
        if (status == 401) // the refresh worked: only the identity kept refusing
            QCOMPARE(relayA->requests("POST", "/oauth/token").size(), 2);
        // Nothing is completing any more: signing in works again.
        QVERIFY(!model->isCompletingSignIn());
        model->signIn();
        QCOMPARE(model->phase(), Phase::waitingForBrowser);

        model->shutdown();
        startModel();
        QCOMPARE(model->phase(), Phase::signedOut);
    }

    // Cancel while the callback is being completed ends the sign-in: nothing of it is stored,
    // nothing registered, and a new attempt starts at once.
    void cancelWhileCompleting_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("heldPath");
        QTest::newRow("during the code exchange") << QByteArray("POST") << "/oauth/token";
        QTest::newRow("during the identity call") << QByteArray("GET") << "/api/me";
    }
    void cancelWhileCompleting() {
        QFETCH(QByteArray, method);
        QFETCH(QString, heldPath);
        // Registered before: a completion that went on would register and start the agent.
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        const QByteArray answer = heldPath == u"/api/me"
                                      ? QByteArray(R"({"email":"ada@example.com","uid":"u-1"})")
                                      : tokenAnswer();
        Reply held = Reply::json(200, answer);
        held.hold = true;
        relayA->on(method, heldPath, {held, Reply::json(200, answer)});
        startModel();
        signInAndCallBack();
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        QVERIFY(model->isCompletingSignIn());
        QCOMPARE(keychain().load(baseA).has_value(), heldPath == u"/api/me");

        model->cancelSignIn();
        QCOMPARE(model->phase(), Phase::signedOut);
        QVERIFY(!model->isCompletingSignIn());
        QVERIFY(model->canChangeBackend());
        QTRY_COMPARE_WITH_TIMEOUT(keychain().load(baseA), std::nullopt, deadline);
        model->signIn();
        QCOMPARE(model->phase(), Phase::waitingForBrowser);
        QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 2, deadline);

        relayA->releaseHeld();
        // The abandoned completion has had its answer, if it still waited for one, and ended.
        QVERIFY(accountWorkEnded());
        QCOMPARE(model->phase(), Phase::waitingForBrowser);
        QCOMPARE(model->identity(), std::nullopt);
        QCOMPARE(keychain().load(baseA), std::nullopt);
        QVERIFY(registrations(*relayA).isEmpty());
        QVERIFY(!agentRuns());

        // The new attempt completes as any other.
        model->handleCallback(callbackFor(opener->opened.last()));
        QTRY_VERIFY_WITH_TIMEOUT(model->phase() == Phase::signedIn && !model->isCompletingSignIn(),
                                 deadline);
        QCOMPARE(registrations(*relayA).size(), 1);
        QVERIFY(keychain().load(baseA).has_value());
    }

    void theNameOfferedForThisComputer_data() {
        QTest::addColumn<QString>("savedMachine"); // empty: no configuration yet
        QTest::addColumn<QString>("offered");
        QTest::newRow("no configuration yet") << "" << AppModel::defaultMachineName();
        QTest::newRow("a configuration without account") << "den"
                                                         << "den";
        // The relay lists "studio" and "laptop".
        QTest::newRow("a name the account lists") << "studio"
                                                  << "studio2";
    }
    void theNameOfferedForThisComputer() {
        QFETCH(QString, savedMachine);
        QFETCH(QString, offered);
        if (!savedMachine.isEmpty())
            writeConfig(config(savedMachine, std::nullopt));
        startModel();
        QVERIFY(reachNaming());
        QCOMPARE(model->proposedMachineName(), offered);
    }

    // Registered before: signed in at once, then registered again under the saved name.
    void aCallbackWithASavedAccountRegistersAgain() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-0")));
        relayA->setFallback([](const StandInRelay::Request& request) {
            Reply reply = Reply::json(200, registrationAnswer(request.path().mid(14), "u-1"));
            reply.hold = request.method == "PUT";
            return reply;
        });
        startModel();
        signInAndCallBack();
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        QCOMPARE(model->phase(), Phase::signedIn);
        QVERIFY(model->isRegistering());
        QCOMPARE(registrations(*relayA).first().path(), QStringLiteral("/api/machines/studio"));
        relayA->releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRegistering(), deadline);
        QCOMPARE(model->saved()->account, std::optional<QString>("u-1"));
    }

    void confirmMachineNameChecksTheName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("registered"); // empty: refused
        QTest::newRow("blanks around") << " \tdesk  "
                                       << "desk";
        QTest::newRow("sixteen characters") << "abcdefghij123456"
                                            << "abcdefghij123456";
        QTest::newRow("a capital") << "Desk" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("only blanks") << " \t " << QString();
        QTest::newRow("seventeen characters") << "abcdefghij1234567" << QString();
        QTest::newRow("a line break is not trimmed") << "desk\n" << QString();
    }
    void confirmMachineNameChecksTheName() {
        QFETCH(QString, typed);
        QFETCH(QString, registered);
        startModel();
        QVERIFY(reachNaming());
        model->setProposedMachineName(typed);
        model->confirmMachineName();
        if (registered.isEmpty()) {
            QCOMPARE(model->accountError(), std::optional(nameRuleText));
            QVERIFY(accountWorkEnded());
            QVERIFY(!model->isRegistering());
            QVERIFY(registrations(*relayA).isEmpty());
            QCOMPARE(model->phase(), Phase::namingMachine);
        } else {
            QCOMPARE(model->accountError(), std::nullopt);
            QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
            QCOMPARE(registrations(*relayA).first().path(), "/api/machines/" + registered);
            QCOMPARE(model->saved()->machine, registered);
        }
        QCOMPARE(model->proposedMachineName(), typed);
    }

    // A confirmation while a registration runs does nothing, so it cannot pass off the
    // previous attempt's failure as its own.
    void confirmingWhileRegisteringDoesNothing() {
        Reply refused = Reply::json(500, R"({"message":"Relay is busy."})");
        Reply held = Reply::json(200, registrationAnswer(QStringLiteral("desk")));
        held.hold = true;
        relayA->on("PUT", "/api/machines/desk", {refused, held});
        startModel();
        QVERIFY(reachNaming());
        model->setProposedMachineName(QStringLiteral("desk"));
        model->confirmMachineName();
        const QString failure =
            QStringLiteral("This computer could not be registered. Relay is busy.");
        QTRY_COMPARE_WITH_TIMEOUT(model->accountError(), std::optional(failure), deadline);
        QCOMPARE(model->registrationError(), std::optional(failure));

        model->confirmMachineName();
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        QVERIFY(model->isRegistering());
        model->setProposedMachineName(QStringLiteral("other"));
        model->confirmMachineName();
        model->confirmMachineName();
        QVERIFY(settled());
        QCOMPARE(model->accountError(), std::nullopt);

        relayA->releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        QCOMPARE(registrations(*relayA).size(), 2);
        QCOMPARE(model->saved()->machine, QStringLiteral("desk"));
    }

    // A failed registration leaves the file and the draft as they were.
    void registrationFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        const QString prefix = QStringLiteral("This computer could not be registered. ");
        QTest::newRow("invalid configuration")
            << "invalidConfig" << prefix + "The config file has an error. Fix it, then try again.";
        QTest::newRow("no Node")
            << "noNode" << prefix + "Node was not found. Set its path in Settings, then try again.";
        QTest::newRow("no agent script")
            << "noScript" << prefix + "The bridge agent is missing from this app.";
        QTest::newRow("no key in the answer")
            << "noKey" << prefix + "This computer's device key could not be read.";
        QTest::newRow("the relay refuses") << "relay" << prefix + "That name is taken.";
    }
    void registrationFailures() {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        writeConfig(config(QStringLiteral("studio"), std::nullopt));
        if (fault == u"noNode")
            world->setup.nodeLocator.candidates.clear();
        if (fault == u"noScript")
            world->loseAgent();
        if (fault == u"noKey")
            writeAgent(keylessAgent);
        relayA->on("PUT", "/api/machines/desk",
                   {Reply::json(409, R"({"message":"That name is taken."})")});
        startModel();
        QVERIFY(reachNaming());
        // No sign-in starts while the file does not read: it breaks while naming.
        if (fault == u"invalidConfig") {
            world->writeConfigText("{ not json");
            model->reloadConfig();
        }
        const QByteArray fileBefore = configBytes();
        const BridgeConfig draftBefore = model->draft();
        const int generationBefore = model->draftGeneration();

        model->setProposedMachineName(QStringLiteral("desk"));
        model->confirmMachineName();
        QTRY_COMPARE_WITH_TIMEOUT(model->registrationError(), std::optional(text), deadline);
        QCOMPARE(model->accountError(), std::optional(text));
        QVERIFY(!model->isRegistering());
        QCOMPARE(model->phase(), Phase::namingMachine);
        QCOMPARE(configBytes(), fileBefore);
        QCOMPARE(model->draft(), draftBefore);
        QCOMPARE(model->draftGeneration(), generationBefore);
        QVERIFY(!agentRuns());
        if (fault == u"invalidConfig" || fault == u"noNode" || fault == u"noScript")
            QVERIFY2(!QFile::exists(stateDirectory() + "/device-key-desk.pem"),
                     "no agent command may run before the checks pass");
        if (fault != u"relay")
            QVERIFY(registrations(*relayA).isEmpty());
    }

    // Only the "pubkey" print counts: an "init" that failed does not stop the registration.
    void aFailedInitDoesNotStopTheRegistration() {
        writeAgent(failingInitAgent);
        writeConfig(config(QStringLiteral("studio"), std::nullopt));
        startModel();
        QVERIFY(reachNaming());
        model->confirmMachineName();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        QCOMPARE(registrations(*relayA).first().body,
                 QByteArray(R"({"jwk":{"crv":"Ed25519","kty":"OKP","x":)"
                            R"("11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"}})"));
    }

    void draftEditsSurviveARegistration_data() {
        QTest::addColumn<bool>("edited");
        QTest::newRow("no edits: the draft is replaced") << false;
        QTest::newRow("edits: the draft keeps them") << true;
    }
    void draftEditsSurviveARegistration() {
        QFETCH(bool, edited);
        writeConfig(config(QStringLiteral("studio"), std::nullopt));
        startModel();
        QVERIFY(reachNaming());
        ServerConfig server;
        server.transport = Transport::stdio;
        server.command = QStringLiteral("/bin/true");
        if (edited)
            model->setDraftServer(QStringLiteral("notes"), server);
        const int generation = model->draftGeneration();

        model->setProposedMachineName(QStringLiteral("desk"));
        model->confirmMachineName();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        QCOMPARE(model->draft().machine, QStringLiteral("desk"));
        QCOMPARE(model->draft().account, std::optional<QString>("u-1"));
        QCOMPARE(model->draft().servers.contains("notes"), edited);
        QCOMPARE(model->draftGeneration(), edited ? generation : generation + 1);
        QVERIFY(!model->saved()->servers.contains("notes"));
        QVERIFY(!ConfigStore(configPath()).load().config.servers.contains("notes"));
    }

    // The file was edited by hand while the relay registered this computer: a file that still
    // reads gets the machine, the account and the missing identifiers with the hand edit kept;
    // one that no longer reads is not written and the registration says why.
    void registrationAfterAHandEdit_data() {
        QTest::addColumn<bool>("stillReads");
        QTest::addColumn<bool>("draftHasEdits");
        QTest::newRow("a server added by hand") << true << false;
        QTest::newRow("made invalid by hand") << false << false;
        QTest::newRow("a server added by hand, the draft edited too") << true << true;
    }
    void registrationAfterAHandEdit() {
        QFETCH(bool, stillReads);
        QFETCH(bool, draftHasEdits);
        writeConfig(config(QStringLiteral("studio"), std::nullopt));
        startModel();
        QVERIFY(reachNaming());
        ServerConfig inTheDraft;
        inTheDraft.command = QStringLiteral("/bin/echo");
        if (draftHasEdits)
            model->setDraftServer(QStringLiteral("indraft"), inTheDraft);
        BridgeConfig edited = ConfigStore(configPath()).load().config;
        ServerConfig byHand;
        byHand.command = QStringLiteral("/bin/true");
        edited.servers.insert(QStringLiteral("byhand"), byHand);
        world->writeConfigText(stillReads ? edited.serialized() : "{ not json");
        const QByteArray handEdit = configBytes();

        model->setProposedMachineName(QStringLiteral("desk"));
        model->confirmMachineName();
        if (!stillReads) {
            QTRY_COMPARE_WITH_TIMEOUT(
                model->registrationError(),
                std::optional(QStringLiteral("This computer could not be registered. The config "
                                             "file "
                                             "was changed outside Tarn Wick since it was loaded. "
                                             "Reload it, or replace it with your edits.")),
                deadline);
            QCOMPARE(model->configFileChange(),
                     std::optional(ConfigFileChange{
                         "The file is not valid JSON (line 1, column 3).", false}));
            QCOMPARE(configBytes(), handEdit);
            QCOMPARE(model->phase(), Phase::namingMachine);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        const BridgeConfig onDisk = ConfigStore(configPath()).load().config;
        QCOMPARE(onDisk.machine, QStringLiteral("desk"));
        QCOMPARE(onDisk.account, std::optional<QString>("u-1"));
        QVERIFY(onDisk.servers.value("byhand").endpointId.has_value());
        QCOMPARE(*model->saved(), onDisk);
        if (!draftHasEdits) {
            QCOMPARE(model->draft(), onDisk);
            QCOMPARE(model->configFileChange(), std::nullopt);
            return;
        }
        // The draft's edits were made before the hand edit: a save asks first instead of
        // replacing the hand edit, and Replace It is the user's choice.
        QVERIFY(model->draft().servers.contains("indraft"));
        QCOMPARE(model->draft().machine, QStringLiteral("desk"));
        QCOMPARE(model->configFileChange(), std::optional(ConfigFileChange{}));
        const QByteArray registered = configBytes();
        model->save();
        QVERIFY(model->saveError().has_value());
        QCOMPARE(configBytes(), registered);
        model->replaceConfigFile();
        const BridgeConfig replaced = ConfigStore(configPath()).load().config;
        QVERIFY(replaced.servers.contains("indraft"));
        QCOMPARE(replaced.account, std::optional<QString>("u-1"));
        QCOMPARE(model->configFileChange(), std::nullopt);
    }

    // The write-back of identifiers failed at start (the file was read-only then); the
    // registration's save draws them, and a draft with edits of its own takes them, or the
    // next save would draw others and the connector URL would change unasked.
    void registrationKeepsTheIdentifiersItSaved() {
        BridgeConfig withoutIDs = config(QStringLiteral("studio"), std::nullopt);
        ServerConfig mail;
        mail.command = QStringLiteral("/bin/true");
        withoutIDs.servers.insert(QStringLiteral("mail"), mail);
        world->writeConfigText(withoutIDs.serialized());
        QVERIFY(QFile::setPermissions(configPath(), QFileDevice::ReadOwner));
        startModel();
        QCOMPARE(model->saveError(),
                 std::optional(QStringLiteral(
                     "The config file is read-only. Make it writable to save changes.")));
        QVERIFY(
            QFile::setPermissions(configPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(reachNaming());
        model->setDraftServer(QStringLiteral("notes"), mail);

        model->setProposedMachineName(QStringLiteral("desk"));
        model->confirmMachineName();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        const auto mailID =
            ConfigStore(configPath()).load().config.servers.value("mail").endpointId;
        QVERIFY(mailID.has_value());
        QCOMPARE(model->draft().servers.value("mail").endpointId, mailID);
        QVERIFY(model->draft().servers.contains("notes"));

        model->save();
        QCOMPARE(model->saveError(), std::nullopt);
        const BridgeConfig saved = ConfigStore(configPath()).load().config;
        QVERIFY(saved.servers.contains("notes"));
        QCOMPARE(saved.servers.value("mail").endpointId, mailID);
    }

    // The account client's "not signed in" ends the session wherever it comes: signed out
    // locally, said once, the agent stopped; the file keeps who this computer is.
    void notSignedIn_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("listing computers") << "machines";
        QTest::newRow("registering") << "register";
        QTest::newRow("removing a computer") << "remove";
    }
    void notSignedIn() {
        QFETCH(QString, operation);
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        startModel();
        signInAndCallBack();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRegistering() && model->machinesLoaded(), deadline);
        QTRY_VERIFY_WITH_TIMEOUT(agentRuns(), deadline);
        model->setProposedMachineName(QStringLiteral("desk"));
        keychain().remove(baseA); // the tokens are gone, as after a refused refresh

        if (operation == u"machines")
            QCoro::waitFor(model->loadMachines());
        else if (operation == u"register")
            model->retryRegistration();
        else
            model->removeMachine(QStringLiteral("laptop"));
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedOut, deadline);
        QTRY_VERIFY_WITH_TIMEOUT(!agentRuns(), deadline);
        QCOMPARE(model->identity(), std::nullopt);
        QVERIFY(!model->machinesLoaded());
        QCOMPARE(model->registrationError(), std::nullopt);
        QCOMPARE(model->removalFailure(), std::nullopt);
        QCOMPARE(model->accountError(), std::optional(endedText));
        QCOMPARE(model->daemonSummary(), QStringLiteral("Not signed in"));
        QCOMPARE(ConfigStore(configPath()).load().config.account, std::optional<QString>("u-1"));
    }

    // A refusal met where the relay only checks the token: a removal answered 401, whose
    // refresh is refused too, deletes the tokens; the window follows, and so does the next
    // start.
    void aRefusedRemovalEndsTheSession() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        makeDeviceKey(QStringLiteral("studio"));
        storeTokens(3600);
        relayA->on("DELETE", "/api/machines/laptop", {Reply::json(401, R"({"error":"expired"})")});
        relayA->on("POST", "/oauth/token", {Reply::json(400, R"({"error":"invalid_grant"})")});
        startModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value() && agentRuns(), deadline);
        model->removeMachine(QStringLiteral("laptop"));
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedOut, deadline);
        QCOMPARE(model->accountError(), std::optional(endedText));
        QTRY_COMPARE_WITH_TIMEOUT(keychain().load(baseA), std::nullopt, deadline);
        QTRY_VERIFY_WITH_TIMEOUT(!agentRuns(), deadline);

        model->shutdown();
        startModel();
        QCOMPARE(model->phase(), Phase::signedOut);
    }

    // The identity asked for after a good list may meet the refusal too.
    void aRefusedIdentityAfterTheListEndsTheSession() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        makeDeviceKey(QStringLiteral("studio"));
        storeTokens(3600);
        // At start the relay fails the identity (no text, no sign-out); later it refuses it.
        relayA->on("GET", "/api/me",
                   {Reply::json(500, R"({"message":"busy"})"),
                    Reply::json(401, R"({"error":"expired"})")});
        relayA->on("POST", "/oauth/token", {Reply::json(400, R"({"error":"invalid_grant"})")});
        startModel();
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("GET", "/api/me"), 1, deadline);
        QTRY_VERIFY_WITH_TIMEOUT(agentRuns(), deadline);
        QCoro::waitFor(model->loadMachines());
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedOut, deadline);
        QCOMPARE(model->accountError(), std::optional(endedText));
        QTRY_COMPARE_WITH_TIMEOUT(keychain().load(baseA), std::nullopt, deadline);
        QTRY_VERIFY_WITH_TIMEOUT(!agentRuns(), deadline);
    }

    // Start-up with stored tokens asks who is signed in, and registers again only when the
    // saved account is not the identity's.
    void theIdentityAtStartUp_data() {
        QTest::addColumn<QString>("savedAccount");
        QTest::addColumn<QString>("relay"); // what the relay does
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("accountAfter");
        QTest::newRow("the same account") << "u-1"
                                          << "answers" << int(Phase::signedIn) << "u-1";
        QTest::newRow("another account: registered again")
            << "u-0"
            << "answers" << int(Phase::signedIn) << "u-1";
        QTest::newRow("the identity cannot be had: nothing shown")
            << "u-0"
            << "fails" << int(Phase::signedIn) << "u-0";
        QTest::newRow("the refresh is refused: signed out")
            << "u-1"
            << "refusesRefresh" << int(Phase::signedOut) << "u-1";
    }
    void theIdentityAtStartUp() {
        QFETCH(QString, savedAccount);
        QFETCH(QString, relay);
        QFETCH(int, phase);
        QFETCH(QString, accountAfter);
        writeConfig(config(QStringLiteral("studio"), savedAccount));
        makeDeviceKey(QStringLiteral("studio"));
        const bool expired = relay == u"refusesRefresh";
        storeTokens(expired ? -60 : 3600);
        if (relay == u"fails")
            relayA->on("GET", "/api/me", {Reply::json(500, R"({"message":"Down."})")});
        if (expired)
            relayA->on("POST", "/oauth/token", {Reply::json(400, R"({"error":"invalid_grant"})")});
        startModel();
        QTRY_VERIFY_WITH_TIMEOUT(relayA->requests().size() > 0, deadline);
        if (relay == u"answers")
            QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value(), deadline);
        QTRY_COMPARE_WITH_TIMEOUT(int(model->phase()), phase, deadline);
        if (savedAccount != accountAfter) {
            QTRY_COMPARE_WITH_TIMEOUT(model->saved()->account, std::optional(accountAfter),
                                      deadline);
            QCOMPARE(registrations(*relayA).first().path(), QStringLiteral("/api/machines/studio"));
        }
        if (phase == int(Phase::signedIn))
            QTRY_VERIFY_WITH_TIMEOUT(agentRuns() && !model->isRegistering(), deadline);
        else
            QTRY_COMPARE_WITH_TIMEOUT(keychain().load(baseA), std::nullopt, deadline);
        // A refused refresh is said once, until the next sign-in starts.
        QCOMPARE(model->accountError(), expired ? std::optional(endedText) : std::nullopt);
        QCOMPARE(model->registrationError(), std::nullopt);
        if (expired) {
            model->signIn();
            QCOMPARE(model->accountError(), std::nullopt);
            model->cancelSignIn();
        }
        if (savedAccount == accountAfter)
            QVERIFY(registrations(*relayA).isEmpty());
        QCOMPARE(ConfigStore(configPath()).load().config.account, std::optional(accountAfter));
    }

    // Callers close together share one machine-list request; a registration meanwhile asks
    // again, and the older answer, without this Mac's new entry, is not shown.
    void theMachineListIsAskedForOnce_data() {
        QTest::addColumn<bool>("registers");
        QTest::newRow("two callers together: one request") << false;
        QTest::newRow("a registration meanwhile: asked again after it") << true;
    }
    void theMachineListIsAskedForOnce() {
        QFETCH(bool, registers);
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        makeDeviceKey(QStringLiteral("studio"));
        storeTokens(3600);
        Reply before = Reply::json(200, R"({"machines":[{"machine":"laptop"}]})");
        before.hold = true;
        relayA->on("GET", "/api/machines",
                   {before, Reply::json(200, R"({"machines":[{"machine":"laptop"},)"
                                             R"({"machine":"studio"}]})")});
        startModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value() && agentRuns(), deadline);
        QCoro::Task<void> first = model->loadMachines();
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);

        if (registers) {
            model->retryRegistration();
            QTRY_COMPARE_WITH_TIMEOUT(relayA->requests("GET", "/api/machines").size(), 2, deadline);
            QTRY_VERIFY_WITH_TIMEOUT(model->machines().size() == 2 && !model->isRegistering(),
                                     deadline);
            // The second request went out after the relay had this Mac's key.
            const QList<StandInRelay::Request> all = relayA->requests();
            qsizetype put = -1;
            qsizetype secondList = -1;
            int lists = 0;
            for (qsizetype i = 0; i < all.size(); ++i) {
                if (all[i].method == "PUT" && put < 0)
                    put = i;
                if (all[i].path() == u"/api/machines" && ++lists == 2)
                    secondList = i;
            }
            QVERIFY(put >= 0 && put < secondList);
        } else {
            QCoro::Task<void> second = model->loadMachines();
            relayA->releaseHeld();
            QCoro::waitFor(std::move(second));
            QCOMPARE(model->machines().size(), 1);
        }
        relayA->releaseHeld();
        QCoro::waitFor(std::move(first));
        QCOMPARE(relayA->requests("GET", "/api/machines").size(), registers ? 2 : 1);
        QCOMPARE(model->machines().size(), registers ? 2 : 1);
        QVERIFY(model->machinesLoaded());
    }

    // Only the attempt's own link ends the wait: any page can open a made-up one, and an
    // earlier attempt's link is not this one's.
    void aStrayLinkLeavesTheAttemptWaiting_data() {
        QTest::addColumn<bool>("earlierAttempt");
        QTest::newRow("a made-up link") << false;
        QTest::newRow("an earlier attempt's link") << true;
    }
    void aStrayLinkLeavesTheAttemptWaiting() {
        QFETCH(bool, earlierAttempt);
        startModel();
        QString stray = QStringLiteral("tarnwick://oauth/callback?code=x&state=WRONG");
        if (earlierAttempt) {
            model->signIn();
            QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 1, deadline);
            stray = callbackFor(opener->opened.last());
            model->cancelSignIn();
        }
        const qsizetype opened = opener->opened.size();
        model->signIn();
        QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), opened + 1, deadline);

        model->handleCallback(stray);
        QCOMPARE(model->accountError(), std::optional(strayWhileWaitingText));
        QCOMPARE(model->phase(), Phase::waitingForBrowser);
        QVERIFY(!model->isCompletingSignIn());
        QVERIFY(accountWorkEnded()); // an exchange would have been sent by now
        QCOMPARE(transport->sent("POST", "/oauth/token"), 0);

        // The right link: the note goes at once, not when the exchange is done.
        Reply held = Reply::json(200, tokenAnswer());
        held.hold = true;
        relayA->on("POST", "/oauth/token", {held});
        model->handleCallback(callbackFor(opener->opened.last()));
        QCOMPARE(model->accountError(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        relayA->releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::namingMachine, deadline);
        QCOMPARE(model->accountError(), std::nullopt);
        QCOMPARE(requestCount("POST", "/oauth/token"), 1);
    }

    // Cancel ends the wait, and with it what was said about the wait.
    void cancelTakesTheStrayLinkNoteWithIt() {
        startModel();
        model->signIn();
        QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 1, deadline);
        model->handleCallback(QStringLiteral("tarnwick://oauth/callback?code=x&state=WRONG"));
        QCOMPARE(model->accountError(), std::optional(strayWhileWaitingText));
        model->cancelSignIn();
        QCOMPARE(model->phase(), Phase::signedOut);
        QCOMPARE(model->accountError(), std::nullopt);
    }

    // While the file does not read, the relay it names is unknown: no sign-in goes anywhere;
    // once it reads, its relay's stored sign-in counts.
    void anInvalidFileSignsInNowhere() {
        BridgeConfig valid = config(QStringLiteral("studio"), QStringLiteral("u-1"));
        makeDeviceKey(QStringLiteral("studio"));
        BridgeConfig tooMany = valid;
        ServerConfig server;
        server.command = QStringLiteral("/bin/true");
        for (int i = 0; i < 33; ++i)
            tooMany.servers.insert(QStringLiteral("s%1").arg(i), server);
        world->writeConfigText(tooMany.serialized());
        storeTokens(3600);
        startModel();
        QVERIFY(model->loadState().isInvalid());
        QCOMPARE(model->phase(), Phase::signedOut);
        model->signIn();
        QCOMPARE(model->phase(), Phase::signedOut);
        QVERIFY(accountWorkEnded());
        QCOMPARE(transport->sentInAll(), 0);
        QVERIFY(opener->opened.isEmpty());

        writeConfig(valid);
        model->reloadConfig();
        // The keyring is read off the main thread.
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value(), deadline);
        QCOMPARE(requestCount("GET", "/api/me"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(agentRuns(), deadline);
    }

    // A refused removal is said beside the computer it concerns; the list's own error is
    // for a list that failed.
    void aFailedRemovalConcernsItsRow() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        makeDeviceKey(QStringLiteral("studio"));
        storeTokens(3600);
        const Reply later = Reply::json(500, R"({"message":"Try later."})");
        relayA->on("DELETE", "/api/machines/laptop", {later, later, Reply{204, {}, {}}});
        startModel();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        QCoro::waitFor(model->loadMachines());
        QVERIFY(model->machinesLoaded());

        model->removeMachine(QStringLiteral("laptop"));
        QTRY_VERIFY_WITH_TIMEOUT(model->removalFailure().has_value(), deadline);
        QCOMPARE(model->removalFailure()->machine, QStringLiteral("laptop"));
        QCOMPARE(model->removalFailure()->message,
                 QStringLiteral("\u201claptop\u201d could not be removed: Try later."));
        QCOMPARE(model->machinesError(), std::nullopt);
        QCOMPARE(model->machines().size(), 2);

        // The next good list: the relay answers again, the old failure is no longer news.
        QCoro::waitFor(model->loadMachines());
        QCOMPARE(model->removalFailure(), std::nullopt);
        QCOMPARE(model->machines().size(), 2);

        model->removeMachine(QStringLiteral("laptop"));
        QTRY_VERIFY_WITH_TIMEOUT(model->removalFailure().has_value(), deadline);
        model->removeMachine(QStringLiteral("laptop"));
        QCOMPARE(model->removalFailure(), std::nullopt); // the new attempt is the one to watch
        QTRY_COMPARE_WITH_TIMEOUT(model->machines().size(), 1, deadline);
        QCOMPARE(model->removalFailure(), std::nullopt);
    }

    // One identity request at start, though the list (asked for as the main window appears)
    // would ask as well.
    void oneIdentityRequestAtStart() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        makeDeviceKey(QStringLiteral("studio"));
        storeTokens(3600);
        Reply identity = Reply::json(200, R"({"email":"ada@example.com","uid":"u-1"})");
        identity.hold = true;
        relayA->on("GET", "/api/me", {identity});
        startModel();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedIn, deadline);
        QCoro::Task<void> list = model->loadMachines();
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("GET", "/api/machines"), 1, deadline);
        QCoro::waitFor(std::move(list));
        QVERIFY(model->machinesLoaded());
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        relayA->releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value(), deadline);
        QVERIFY(accountWorkEnded());
        QCOMPARE(transport->sent("GET", "/api/me"), 1);
        QCOMPARE(requestCount("GET", "/api/me"), 1);
    }

    // Renaming a registered computer: the agent says the relay does not know the new name,
    // and the application registers it under that name, once.
    void aRenamedComputerIsRegisteredUnderItsNewName() {
        startRegisteredWithDeskHeld();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(model->status().isRunning(), deadline);
        QVERIFY(registrations(*relayA).isEmpty());

        QCOMPARE(model->applyGeneral(QStringLiteral("desk")), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        QCOMPARE(model->daemonSummary(),
                 QStringLiteral("Registering this computer as \u201cdesk\u201d\u2026"));
        relayA->releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRegistering() && agentRuns(), deadline);
        QTRY_VERIFY_WITH_TIMEOUT(model->status().isRunning(), deadline);
        QVERIFY(!model->status().needsRegistration());
        const auto puts = registrations(*relayA);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().path(), QStringLiteral("/api/machines/desk"));
        QCOMPARE(model->saved()->machine, QStringLiteral("desk"));
        QCOMPARE(model->registrationError(), std::nullopt);

        // Renamed again at once: the user asked, so the interval between registrations does
        // not hold the new name back.
        QCOMPARE(model->applyGeneral(QStringLiteral("den")), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(registrations(*relayA).size(), 2, deadline);
        QCOMPARE(registrations(*relayA).last().path(), QStringLiteral("/api/machines/den"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRegistering() && model->saved()->account, deadline);
        QCOMPARE(model->registrationError(), std::nullopt);
    }

    // Renamed while paused: nothing is registered until the bridge resumes; then the agent
    // finds the new name unknown and it is registered.
    void aRenameWhilePausedIsRegisteredOnResume() {
        startRegisteredWithDeskHeld();
        if (QTest::currentTestFailed())
            return;
        relayA->on("PUT", "/api/machines/desk", {Reply::json(200, registrationAnswer("desk"))});
        model->setPaused(true);
        QTRY_VERIFY_WITH_TIMEOUT(!agentRuns(), deadline);
        QCOMPARE(model->applyGeneral(QStringLiteral("desk")), std::nullopt);
        // A pass of the poll, which would see the name unknown, and the stop a registration
        // begins with: one would have begun by now.
        QVERIFY(AppModelTestAccess::pollPassEnded(*model));
        QVERIFY(settled());
        QVERIFY(AppModelTestAccess::supervisorPassed(*model, std::chrono::milliseconds(0)));
        QVERIFY(!model->isRegistering());
        QVERIFY(registrations(*relayA).isEmpty());
        QVERIFY(!agentRuns());

        model->setPaused(false);
        QTRY_COMPARE_WITH_TIMEOUT(registrations(*relayA).size(), 1, deadline);
        QCOMPARE(registrations(*relayA).first().path(), QStringLiteral("/api/machines/desk"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRegistering() && agentRuns(), deadline);
        QCOMPARE(model->registrationError(), std::nullopt);
    }

    // Renamed again while the first new name is being registered: the later name stays in
    // the file and is registered next.
    void aRenameDuringARegistrationIsKept() {
        startRegisteredWithDeskHeld();
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(model->applyGeneral(QStringLiteral("desk")), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        QCOMPARE(model->applyGeneral(QStringLiteral("den")), std::nullopt);
        relayA->releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(registrations(*relayA).size(), 2, deadline);
        QCOMPARE(registrations(*relayA).last().path(), QStringLiteral("/api/machines/den"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRegistering() && agentRuns(), deadline);
        QCOMPARE(model->saved()->machine, QStringLiteral("den"));
        QCOMPARE(BridgeConfig::fromData(configBytes()).machine, QStringLiteral("den"));
        QCOMPARE(model->draft().machine, QStringLiteral("den"));
        QCOMPARE(model->registrationError(), std::nullopt);
    }

    void removingThisComputerKeepsItSignedIn() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        startModel();
        signInAndCallBack();
        QTRY_VERIFY_WITH_TIMEOUT(model->machinesLoaded() && agentRuns(), deadline);
        const QByteArray file = configBytes();
        model->removeMachine(QStringLiteral("studio"));
        QTRY_COMPARE_WITH_TIMEOUT(model->machines().size(), 1, deadline);
        QCOMPARE(model->phase(), Phase::signedIn);
        QVERIFY(agentRuns());
        QCOMPARE(configBytes(), file);

        relayA->setFallback([](const StandInRelay::Request&) {
            return Reply::json(500, R"({"message":"Try later."})");
        });
        model->removeMachine(QStringLiteral("laptop"));
        QTRY_VERIFY_WITH_TIMEOUT(model->removalFailure().has_value(), deadline);
        QCOMPARE(model->removalFailure()->message,
                 QStringLiteral("\u201claptop\u201d could not be removed: Try later."));
        QCOMPARE(model->machines().size(), 1);
    }

    void withoutAnAccountNoMachinesAreListed() {
        world->withAccount = false;
        writeConfig(config(QStringLiteral("studio"), std::nullopt));
        startModel();
        QCOMPARE(model->phase(), Phase::signedIn);
        QCoro::waitFor(model->loadMachines());
        QVERIFY(accountWorkEnded());
        QCOMPARE(transport->sentInAll(), 0);
        QVERIFY(!model->machinesLoaded());
    }

    // The client follows the configuration's relay base; each base keeps its own client.
    void twoBases() {
        writeConfig(config(QStringLiteral("studio"), std::nullopt, baseA));
        startModel();
        AccountClient* first = &model->client();
        QCOMPARE(first->publicBase(), baseA);
        model->signIn();
        QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 1, deadline);
        QVERIFY(opener->opened.last().toString().startsWith(baseA + "/oauth/authorize?"));
        model->cancelSignIn();

        writeConfig(config(QStringLiteral("studio"), std::nullopt, baseB));
        model->reloadConfig();
        AccountClient* second = &model->client();
        QVERIFY(second != first);
        QCOMPARE(second->publicBase(), baseB);
        model->signIn();
        QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 2, deadline);
        QVERIFY(opener->opened.last().toString().startsWith(baseB + "/oauth/authorize?"));
        QCOMPARE(relayB->requests("POST", "/oauth/register").size(), 1);
        model->cancelSignIn();

        // Back on the first base: its client again, which knows its client identifier.
        writeConfig(config(QStringLiteral("studio"), std::nullopt, baseA));
        model->reloadConfig();
        QCOMPARE(&model->client(), first);
        model->signIn();
        QTRY_COMPARE_WITH_TIMEOUT(opener->opened.size(), 3, deadline);
        QVERIFY(opener->opened.last().toString().startsWith(baseA + "/oauth/authorize?"));
        QCOMPARE(relayA->requests("POST", "/oauth/register").size(), 1);
    }

    // Without an account the tokens of each base live in that base's client only.
    void withoutAnAccountEachBaseKeepsItsTokens() {
        world->withAccount = false;
        writeConfig(config(QStringLiteral("studio"), std::nullopt, baseA));
        startModel();
        AccountClient& first = model->client();
        QVERIFY(!first.isSignedIn());
        QCoro::waitFor(first.completeSignIn(
            callbackFor(
                AccountClient::makeSession(baseA, "client-1", "st", "verifier").authorizeURL),
            AccountClient::makeSession(baseA, "client-1", "st", "verifier")));
        QVERIFY(first.isSignedIn());
        QCOMPARE(keychain().load(baseA), std::nullopt);

        writeConfig(config(QStringLiteral("studio"), std::nullopt, baseB));
        model->reloadConfig();
        QVERIFY(!model->client().isSignedIn());

        writeConfig(config(QStringLiteral("studio"), std::nullopt, baseA));
        model->reloadConfig();
        QVERIFY(model->client().isSignedIn());
    }

    void launchAtLogin_data() {
        QTest::addColumn<bool>("wasOn");
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<bool>("isOn");
        QTest::newRow("switched on") << false << false << true << true;
        QTest::newRow("switched off") << true << false << false << false;
        QTest::newRow("switching on refused") << false << true << true << false;
        QTest::newRow("switching off refused") << true << true << false << true;
    }
    void launchAtLogin() {
        QFETCH(bool, wasOn);
        QFETCH(bool, refuses);
        QFETCH(bool, wanted);
        QFETCH(bool, isOn);
        loginItem->enabled = wasOn;
        loginItem->refuses = refuses;
        makeModel();
        model->refreshLaunchAtLogin();
        QCOMPARE(model->launchAtLogin(), wasOn);
        model->setLaunchAtLoginError(QStringLiteral("an older failure"));

        model->setLaunchAtLogin(wanted);
        QCOMPARE(model->launchAtLogin(), isOn);
        QCOMPARE(model->launchAtLoginError(),
                 refuses ? std::optional(loginItemText) : std::nullopt);
        // Read from the desktop again, not from what was asked.
        loginItem->enabled = !isOn;
        model->refreshLaunchAtLogin();
        QCOMPARE(model->launchAtLogin(), !isOn);
    }

    void withoutALoginItemNothingCanBeChanged() {
        world->setup.loginItem.reset();
        makeModel();
        model->setLaunchAtLogin(true);
        QVERIFY(!model->launchAtLogin());
        QCOMPARE(model->launchAtLoginError(), std::optional(loginItemText));
    }

    // ---- The keyring misbehaving ----------------------------------------------------------

    // Every answer of relay A from then on comes from a relay that rotates refresh tokens.
    std::shared_ptr<RotatingRelay> useRotatingRelay() {
        relayA = std::make_unique<StandInRelay>();
        transport->route(baseA, relayA->base());
        auto rotating = std::make_shared<RotatingRelay>();
        relayA->setFallback(
            [rotating](const StandInRelay::Request& request) { return rotating->answer(request); });
        return rotating;
    }

    // A registered, signed-in computer whose token store is `store`, started.
    void startRegisteredOver(const std::shared_ptr<FaultyTokenStore>& store) {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        world->sandbox.addAgentScript();
        world->useRealAgent(tw::test::fixture(QStringLiteral("road-agent.sh")),
                            world->sandbox.agentDirectory());
        store->put(TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(3600)},
                   baseA);
        world->adjust = [store](AppModelSetup& setup) { setup.tokenStore = store; };
        startModel();
    }

    // A keyring that cannot give the sign-in, at start or at a request, is not a sign-in that
    // ended: the window says what to do, the bridge runs on, and the next request asked for
    // once the keyring is back answers.
    void aKeyringThatCannotAnswerKeepsTheSignIn_data() {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("prompted"); // the call waits, as behind an unlock prompt
        QTest::addColumn<KeyringFault>("fault");
        QTest::addColumn<QString>("text");
        const QString absent = keyringUnusableText(FaultyTokenStore::absentText);
        QTest::newRow("locked at start")
            << true << false << KeyringFault::locked << keyringLockedText;
        QTest::newRow("prompt dismissed at start")
            << true << true << KeyringFault::locked << keyringLockedText;
        QTest::newRow("gone at start") << true << false << KeyringFault::absent << absent;
        QTest::newRow("locked at a request")
            << false << false << KeyringFault::locked << keyringLockedText;
        QTest::newRow("prompt dismissed at a request")
            << false << true << KeyringFault::locked << keyringLockedText;
        QTest::newRow("gone at a request") << false << false << KeyringFault::absent << absent;
    }
    void aKeyringThatCannotAnswerKeepsTheSignIn() {
        QFETCH(bool, atStart);
        QFETCH(bool, prompted);
        QFETCH(KeyringFault, fault);
        QFETCH(QString, text);
        const auto store = std::make_shared<FaultyTokenStore>();
        if (atStart) {
            prompted ? store->hold() : store->setFault(fault);
            startRegisteredOver(store);
        } else {
            startRegisteredOver(store);
            QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value() && agentRuns(), deadline);
            QCoro::waitFor(model->loadMachines());
            QVERIFY(model->machinesLoaded());
            prompted ? store->hold() : store->setFault(fault);
            (void)model->loadMachines();
        }
        const qint32 agentBefore = atStart ? 0 : model->supervisorState().pid;
        if (prompted) {
            // The prompt is up: the main thread is not waiting on it.
            QTRY_COMPARE_WITH_TIMEOUT(store->waitingCalls(), 1, deadline);
            QSignalSpy changes(model, &AppModel::changed);
            model->setProposedMachineName(QStringLiteral("elsewhere"));
            QCOMPARE(changes.size(), 1);
            store->release(fault); // Cancel
        }
        QTRY_COMPARE_WITH_TIMEOUT(model->machinesError(), std::optional(text), deadline);
        QVERIFY(!store->timedOut());
        QCOMPARE(model->phase(), Phase::signedIn);
        QCOMPARE(model->accountError(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(agentRuns(), deadline);
        if (!atStart)
            QCOMPARE(model->supervisorState().pid, agentBefore);
        QVERIFY(store->peek(baseA).has_value());
        QVERIFY(!text.contains(QStringLiteral("bridge")));

        // Unlocked: the next list asked for answers, and says who is signed in.
        store->setFault(KeyringFault::none);
        QCoro::waitFor(model->loadMachines());
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value(), deadline);
        QCOMPARE(model->machinesError(), std::nullopt);
        QVERIFY(model->machinesLoaded());
        QCOMPARE(model->phase(), Phase::signedIn);
    }

    // Without a registration there is no bridge to keep: the sign-in screen says what to do.
    void aLockedKeyringAtStartBeforeARegistration() {
        writeConfig(config(QStringLiteral("studio"), std::nullopt));
        const auto store = std::make_shared<FaultyTokenStore>();
        store->put(TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(3600)},
                   baseA);
        store->setFault(KeyringFault::locked);
        world->adjust = [store](AppModelSetup& setup) { setup.tokenStore = store; };
        startModel();
        QTRY_COMPARE_WITH_TIMEOUT(model->accountError(), std::optional(keyringLockedText),
                                  deadline);
        QCOMPARE(model->phase(), Phase::signedOut);
        QVERIFY(store->peek(baseA).has_value());
    }

    // A keyring that will not keep a new sign-in says so, naming the keyring and what to do;
    // nothing is signed in that the next start would not find.
    void aKeyringThatWillNotKeepANewSignIn_data() {
        QTest::addColumn<KeyringFault>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("locked") << KeyringFault::locked << keyringLockedText;
        QTest::newRow("gone") << KeyringFault::absent
                              << keyringUnusableText(FaultyTokenStore::absentText);
        QTest::newRow("write refused")
            << KeyringFault::writeRefused << keyringUnusableText(FaultyTokenStore::refusedText);
    }
    void aKeyringThatWillNotKeepANewSignIn() {
        QFETCH(KeyringFault, fault);
        QFETCH(QString, text);
        writeConfig(config(QStringLiteral("studio"), std::nullopt));
        const auto store = std::make_shared<FaultyTokenStore>();
        world->adjust = [store](AppModelSetup& setup) { setup.tokenStore = store; };
        startModel();
        store->setFault(fault);
        signInAndCallBack();
        QTRY_COMPARE_WITH_TIMEOUT(model->accountError(), std::optional(text), deadline);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isCompletingSignIn(), deadline);
        QCOMPARE(model->phase(), Phase::signedOut);
        QCOMPARE(store->peek(baseA), std::nullopt);
        QVERIFY(!model->client().isSignedIn());
    }

    // A refresh whose answer the keyring refuses to keep: the new set stays in memory and the
    // sign-in goes on under it; the refresh token the relay replaced is never sent again.
    void aRefusedWriteOfARefreshKeepsTheSignIn() {
        const auto rotating = useRotatingRelay();
        const auto store = std::make_shared<FaultyTokenStore>();
        startRegisteredOver(store);
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value() && agentRuns(), deadline);
        store->put(TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(60)},
                   baseA);
        store->setFault(KeyringFault::writeRefused);
        for (int round = 0; round < 2; ++round) {
            QCoro::waitFor(model->loadMachines());
            QCOMPARE(model->machinesError(), std::nullopt);
            QCOMPARE(model->phase(), Phase::signedIn);
        }
        QCOMPARE(rotating->refreshes, 1);
        QCOMPARE(store->peek(baseA)->refreshToken, QStringLiteral("refresh-1"));
    }

    // ---- Token grants at quit and after their deadline --------------------------------------

    // A quit while a token grant is in flight waits for its answer and stores it: the next
    // start finds the sign-in the relay now knows. A grant that never answers holds the quit
    // only up to its bound.
    void aQuitWaitsForATokenGrant_data() {
        QTest::addColumn<QString>("grant");
        QTest::addColumn<bool>("answered");
        QTest::newRow("a refresh") << "refresh" << true;
        QTest::newRow("the sign-in's exchange") << "exchange" << true;
        QTest::newRow("a refresh that never answers") << "refresh" << false;
    }
    void aQuitWaitsForATokenGrant() {
        QFETCH(QString, grant);
        QFETCH(bool, answered);
        const auto rotating = useRotatingRelay();
        rotating->holdNextToken = true;
        world->setup.timings.tokenWaitAtQuit = std::chrono::milliseconds(answered ? 20000 : 200);
        if (grant == u"refresh") {
            writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
            storeTokens(60); // the start's identity request refreshes first
            startModel();
        } else {
            writeConfig(config(QStringLiteral("studio"), std::nullopt));
            startModel();
            signInAndCallBack();
        }
        QTRY_COMPARE_WITH_TIMEOUT(relayA->heldCount(), 1, deadline);
        if (answered)
            QTimer::singleShot(0, relayA.get(), [this] { relayA->releaseHeld(); });
        model->shutdown();
        // Read before anything else runs: the application ends right after shutdown().
        const std::optional<TokenSet> kept = keychain().load(baseA);
        if (!answered) {
            QCOMPARE(kept->refreshToken, QStringLiteral("refresh-1"));
            return;
        }
        QVERIFY(kept.has_value());
        QCOMPARE(kept->refreshToken,
                 grant == u"refresh" ? QStringLiteral("refresh-2") : QStringLiteral("refresh-1"));
    }

    // A refresh answered after the deadline: the request that waited fails, but the answer is
    // the only copy of the new refresh token, so it is stored; a request meanwhile waits for it
    // instead of sending the replaced token, and the next one works.
    void aLateRefreshAnswerIsKept() {
        const auto rotating = useRotatingRelay();
        world->setup.timings.accountRequestTimeout = std::chrono::milliseconds(300);
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        makeDeviceKey(QStringLiteral("studio"));
        storeTokens(3600);
        startModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value() && agentRuns(), deadline);

        storeTokens(60); // the next call refreshes
        rotating->holdNextToken = true;
        const QString late =
            QStringLiteral("The bridge could not be reached: no answer within 300 milliseconds");
        for (int request = 0; request < 2; ++request) {
            QCoro::waitFor(model->loadMachines());
            QCOMPARE(model->machinesError(), std::optional(late));
        }
        QCOMPARE(rotating->refreshes, 1);
        relayA->releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(keychain().load(baseA)->refreshToken, QStringLiteral("refresh-2"),
                                  deadline);

        QCoro::waitFor(model->loadMachines());
        QCOMPARE(model->machinesError(), std::nullopt);
        QCOMPARE(model->phase(), Phase::signedIn);
        QCOMPARE(rotating->refreshes, 1);
        QCOMPARE(relayA->requests("GET", "/api/machines").last().header("Authorization"),
                 QByteArray("Bearer access-2"));
    }

    // ---- Which registration the bridge runs under -----------------------------------------

    // Renamed while the relay fails every registration, then signed out and in again: the
    // saved name was never registered, so no banner says the bridge runs under it.
    void anUnregisteredNameIsNotTheEarlierRegistration() {
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        makeDeviceKey(QStringLiteral("studio"));
        storeTokens(3600);
        world->setup.timings.registrationRetryFirst = std::chrono::milliseconds(60000);
        relayA->setFallback([](const StandInRelay::Request& request) {
            if (request.method == "PUT")
                return Reply::json(500, R"({"message":"The relay failed."})");
            return Reply::json(404, R"({"error":"not_found"})");
        });
        startModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value() && agentRuns(), deadline);
        for (const char* name : {"desk", "den"}) {
            const qsizetype before = registrations(*relayA).size();
            QCOMPARE(model->applyGeneral(QString::fromLatin1(name)), std::nullopt);
            QTRY_VERIFY_WITH_TIMEOUT(
                registrations(*relayA).size() > before && !model->isRegistering(), deadline);
        }
        model->signOut();
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), Phase::signedOut, deadline);
        signInAndCallBack();
        QTRY_VERIFY_WITH_TIMEOUT(model->registrationFollowUp().has_value(), deadline);
        QCOMPARE(registrations(*relayA).last().path(), QStringLiteral("/api/machines/den"));
        QVERIFY(!model->registrationFollowUp()->underEarlierRegistration);
        QCOMPARE(model->registrationError(),
                 QStringLiteral("This computer could not be registered. The relay failed."));
    }

    // Renamed while the registration of the saved name reads its key: that name is not asked
    // for any more, and the new one is registered instead, so the account gets no stray entry.
    void aRenameBeforeTheRegistrationsRequestIsHeeded() {
        const QString gate = path(QStringLiteral("gate"));
        const QString reading = path(QStringLiteral("reading"));
        writeAgent(QStringLiteral(R"(
import fs from "node:fs";
const command = process.argv[2];
if (command === "run") setInterval(() => {}, 1000);
if (command === "pubkey") {
  fs.writeFileSync("%1", "");
  const print = () => console.log(JSON.stringify({ kty: "OKP", crv: "Ed25519", x: "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo" }));
  const wait = () => (fs.existsSync("%2") ? print() : setTimeout(wait, 20));
  wait();
}
)")
                       .arg(reading, gate)
                       .toUtf8());
        if (QTest::currentTestFailed())
            return;
        writeConfig(config(QStringLiteral("studio"), QStringLiteral("u-1")));
        storeTokens(3600);
        startModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->identity().has_value() && agentRuns(), deadline);

        model->retryRegistration();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reading), deadline);
        QCOMPARE(model->applyGeneral(QStringLiteral("desk")), std::nullopt);
        QFile(gate).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(!registrations(*relayA).isEmpty() && !model->isRegistering(),
                                 deadline);
        QCOMPARE(registrations(*relayA).size(), 1);
        QCOMPARE(registrations(*relayA).first().path(), QStringLiteral("/api/machines/desk"));
        QCOMPARE(model->registrationError(), std::nullopt);
        QCOMPARE(ConfigStore(configPath()).load().config.machine, QStringLiteral("desk"));
    }
};

QTEST_GUILESS_MAIN(TestAccountRoad)
#include "tst_accountroad.moc"
