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
#include <QThreadPool>
#include <chrono>
#include <memory>

namespace tw {

// The client of one relay base's OAuth and account endpoints. An actor: it lives on the
// main thread and its operations interleave only where they wait for the network or the
// token store. It holds no tokens itself, except a set the store would not take; every
// operation reads the token store, so one operation's save is seen by the next. Concurrent
// callers share a single token refresh. A store that may wait is called on a queue of the
// client's own, one call at a time in the order they were made.
class AccountClient final : public QObject {
    Q_OBJECT

public:
    // `requestTimeout` is how long a request may wait for its answer before it fails.
    AccountClient(const QString& publicBase, std::shared_ptr<HTTPTransport> transport,
                  std::shared_ptr<TokenStore> tokens, std::shared_ptr<ClientIDStore> clientIDs,
                  const Clock& clock = SystemClock::shared(),
                  std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                  std::chrono::milliseconds lateAnswerLimit = defaultLateAnswerLimit);
    ~AccountClient() override;

    static inline const QString redirectURI = RelayProtocol::redirectURI;
    static inline const QString clientName = RelayProtocol::clientName;
    static inline const QString scope = RelayProtocol::scope;
    static inline const QString keychainService = QStringLiteral("com.fernhollow.tarnwick.account");
    // A token with this much time left, or less, is refreshed before use.
    static constexpr std::chrono::seconds refreshMargin{300};
    static constexpr std::chrono::milliseconds defaultRequestTimeout{20000};
    // A refresh grant's answer is still taken this long after its callers gave up on it: it
    // holds the only copy of the new refresh token.
    static constexpr std::chrono::milliseconds defaultLateAnswerLimit{120000};

    // The normalized base: also the key of both stores.
    const QString& publicBase() const { return m_publicBase; }

    // Whether a token set is held or stored; a store failure counts as signed out. Waits for
    // the store, so the application asks hasStoredSignIn() instead.
    bool isSignedIn() const;
    // Whether a token set is stored, read off the main thread; fails with the store's error.
    QCoro::Task<bool> hasStoredSignIn();
    // A token grant, or the saving of its answer, is under way; tokenWorkEnded() follows.
    bool hasTokenWorkInFlight() const;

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

Q_SIGNALS:
    void tokenWorkEnded();

private:
    // One refresh grant, from reading the stored set to saving the answer. It stays in flight
    // after its callers' deadline, so that a later caller waits for its answer rather than
    // sending the refresh token it replaces.
    struct RefreshFlight {
        explicit RefreshFlight(QObject* client)
            : outcome(client) {}
        SharedOutcome<TokenSet> outcome;
        std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
        quint64 tokenEpoch = 0;
    };
    // What one call on the store gave: a value or its failure, carried back from the queue.
    template <typename T>
    struct StoreAnswer {
        T value{};
        std::exception_ptr failure;
    };

    QCoro::Task<QString> clientID(std::shared_ptr<Cancellation> cancellation);
    QCoro::Task<TokenSet> tokenRequest(RelayProtocol::FormPairs pairs,
                                       std::optional<QString> previousRefreshToken,
                                       std::shared_ptr<Cancellation> cancellation,
                                       std::chrono::milliseconds timeout);
    QCoro::Task<TokenSet> refresh();
    QCoro::Task<void> runRefresh(std::shared_ptr<RefreshFlight> flight);
    // The flight's outcome, or a failure once this caller has waited the request time-out.
    QCoro::Task<TokenSet> waitForRefresh(std::shared_ptr<RefreshFlight> flight);
    QCoro::Task<QString> accessToken();
    QCoro::Task<QByteArray> authorized(QByteArray method, QString path,
                                       std::optional<JSONValue> json);
    HTTPRequest request(const QByteArray& method, const QString& path) const;
    QCoro::Task<QByteArray> sendChecked(HTTPRequest request,
                                        std::shared_ptr<Cancellation> cancellation);
    QCoro::Task<TokenSet> storedTokens();
    QCoro::Task<std::optional<TokenSet>> loadTokens();
    // A set the store refuses is held in memory and offered to the store again later.
    QCoro::Task<void> saveTokens(TokenSet tokens);
    void removeTokens();
    // Runs a store call on the queue (or in place for a store that never waits).
    template <typename T>
    QCoro::Task<T> inStoreQueue(const std::function<T()>& call);
    void cancelRefresh();
    void endTokenWork();

    const QString m_publicBase;
    const std::shared_ptr<HTTPTransport> m_transport;
    const std::shared_ptr<TokenStore> m_tokens;
    const std::shared_ptr<ClientIDStore> m_clientIDs;
    const Clock* const m_clock;
    const std::chrono::milliseconds m_requestTimeout;
    const std::chrono::milliseconds m_lateAnswerLimit;
    std::shared_ptr<RefreshFlight> m_refresh;
    std::optional<TokenSet> m_heldTokens; // newer than the store's: the store refused it
    int m_exchangesInFlight = 0;
    QThreadPool m_storeQueue;
    // Grows whenever this client replaces or deletes the stored set on the user's behalf
    // (sign-in, sign-out), so that an older refresh never deletes a newer set.
    quint64 m_tokenEpoch = 0;
};

} // namespace tw
