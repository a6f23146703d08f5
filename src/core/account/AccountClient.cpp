/*
 * Signs a user in to one relay base with OAuth and PKCE, keeps the token set fresh and sends the
 * account requests with it. An account call goes through authorized(), which gets a token from
 * accessToken(), sends through sendChecked() and, after a 401, refreshes and sends once more.
 * Refreshes meet in m_refresh: the first caller starts runRefresh(), later ones wait for the same
 * flight. Token sets pass through loadTokens(), saveTokens() and removeTokens(), with m_heldTokens
 * in front of the store. Since a coroutine can outlive the client, a QPointer taken before a wait
 * is checked after it.
 */
#include "core/account/AccountClient.h"

#include "core/account/PKCE.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace tw {

using namespace RelayProtocol;

namespace {

// Built as a network error, not a server one, so that refresh() does not take a cancellation for a
// refusal and delete the stored set.
AccountError cancelledError() {
    return AccountError::network(HTTPTransportError::cancelledDescription);
}

// After an await: the client may have been destroyed meanwhile.
void ensureAlive(const QPointer<AccountClient>& guard) {
    // The coroutine frame outlives the object it was called on, while the QPointer turns null with
    // it. The check therefore comes before a member is touched again.
    if (!guard)
        throw cancelledError();
}

// `from` lives as long as `owner`, which the frame holds across the wait.
QCoro::Task<void> forwardOutcome(std::shared_ptr<void> owner, SharedOutcome<TokenSet>* from,
                                 std::shared_ptr<SharedOutcome<TokenSet>> to) {
    const std::shared_ptr<void> held = std::move(owner);
    // A failure is handed on as the same exception, so the waiter still sees the kind and status
    // by which refresh() tells a refusal from a lost connection.
    try {
        to->succeed(co_await from->wait());
    } catch (...) {
        to->fail(std::current_exception());
    }
}

} // namespace

// The clock is held by plain pointer and must outlive the client; the transport and both stores
// are shared. The base is normalized here because it is both the prefix of the request URLs and
// the key in the stores: two spellings of it must not lead to two sign-ins.
AccountClient::AccountClient(const QString& publicBase, std::shared_ptr<HTTPTransport> transport,
                             std::shared_ptr<TokenStore> tokens,
                             std::shared_ptr<ClientIDStore> clientIDs, const Clock& clock,
                             std::chrono::milliseconds requestTimeout,
                             std::chrono::milliseconds lateAnswerLimit)
    : m_publicBase(normalizeBase(publicBase))
    , m_transport(std::move(transport))
    , m_tokens(std::move(tokens))
    , m_clientIDs(std::move(clientIDs))
    , m_clock(&clock)
    , m_requestTimeout(requestTimeout)
    , m_lateAnswerLimit(lateAnswerLimit) {
    m_storeQueue.setMaxThreadCount(1); // the store sees its calls in the order they were made
}

// Callers still waiting for a refresh get the cancelled error here, while the members exist. The
// queue's own destructor then blocks until the store calls already queued have run.
AccountClient::~AccountClient() {
    cancelRefresh();
}

