// Editing and saving: the draft against the saved configuration.
#include "core/config/ConfigError.h"
#include "core/config/Validation.h"
#include "model/AppModel.h"
#include "model/StatusRules.h"

namespace tw {

namespace {

const QString backendRefused = QStringLiteral("Sign out before changing backends.");

} // namespace

// The identifiers were drawn for servers that had none (the write-back at start-up failed).
// The agent publishes them from now on, so a draft server of that name still without one
// takes its identifier; otherwise the next save would draw another and the connector URL
// would change unasked. A new entry under such a name is another server and gets its own.
void AppModel::adoptDrawnEndpointIDs(BridgeConfig& draft, const BridgeConfig& before,
                                     const BridgeConfig& written) const {
    for (auto server = draft.servers.begin(); server != draft.servers.end(); ++server) {
        if (server->endpointId || m_tools.isReleased(server.key()))
            continue;
        const auto previous = before.servers.constFind(server.key());
        const auto now = written.servers.constFind(server.key());
        if (previous != before.servers.cend() && !previous->endpointId &&
            now != written.servers.cend())
            server->endpointId = now->endpointId;
    }
}

bool AppModel::isDirty() const {
    if (m_file.saved)
        return m_file.draft != *m_file.saved;
    return !m_file.draft.servers.isEmpty();
}

void AppModel::revert() {
    if (m_file.loadState.isInvalid())
        return;
    const bool restored = m_tools.restoreReleasedServers();
    assign(Field::draft, m_file.draft,
           m_file.saved ? *m_file.saved : freshConfig(defaultMachineName()));
    if (restored)
        m_tools.inspectionsRestored();
    assign(Field::saveError, m_file.saveError, std::nullopt);
    growDraftGeneration();
    if (m_window.selection && m_window.selection->kind == SidebarItem::Kind::server &&
        !m_file.draft.servers.contains(m_window.selection->name))
        selectFirstServer();
}

std::optional<int> AppModel::secondsSinceLastCall() const {
    return StatusRules::secondsSinceLastCall(m_agent.status, m_setup.clock->now());
}

void AppModel::requestSave() {
    if (m_file.loadState.isInvalid() || !isDirty())
        return;
    if (!secondsSinceLastCall()) {
        save();
        return;
    }
    // Saving restarts the agent and a call still running would fail: the window asks first.
    assign(Field::confirmingSave, m_file.confirmingSave, true);
}

void AppModel::save() {
    if (isPreview() || m_file.loadState.isInvalid())
        return;
    saveDraft(false);
}

void AppModel::saveDraft(bool overChangedFile) {
    BridgeConfig written;
    try {
        written = overChangedFile ? writeConfigFile(m_file.draft)
                                  : writeConfigFileIfUnchanged(m_file.draft);
    } catch (const ConfigError& error) {
        assign(Field::saveError, m_file.saveError, std::optional(error.message()));
        return;
    } catch (...) {
        assign(Field::saveError, m_file.saveError,
               std::optional(QStringLiteral("The config could not be saved.")));
        return;
    }
    const bool released = m_tools.settleReleasedServers();
    assign(Field::saved, m_file.saved, std::optional(written));
    assign(Field::draft, m_file.draft, written);
    assign(Field::loadState, m_file.loadState, ConfigLoadResult::loaded(written));
    assign(Field::saveError, m_file.saveError, std::nullopt);
    // The cache file held the released servers' entries in place of the new ones' until now.
    m_tools.dropInspectionsOfUnsavedServers(released);
    // Last, so that editors rebuilding on it read the new values.
    growDraftGeneration();
    // The file is whole now; the new agent reads it when it starts.
    restartDaemon();
}

std::optional<QString> AppModel::applyGeneral(const QString& machine) {
    if (isPreview() || m_file.loadState.isInvalid())
        return std::nullopt;
    const BridgeConfig base = m_file.saved.value_or(m_file.draft);
    BridgeConfig changed = base;
    changed.machine = machine;
    if (changed == base)
        return std::nullopt;
    // The servers' problems are not the rename's business.
    for (const ValidationIssue& issue : ConfigValidator::validate(changed.normalized())) {
        if (issue.path.startsWith(u"servers"))
            continue;
        // The naming screen's wording of the rule, so both screens say it alike.
        if (issue.path == u"machine" && issue.message == ConfigValidator::nameRule)
            return nameRuleText();
        return issue.path + u' ' + issue.message;
    }
    if (!m_file.saved) {
        m_file.draft.machine = machine;
        touch(Field::draft);
        return std::nullopt;
    }
    BridgeConfig written;
    try {
        written = writeConfigFileIfUnchanged(changed);
    } catch (...) {
        return describe(std::current_exception());
    }
    assign(Field::saved, m_file.saved, std::optional(written));
    assign(Field::loadState, m_file.loadState, ConfigLoadResult::loaded(written));
    // The draft's other edits stay unsaved.
    m_file.draft.machine = written.machine;
    adoptDrawnEndpointIDs(m_file.draft, base, written);
    touch(Field::draft);
    // The new name's registration is the user's own request: an earlier one within the
    // interval must not hold it back.
    forgetRegistrationAttempt();
    restartDaemon();
    return std::nullopt;
}

bool AppModel::canChangeBackend() const {
    return m_account.phase == AccountPhase::signedOut && !m_account.isCompletingSignIn &&
           !m_account.isRegistering && !m_file.loadState.isInvalid() && !m_runsWithoutAccount;
}

std::optional<QString> AppModel::applyBackend(const QString& publicBase, const QString& endpoint) {
    if (isPreview() || !canChangeBackend())
        return backendRefused;
    BridgeConfig base = m_file.saved.value_or(freshConfig(m_file.draft.machine));
    BridgeConfig written;
    BridgeConfig draft;
    try {
        const BridgeConfig switched = base.switchingBackend(publicBase, endpoint);
        if (switched == base)
            return std::nullopt;
        draft = m_file.draft.switchingBackend(publicBase, endpoint);
        written = writeConfigFileIfUnchanged(switched);
    } catch (const ValidationIssue& issue) {
        return issue.message;
    } catch (...) {
        return describe(std::current_exception());
    }
    // A draft without edits of its own simply follows the file.
    if (m_file.draft == base)
        draft = written;
    else
        adoptDrawnEndpointIDs(draft, base, written);
    assign(Field::draft, m_file.draft, draft);
    assign(Field::saved, m_file.saved, std::optional(written));
    assign(Field::loadState, m_file.loadState, ConfigLoadResult::loaded(written));
    growDraftGeneration();
    assign(Field::accountError, m_account.accountError, std::nullopt);
    // The next registration, now for the new backend, is not held back.
    forgetRegistrationAttempt();
    return std::nullopt;
}

void AppModel::addServer(const QString& name, const ServerConfig& config) {
    if (m_file.loadState.isInvalid())
        return;
    m_tools.startServerAfresh(name);
    m_file.draft.servers.insert(name, config);
    touch(Field::draft);
    assign(Field::selection, m_window.selection, std::optional(SidebarItem::server(name)));
    refreshTools(name);
}

void AppModel::removeServer(const QString& name) {
    if (m_file.loadState.isInvalid())
        return;
    // Its cache entry stays until the save, so that Revert brings its tools back.
    m_tools.releaseSavedServer(name);
    if (m_file.draft.servers.remove(name) > 0)
        touch(Field::draft);
    m_tools.forgetInspection(name);
    selectFirstServer();
}

void AppModel::growDraftGeneration() {
    ++m_file.draftGeneration;
    touch(Field::draftGeneration);
}

void AppModel::selectFirstServer() {
    const QStringList names = m_file.draft.serverNamesByTitle();
    assign(Field::selection, m_window.selection,
           names.isEmpty() ? std::optional<SidebarItem>()
                           : std::optional(SidebarItem::server(names.first())));
}

} // namespace tw
