/*
 * Builds and tears down the model, and sends the notifications that keep its observers up to date.
 * A setter hands its value to assign(), which stores it and calls announce() only when it differs;
 * touch() calls announce() unconditionally after an in-place edit. announce() emits changed() and
 * then looks the field up in the input tables below to find which derived signals must follow.
 * Values are stored before any signal goes out, so a slot reads the new state.
 */
#include "model/AppModel.h"

#include "core/base/Blanks.h"
#include "core/base/UserFacingError.h"
#include "core/config/Validation.h"

#include <QSysInfo>
#include <algorithm>
#include <array>

namespace tw {

namespace {

// The one place that knows what each derived value reads: a field left out here leaves the
// views of that value stale.
using F = ModelField;
constexpr std::array connectionStateInputs{F::phase, F::paused, F::blocker, F::status,
                                           F::supervisorState};
// Holds everything in connectionStateInputs as well, because the summary is worked out from the
// connection state: a field added there belongs here too.
constexpr std::array daemonSummaryInputs{
    F::phase, F::paused, F::blocker,           F::status,       F::supervisorState, F::loadState,
    F::saved, F::draft,  F::agentUnresponsive, F::agentProblem, F::isRegistering};
constexpr std::array dirtyInputs{F::saved, F::draft};
constexpr std::array canChangeBackendInputs{F::phase, F::isCompletingSignIn, F::isRegistering,
                                            F::loadState};
// The draft: an entry added under a removed server's name is not that server.
constexpr std::array runStateInputs{F::saved, F::status, F::draft};

template <std::size_t size>
bool reads(const std::array<F, size>& inputs, F field) {
    return std::find(inputs.begin(), inputs.end(), field) != inputs.end();
}

} // namespace

// Members are initialised in declaration order, m_setup first, so the later ones read m_setup and
// not the moved-from parameter.
AppModel::AppModel(AppModelSetup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_paths(m_setup.paths)
    , m_runsWithoutAccount(m_setup.environment.value(noAccountEnv) == u"1")
    , m_file(m_paths.configURL) {
    // Must come before the first settings() call, which dereferences this pointer.
    if (!m_setup.settings)
        m_setup.settings = std::make_shared<QSettings>();
    // Stored directly instead of through assign(): nothing can be connected to the model yet.
    m_agent.paused = settings().value(pausedKey, false).toBool();
    m_agent.nodeOverride = settings().value(nodePathKey, QString()).toString();
    m_file.draft = freshConfig({});
    m_activity.writer = std::make_unique<ActivityWriter>(ActivityStore(m_paths.activityURL()));
    m_agent.pollTimer.setSingleShot(true);
    connect(&m_agent.pollTimer, &QTimer::timeout, this, [this] { (void)poll(); });
    m_account.registrationRetry.setSingleShot(true);
    connect(&m_account.registrationRetry, &QTimer::timeout, this,
            &AppModel::retryRegistrationOnSchedule);
    m_account.registrationRetryDelay = m_setup.timings.registrationRetryFirst;
}

// Left to implicit destruction, m_account, m_import and m_tools would be gone before m_agent, and
// a supervisor event could still arrive in between.
AppModel::~AppModel() {
    m_agent.pollTimer.stop();
    // No event may reach a half-destroyed model.
    m_agent.supervisor.reset();
}

// One field can set off several signals: draft emits changed(), then daemonSummaryChanged(),
// dirtyChanged() and runStatesChanged(), but neither of the other two.
void AppModel::announce(Field field) {
    Q_EMIT changed(field);
    if (reads(connectionStateInputs, field))
        Q_EMIT connectionStateChanged();
    if (reads(daemonSummaryInputs, field))
        Q_EMIT daemonSummaryChanged();
    if (reads(dirtyInputs, field))
        Q_EMIT dirtyChanged();
    if (reads(canChangeBackendInputs, field))
        Q_EMIT canChangeBackendChanged();
    if (reads(runStateInputs, field))
        Q_EMIT runStatesChanged();
}

QString AppModel::defaultMachineName() {
    return ConfigValidator::proposedMachineName(QSysInfo::machineHostName());
}

void AppModel::setSelection(const std::optional<SidebarItem>& selection) {
    assign(Field::selection, m_window.selection, selection);
}

void AppModel::setSettingsTab(SettingsTab tab) {
    assign(Field::settingsTab, m_window.settingsTab, tab);
}

void AppModel::setShowingAddServer(bool showing) {
    assign(Field::showingAddServer, m_window.showingAddServer, showing);
}

void AppModel::setAddServerStartsManual(bool manual) {
    assign(Field::addServerStartsManual, m_window.addServerStartsManual, manual);
}

void AppModel::setConfirmingSave(bool confirming) {
    assign(Field::confirmingSave, m_file.confirmingSave, confirming);
}

void AppModel::setTryingTool(const std::optional<TryTarget>& target) {
    assign(Field::tryingTool, m_window.tryingTool, target);
}

void AppModel::setPendingWriteTool(const std::optional<PendingWriteTool>& pending) {
    m_tools.setPendingWriteTool(pending);
}

void AppModel::setPendingBulkWrite(const std::optional<PendingBulkWrite>& pending) {
    m_tools.setPendingBulkWrite(pending);
}

void AppModel::setProposedMachineName(const QString& name) {
    // Stored as typed; only the check below trims blanks. Other account errors stay, since only
    // the name rule's own text is compared.
    assign(Field::proposedMachineName, m_account.proposedMachineName, name);
    // The refusal of a name is about that name: a corrected one no longer carries it.
    if (m_account.accountError == nameRuleText() &&
        ConfigValidator::isValidName(trimmedBlanks(name)))
        assign(Field::accountError, m_account.accountError, std::nullopt);
}

void AppModel::setLaunchAtLoginError(const std::optional<QString>& error) {
    assign(Field::launchAtLoginError, m_loginItem.launchAtLoginError, error);
}

// Notifies even when the entry is equal to the old one, and leaves draftGeneration alone, unlike
// replaceDraft().
void AppModel::setDraftServer(const QString& name, const ServerConfig& server) {
    m_file.draft.servers.insert(name, server);
    touch(Field::draft);
}

QString AppModel::describe(const std::exception& error) {
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error))
        return userFacing->message();
    return QStringLiteral("Something went wrong.");
}

