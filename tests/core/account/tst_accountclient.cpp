#include "SettableClocks.h"
#include "StandInRelay.h"
#include "core/account/AccountClient.h"
#include "core/account/PKCE.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace tw;
using tw::test::StandInRelay;
using Reply = StandInRelay::Reply;

namespace {

// How a finished call ended. After capture exactly one member is set: the value, the account
// error, or the flag for an exception of another type.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<AccountError> error;
    bool foreignException = false;
};

// Keeps a task's failure as a value: an exception escaping into QCoro::waitFor would
// leave its event loop running.
template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task) {
    // The task was taken by value, so this coroutine's frame owns it for as long as it is
    // suspended; a reference to the caller's temporary would dangle.
    Outcome<T> outcome;
    try {
        outcome.value = co_await task;
    } catch (const AccountError& error) {
        outcome.error = error;
    } catch (...) {
        // Value and error both stay empty here, so a test that checks either of them fails instead
        // of passing by accident.
        outcome.foreignException = true;
    }
    co_return outcome;
}

// Overload resolution prefers this non-template for Task<void>, which has no value that an
// optional could hold. Success is recorded as true, so tests check value in the same way for every
// call.
QCoro::Task<Outcome<bool>> capture(QCoro::Task<void> task) {
    Outcome<bool> outcome;
    try {
        co_await task;
        // Reached only when the awaited call did not throw.
        outcome.value = true;
    } catch (const AccountError& error) {
        outcome.error = error;
    } catch (...) {
        outcome.foreignException = true;
    }
    co_return outcome;
}

// Takes the task by reference so that a test can start several calls, act while they are pending,
// and collect each result later.
template <typename T>
T wait(QCoro::Task<T>& task) {
    return QCoro::waitFor(task);
}

// Starts a call and blocks until it ends. The return type is deduced because a Task<void> gives an
// Outcome<bool>, which cannot be written in terms of T.
template <typename T>
auto run(QCoro::Task<T> task) {
    auto captured = capture(std::move(task));
    return QCoro::waitFor(captured);
}

// Describes a failure for QVERIFY2. The description may be built even when the check passes, so an
// empty error has to be handled.
QString errorText(const std::optional<AccountError>& error) {
    return error ? error->message() : QStringLiteral("no error");
}

// The usual answer to a refresh. Its 3600 seconds are why tests expect an expiry of clock.now()
// plus 3600 afterwards.
const QByteArray freshTokens =
    R"({"access_token":"new-access","refresh_token":"new-refresh","expires_in":3600})";
const QByteArray identity = R"({"email":"ada@example.com","uid":"u-1"})";

// How a request fails on the transport (its description), or an empty text when it succeeds.
QCoro::Task<QString> transportFailure(URLSessionTransport& transport, HTTPRequest request) {
    // Only HTTPTransportError becomes text; any other exception stays in the task and is thrown to
    // whoever waits for it. The request is a copy in the coroutine's frame, but the transport is a
    // reference and is not touched once send has ended, so a test may destroy it in the middle of
    // a request.
    try {
        co_await transport.send(request, nullptr);
    } catch (const HTTPTransportError& error) {
        co_return error.description;
    }
    co_return QString();
}

// A transport whose answer the test hands over itself, for the moment between an answer's
// arrival and the resumption of the code that waits for it.
class GatedTransport final : public HTTPTransport {
public:
    // Records the request and suspends until the test settles the matching gate: requests and
    // gates grow together, so gates[n] answers requests[n]. QCoro tasks start running at once, so
    // both entries exist as soon as the call returns.
    QCoro::Task<HTTPResponse> send(HTTPRequest request, std::shared_ptr<Cancellation>) override {
        requests.append(request);
        // Shared between the list, through which the test settles it, and this coroutine, which
        // waits on it.
        auto gate = std::make_shared<SharedOutcome<HTTPResponse>>(&owner);
        gates.append(gate);
        co_return co_await gate->wait();
    }
    // Each gate is given a pointer to this object. Members are destroyed in reverse order, so the
    // list of gates goes before their owner.
    QObject owner;
    QList<HTTPRequest> requests;
    QList<std::shared_ptr<SharedOutcome<HTTPResponse>>> gates;
};

} // namespace

