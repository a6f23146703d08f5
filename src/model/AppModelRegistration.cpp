// Registering this computer: its device key from the agent, the relay's account, the saved file.
#include "core/base/ProcessRunner.h"
#include "core/base/UserFacingError.h"
#include "model/AppModel.h"

#include <QPointer>

namespace tw {

namespace {

// A registration step that could not be done; never leaves registerThisMac().
class RegistrationFailure final : public UserFacingError {
public:
    explicit RegistrationFailure(QString message)
        : m_message(std::move(message)) {}
    QString message() const override { return m_message; }

private:
    QString m_message;
};

// The name a registration was for was left by a rename before the relay was asked.
class RegistrationSuperseded final : public std::exception {};

bool isSuperseded(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RegistrationSuperseded&) {
        return true;
    } catch (...) {
        return false;
    }
}

const QString registrationFailedPrefix = QStringLiteral("This computer could not be registered. ");
const QString confirmationFailedPrefix =
    QStringLiteral("This computer\u2019s registration could not be confirmed. ");

} // namespace

QCoro::Task<bool> AppModel::registerThisMac(QString machine, RegistrationKind kind) {
    if (m_account.isRegistering)
        co_return false;
    m_account.registrationKeepsAgent = kind == RegistrationKind::confirming;
    assign(Field::isRegistering, m_account.isRegistering, true);
    noteRegistrationAttempt();
    QPointer<AppModel> self(this);
    // A rename while this runs is the newer wish: the file keeps it, and the agent then asks
    // for that name's registration.
    const std::optional<BridgeConfig> savedBefore = m_file.saved;

    std::exception_ptr failure;
    try {
        const bool ofTheSavedName = savedBefore && savedBefore->machine == machine;
        const QString account = co_await registerDeviceKey(machine, ofTheSavedName);
        if (self) {
            const bool renamed =
                savedBefore && m_file.saved && m_file.saved->machine != savedBefore->machine;
            saveRegistration(renamed ? m_file.saved->machine : machine, account);
            m_account.registeredMachine = machine; // what the relay has, whatever the file now says
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure && isSuperseded(failure)) {
        // Nothing failed: the name now wanted is registered next.
        m_account.registrationKeepsAgent = false;
        assign(Field::isRegistering, m_account.isRegistering, false);
        registerIfDue();
        co_return false;
    }
    if (failure) {
        if (isNotSignedIn(failure)) {
            co_await signInEnded();
            if (!self)
                co_return false;
        } else {
            noteRegistrationFailure(failure, kind);
            loadDeferredMachines();
        }
        m_account.registrationKeepsAgent = false;
        assign(Field::isRegistering, m_account.isRegistering, false);
        co_return false;
    }

    assign(Field::registrationError, m_account.registrationError, std::nullopt);
    assign(Field::registrationFollowUp, m_account.registrationFollowUp, std::nullopt);
    cancelRegistrationRetry();
    // The agent reads the account only when it starts: a file that now says something else
    // needs a new one. One that says what it said runs on.
    if (m_file.saved != savedBefore)
        co_await stopSupervisor();
    if (!self)
        co_return false;
    startDaemonIfPossible();
    reloadMachinesAfterRegistration();
    m_account.registrationKeepsAgent = false;
    assign(Field::isRegistering, m_account.isRegistering, false);
    co_return true;
}

namespace {

// A failure on the way to the relay or in it, which a later attempt may not meet.
bool isPassing(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AccountError& error) {
        return error.kind() == AccountError::Kind::network ||
               (error.kind() == AccountError::Kind::server && error.status() >= 500);
    } catch (...) {
        return false;
    }
}

} // namespace

void AppModel::noteRegistrationFailure(std::exception_ptr failure, RegistrationKind kind) {
    const bool confirming = kind == RegistrationKind::confirming;
    assign(Field::registrationError, m_account.registrationError,
           std::optional((confirming ? confirmationFailedPrefix : registrationFailedPrefix) +
                         describe(failure)));
    // Without the user only while signed in: the naming screen has its own Continue.
    const bool retrying = isPassing(failure) && m_account.phase == AccountPhase::signedIn;
    assign(Field::registrationFollowUp, m_account.registrationFollowUp,
           std::optional(RegistrationFollowUp{confirming, retrying}));
    if (retrying)
        scheduleRegistrationRetry();
    else
        cancelRegistrationRetry();
    // The relay still has the earlier registration: the bridge works under it meanwhile.
    if (confirming)
        startDaemonIfPossible();
}

bool AppModel::isRegisteredWithIdentity() const {
    // A name taken since the last registration, by a rename or in the file, is not registered.
    return m_file.saved && m_file.saved->account && m_account.identity &&
           m_account.identity->uid == *m_file.saved->account &&
           m_account.registeredMachine == m_file.saved->machine;
}

void AppModel::scheduleRegistrationRetry() {
    m_account.registrationRetry.start(m_account.registrationRetryDelay);
    m_account.registrationRetryDelay =
        std::min(m_account.registrationRetryDelay * 2, m_setup.timings.registrationRetryMost);
}