// The pointer must not be null. Catching by reference keeps the dynamic type, which the overload
// above needs to find a UserFacingError.
QString AppModel::describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return describe(thrown);
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

BridgeConfig AppModel::freshConfig(const QString& machine) const {
    BridgeConfig config;
    config.machine = machine;
    config.endpoint = BridgeConfig::defaultEndpoint();
    return config;
}

// The generation grows even when the new draft equals the old one and changed(draft) is not sent.
// The draft is stored first, so a slot for draftGeneration already reads the new one.
void AppModel::replaceDraft(const BridgeConfig& draft) {
    assign(Field::draft, m_file.draft, draft);
    ++m_file.draftGeneration;
    touch(Field::draftGeneration);
}

// Runs in two steps: with "a" selected but only "b" left in the draft, the selection goes from "a"
// to nothing to "b", notifying twice. An empty draft ends with no server selected, and a selection
// of another kind is kept.
void AppModel::repairSelection() {
    if (m_window.selection && m_window.selection->kind == SidebarItem::Kind::server &&
        !m_file.draft.servers.contains(m_window.selection->name))
        assign(Field::selection, m_window.selection, std::nullopt);
    if (!m_window.selection && !m_file.draft.servers.isEmpty())
        assign(Field::selection, m_window.selection,
               std::optional(SidebarItem::server(m_file.draft.serverNamesByTitle().first())));
}

} // namespace tw
