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

const QString registrationFailedPrefix = QStringLiteral("This computer could not be registered. ");

} // namespace

QCoro::Task<bool> AppModel::registerThisMac(QString machine) {
    if (m_isRegistering)
        co_return false;
    assign(Field::isRegistering, m_isRegistering, true);
    noteRegistrationAttempt();
    QPointer<AppModel> self(this);
    // A rename while this runs is the newer wish: the file keeps it, and the agent then asks
    // for that name's registration.
    const std::optional<QString> nameBefore =
        m_saved ? std::optional(m_saved->machine) : std::nullopt;

    std::exception_ptr failure;
    try {
        const QString account = co_await registerDeviceKey(machine);
        if (self) {
            const bool renamed = nameBefore && m_saved && m_saved->machine != *nameBefore;
            saveRegistration(renamed ? m_saved->machine : machine, account);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        if (isNotSignedIn(failure)) {
            co_await signInEnded();
            if (!self)
                co_return false;
        } else {
            assign(Field::registrationError, m_registrationError,
                   std::optional(registrationFailedPrefix + describe(failure)));
            loadDeferredMachines();
        }
        assign(Field::isRegistering, m_isRegistering, false);
        co_return false;
    }

    assign(Field::registrationError, m_registrationError, std::nullopt);
    // The agent reads the new account only when it starts.
    co_await stopSupervisor();
    if (!self)
        co_return false;
    startDaemonIfPossible();
    reloadMachinesAfterRegistration();
    assign(Field::isRegistering, m_isRegistering, false);
    co_return true;
}

QCoro::Task<QString> AppModel::registerDeviceKey(QString machine) {
    if (m_loadState.isInvalid())
        throw RegistrationFailure(
            QStringLiteral("The config file has an error. Fix it, then try again."));
    QPointer<AppModel> self(this);
    if (!m_nodeSearched) {
        std::optional<QString> node = co_await locateNode(m_nodeOverride);
        if (!self)
            throw RegistrationFailure({});
        assign(Field::resolvedNode, m_resolvedNode, node);
        assign(Field::nodeSearched, m_nodeSearched, true);
    }
    if (!m_resolvedNode)
        throw RegistrationFailure(
            QStringLiteral("Node was not found. Set its path in Settings, then try again."));
    const std::optional<QString> script = agentScript();
    if (!script)
        throw RegistrationFailure(QStringLiteral("The bridge agent is missing from this app."));

    // The agent makes the key on "init" and prints it on "pubkey"; only that print counts,
    // so an "init" that failed because the key already exists does no harm.
    const QString node = *m_resolvedNode;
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

    const MachineRegistration registration = co_await client().registerMachine(machine, *key);
    if (!self)
        throw RegistrationFailure({});
    co_return registration.uid;
}

void AppModel::saveRegistration(const QString& machine, const QString& account) {
    const bool draftHasOwnEdits = m_saved && m_draft != *m_saved;
    BridgeConfig config = m_saved ? *m_saved : m_draft;
    const FileDigest digestBefore = m_configDigest;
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

    assign(Field::saved, m_saved, std::optional(written));
    assign(Field::loadState, m_loadState, ConfigLoadResult::loaded(written));
    if (!draftHasOwnEdits) {
        replaceDraft(written);
        return;
    }
    // Unsaved edits stay; the draft only learns who this computer now is, and the identifiers
    // the save drew.
    BridgeConfig draft = m_draft;
    draft.account = written.account;
    draft.machine = written.machine;
    adoptDrawnEndpointIDs(draft, config, written);
    assign(Field::draft, m_draft, std::move(draft));
    if (now) {
        // The unsaved edits were made on the file as it was before the hand edit: a save must
        // not replace that edit unasked, so the file still counts as changed until the user
        // reloads it or replaces it.
        rememberConfigFile(digestBefore);
        noteConfigFileChange(*now, false);
    }
}

} // namespace tw