class TestAccountClient : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInRelay> relay;
    // Both stores are shared with the client, so a test can prepare what the client reads and
    // inspect what it wrote.
    std::shared_ptr<InMemoryTokenStore> tokens;
    std::shared_ptr<InMemoryClientIDStore> ids;
    // Held by its interface so that a test can put in another transport. The swap takes effect
    // only once makeClient builds a new client.
    std::shared_ptr<HTTPTransport> transport;
    // Stands at one fixed instant. It is declared before the client and is therefore destroyed
    // after it.
    tw::test::SettableClock clock{QDateTime::fromMSecsSinceEpoch(1765000000000, Qt::UTC)};
    std::unique_ptr<AccountClient> client;

    // Needs a live relay. A test that drops the relay has to copy this text first.
    QString base() const { return relay->base(); }

    // Replaces the client but keeps the stores, so whatever was saved before is still there for
    // the new one.
    void makeClient(const QString& givenBase) {
        client = std::make_unique<AccountClient>(givenBase, transport, tokens, ids, clock);
    }

    // Signed in with a token that has `secondsLeft` to live.
    void signIn(qint64 secondsLeft, const QString& refreshToken = QStringLiteral("old-refresh")) {
        // The expiry counts from the test clock, not from real time. This is itself one save, so
        // after signIn the store's saveCount starts at 1.
        tokens->save(TokenSet{"old-access", refreshToken, clock.now().addSecs(secondsLeft)},
                     base());
        ids->setClientID(QStringLiteral("client-1"), base());
    }

    // Code exchanges and refreshes use the same path, so both are counted here; only the
    // grant_type in the body tells them apart.
    QList<StandInRelay::Request> tokenRequests() const {
        return relay->requests("POST", QStringLiteral("/oauth/token"));
    }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row, so rows never see one another's tokens
    // or requests. The relay comes first because the client needs its base address.
    void init() {
        relay = std::make_unique<StandInRelay>();
        // When this check fails, Qt Test skips the test function, which could not reach a relay
        // anyway.
        QVERIFY(relay->isListening());
        tokens = std::make_shared<InMemoryTokenStore>();
        ids = std::make_shared<InMemoryClientIDStore>();
        transport = std::make_shared<URLSessionTransport>();
        makeClient(base());
    }

    // The client goes first, so a request still in flight ends while the relay exists.
    void cleanup() {
        client.reset();
        relay.reset();
    }

    void beginSignInRegistersOnceUnderTheNormalizedBase() {
        // Blanks around the address and slashes at its end must all be dropped: " \t" + base +
        // "///  " becomes base.
        makeClient(QStringLiteral(" \t") + base() + QStringLiteral("///  "));
        QCOMPARE(client->publicBase(), base());
        relay->on("POST", "/oauth/register", {Reply::json(201, R"({"client_id":"client-9"})")});

        const auto first = run(client->beginSignIn());
        QVERIFY2(first.value, qPrintable(errorText(first.error)));
        QCOMPARE(first.value->clientID, QStringLiteral("client-9"));
        // The lookup uses the clean base, so it would find nothing if the client had stored the ID
        // under the text it was given.
        QCOMPARE(ids->clientID(base()), QStringLiteral("client-9"));
        QCOMPARE(relay->requests().size(), 1);
        const auto registration = relay->requests().first();
        QCOMPARE(registration.target, QByteArray("/oauth/register"));
        const QByteArray registrationBody =
            R"({"client_name":"Tarn Wick for Mac","redirect_uris":["tarnwick://oauth/callback"]})";
        // Compared byte for byte, so the order of the fields and the lack of spaces matter too.
        QCOMPARE(registration.body, registrationBody);
        QCOMPARE(registration.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(registration.header("Accept"), QByteArray("application/json"));
        QVERIFY(registration.header("Authorization").isEmpty());

        const AuthSession& session = *first.value;
        // Forty-three characters is the shortest verifier PKCE permits, and is also what 32 bytes
        // come to in unpadded Base64url; 16 bytes come to 22.
        QCOMPARE(session.codeVerifier.size(), 43);
        QCOMPARE(session.state.size(), 22);
        // State and verifier change from run to run, so the expected URL is built from the
        // session's own values. This works because makeSession gives the same URL for the same
        // inputs.
        QCOMPARE(session.authorizeURL,
                 AccountClient::makeSession(base(), "client-9", session.state, session.codeVerifier)
                     .authorizeURL);
        QVERIFY(
            session.authorizeURL.toEncoded().startsWith((base() + "/oauth/authorize?").toUtf8()));

        // The second sign-in finds the stored client ID, so the relay still counts one request,
        // yet it must draw a new state.
        const auto second = run(client->beginSignIn());
        QVERIFY(second.value);
        QCOMPARE(second.value->clientID, QStringLiteral("client-9"));
        QVERIFY(second.value->state != session.state);
        QCOMPARE(relay->requests().size(), 1);
    }

    // A 200 without a usable ID counts as an unreadable answer, whether the field is absent, empty
    // or the body is not JSON. A refusal instead shows the message from its body, here "No.".
    void registrationNeedsAUsableClientID_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("no client_id")
            << 200 << QByteArray("{}") << "The bridge sent an answer this app could not read.";
        QTest::newRow("empty client_id") << 200 << QByteArray(R"({"client_id":""})")
                                         << "The bridge sent an answer this app could not read.";
        QTest::newRow("HTML") << 200 << QByteArray("<html></html>")
                              << "The bridge sent an answer this app could not read.";
        QTest::newRow("refused") << 400
                                 << QByteArray(
                                        R"({"error":"invalid_redirect_uri","message":"No."})")
                                 << "No.";
    }
    void registrationNeedsAUsableClientID() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        relay->on("POST", "/oauth/register", {Reply::json(status, body)});
        const auto outcome = run(client->beginSignIn());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->message(), text);
        // A failed registration leaves the store empty, so no bad ID is there for the next sign-in
        // to pick up.
        QCOMPARE(ids->clientID(base()), std::nullopt);
    }

    // The code is sent as c%2B1, which stands for "c+1". The rows vary the case of the scheme, the
    // order of the parameters and the repetition of parameters, and all must lead to the same
    // exchange.
    void completeSignInExchangesTheCode_data() {
        QTest::addColumn<QString>("callback");
        QTest::newRow("plain") << "tarnwick://oauth/callback?code=c%2B1&state=st";
        QTest::newRow("scheme in capitals") << "TarnWick://oauth/callback?state=st&code=c%2B1";
        // Only the first of each repeated parameter counts: state is "st" and the code is "c+1";
        // "other" and "second" are ignored.
        QTest::newRow("first state counts")
            << "tarnwick://oauth/callback?state=st&state=other&code=c%2B1&code=second";
    }
    void completeSignInExchangesTheCode() {
        QFETCH(QString, callback);
        // The answer has no expires_in on purpose; the stored expiry checked below then shows the
        // default of 3600 seconds.
        relay->on("POST", "/oauth/token",
                  {Reply::json(200, R"({"access_token":"a1","refresh_token":"r1"})")});
        // The fixed state "st" is what the callbacks carry, so the session matches them without
        // any random part.
        const AuthSession session =
            AccountClient::makeSession(base(), "client-1", "st", "the-verifier");
        const auto outcome = run(client->completeSignIn(callback, session));
        QVERIFY2(outcome.value, qPrintable(errorText(outcome.error)));

        QCOMPARE(relay->requests().size(), 1);
        const auto exchange = relay->requests().first();
        QCOMPARE(exchange.method, QByteArray("POST"));
        QCOMPARE(exchange.target, QByteArray("/oauth/token"));
        QCOMPARE(exchange.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The code is decoded from the callback and encoded again for the form. A bare plus sign
        // in a form body would be read as a space.
        QCOMPARE(exchange.body,
                 QByteArray("grant_type=authorization_code&code=c%2B1&code_verifier=the-verifier"
                            "&client_id=client-1&redirect_uri=tarnwick%3A%2F%2Foauth%2Fcallback"));
        QCOMPARE(tokens->load(base()), (TokenSet{"a1", "r1", clock.now().addSecs(3600)}));
        QVERIFY(client->isSignedIn());
    }

    // The rows fix the order of the checks: address and state first, then the error parameter,
    // then the code. A wrong state together with an error therefore reports the mismatch, and a
    // right state with both error and code reports the error.
    void callbackIsCheckedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("text");
        const QString mismatch = AccountError::stateMismatch().message();
        QTest::newRow("wrong state with error")
            << "tarnwick://oauth/callback?state=zz&error=access_denied" << mismatch;
        QTest::newRow("right state with error")
            << "tarnwick://oauth/callback?state=st&error=access_denied&code=c"
            << "Sign-in was not completed (access_denied).";
        QTest::newRow("empty code") << "tarnwick://oauth/callback?state=st&code="
                                    << AccountError::invalidResponse().message();
        QTest::newRow("no code") << "tarnwick://oauth/callback?state=st"
                                 << AccountError::invalidResponse().message();
        QTest::newRow("no state") << "tarnwick://oauth/callback?code=c" << mismatch;
        // Only the first state is compared, so a correct one added after it does not help.
        QTest::newRow("first state wrong")
            << "tarnwick://oauth/callback?state=x&state=st&code=c" << mismatch;
        // Capitals are accepted in the scheme, as the exchange test shows, but not in the host.
        QTest::newRow("host in capitals")
            << "tarnwick://OAuth/callback?state=st&code=c" << mismatch;
        QTest::newRow("other scheme") << "https://oauth/callback?state=st&code=c" << mismatch;
        QTest::newRow("not a URL") << "::::" << mismatch;
    }
    void callbackIsCheckedBeforeAnyRequest() {
        QFETCH(QString, callback);
        QFETCH(QString, text);
        const AuthSession session = AccountClient::makeSession(base(), "client-1", "st", "v");
        const auto outcome = run(client->completeSignIn(callback, session));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->message(), text);
        // The relay must see nothing at all: a callback that fails a check never causes a code to
        // be sent.
        QVERIFY(relay->requests().isEmpty());
        QVERIFY(!client->isSignedIn());
    }

    // A sign-in without a refresh token is refused and nothing is stored. A refresh answer may
    // leave it out, because then there is an old one to keep.
    void codeExchangeNeedsARefreshToken() {
        relay->on("POST", "/oauth/token", {Reply::json(200, R"({"access_token":"a1"})")});
        const AuthSession session = AccountClient::makeSession(base(), "c", "st", "v");
        const auto outcome =
            run(client->completeSignIn("tarnwick://oauth/callback?state=st&code=x", session));
        QCOMPARE(outcome.error, AccountError::invalidResponse());
        QVERIFY(!client->isSignedIn());
    }

    // The limit is inclusive: with 301 seconds left the old token is used, with 300 or fewer it is
    // refreshed before the request goes out.
    void refreshMarginDecides_data() {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("301 seconds left") << qint64(301) << false;
        QTest::newRow("300 seconds left") << qint64(300) << true;
        QTest::newRow("expired") << qint64(-10) << true;
    }
    void refreshMarginDecides() {
        QFETCH(qint64, secondsLeft);
        QFETCH(bool, refreshes);
        signIn(secondsLeft);
        relay->on("POST", "/oauth/token", {Reply::json(200, freshTokens)});
        relay->on("GET", "/api/me", {Reply::json(200, identity)});

        const auto outcome = run(client->me());
        QCOMPARE(outcome.value, (AccountIdentity{"ada@example.com", "u-1"}));
        // The margin alone decides this, since the relay accepts whichever token arrives and no
        // 401 can cause a refresh.
        QCOMPARE(tokenRequests().size(), refreshes ? 1 : 0);
        const auto me = relay->requests("GET", "/api/me");
        QCOMPARE(me.size(), 1);
        QCOMPARE(me.first().header("Authorization"),
                 refreshes ? QByteArray("Bearer new-access") : QByteArray("Bearer old-access"));
        QCOMPARE(tokens->load(base())->accessToken,
                 refreshes ? QStringLiteral("new-access") : QStringLiteral("old-access"));
    }

    void concurrentCallsShareOneRefresh() {
        // Sixty seconds is inside the refresh margin, so both calls need a new token. The plus and
        // equals signs show that the token is encoded in the form body, as old%2Brefresh%3D.
        signIn(60, QStringLiteral("old+refresh="));
        Reply held = Reply::json(200, freshTokens);
        held.hold = true;
        relay->on("POST", "/oauth/token", {held});
        relay->on("GET", "/api/me", {Reply::json(200, identity)});
        relay->on("GET", "/api/machines",
                  {Reply::json(200, R"({"machines":[{"machine":"mini"}]})")});

        // Both calls are started before the event loop runs, so the second meets a refresh that is
        // already under way.
        auto me = capture(client->me());
        auto machines = capture(client->machines());
        QVERIFY(relay->waitForRequests(1));
        // The refresh is held back, so neither call can go on; one held request means that the
        // second call joined the first one's refresh.
        QCOMPARE(relay->heldCount(), 1);
        relay->releaseHeld();
        const auto identityOutcome = wait(me);
        const auto machinesOutcome = wait(machines);
        QVERIFY2(identityOutcome.value, qPrintable(errorText(identityOutcome.error)));
        QVERIFY2(machinesOutcome.value, qPrintable(errorText(machinesOutcome.error)));
        QCOMPARE(machinesOutcome.value->size(), 1);

        QCOMPARE(tokenRequests().size(), 1);
        QCOMPARE(tokenRequests().first().body,
                 QByteArray(
                     "grant_type=refresh_token&refresh_token=old%2Brefresh%3D&client_id=client-1"));
        // One refresh and two API calls. The refresh is first in the list, so mid(1) leaves just
        // the two calls that must carry the new token.
        QCOMPARE(relay->requests().size(), 3);
        for (const auto& request : relay->requests().mid(1))
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer new-access"));
        QCOMPARE(tokens->saveCount(), 2); // the signed-in set and the one refresh
        QCOMPARE(tokens->load(base()),
                 (TokenSet{"new-access", "new-refresh", clock.now().addSecs(3600)}));
    }

    void unauthorizedRefreshesAndRetriesOnce_data() {
        QTest::addColumn<int>("secondStatus");
        QTest::newRow("then accepted") << 200;
        QTest::newRow("refused again") << 401;
    }
    void unauthorizedRefreshesAndRetriesOnce() {
        QFETCH(int, secondStatus);
        // An hour is well outside the margin, so the first request goes out with the old token and
        // only the 401 can trigger the refresh.
        signIn(3600);
        // The new token lives 60 seconds, which is inside the margin, yet the retry uses it as it
        // is: a single token request is expected below.
        relay->on("POST", "/oauth/token",
                  {Reply::json(200, R"({"access_token":"new-access","expires_in":60})")});
        // The relay gives these answers in order: 401 to the first request, then the row's status
        // to the retry.
        relay->on("GET", "/api/me",
                  {Reply::json(401, R"({"error":"invalid_token"})"),
                   Reply::json(secondStatus, secondStatus == 200 ? identity : QByteArray("{}"))});

        const auto outcome = run(client->me());
        const auto me = relay->requests("GET", "/api/me");
        // Two requests even when the second is refused again, so a relay that keeps answering 401
        // cannot cause a loop.
        QCOMPARE(me.size(), 2);
        QCOMPARE(me[0].header("Authorization"), QByteArray("Bearer old-access"));
        QCOMPARE(me[1].header("Authorization"), QByteArray("Bearer new-access"));
        QCOMPARE(tokenRequests().size(), 1);
        // Without a new refresh token the old one is kept.
        QCOMPARE(tokens->load(base())->refreshToken, QStringLiteral("old-refresh"));
        // The body "{}" names no error, so the code is made from the status and becomes http_401.
        if (secondStatus == 200)
            QVERIFY2(outcome.value, qPrintable(errorText(outcome.error)));
        else
            QCOMPARE(outcome.error, AccountError::server(401, "http_401", ""));
    }

    void refusedRefreshSignsOutAndKeepsTheClientID_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
    }
    // The relay refuses the access token first and then the refresh token, which leaves nothing to
    // sign in with. The tokens go, but the client ID stays and the next sign-in need not register.
    void refusedRefreshSignsOutAndKeepsTheClientID() {
        QFETCH(int, status);
        signIn(3600);
        relay->on("GET", "/api/me", {Reply::json(401, "{}")});
        relay->on("POST", "/oauth/token", {Reply::json(status, R"({"error":"invalid_grant"})")});
        const auto outcome = run(client->me());
        QCOMPARE(outcome.error, AccountError::notSignedIn());
        QVERIFY(!client->isSignedIn());
        QCOMPARE(ids->clientID(base()), QStringLiteral("client-1"));
        // Without a new token there is no point in a retry, so the first request stays the only
        // one.
        QCOMPARE(relay->requests("GET", "/api/me").size(), 1);
    }

    // A 500 says nothing about the refresh token, so unlike a 400 or 401 it must not sign the user
    // out. The call fails with the server's error, and the request it was meant for is never sent.
    void failedRefreshKeepsTheTokens() {
        signIn(10);
        relay->on("POST", "/oauth/token", {Reply::json(500, "oops")});
        const auto outcome = run(client->machines());
        QCOMPARE(outcome.error, AccountError::server(500, "http_500", ""));
        QCOMPARE(tokens->load(base())->accessToken, QStringLiteral("old-access"));
        QVERIFY(relay->requests("GET", "/api/machines").isEmpty());
    }

    void refreshRegistersWhenTheClientIDIsLost() {
        signIn(10);
        // Done after signIn, which stores an ID. A refresh has to send one, so the client must
        // register again before it can ask for tokens.
        ids->setClientID(std::nullopt, base());
        relay->on("POST", "/oauth/register", {Reply::json(200, R"({"client_id":"client-new"})")});
        relay->on("POST", "/oauth/token", {Reply::json(200, freshTokens)});
        relay->on("GET", "/api/me", {Reply::json(200, identity)});
        const auto outcome = run(client->me());
        QVERIFY2(outcome.value, qPrintable(errorText(outcome.error)));
        // The order is registration, refresh, then the call itself; the refresh already uses the
        // new ID.
        QCOMPARE(relay->requests().size(), 3);
        QCOMPARE(relay->requests()[0].target, QByteArray("/oauth/register"));
        QVERIFY(relay->requests()[1].body.endsWith("&client_id=client-new"));
        QCOMPARE(ids->clientID(base()), QStringLiteral("client-new"));
    }

    void withoutTokensCallsAreNotSignedIn() {
        const auto outcome = run(client->me());
        QCOMPARE(outcome.error, AccountError::notSignedIn());
        QVERIFY(relay->requests().isEmpty());
        client->signOut(); // signed out already: nothing to do, nothing fails
        QVERIFY(!client->isSignedIn());
    }

    void signOutCancelsAWaitingRefresh() {
        signIn(10);
        Reply held = Reply::json(200, freshTokens);
        held.hold = true;
        relay->on("POST", "/oauth/token", {held});
        relay->on("GET", "/api/me", {Reply::json(200, identity)});

        // The first call starts the refresh and the second waits for the same one, so sign-out has
        // to end both.
        auto first = capture(client->me());
        auto joined = capture(client->machines());
        QVERIFY(relay->waitForRequests(1));
        client->signOut();
        const auto firstOutcome = wait(first);
        const auto joinedOutcome = wait(joined);
        QCOMPARE(firstOutcome.error, AccountError::network("cancelled"));
        QCOMPARE(joinedOutcome.error, AccountError::network("cancelled"));
        // Released only after both calls have ended, so their outcome cannot have come from this
        // answer.
        relay->releaseHeld();

        QVERIFY(!client->isSignedIn());
        // The one save is that of signIn; the cancelled refresh stored nothing.
        QCOMPARE(tokens->saveCount(), 1);
        QCOMPARE(ids->clientID(base()), QStringLiteral("client-1"));
        QCOMPARE(relay->requests().size(), 1);
    }

    void answerArrivingBeforeSignOutIsNotSaved() {
        auto gated = std::make_shared<GatedTransport>();
        // The client must be built again to use the gated transport. No connection is made to the
        // address, which here serves as the key of the stores and the start of the URLs.
        transport = gated;
        makeClient(QStringLiteral("https://relay.example"));
        // The token expires at this very instant, so the call must refresh. With the client ID set
        // as well, no registration comes first and gate 0 belongs to the refresh.
        tokens->save(TokenSet{"old", "r", clock.now()}, "https://relay.example");
        ids->setClientID(QStringLiteral("c"), "https://relay.example");

        auto me = capture(client->me());
        QCOMPARE(gated->gates.size(), 1);
        // The answer is in; the refresh resumes only through the event loop, after this.
        gated->gates.first()->succeed(HTTPResponse{200, freshTokens});
        // Sign-out falls between the answer's arrival and the refresh reading it. The refresh must
        // notice this when it resumes, or it would store new tokens for someone who has signed
        // out.
        client->signOut();
        const auto outcome = wait(me);
        QCOMPARE(outcome.error, AccountError::network("cancelled"));
        QCOMPARE(tokens->load("https://relay.example"), std::nullopt);
        QCOMPARE(tokens->saveCount(), 1);
        // Only the refresh went out; the request for the identity was never sent.
        QCOMPARE(gated->requests.size(), 1);
    }

    void refusedRefreshKeepsASetSavedMeanwhile() {
        signIn(10);
        // Refresh and code exchange share one path, so the answer is chosen by the body: the
        // refresh is held and then refused, the exchange succeeds at once.
        relay->setFallback([](const StandInRelay::Request& request) {
            if (request.body.startsWith("grant_type=refresh_token")) {
                Reply refused = Reply::json(400, R"({"error":"invalid_grant"})");
                refused.hold = true;
                return refused;
            }
            return Reply::json(200, R"({"access_token":"signed-in-again","refresh_token":"r2"})");
        });
        auto me = capture(client->me());
        QVERIFY(relay->waitForRequests(1));
        const AuthSession session = AccountClient::makeSession(base(), "client-1", "st", "v");
        // From here on the name signIn means this outcome and hides the helper method.
        const auto signIn =
            run(client->completeSignIn("tarnwick://oauth/callback?state=st&code=c", session));
        QVERIFY2(signIn.value, qPrintable(errorText(signIn.error)));
        // The refusal arrives only now, when a newer set of tokens is already stored.
        relay->releaseHeld();
        const auto outcome = wait(me);
        // The refusal concerns the old refresh token, so the newer set must survive. The call
        // reports the relay's error and not notSignedIn, because the user is signed in.
        QCOMPARE(outcome.error, AccountError::server(400, "invalid_grant", ""));
        QCOMPARE(tokens->load(base())->accessToken, QStringLiteral("signed-in-again"));
    }

    void machineList() {
        signIn(3600);
        // The first answer shows what is tolerated: "yes" is not a boolean, so connected reads as
        // false. The second shows what is not: one entry without a machine name makes the whole
        // list unreadable.
        relay->on(
            "GET", "/api/machines",
            {Reply::json(
                 200,
                 R"({"machines":[{"machine":"a","connected":"yes"},{"machine":"b","enabled":true}]})"),
             Reply::json(200, R"({"machines":[{"machine":"a"},{"name":"b"}]})")});
        const auto good = run(client->machines());
        QVERIFY2(good.value, qPrintable(errorText(good.error)));
        QCOMPARE(good.value->size(), 2);
        QCOMPARE(good.value->at(0).machine, QStringLiteral("a"));
        QVERIFY(!good.value->at(0).connected);
        QCOMPARE(good.value->at(1).enabled, true);
        QCOMPARE(relay->requests().first().header("Authorization"),
                 QByteArray("Bearer old-access"));

        const auto bad = run(client->machines());
        QCOMPARE(bad.error, AccountError::invalidResponse());
    }

    void registersAndRemovesMachines() {
        signIn(3600);
        relay->on("PUT", "/api/machines/mini",
                  {Reply::json(200, R"({"uid":"u-1","machine":"mini","kid":"k-1"})")});
        // A 204 has no body, and removal must accept that as success.
        relay->on("DELETE", "/api/machines/a%2Fb", {Reply{204, {}, {}}});
        // The last field must not leave the device; the exact comparison of the body below would
        // fail if it did.
        const DevicePublicKey key{"OKP", "Ed25519", "pub", QStringLiteral("never-sent")};

        const auto registration = run(client->registerMachine("mini", key));
        QCOMPARE(registration.value, (MachineRegistration{"u-1", "mini", QStringLiteral("k-1")}));
        const auto put = relay->requests().last();
        QCOMPARE(put.header("Content-Type"), QByteArray("application/json"));
        const QByteArray jwk = R"({"jwk":{"crv":"Ed25519","kty":"OKP","x":"pub"}})";
        QCOMPARE(put.body, jwk);

        const auto removal = run(client->removeMachine("a/b"));
        QVERIFY2(removal.value, qPrintable(errorText(removal.error)));
        QCOMPARE(relay->requests().last().method, QByteArray("DELETE"));
        // The slash in "a/b" stays encoded as %2F. Sent bare, it would split the name into two
        // path segments and address something else.
        QCOMPARE(relay->requests().last().target, QByteArray("/api/machines/a%2Fb"));
    }

    // These names cannot stand as one path segment: an empty one vanishes, and dots are resolved
    // away, so that /api/machines/.. would mean /api/. They are refused before any request is
    // sent.
    void namesThatLeaveTheirSegmentAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void namesThatLeaveTheirSegmentAreRefused() {
        QFETCH(QString, name);
        signIn(3600);
        QCOMPARE(run(client->removeMachine(name)).error, AccountError::invalidResponse());
        QCOMPARE(run(client->registerMachine(name, DevicePublicKey{"OKP", "E", "x", {}})).error,
                 AccountError::invalidResponse());
        QVERIFY(relay->requests().isEmpty());
    }

    // An error named in the body appears in the text, and otherwise the status does, as in
    // http_502. A success that cannot be parsed or lacks a required field, and a redirect to a
    // file address, count as unreadable answers.
    void failedAnswers_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("404 with error") << Reply::json(404, R"({"error":"no_such_user"})")
                                        << "The bridge refused the request (no_such_user).";
        QTest::newRow("502 HTML") << Reply{502,
                                           "<html>Bad gateway</html>",
                                           {{"Content-Type", "text/html"}}}
                                  << "The bridge refused the request (http_502).";
        QTest::newRow("200 HTML") << Reply{200, "<html>hello</html>", {}}
                                  << "The bridge sent an answer this app could not read.";
        QTest::newRow("200 without uid") << Reply::json(200, R"({"email":"e"})")
                                         << "The bridge sent an answer this app could not read.";
        QTest::newRow("file redirect") << Reply::redirect(302, "file:///etc/passwd")
                                       << "The bridge sent an answer this app could not read.";
    }
    void failedAnswers() {
        QFETCH(Reply, reply);
        QFETCH(QString, text);
        signIn(3600);
        relay->on("GET", "/api/me", {reply});
        const auto outcome = run(client->me());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->message(), text);
        // None of these failures is retried.
        QCOMPARE(relay->requests().size(), 1);
    }

    void droppedConnectionIsANetworkError() {
        signIn(3600);
        Reply drop;
        drop.drop = true;
        relay->on("GET", "/api/me", {drop});
        const auto outcome = run(client->me());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), AccountError::Kind::network);
        // The wording comes from the network layer and can differ between platforms, so the test
        // only asks that there is some.
        QVERIFY(!outcome.error->text().isEmpty());
        QVERIFY(client->isSignedIn());
    }

    void unreachableRelayIsANetworkError() {
        // Copied while the relay still exists. Once it is gone nothing listens at that address,
        // and the connection itself fails.
        const QString closed = base();
        relay.reset();
        makeClient(closed);
        const auto outcome = run(client->beginSignIn());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), AccountError::Kind::network);
        relay = std::make_unique<StandInRelay>();
    }

    // An answer slower than the client's deadline fails the call as one that did not reach
    // the relay; the stored sign-in stays.
    void aSlowAnswerFailsAtTheDeadline() {
        // A deadline of 200 milliseconds in place of the default keeps the test short. It runs on
        // real time, since the test clock stands still.
        client = std::make_unique<AccountClient>(base(), transport, tokens, ids, clock,
                                                 std::chrono::milliseconds(200));
        signIn(3600);
        Reply held = Reply::json(200, identity);
        held.hold = true;
        relay->on("GET", "/api/me", {held});
        const auto outcome = run(client->me());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), AccountError::Kind::network);
        QCOMPARE(outcome.error->message(),
                 QStringLiteral("The bridge could not be reached: no answer within 200 "
                                "milliseconds"));
        QCOMPARE(relay->requests().size(), 1);
        QVERIFY(client->isSignedIn());
    }

    // An outage: the relay goes away mid-request and refuses connections until it is back.
    void anOutageFailsUntilTheRelayIsBack() {
        signIn(3600);
        Reply gone;
        gone.goesDown = true;
        // The second answer waits for the return of the relay: the second attempt never connects,
        // so it does not use it up.
        relay->on("GET", "/api/me", {gone, Reply::json(200, identity)});
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto outcome = run(client->me());
            QVERIFY(outcome.error);
            QCOMPARE(outcome.error->kind(), AccountError::Kind::network);
        }
        QCOMPARE(relay->requests().size(), 1); // the second never connected
        relay->comeBack();
        const auto outcome = run(client->me());
        QVERIFY2(outcome.value, qPrintable(errorText(outcome.error)));
        QVERIFY(client->isSignedIn());
    }

    void redirectsStayWithinTheOrigin() {
        signIn(3600);
        // A second relay at its own address makes a different origin, and its request list would
        // show any token that was passed on.
        StandInRelay other;
        other.on("GET", "/api/me", {Reply::json(200, identity)});
        // The first redirect stays on the same relay and is followed with the Authorization
        // header. The second leads to the other relay, so it is not followed and its 302 comes
        // back as a server error.
        relay->on("GET", "/api/me", {Reply::redirect(307, "/api/me2")});
        relay->on("GET", "/api/me2", {Reply::redirect(302, (other.base() + "/api/me").toUtf8())});

        const auto outcome = run(client->me());
        QCOMPARE(outcome.error, AccountError::server(302, "http_302", ""));
        QCOMPARE(relay->requests().size(), 2);
        QCOMPARE(relay->requests()[1].header("Authorization"), QByteArray("Bearer old-access"));
        QVERIFY(other.requests().isEmpty());

        // The last hop now ends on the same relay. The call still passes through the redirect from
        // /api/me, which shows that such a redirect can lead to a normal result.
        relay->on("GET", "/api/me2", {Reply::json(200, identity)});
        const auto followed = run(client->me());
        QVERIFY2(followed.value, qPrintable(errorText(followed.error)));
    }

    void transportTimesOutWhenNothingArrives() {
        Reply held = Reply::json(200, "{}");
        held.hold = true;
        relay->on("GET", "/slow", {held});
        HTTPRequest request;
        request.url = QUrl(base() + "/slow");
        request.timeout = std::chrono::milliseconds(200);
        // Used without a client, so the description comes back without the sentence the client
        // puts in front of it.
        URLSessionTransport direct;
        auto task = transportFailure(direct, request);
        QCOMPARE(QCoro::waitFor(task), QStringLiteral("no answer within 200 milliseconds"));
        // The first task has its own copy of the request, so changing it here is harmless. The
        // text names whole seconds as such and uses the singular for one.
        request.timeout = std::chrono::seconds(1);
        auto second = transportFailure(direct, request);
        QCOMPARE(QCoro::waitFor(second), QStringLiteral("no answer within 1 second"));
    }

    // The manager takes its replies with it; the request waiting on one fails at once.
    void transportGoneMidRequestFailsTheRequest() {
        Reply held = Reply::json(200, "{}");
        held.hold = true;
        relay->on("GET", "/slow", {held});
        HTTPRequest request;
        request.url = QUrl(base() + "/slow");
        auto direct = std::make_unique<URLSessionTransport>();
        auto task = transportFailure(*direct, request);
        // Makes sure the request has reached the relay, so that the transport is destroyed while
        // the request really waits for an answer.
        QVERIFY(relay->waitForRequests(1));
        direct.reset();
        // Lets the event loop run until the task ends. Waiting with a limit makes a request that
        // never ends a failed check after ten seconds, not a test that hangs.
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        QCOMPARE(QCoro::waitFor(task), HTTPTransportError::cancelledDescription);
    }

    // The client takes its transport with it. The request waiting on the relay ends before
    // the client's destruction returns: no turn of the event loop need follow it.
    void clientGoneMidRequestEndsTheRequestAtOnce() {
        signIn(3600);
        Reply held = Reply::json(200, R"({"machines":[]})");
        held.hold = true;
        relay->on("GET", "/api/machines", {held});
        transport.reset(); // the client's is the only one left
        auto listing = capture(client->machines());
        QVERIFY(relay->waitForRequests(1));
        client.reset();
        // No event loop runs between the reset and this check, so the task can only have ended
        // inside the client's destructor.
        QVERIFY(listing.isReady());
        const auto outcome = QCoro::waitFor(listing);
        QCOMPARE(outcome.error, AccountError::network(HTTPTransportError::cancelledDescription));
    }

    void transportRefusesAnOversizedBody() {
        // One byte more than the limit, the smallest body that must be refused.
        relay->on("GET", "/huge",
                  {Reply::json(200, QByteArray(URLSessionTransport::maximumBodySize + 1, ' '))});
        HTTPRequest request;
        request.url = QUrl(base() + "/huge");
        URLSessionTransport direct;
        // The lambda captures nothing and takes all it needs as parameters. A coroutine copies its
        // parameters into its frame, whereas captures live in the lambda object, which is gone
        // once this statement ends.
        auto task = [](URLSessionTransport& transport, HTTPRequest huge) -> QCoro::Task<bool> {
            try {
                co_await transport.send(huge, nullptr);
            } catch (const AccountError& error) {
                // The refusal is an AccountError and not an HTTPTransportError, so
                // transportFailure would not turn it into text.
                co_return error == AccountError::invalidResponse();
            }
            co_return false;
        }(direct, request);
        QVERIFY(QCoro::waitFor(task));
    }

    void transportRefusesOtherSchemes() {
        URLSessionTransport direct;
        auto task = [](URLSessionTransport& transport) -> QCoro::Task<bool> {
            HTTPRequest request;
            // The transport itself must refuse a file address, whatever the client checks before
            // calling it.
            request.url = QUrl(QStringLiteral("file:///etc/hostname"));
            try {
                co_await transport.send(request, nullptr);
            } catch (const AccountError& error) {
                co_return error == AccountError::invalidResponse();
            }
            co_return false;
        }(direct);
        QVERIFY(QCoro::waitFor(task));
    }
};

// Supplies a main with a core application and no GUI, which the network code and QCoro::waitFor
// need for their event loop. The generated file is included below because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestAccountClient)
#include "tst_accountclient.moc"
