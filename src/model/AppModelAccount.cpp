// The account road: sign-in, naming this computer, its machines, signing out, the login item.
#include "core/account/KeychainTokenStore.h"
#include "core/base/Blanks.h"
#include "core/config/Validation.h"
#include "model/AppModel.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace tw {

namespace {

const QString staleCallbackText =
    QStringLiteral("That sign-in link belongs to an earlier attempt. Start again from here.");
// A link that is not the attempt's own, while it waits: the right one may still come.
const QString strayWhileWaitingText = QStringLiteral(
    "That sign-in link is not the one for this sign-in. Keep waiting, and open the link in the "
    "newest email.");
const QString strayWhileNamingText = QStringLiteral(
    "That sign-in link belongs to an earlier attempt. You are signed in: name this computer to "
    "go on.");
const QString browserRefusedText =
    QStringLiteral("The browser could not be opened. Set a default web browser, then try again.");
const QString loginItemRefusedText = QStringLiteral(
    "Launch at login could not be changed: the autostart entry could not be written.");
const QString signInEndedText = QStringLiteral("Your sign-in has ended. Sign in again.");
// Followed by why the list could not be had.
const QString uncheckedNamesText = QStringLiteral(
    "The names already on your account could not be checked, so this computer was not "
    "registered. Try again.");
constexpr qsizetype machineNameLimit = 16;

} // namespace

bool AppModel::isNotSignedIn(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountError& account) {
        return account.kind() == AccountError::Kind::notSignedIn;
    } catch (...) {
        return false;
    }
}

bool AppModel::isKeyringProblem(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountError& account) {
        return account.isKeyringProblem();
    } catch (...) {
        return false;
    }
}

void AppModel::keepSignInWhileKeyringFails(const QString& reason) {
    // A registered computer's bridge needs its device key, not the sign-in: it runs on, and the
    // account's list says why it cannot be shown.
    if (m_file.saved && m_file.saved->account && !m_file.loadState.isInvalid()) {
        assign(Field::phase, m_account.phase, AccountPhase::signedIn);
        setProposedMachineName(m_file.saved->machine);
        assign(Field::machinesError, m_account.machinesError, std::optional(reason));
        startDaemonIfPossible();
        return;
    }
    assign(Field::accountError, m_account.accountError, std::optional(reason));
}

