// The account road: sign-in, naming and registering this Mac, its machines, the login item.
#include "core/account/KeychainTokenStore.h"
#include "model/AppModel.h"

namespace tw {

void AppModel::signIn() {
    if (isPreview())
        return;
}

void AppModel::cancelSignIn() {}

void AppModel::handleCallback(const QUrl& url) {
    handleCallback(url.toString(QUrl::FullyEncoded));
}

void AppModel::handleCallback(const QString& url) {
    Q_UNUSED(url);
    if (isPreview())
        return;
}

void AppModel::confirmMachineName() {
    if (isPreview())
        return;
}

QCoro::Task<void> AppModel::loadMachines() {
    co_return;
}

void AppModel::removeMachine(const QString& machine) {
    Q_UNUSED(machine);
    if (isPreview())
        return;
}

void AppModel::signOut() {
    if (isPreview())
        return;
}

void AppModel::refreshLaunchAtLogin() {
    if (isPreview())
        return;
}

void AppModel::setLaunchAtLogin(bool enabled) {
    Q_UNUSED(enabled);
    if (isPreview())
        return;
}

AccountClient& AppModel::client() {
    const BridgeConfig& config = m_saved ? *m_saved : m_draft;
    const QString key = config.effectivePublicBase();
    auto found = m_clients.find(key);
    if (found == m_clients.end()) {
        std::shared_ptr<HTTPTransport> transport = m_setup.transport;
        if (!transport)
            transport = std::make_shared<URLSessionTransport>();
        std::shared_ptr<TokenStore> tokens = m_setup.tokenStore;
        if (!tokens && m_runsWithoutAccount)
            tokens = std::make_shared<InMemoryTokenStore>();
        if (!tokens)
            tokens = std::make_shared<KeychainTokenStore>(AccountClient::keychainService);
        std::shared_ptr<ClientIDStore> clientIDs = m_setup.clientIDStore;
        if (!clientIDs)
            clientIDs = std::make_shared<UserDefaultsClientIDStore>(settings().fileName(),
                                                                    settings().format());
        found = m_clients
                    .emplace(key, std::make_unique<AccountClient>(
                                      key, std::move(transport), std::move(tokens),
                                      std::move(clientIDs), *m_setup.clock))
                    .first;
    }
    return *found->second;
}

bool AppModel::needsMachineName() const {
    if (m_loadState.isInvalid())
        return false;
    return !m_saved || !m_saved->account;
}

// Start-up's part: the account-road work fills the rest in.
QCoro::Task<bool> AppModel::registerThisMac(QString machine) {
    Q_UNUSED(machine);
    if (m_isRegistering)
        co_return false;
    assign(Field::isRegistering, m_isRegistering, true);
    noteRegistrationAttempt();
    assign(Field::isRegistering, m_isRegistering, false);
    co_return false;
}

QCoro::Task<void> AppModel::signedOutLocally() {
    co_return;
}

QCoro::Task<void> AppModel::refreshAccount() {
    co_return;
}

} // namespace tw
