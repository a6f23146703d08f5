#include "core/account/AccountClient.h"

#include "core/account/PKCE.h"

#include <QPointer>
#include <QThread>

namespace tw {

using namespace RelayProtocol;

namespace {

AccountError cancelledError() {
    return AccountError::network(HTTPTransportError::cancelledDescription);
}

// After an await: the client may have been destroyed meanwhile.
void ensureAlive(const QPointer<AccountClient>& guard) {
    if (!guard)
        throw cancelledError();
}

} // namespace

AccountClient::AccountClient(const QString& publicBase, std::shared_ptr<HTTPTransport> transport,
                             std::shared_ptr<TokenStore> tokens,
                             std::shared_ptr<ClientIDStore> clientIDs, const Clock& clock,
                             std::chrono::milliseconds requestTimeout)
    : m_publicBase(normalizeBase(publicBase))
    , m_transport(std::move(transport))
    , m_tokens(std::move(tokens))
    , m_clientIDs(std::move(clientIDs))
    , m_clock(&clock)
    , m_requestTimeout(requestTimeout) {}

AccountClient::~AccountClient() {
    cancelRefresh();
}

bool AccountClient::isSignedIn() const {
    try {
        return m_tokens->load(m_publicBase).has_value();
    } catch (...) {
        return false;
    }
}

bool AccountClient::isCallback(const QString& url) {
    return RelayProtocol::isCallback(url);
}

bool AccountClient::answers(const QString& callback, const AuthSession& session) {
    const CallbackItems items = callbackItems(callback);
    return isCallback(callback) && items.state && *items.state == session.state;
}

QByteArray AccountClient::formEncode(const FormPairs& pairs) {
    return RelayProtocol::formEncode(pairs);
}

AuthSession AccountClient::makeSession(const QString& publicBase, const QString& clientID,
                                       const QString& state, const QString& codeVerifier) {
    const auto url = authorizeURL(publicBase, clientID, PKCE::challenge(codeVerifier), state);
    if (!url)
        throw AccountError::invalidResponse();
    return AuthSession{*url, state, codeVerifier, clientID};
}

QCoro::Task<AuthSession> AccountClient::beginSignIn() {
    Q_ASSERT(QThread::currentThread() == thread());
    const QPointer<AccountClient> guard(this);
    const QString id = co_await clientID(nullptr);
    ensureAlive(guard);
    const QString verifier = PKCE::randomToken(32);
    const QString state = PKCE::randomToken(16);
    co_return makeSession(m_publicBase, id, state, verifier);
}

QCoro::Task<void> AccountClient::completeSignIn(QString callback, AuthSession session,
                                                std::shared_ptr<Cancellation> cancellation) {
    Q_ASSERT(QThread::currentThread() == thread());
    const QPointer<AccountClient> guard(this);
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
    const TokenSet tokens = co_await tokenRequest(exchange, std::nullopt, cancellation);
    ensureAlive(guard);
    // An answer that arrived just before the cancellation must not store tokens after it.
    if (cancellation && cancellation->isCancelled())
        throw cancelledError();
    m_tokens->save(tokens, m_publicBase);
    ++m_tokenEpoch;
}

void AccountClient::signOut() {
    Q_ASSERT(QThread::currentThread() == thread());
    cancelRefresh();
    ++m_tokenEpoch;
    try {
        m_tokens->remove(m_publicBase);
    } catch (...) {
        // Signing out always succeeds locally; a set that could not be deleted is
        // replaced by the next sign-in.
    }
}

void AccountClient::cancelRefresh() {
    if (!m_refresh)
        return;
    const std::shared_ptr<RefreshFlight> flight = std::move(m_refresh);
    m_refresh.reset();
    flight->cancellation->cancel();
    flight->outcome.fail(cancelledError());
}

QCoro::Task<AccountIdentity> AccountClient::me() {
    Q_ASSERT(QThread::currentThread() == thread());
    const QByteArray body = co_await authorized("GET", QStringLiteral("/api/me"), std::nullopt);
    const auto parsed = JSONValue::parse(body);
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
    co_await authorized("DELETE", *path, std::nullopt);
}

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

QCoro::Task<TokenSet> AccountClient::tokenRequest(FormPairs pairs,
                                                  std::optional<QString> previousRefreshToken,
                                                  std::shared_ptr<Cancellation> cancellation) {
    const QPointer<AccountClient> guard(this);
    HTTPRequest token = request("POST", QStringLiteral("/oauth/token"));
    token.setHeader("Content-Type", "application/x-www-form-urlencoded");
    token.body = formEncode(pairs);
    const QByteArray body = co_await sendChecked(std::move(token), cancellation);
    ensureAlive(guard);
    const auto tokens = readTokenAnswer(body, previousRefreshToken, m_clock->now());
    if (!tokens)
        throw AccountError::invalidResponse();
    co_return *tokens;
}

TokenSet AccountClient::storedTokens() const {
    const auto stored = m_tokens->load(m_publicBase);
    if (!stored)
        throw AccountError::notSignedIn();
    return *stored;
}

QCoro::Task<TokenSet> AccountClient::refresh() {
    const QPointer<AccountClient> guard(this);
    if (m_refresh) {
        // Joiners take the outcome exactly as it ends.
        const std::shared_ptr<RefreshFlight> flight = m_refresh;
        co_return co_await flight->outcome.wait();
    }

    const TokenSet stored = storedTokens();
    const auto flight = std::make_shared<RefreshFlight>(this);
    flight->tokenEpoch = m_tokenEpoch;
    m_refresh = flight;
    runRefresh(flight, stored);

    std::exception_ptr failure;
    try {
        const TokenSet fresh = co_await flight->outcome.wait();
        if (guard && m_refresh == flight)
            m_refresh.reset();
        co_return fresh;
    } catch (...) {
        failure = std::current_exception();
    }
    ensureAlive(guard);
    if (m_refresh == flight)
        m_refresh.reset();
    try {
        std::rethrow_exception(failure);
    } catch (const AccountError& error) {
        const bool refused = error.kind() == AccountError::Kind::server &&
                             (error.status() == 400 || error.status() == 401);
        // Only a set this refresh was started from is deleted: after a sign-out or a new
        // sign-in the stored set is not the one the service refused.
        if (!refused || flight->cancellation->isCancelled() || m_tokenEpoch != flight->tokenEpoch)
            throw;
        try {
            m_tokens->remove(m_publicBase);
        } catch (...) {
            // The refusal stands whether or not the set could be deleted.
        }
        throw AccountError::notSignedIn();
    }
}

QCoro::Task<void> AccountClient::runRefresh(std::shared_ptr<RefreshFlight> flight,
                                            TokenSet stored) {
    const QPointer<AccountClient> guard(this);
    const auto ensureCurrent = [&] {
        ensureAlive(guard);
        if (flight->cancellation->isCancelled())
            throw cancelledError();
    };
    try {
        const QString id = co_await clientID(flight->cancellation);
        ensureCurrent();
        FormPairs pairs;
        pairs.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
        pairs.append({QStringLiteral("refresh_token"), stored.refreshToken});
        pairs.append({QStringLiteral("client_id"), id});
        const TokenSet fresh =
            co_await tokenRequest(pairs, stored.refreshToken, flight->cancellation);
        // An answer that arrived just before a sign-out must not store tokens after it.
        ensureCurrent();
        m_tokens->save(fresh, m_publicBase);
        flight->outcome.succeed(fresh);
    } catch (...) {
        flight->outcome.fail(std::current_exception());
    }
}

QCoro::Task<QString> AccountClient::accessToken() {
    const TokenSet stored = storedTokens();
    const qint64 remaining = m_clock->now().msecsTo(stored.expiresAt);
    if (remaining > std::chrono::milliseconds(refreshMargin).count())
        co_return stored.accessToken;
    const TokenSet fresh = co_await refresh();
    co_return fresh.accessToken;
}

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