void AppModel::waitForTokenWork() {
    const auto busy = [this] {
        return std::any_of(m_account.clients.cbegin(), m_account.clients.cend(),
                           [](const auto& entry) { return entry.second->hasTokenWorkInFlight(); });
    };
    if (!busy())
        return;
    QEventLoop loop;
    for (const auto& [key, account] : m_account.clients)
        connect(account, &AccountClient::tokenWorkEnded, &loop, [&] {
            if (!busy())
                loop.quit();
        });
    QTimer::singleShot(m_setup.timings.tokenWaitAtQuit, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- Signing in ---------------------------------------------------------------------------

void AppModel::signIn() {
    // A file that does not read names no relay: signing in would reach the hosted one.
    if (isPreview() || m_account.phase != AccountPhase::signedOut || m_account.isCompletingSignIn ||
        m_file.loadState.isInvalid())
        return;
    assign(Field::accountError, m_account.accountError, std::nullopt);
    assign(Field::phase, m_account.phase, AccountPhase::waitingForBrowser);
    const QUuid attempt = QUuid::createUuid();
    m_account.signInAttempt = attempt;
    AccountClient* account = &client();
    startTask([this, attempt, account] { return beginSignIn(attempt, account); });
}

QCoro::Task<void> AppModel::beginSignIn(QUuid attempt, AccountClient* account) {
    QPointer<AppModel> self(this);
    std::optional<AuthSession> session;
    std::exception_ptr failure;
    try {
        session = co_await account->beginSignIn();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_account.signInAttempt != attempt)
        co_return; // an attempt the user gave up on opens nothing and shows nothing
    if (failure) {
        abandonSignIn(describe(failure));
        co_return;
    }
    m_account.pendingSession = session;
    // Without a browser no callback can come: waiting on would never end.
    const bool opened = m_setup.urlOpener && m_setup.urlOpener->open(session->authorizeURL);
    if (!opened)
        abandonSignIn(browserRefusedText);
}

void AppModel::abandonSignIn(const QString& reason) {
    m_account.signInAttempt.reset();
    m_account.pendingSession.reset();
    assign(Field::phase, m_account.phase, AccountPhase::signedOut);
    assign(Field::accountError, m_account.accountError, std::optional(reason));
}

void AppModel::cancelSignIn() {
    m_account.signInAttempt.reset();
    m_account.pendingSession.reset();
    abandonCompletion();
    forgetStrayLinkNote(); // there is no wait any more
    assign(Field::phase, m_account.phase, AccountPhase::signedOut);
}

void AppModel::abandonCompletion() {
    if (!m_account.completion)
        return;
    const std::shared_ptr<SignInCompletion> completion =
        std::exchange(m_account.completion, nullptr);
    completion->cancellation->cancel(); // an exchange in flight stores nothing
    // The session never became the user's: the next start must not find it signed in.
    if (completion->tokensStored)
        completion->account->signOut();
    assign(Field::isCompletingSignIn, m_account.isCompletingSignIn, false);
}

void AppModel::handleCallback(const QUrl& url) {
    handleCallback(url.toString(QUrl::FullyEncoded));
}

void AppModel::handleCallback(const QString& url) {
    if (isPreview() || !AccountClient::isCallback(url))
        return;
    bringToFront();
    if (!m_account.pendingSession) {
        if (m_account.phase != AccountPhase::signedIn && !m_account.isCompletingSignIn)
            assign(Field::accountError, m_account.accountError, strayLinkText());
        return;
    }
    // Any page can open a made-up link: only the attempt's own one may end the wait.
    if (!AccountClient::answers(url, *m_account.pendingSession)) {
        assign(Field::accountError, m_account.accountError, std::optional(strayWhileWaitingText));
        return;
    }
    // The right link came: a note about a stray one no longer applies.
    assign(Field::accountError, m_account.accountError, std::nullopt);
    const AuthSession session = *m_account.pendingSession;
    m_account.pendingSession.reset();
    m_account.signInAttempt.reset();
    auto completion = std::make_shared<SignInCompletion>();
    completion->account = &client();
    m_account.completion = completion;
    assign(Field::isCompletingSignIn, m_account.isCompletingSignIn, true);
    startTask(
        [this, url, session, completion] { return completeSignIn(url, session, completion); });
}

// What to do after a link that belongs to no attempt, wherever the user is.
std::optional<QString> AppModel::strayLinkText() const {
    switch (m_account.phase) {
    case AccountPhase::waitingForBrowser:
        return strayWhileWaitingText;
    case AccountPhase::namingMachine:
        return strayWhileNamingText;
    case AccountPhase::signedOut:
    case AccountPhase::signedIn:
        break;
    }
    return staleCallbackText;
}

void AppModel::forgetStrayLinkNote() {
    if (m_account.accountError == strayWhileWaitingText ||
        m_account.accountError == strayWhileNamingText)
        assign(Field::accountError, m_account.accountError, std::nullopt);
}

void AppModel::bringToFront() {
    Q_EMIT bringToFrontRequested();
    if (m_setup.bringToFront)
        m_setup.bringToFront();
}

QCoro::Task<void> AppModel::completeSignIn(QString callback, AuthSession session,
                                           std::shared_ptr<SignInCompletion> completion) {
    QPointer<AppModel> self(this);
    AccountClient* account = completion->account;
    std::optional<AccountIdentity> identity;
    std::exception_ptr failure;
    try {
        co_await account->completeSignIn(callback, session, completion->cancellation);
        completion->tokensStored = true;
        identity = co_await account->me();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancelled meanwhile: cancelSignIn() has already undone what this completion did.
    if (!self || completion->cancellation->isCancelled())
        co_return;
    if (failure) {
        abandonCompletion();
        assign(Field::phase, m_account.phase, AccountPhase::signedOut);
        assign(Field::accountError, m_account.accountError, std::optional(describe(failure)));
        co_return;
    }
    m_account.completion.reset(); // from here on the sign-in is the user's
    assign(Field::identity, m_account.identity, identity);
    assign(Field::accountError, m_account.accountError, std::nullopt);
    if (m_file.saved && !needsMachineName()) {
        // Registered before: register again under the saved name, whatever the draft says.
        // With this account's registration in the file the bridge works under it meanwhile.
        assign(Field::phase, m_account.phase, AccountPhase::signedIn);
        const RegistrationKind kind =
            isRegisteredWithIdentity() ? RegistrationKind::confirming : RegistrationKind::fresh;
        (void)co_await registerThisMac(m_file.saved->machine, kind);
        if (!self)
            co_return;
        assign(Field::isCompletingSignIn, m_account.isCompletingSignIn, false);
        co_return;
    }
    // The name offered is one the account does not list yet: the list comes first. Without
    // it the naming screen loads it again before registering.
    co_await fetchMachines();
    if (!self || completion->cancellation->isCancelled())
        co_return;
    if (m_account.phase == AccountPhase::signedOut) { // the relay refused the sign-in meanwhile
        assign(Field::isCompletingSignIn, m_account.isCompletingSignIn, false);
        co_return;
    }
    assign(Field::proposedMachineName, m_account.proposedMachineName,
           unlistedMachineName(firstProposedMachineName()));
    assign(Field::isCompletingSignIn, m_account.isCompletingSignIn, false);
    assign(Field::phase, m_account.phase, AccountPhase::namingMachine);
}

// ---- Naming this computer -------------------------------------------------------------------

void AppModel::confirmMachineName() {
    confirmName(false);
}

void AppModel::confirmMachineNameReplacing() {
    confirmName(true);
}

void AppModel::confirmName(bool replacing) {
    // While a registration runs its outcome is not this request's: answering with it would
    // show an older failure as this attempt's.
    if (isPreview() || m_account.isRegistering)
        return;
    const QString name = trimmedBlanks(m_account.proposedMachineName);
    if (!ConfigValidator::isValidName(name)) {
        assign(Field::accountError, m_account.accountError, std::optional(nameRuleText()));
        return;
    }
    assign(Field::accountError, m_account.accountError, std::nullopt);
    startTask([this, name, replacing] { return registerNamedComputer(name, replacing); });
}

QCoro::Task<void> AppModel::registerNamedComputer(QString machine, bool replacing) {
    if (m_account.isRegistering)
        co_return; // one began between the request and this task: see confirmMachineName()
    QPointer<AppModel> self(this);
    // The relay gives a name to whoever registers it last: another computer's is taken only
    // when the user said so.
    if (!replacing && !m_account.machinesLoaded) {
        co_await fetchMachines();
        if (!self || m_account.phase != AccountPhase::namingMachine || m_account.isRegistering)
            co_return;
        if (!m_account.machinesLoaded) {
            assign(Field::accountError, m_account.accountError,
                   std::optional(m_account.machinesError
                                     ? uncheckedNamesText + u' ' + *m_account.machinesError
                                     : uncheckedNamesText));
            co_return;
        }
    }
    if (!replacing && isAnotherComputersName(machine))
        co_return; // the screen asks whether to replace it
    const bool registered = co_await registerThisMac(machine);
    if (!self)
        co_return;
    if (registered)
        assign(Field::phase, m_account.phase, AccountPhase::signedIn);
    else
        assign(Field::accountError, m_account.accountError, m_account.registrationError);
    // The restart inside the registration ran while still naming, when the agent may not
    // start; this is the start that counts.
    startDaemonIfPossible();
}

// ---- The account ----------------------------------------------------------------------------

QCoro::Task<void> AppModel::signedOutLocally() {
    QPointer<AppModel> self(this);
    co_await stopSupervisor();
    if (!self)
        co_return;
    assign(Field::identity, m_account.identity, std::nullopt);
    assign(Field::machines, m_account.machines, QList<AccountMachine>());
    assign(Field::machinesLoaded, m_account.machinesLoaded, false);
    m_account.machinesRequest.reset(); // its answer is the old session's
    m_account.machinesDeferred = false;
    assign(Field::removalFailure, m_account.removalFailure, std::nullopt);
    m_account.pendingSession.reset();
    m_account.signInAttempt.reset();
    assign(Field::registrationError, m_account.registrationError, std::nullopt);
    assign(Field::registrationFollowUp, m_account.registrationFollowUp, std::nullopt);
    cancelRegistrationRetry();
    assign(Field::phase, m_account.phase, AccountPhase::signedOut);
}

QCoro::Task<void> AppModel::signInEnded() {
    if (m_account.phase == AccountPhase::signedOut)
        co_return; // the user signed out meanwhile: nothing ended unasked
    QPointer<AppModel> self(this);
    co_await signedOutLocally();
    if (self)
        assign(Field::accountError, m_account.accountError, std::optional(signInEndedText));
}

QCoro::Task<void> AppModel::refreshAccount() {
    QPointer<AppModel> self(this);
    std::optional<AccountIdentity> identity;
    std::exception_ptr failure;
    m_account.refreshingIdentity = true;
    try {
        identity = co_await client().me();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_account.refreshingIdentity = false;
    if (failure && isNotSignedIn(failure)) {
        co_await signInEnded();
        co_return;
    }
    if (identity)
        assign(Field::identity, m_account.identity, identity);
    else if (failure && isKeyringProblem(failure) && m_account.phase == AccountPhase::signedIn)
        assign(Field::machinesError, m_account.machinesError, std::optional(describe(failure)));
    if (m_account.phase == AccountPhase::signedIn && m_account.identity && m_file.saved &&
        m_file.saved->account != m_account.identity->uid)
        registerIfDue();
    if (m_account.phase == AccountPhase::namingMachine) {
        co_await fetchMachines();
        if (self)
            proposeUnlistedMachineName();
    }
}

QCoro::Task<void> AppModel::loadMachines() {
    if (isPreview() || m_account.phase != AccountPhase::signedIn || m_runsWithoutAccount)
        co_return;
    // A registration under way reloads the list when it is done: an answer now would be
    // thrown away.
    if (m_account.isRegistering || m_account.isCompletingSignIn) {
        m_account.machinesDeferred = true;
        co_return;
    }
    co_await fetchMachines();
}

QCoro::Task<void> AppModel::fetchMachines() {
    // The naming screen needs the names already taken, also while the link is completed.
    const bool naming =
        m_account.phase == AccountPhase::namingMachine || m_account.isCompletingSignIn;
    if (m_account.phase != AccountPhase::signedIn && !naming)
        co_return;
    // Callers close together (the main window appearing as a registration ends) share one
    // request.
    if (const std::shared_ptr<SharedOutcome<bool>> request = m_account.machinesRequest) {
        (void)co_await request->wait();
        co_return;
    }
    const auto request = std::make_shared<SharedOutcome<bool>>(this);
    m_account.machinesRequest = request;
    QPointer<AppModel> self(this);
    std::optional<QList<AccountMachine>> machines;
    std::exception_ptr failure;
    try {
        machines = co_await client().machines();
    } catch (...) {
        failure = std::current_exception();
    }
    request->succeed(true); // its waiters resume after this turn, when the answer is applied
    if (!self || m_account.machinesRequest != request)
        co_return; // outdated by a registration or a sign-out since
    m_account.machinesRequest.reset();
    if (failure) {
        if (isNotSignedIn(failure))
            co_await signInEnded();
        else
            assign(Field::machinesError, m_account.machinesError, std::optional(describe(failure)));
        co_return;
    }
    assign(Field::machines, m_account.machines, *machines);
    assign(Field::machinesError, m_account.machinesError, std::nullopt);
    // The relay answers again: an earlier failed removal is no longer the news.
    assign(Field::removalFailure, m_account.removalFailure, std::nullopt);
    assign(Field::machinesLoaded, m_account.machinesLoaded, true);
    if (m_account.identity || m_account.refreshingIdentity)
        co_return; // the start-up's own request brings it
    std::optional<AccountIdentity> identity;
    try {
        identity = co_await client().me();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (identity)
        assign(Field::identity, m_account.identity, identity);
    // Otherwise the list stands on its own and the identity is asked for again next time;
    // but a refused sign-in is over here as anywhere.
    else if (failure && isNotSignedIn(failure))
        co_await signInEnded();
}

void AppModel::reloadMachinesAfterRegistration() {
    m_account.machinesRequest.reset();
    m_account.machinesDeferred = false;
    startTask([this] { return fetchMachines(); });
}

void AppModel::loadDeferredMachines() {
    if (std::exchange(m_account.machinesDeferred, false))
        startTask([this] { return fetchMachines(); });
}

void AppModel::removeMachine(const QString& machine) {
    if (isPreview())
        return;
    assign(Field::removalFailure, m_account.removalFailure, std::nullopt);
    startTask([this, machine] { return removeMachineFromAccount(machine); });
}

QCoro::Task<void> AppModel::removeMachineFromAccount(QString machine) {
    QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        co_await client().removeMachine(machine);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && isNotSignedIn(failure)) {
        co_await signInEnded(); // the relay no longer takes this sign-in for anything
        co_return;
    }
    if (failure) {
        // Beside the row it concerns, not as the list's error.
        assign(Field::removalFailure, m_account.removalFailure,
               std::optional(MachineRemovalFailure{
                   machine, QStringLiteral("“") + machine +
                                QStringLiteral("” could not be removed: ") + describe(failure)}));
        co_return;
    }
    m_account.machines.removeIf(
        [&](const AccountMachine& listed) { return listed.machine == machine; });
    touch(Field::machines);
    // The relay answered: an earlier failure to list is no longer the news.
    assign(Field::machinesError, m_account.machinesError, std::nullopt);
    if (m_account.removalFailure && m_account.removalFailure->machine == machine)
        assign(Field::removalFailure, m_account.removalFailure, std::nullopt);
}

void AppModel::signOut() {
    if (isPreview())
        return;
    startTask([this] { return signOutAndForget(); });
}

QCoro::Task<void> AppModel::signOutAndForget() {
    QPointer<AppModel> self(this);
    co_await stopSupervisor();
    if (!self)
        co_return;
    client().signOut();
    forgetStrayLinkNote(); // it told how to go on with the session that is gone
    co_await signedOutLocally();
}

// ---- Launch at login ------------------------------------------------------------------------

void AppModel::refreshLaunchAtLogin() {
    if (isPreview())
        return;
    const bool enabled = m_setup.loginItem && m_setup.loginItem->isEnabled();
    assign(Field::launchAtLogin, m_loginItem.launchAtLogin, enabled);
}

void AppModel::setLaunchAtLogin(bool enabled) {
    if (isPreview())
        return;
    LoginItem* item = m_setup.loginItem.get();
    const bool changed = item && (enabled ? item->enable() : item->disable());
    assign(Field::launchAtLoginError, m_loginItem.launchAtLoginError,
           changed ? std::nullopt : std::optional(loginItemRefusedText));
    refreshLaunchAtLogin();
}

// ---- The account client ---------------------------------------------------------------------

AccountClient& AppModel::client() {
    const BridgeConfig& config = m_file.saved ? *m_file.saved : m_file.draft;
    const QString key = config.effectivePublicBase();
    auto found = m_account.clients.find(key);
    if (found == m_account.clients.end()) {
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
        auto* made = new AccountClient(
            key, std::move(transport), std::move(tokens), std::move(clientIDs), *m_setup.clock,
            m_setup.timings.accountRequestTimeout, m_setup.timings.lateTokenAnswerLimit);
        made->setParent(this);
        found = m_account.clients.emplace(key, made).first;
    }
    return *found->second;
}

QString AppModel::nameRuleText() {
    return QStringLiteral("The name ") + ConfigValidator::nameRule + u'.';
}

bool AppModel::isAnotherComputersName(const QString& machine) const {
    if (!m_account.machinesLoaded || m_account.registeredMachine == machine)
        return false;
    // Once signed in, the name in the file is this computer's own, registered or on its way.
    if (m_account.phase == AccountPhase::signedIn && m_file.saved &&
        m_file.saved->machine == machine)
        return false;
    return std::any_of(m_account.machines.cbegin(), m_account.machines.cend(),
                       [&](const AccountMachine& listed) { return listed.machine == machine; });
}

QString AppModel::unlistedMachineName(const QString& wanted) const {
    if (!isAnotherComputersName(wanted))
        return wanted;
    for (int number = 2;; ++number) {
        const QString digits = QString::number(number);
        const QString candidate = wanted.left(machineNameLimit - digits.size()) + digits;
        if (!isAnotherComputersName(candidate))
            return candidate;
    }
}

QString AppModel::firstProposedMachineName() const {
    return m_file.saved ? m_file.saved->machine : defaultMachineName();
}

void AppModel::proposeUnlistedMachineName() {
    if (m_account.phase != AccountPhase::namingMachine || m_account.isRegistering)
        return;
    if (m_account.proposedMachineName == firstProposedMachineName())
        setProposedMachineName(unlistedMachineName(m_account.proposedMachineName));
}

bool AppModel::needsMachineName() const {
    if (m_file.loadState.isInvalid())
        return false;
    return !m_file.saved || !m_file.saved->account;
}

} // namespace tw
