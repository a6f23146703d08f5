#pragma once

#include "core/account/AccountProtocol.h"
#include "core/account/AccountValues.h"
#include "core/account/ClientIDStore.h"
#include "core/account/HTTPTransport.h"
#include "core/account/TokenStore.h"
#include "core/base/Clock.h"
#include "core/base/SharedOutcome.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>

namespace tw {

// The client of one relay base's OAuth and account endpoints. An actor: it lives on the
// main thread and its operations interleave only where they wait for the network. It holds
// no tokens itself; every operation reads the token store, so one operation's save is seen
// by the next. Concurrent callers share a single token refresh.
class AccountClient final : public QObject {
public:
    // `requestTimeout` is how long a request may wait for its answer before it fails.
    AccountClient(const QString& publicBase, std::shared_ptr<HTTPTransport> transport,
                  std::shared_ptr<TokenStore> tokens, std::shared_ptr<ClientIDStore> clientIDs,
                  const Clock& clock = SystemClock::shared(),
                  std::chrono::milliseconds requestTimeout = defaultRequestTimeout);
    ~AccountClient() override;

    static inline const QString redirectURI = RelayProtocol::redirectURI;
    static inline const QString clientName = RelayProtocol::clientName;
    static inline const QString scope = RelayProtocol::scope;
    static inline const QString keychainService = QStringLiteral("com.fernhollow.tarnwick.account");
    // A token with this much time left, or less, is refreshed before use.
    static constexpr std::chrono::seconds refreshMargin{300};
    static constexpr std::chrono::milliseconds defaultRequestTimeout{20000};

    // The normalized base: also the key of both stores.
    const QString& publicBase() const { return m_publicBase; }

    // Whether a token set is stored; any thread; a store failure counts as signed out.
    bool isSignedIn() const;

    QCoro::Task<AuthSession> beginSignIn();
    // The callback is the URL text as the browser handed it over. Once `cancellation` is
    // cancelled the exchange is aborted and no token set is stored.
    QCoro::Task<void> completeSignIn(QString callback, AuthSession session,
                                     std::shared_ptr<Cancellation> cancellation = nullptr);
    // Cancels a refresh in flight (its waiters fail) and deletes the stored set; the client
    // identifier stays. Never fails.
    void signOut();

    QCoro::Task<AccountIdentity> me();
    QCoro::Task<QList<AccountMachine>> machines();
    QCoro::Task<MachineRegistration> registerMachine(QString name, DevicePublicKey key);
    QCoro::Task<void> removeMachine(QString name);

    static bool isCallback(const QString& url);
    // The sign-in callback of that session: its state is the session's.
    static bool answers(const QString& callback, const AuthSession& session);
    // The session for the given parts, with the base used exactly as given.
    static AuthSession makeSession(const QString& publicBase, const QString& clientID,
                                   const QString& state, const QString& codeVerifier);
    static QByteArray formEncode(const RelayProtocol::FormPairs& pairs);

private:
    struct RefreshFlight {
        explicit RefreshFlight(QObject* client)
            : outcome(client) {}
        SharedOutcome<TokenSet> outcome;
        std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
        quint64 tokenEpoch = 0;
    };

    QCoro::Task<QString> clientID(std::shared_ptr<Cancellation> cancellation);
    QCoro::Task<TokenSet> tokenRequest(RelayProtocol::FormPairs pairs,
                                       std::optional<QString> previousRefreshToken,
                                       std::shared_ptr<Cancellation> cancellation);
    QCoro::Task<TokenSet> refresh();
    QCoro::Task<void> runRefresh(std::shared_ptr<RefreshFlight> flight, TokenSet stored);
    QCoro::Task<QString> accessToken();
    QCoro::Task<QByteArray> authorized(QByteArray method, QString path,
                                       std::optional<JSONValue> json);
    HTTPRequest request(const QByteArray& method, const QString& path) const;
    QCoro::Task<QByteArray> sendChecked(HTTPRequest request,
                                        std::shared_ptr<Cancellation> cancellation);
    TokenSet storedTokens() const;
    void cancelRefresh();

    const QString m_publicBase;
    const std::shared_ptr<HTTPTransport> m_transport;
    const std::shared_ptr<TokenStore> m_tokens;
    const std::shared_ptr<ClientIDStore> m_clientIDs;
    const Clock* const m_clock;
    const std::chrono::milliseconds m_requestTimeout;
    std::shared_ptr<RefreshFlight> m_refresh;
    // Grows whenever this client replaces or deletes the stored set on the user's behalf
    // (sign-in, sign-out), so that an older refresh never deletes a newer set.
    quint64 m_tokenEpoch = 0;
};

} // namespace tw