void AppModel::cancelRegistrationRetry() {
    m_account.registrationRetry.stop();
    m_account.registrationRetryDelay = m_setup.timings.registrationRetryFirst;
}

void AppModel::retryRegistrationOnSchedule() {
    m_account.registrationRetry.stop();
    if (m_shutDown || m_account.phase != AccountPhase::signedIn || m_account.isRegistering ||
        !m_file.saved)
        return;
    const QString machine = m_file.saved->machine;
    // Under the earlier registration only while the agent does not report it refused.
    const bool confirming = m_account.registrationFollowUp &&
                            m_account.registrationFollowUp->underEarlierRegistration &&
                            isRegisteredWithIdentity() && !m_agent.status.needsRegistration();
    // Called straight away, so that the registration has begun before anything else asks.
    if (confirming)
        (void)registerThisMac(machine, RegistrationKind::confirming);
    else
        (void)registerAfterStopping(machine);
}

QCoro::Task<QString> AppModel::registerDeviceKey(QString machine, bool ofTheSavedName) {
    if (m_file.loadState.isInvalid())
        throw RegistrationFailure(
            QStringLiteral("The config file has an error. Fix it, then try again."));
    QPointer<AppModel> self(this);
    if (!m_agent.nodeSearched) {
        std::optional<QString> node = co_await locateNode(m_agent.nodeOverride);
        if (!self)
            throw RegistrationFailure({});
        assign(Field::resolvedNode, m_agent.resolvedNode, node);
        assign(Field::nodeSearched, m_agent.nodeSearched, true);
    }
    if (!m_agent.resolvedNode)
        throw RegistrationFailure(
            QStringLiteral("Node was not found. Set its path in Settings, then try again."));
    const std::optional<QString> script = agentScript();
    if (!script)
        throw RegistrationFailure(QStringLiteral("The bridge agent is missing from this app."));

    // The agent makes the key on "init" and prints it on "pubkey"; only that print counts,
    // so an "init" that failed because the key already exists does no harm.
    const QString node = *m_agent.resolvedNode;
    const Environment environment = childEnvironment(node);
    const auto timeout = m_setup.timings.registrationCommandTimeout;
    const QStringList initArguments{*script, QStringLiteral("init"), QStringLiteral("--machine"),
                                    machine};
    if (m_shutDown)
        throw RegistrationFailure({});
    (void)co_await ProcessRunner::run(node, initArguments, environment, std::nullopt, timeout);
    // Quitting ends "init"; its end must not start "pubkey".
    if (!self || m_shutDown)
        throw RegistrationFailure({});
    const QStringList pubkeyArguments{*script, QStringLiteral("pubkey"),
                                      QStringLiteral("--machine"), machine};
    const ProcessOutput printed =
        co_await ProcessRunner::run(node, pubkeyArguments, environment, std::nullopt, timeout);
    if (!self)
        throw RegistrationFailure({});
    const std::optional<DevicePublicKey> key = DevicePublicKey::parse(printed.stdoutText());
    if (!key)
        throw RegistrationFailure(QStringLiteral("This computer's device key could not be read."));

    // Renamed while the key was being read: the name left is no longer wanted, and asking for
    // it would leave a stray computer on the account.
    if (ofTheSavedName && (!m_file.saved || m_file.saved->machine != machine))
        throw RegistrationSuperseded();
    const MachineRegistration registration = co_await client().registerMachine(machine, *key);
    if (!self)
        throw RegistrationFailure({});
    co_return registration.uid;
}

void AppModel::saveRegistration(const QString& machine, const QString& account) {
    const bool draftHasOwnEdits = m_file.saved && m_file.draft != *m_file.saved;
    BridgeConfig config = m_file.saved ? *m_file.saved : m_file.draft;
    const FileDigest digestBefore = m_file.configDigest;
    // The relay has this computer now: a file edited meanwhile gets the registration as it is.
    const std::optional<ConfigLoadResult> now = configFileChangedOutside();
    if (now) {
        if (!now->isLoaded())
            refuseChangedConfigFile(*now);
        config = now->config;
    }
    config.machine = machine;
    config.account = account;
    const BridgeConfig written = writeConfigFile(config);

    assign(Field::saved, m_file.saved, std::optional(written));
    assign(Field::loadState, m_file.loadState, ConfigLoadResult::loaded(written));
    if (!draftHasOwnEdits) {
        replaceDraft(written);
        return;
    }
    // Unsaved edits stay; the draft only learns who this computer now is, and the identifiers
    // the save drew.
    BridgeConfig draft = m_file.draft;
    draft.account = written.account;
    draft.machine = written.machine;
    adoptDrawnEndpointIDs(draft, config, written);
    assign(Field::draft, m_file.draft, std::move(draft));
    if (now) {
        // The unsaved edits were made on the file as it was before the hand edit: a save must
        // not replace that edit unasked, so the file still counts as changed until the user
        // reloads it or replaces it.
        rememberConfigFile(digestBefore);
        noteConfigFileChange(*now, false);
    }
}

} // namespace tw