// Loads on the calling thread without going through the queue, even if the store may wait.
bool AccountClient::isSignedIn() const {
    if (m_heldTokens)
        return true;
    try {
        return m_tokens->load(m_publicBase).has_value();
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> AccountClient::hasStoredSignIn() {
    const std::optional<TokenSet> stored = co_await loadTokens();
    co_return stored.has_value();
}

bool AccountClient::hasTokenWorkInFlight() const {
    return m_refresh != nullptr || m_exchangesInFlight > 0;
}

// Callers clear their own mark first, then call this. With a refresh and an exchange both running,
// the first to end emits nothing and the second emits the signal, so a listener hears it once
// nothing is left.
void AccountClient::endTokenWork() {
    if (!hasTokenWorkInFlight())
        Q_EMIT tokenWorkEnded();
}

// Gives the result of a store call, or throws what the call threw, whichever thread it ran on. The
// frame keeps `call` as a reference, so callers pass a local of their own frame and await at once.
template <typename T>
QCoro::Task<T> AccountClient::inStoreQueue(const std::function<T()>& call) {
    if (!m_tokens->mayWait())
        co_return call();
    const QPointer<AccountClient> guard(this);
    // The lambda copies the call, whose captures own the store and the key. The queue's thread
    // thus touches no member of the client, which may be going away.
    QFuture<StoreAnswer<T>> answered = QtConcurrent::run(&m_storeQueue, [call] {
        StoreAnswer<T> answer;
        try {
            answer.value = call();
        } catch (...) {
            // An exception that is not a QException would leave a QFuture as QUnhandledException.
            // Carried as a value it keeps its type, which runRefresh() needs to recognize a
            // keyring problem.
            answer.failure = std::current_exception();
        }
        return answer;
    });
    const StoreAnswer<T> answer = co_await answered;
    // The queue's answer comes after a destroyed client's last wait.
    ensureAlive(guard);
    if (answer.failure)
        std::rethrow_exception(answer.failure);
    co_return answer.value;
}

QCoro::Task<std::optional<TokenSet>> AccountClient::loadTokens() {
    if (m_heldTokens)
        co_return m_heldTokens; // newer than what the store has
    const std::function<std::optional<TokenSet>()> call = [store = m_tokens, key = m_publicBase] {
        return store->load(key);
    };
    co_return co_await inStoreQueue(call);
}

// Throws if the store refuses the set, and then leaves it in m_heldTokens. What happens to it is
// the caller's choice: completeSignIn() drops it, runRefresh() keeps it after a keyring problem.
QCoro::Task<void> AccountClient::saveTokens(TokenSet tokens) {
    // Reads meanwhile see the set on its way into the store.
    m_heldTokens = tokens;
    // Returns a bool because StoreAnswer needs a value to hold, which void cannot give.
    const std::function<bool()> call = [store = m_tokens, tokens, key = m_publicBase] {
        store->save(tokens, key);
        return true;
    };
    const QPointer<AccountClient> guard(this);
    (void)co_await inStoreQueue(call);
    // While the store was writing, a sign-out may have cleared the held set or another save
    // replaced it. The comparison leaves such a newer state alone.
    if (guard && m_heldTokens == tokens)
        m_heldTokens.reset();
}

// Does not wait for the deletion. On the queue it runs behind a save that was made earlier, so a
// save followed by a removal ends with nothing stored.
void AccountClient::removeTokens() {
    m_heldTokens.reset();
    const auto call = [store = m_tokens, key = m_publicBase] {
        try {
            store->remove(key);
        } catch (...) {
            // Signing out always succeeds locally; a set that could not be deleted is
            // replaced by the next sign-in.
        }
    };
    if (m_tokens->mayWait())
        (void)QtConcurrent::run(&m_storeQueue, call);
    else
        call();
}

bool AccountClient::isCallback(const QString& url) {
    return RelayProtocol::isCallback(url);
}

// A callback without a state does not match, whatever the session holds.
bool AccountClient::answers(const QString& callback, const AuthSession& session) {
    const CallbackItems items = callbackItems(callback);
    return isCallback(callback) && items.state && *items.state == session.state;
}

QByteArray AccountClient::formEncode(const FormPairs& pairs) {
    return RelayProtocol::formEncode(pairs);
}

// The URL carries the challenge derived from the verifier. The verifier itself stays in the
// session until completeSignIn() sends it with the code, which proves that both steps come from
// the same client.
AuthSession AccountClient::makeSession(const QString& publicBase, const QString& clientID,
                                       const QString& state, const QString& codeVerifier) {
    const auto url = authorizeURL(publicBase, clientID, PKCE::challenge(codeVerifier), state);
    if (!url)
        throw AccountError::invalidResponse();
    return AuthSession{*url, state, codeVerifier, clientID};
}

// May go to the network, since the first sign-in on a base has to register a client identifier.
// The caller keeps the returned session and passes it to completeSignIn() with the callback.
QCoro::Task<AuthSession> AccountClient::beginSignIn() {
    Q_ASSERT(QThread::currentThread() == thread());
    const QPointer<AccountClient> guard(this);
    const QString id = co_await clientID(nullptr);
    ensureAlive(guard);
    // Both are drawn anew for each sign-in, so a callback left over from an earlier attempt fails
    // the state check.
    const QString verifier = PKCE::randomToken(32);
    const QString state = PKCE::randomToken(16);
    co_return makeSession(m_publicBase, id, state, verifier);
}

QCoro::Task<void> AccountClient::completeSignIn(QString callback, AuthSession session,
                                                std::shared_ptr<Cancellation> cancellation) {
    Q_ASSERT(QThread::currentThread() == thread());
    const QPointer<AccountClient> guard(this);
    // The state is checked before anything else is read, so that a callback of another session can
    // neither report a denial nor hand in a code.
    if (!answers(callback, session))
        throw AccountError::stateMismatch();
    const CallbackItems items = callbackItems(callback);
    if (items.error)
        throw AccountError::authorizationDenied(*items.error);
    if (!items.code || items.code->isEmpty())
        throw AccountError::invalidResponse();

    // Built before the await: g++ 12 miscompiles a braced list in a co_await expression.
    FormPairs exchange;
    exchange.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
    exchange.append({QStringLiteral("code"), *items.code});
    exchange.append({QStringLiteral("code_verifier"), session.codeVerifier});
    exchange.append({QStringLiteral("client_id"), session.clientID});
    exchange.append({QStringLiteral("redirect_uri"), redirectURI});
    // A quit waits for the exchange and the saving of its answer.
    struct ExchangeInFlight {
        QPointer<AccountClient> client;
        ~ExchangeInFlight() {
            if (client) {
                --client->m_exchangesInFlight;
                client->endTokenWork();
            }
        }
    };
    // Counted only after the checks above, which throw without having started any token work. From
    // here the guard object lowers the count on return and on exception alike.
    ++m_exchangesInFlight;
    const ExchangeInFlight inFlight{guard};
    const TokenSet tokens =
        co_await tokenRequest(exchange, std::nullopt, cancellation, m_requestTimeout);
    ensureAlive(guard);
    // An answer that arrived just before the cancellation must not store tokens after it.
    if (cancellation && cancellation->isCancelled())
        throw cancelledError();
    // Raised before the save: if an older refresh is refused while the store is still writing,
    // refresh() sees a different epoch and leaves the new set alone.
    ++m_tokenEpoch;
    try {
        co_await saveTokens(tokens);
    } catch (...) {
        // Not kept: this sign-in never became the user's.
        if (guard && m_heldTokens == tokens)
            m_heldTokens.reset();
        throw;
    }
    ensureAlive(guard);
    // Cancelled while the store took it: the set goes again.
    if (cancellation && cancellation->isCancelled()) {
        removeTokens();
        throw cancelledError();
    }
}

// The refresh is cancelled before the removal, so that its answer, should it still arrive, fails
// the check in runRefresh() and is not saved after the set was deleted.
void AccountClient::signOut() {
    Q_ASSERT(QThread::currentThread() == thread());
    cancelRefresh();
    ++m_tokenEpoch;
    removeTokens();
}

void AccountClient::cancelRefresh() {
    if (!m_refresh)
        return;
    // The flight leaves the member before it is settled. Code resumed by the failure then finds no
    // refresh in flight, and runRefresh(), which compares m_refresh with its own flight, does not
    // report the end a second time.
    const std::shared_ptr<RefreshFlight> flight = std::move(m_refresh);
    m_refresh.reset();
    flight->cancellation->cancel();
    flight->outcome.fail(cancelledError());
    endTokenWork();
}

QCoro::Task<AccountIdentity> AccountClient::me() {
    Q_ASSERT(QThread::currentThread() == thread());
    const QByteArray body = co_await authorized("GET", QStringLiteral("/api/me"), std::nullopt);
    const auto parsed = JSONValue::parse(body);
    // A body that is not JSON and JSON that does not describe an identity end in the same error.
    const auto identity = parsed ? AccountIdentity::fromJSON(*parsed) : std::nullopt;
    if (!identity)
        throw AccountError::invalidResponse();
    co_return *identity;
}

QCoro::Task<QList<AccountMachine>> AccountClient::machines() {
    Q_ASSERT(QThread::currentThread() == thread());
    const QByteArray body =
        co_await authorized("GET", QStringLiteral("/api/machines"), std::nullopt);
    const auto list = readMachineList(body);
    if (!list)
        throw AccountError::invalidResponse();
    co_return *list;
}

QCoro::Task<MachineRegistration> AccountClient::registerMachine(QString name, DevicePublicKey key) {
    Q_ASSERT(QThread::currentThread() == thread());
    // The name is checked before a token is fetched, so a name that cannot form a path costs no
    // request.
    const auto path = machinePath(name);
    if (!path)
        throw AccountError::invalidResponse();
    const QByteArray body = co_await authorized("PUT", *path, machineKeyBody(key));
    const auto parsed = JSONValue::parse(body);
    const auto registration = parsed ? MachineRegistration::fromJSON(*parsed) : std::nullopt;
    if (!registration)
        throw AccountError::invalidResponse();
    co_return *registration;
}

QCoro::Task<void> AccountClient::removeMachine(QString name) {
    Q_ASSERT(QThread::currentThread() == thread());
    const auto path = machinePath(name);
    if (!path)
        throw AccountError::invalidResponse();
    // The body is ignored; any 2xx status counts as removed.
    co_await authorized("DELETE", *path, std::nullopt);
}

// Registers with the service when no identifier is stored for this base, and stores the one it
// gets. Sign-outs leave it in place, so later sign-ins and refreshes use it without another
// registration.
QCoro::Task<QString> AccountClient::clientID(std::shared_ptr<Cancellation> cancellation) {
    if (const auto stored = m_clientIDs->clientID(m_publicBase))
        co_return *stored;
    const QPointer<AccountClient> guard(this);
    HTTPRequest registration = request("POST", QStringLiteral("/oauth/register"));
    registration.setHeader("Content-Type", "application/json");
    registration.body = registrationBody();
    const QByteArray body = co_await sendChecked(std::move(registration), cancellation);
    ensureAlive(guard);
    const auto id = readClientID(body);
    if (!id)
        throw AccountError::invalidResponse();
    m_clientIDs->setClientID(*id, m_publicBase);
    co_return *id;
}

// Serves both grants. A sign-in passes no previous refresh token, so an answer without one is
// rejected; a refresh passes its current token, which is kept if the answer brings no new one.
QCoro::Task<TokenSet> AccountClient::tokenRequest(FormPairs pairs,
                                                  std::optional<QString> previousRefreshToken,
                                                  std::shared_ptr<Cancellation> cancellation,
                                                  std::chrono::milliseconds timeout) {
    const QPointer<AccountClient> guard(this);
    HTTPRequest token = request("POST", QStringLiteral("/oauth/token"));
    // Replaces the time-out set by request(), because a refresh waits for the longer late-answer
    // limit.
    token.timeout = timeout;
    token.setHeader("Content-Type", "application/x-www-form-urlencoded");
    token.body = formEncode(pairs);
    const QByteArray body = co_await sendChecked(std::move(token), cancellation);
    ensureAlive(guard);
    // The clock is read once the answer is here, so the lifetime counts from its arrival and not
    // from the sending.
    const auto tokens = readTokenAnswer(body, previousRefreshToken, m_clock->now());
    if (!tokens)
        throw AccountError::invalidResponse();
    co_return *tokens;
}

// No set at all becomes notSignedIn; an error of the store passes through unchanged.
QCoro::Task<TokenSet> AccountClient::storedTokens() {
    const std::optional<TokenSet> stored = co_await loadTokens();
    if (!stored)
        throw AccountError::notSignedIn();
    co_return *stored;
}

QCoro::Task<TokenSet> AccountClient::refresh() {
    const QPointer<AccountClient> guard(this);
    if (m_refresh) {
        // Joiners take the outcome exactly as it ends.
        const std::shared_ptr<RefreshFlight> flight = m_refresh;
        co_return co_await waitForRefresh(flight);
    }

    const auto flight = std::make_shared<RefreshFlight>(this);
    flight->tokenEpoch = m_tokenEpoch;
    // Set before runRefresh() starts, because a QCoro task runs at once up to its first real wait
    // and may even finish inside the call. Set afterwards, a finished flight would stay in
    // m_refresh and later callers would get its old outcome.
    m_refresh = flight;
    // The task is dropped on purpose: the coroutine runs on by itself, its parameter keeps the
    // flight alive, and all its failures go into the outcome.
    runRefresh(flight);

    std::exception_ptr failure;
    try {
        co_return co_await waitForRefresh(flight);
    } catch (...) {
        failure = std::current_exception();
    }
    ensureAlive(guard);
    try {
        std::rethrow_exception(failure);
    } catch (const AccountError& error) {
        // A 400 or 401 means the service rejected the refresh token itself. A time-out, a lost
        // connection or a 503 says nothing about the token, so the set stays.
        const bool refused = error.kind() == AccountError::Kind::server &&
                             (error.status() == 400 || error.status() == 401);
        // Only a set this refresh was started from is deleted: after a sign-out or a new
        // sign-in the stored set is not the one the service refused.
        if (!refused || flight->cancellation->isCancelled() || m_tokenEpoch != flight->tokenEpoch)
            throw;
        removeTokens(); // the refusal stands whether or not the set could be deleted
        throw AccountError::notSignedIn();
    }
}

// Gives each caller a deadline of its own without ending the flight. With the defaults, a caller
// at 0 s gives up at 20 s and one that joins at 15 s waits until 35 s. An answer at 30 s serves
// the second caller and is saved.
QCoro::Task<TokenSet> AccountClient::waitForRefresh(std::shared_ptr<RefreshFlight> flight) {
    // The flight may already be over, for instance when the store answers in place and has no
    // token set. No timer is needed then.
    if (flight->outcome.isSettled())
        co_return co_await flight->outcome.wait();
    const auto mine = std::make_shared<SharedOutcome<TokenSet>>(this);
    const std::chrono::milliseconds timeout = m_requestTimeout;
    QTimer::singleShot(timeout, this, [mine, timeout] {
        mine->fail(AccountError::network(HTTPTransportError::noAnswerWithin(timeout)));
    });
    forwardOutcome(flight, &flight->outcome, mine);
    co_return co_await mine->wait();
}

// Does the work of one flight: reads the stored set, asks for a new one, saves it and settles the
// outcome. It runs detached, so failures are put into the outcome instead of being thrown.
QCoro::Task<void> AccountClient::runRefresh(std::shared_ptr<RefreshFlight> flight) {
    const QPointer<AccountClient> guard(this);
    // Checked after the waits, since a sign-out cancels the flight and the destructor ends the
    // client while this coroutine is suspended.
    const auto ensureCurrent = [&] {
        ensureAlive(guard);
        if (flight->cancellation->isCancelled())
            throw cancelledError();
    };
    try {
        const TokenSet stored = co_await storedTokens();
        ensureCurrent();
        const QString id = co_await clientID(flight->cancellation);
        ensureCurrent();
        FormPairs pairs;
        pairs.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
        pairs.append({QStringLiteral("refresh_token"), stored.refreshToken});
        pairs.append({QStringLiteral("client_id"), id});
        // The answer is the only copy of the new refresh token: it is taken even after the
        // callers' deadline, up to the late-answer limit.
        const TokenSet fresh = co_await tokenRequest(pairs, stored.refreshToken,
                                                     flight->cancellation, m_lateAnswerLimit);
        // An answer that arrived just before a sign-out must not store tokens after it.
        ensureCurrent();
        try {
            co_await saveTokens(fresh);
        } catch (const AccountError& error) {
            // The store would not take it: the set stays in memory, and the sign-in goes on.
            if (!error.isKeyringProblem())
                throw;
        }
        ensureAlive(guard);
        flight->outcome.succeed(fresh);
    } catch (...) {
        flight->outcome.fail(std::current_exception());
    }
    // A cancelled flight is no longer in m_refresh, and a newer one may have taken its place;
    // neither is cleared from here.
    if (guard && m_refresh == flight) {
        m_refresh.reset();
        endTokenWork();
    }
}

QCoro::Task<QString> AccountClient::accessToken() {
    const TokenSet stored = co_await storedTokens();
    const qint64 remaining = m_clock->now().msecsTo(stored.expiresAt);
    // With 300 s of margin, a token that expires at 13:00:00 is used until 12:54:59 and refreshed
    // from 12:55:00 on. An expired one gives a negative remainder and is refreshed too.
    if (remaining > std::chrono::milliseconds(refreshMargin).count())
        co_return stored.accessToken;
    const TokenSet fresh = co_await refresh();
    co_return fresh.accessToken;
}

// The token can be revoked before its expiry, which shows as a 401 on a token that looked good.
// One refresh and one repeat cover that; a second 401 goes to the caller.
QCoro::Task<QByteArray> AccountClient::authorized(QByteArray method, QString path,
                                                  std::optional<JSONValue> json) {
    const QPointer<AccountClient> guard(this);
    HTTPRequest call = request(method, path);
    if (json) {
        call.setHeader("Content-Type", "application/json");
        call.body = json->serialized(false);
    }
    const QString token = co_await accessToken();
    ensureAlive(guard);
    call.setHeader("Authorization", "Bearer " + token.toUtf8());
    try {
        co_return co_await sendChecked(call, nullptr);
    } catch (const AccountError& error) {
        if (error.kind() != AccountError::Kind::server || error.status() != 401)
            throw;
    }
    // The repeat stands after the handler because C++ does not allow co_await inside a catch
    // block.
    ensureAlive(guard);
    const TokenSet fresh = co_await refresh();
    ensureAlive(guard);
    call.setHeader("Authorization", "Bearer " + fresh.accessToken.toUtf8());
    co_return co_await sendChecked(call, nullptr);
}

HTTPRequest AccountClient::request(const QByteArray& method, const QString& path) const {
    const auto url = endpointURL(m_publicBase, path);
    if (!url)
        throw AccountError::invalidResponse();
    HTTPRequest request;
    request.method = method;
    request.url = *url;
    request.timeout = m_requestTimeout;
    request.setHeader("Accept", "application/json");
    return request;
}

// Turns whatever the transport throws into an AccountError, so callers handle one type. Statuses
// outside 200 to 299 become server errors, a redirect handed back by the transport included.
QCoro::Task<QByteArray> AccountClient::sendChecked(HTTPRequest request,
                                                   std::shared_ptr<Cancellation> cancellation) {
    HTTPResponse response;
    try {
        response = co_await m_transport->send(std::move(request), cancellation);
    } catch (const AccountError&) {
        throw;
    } catch (const HTTPTransportError& error) {
        throw AccountError::network(error.description);
    } catch (...) {
        throw AccountError::network(QStringLiteral("no connection"));
    }
    if (response.status >= 200 && response.status <= 299)
        co_return response.body;
    throw statusError(response.status, response.body);
}

} // namespace tw
