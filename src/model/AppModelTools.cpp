// A server's tools: inspection, run state, groups and the user's switches.
#include "core/config/Validation.h"
#include "model/AppModel.h"
#include "model/StatusRules.h"

#include <QPointer>
#include <QSet>

namespace tw {

namespace {

QString confirmationKey(const QString& server, const QString& tool) {
    return server + u'.' + tool;
}

// What switching a whole group on turns on, so that the draft stays savable: the tools on
// already, then as many more as the list has room for, without names the file would refuse.
QStringList switchableNames(const QList<ToolEntry>& group, const QStringList& listed) {
    const QSet<QString> on(listed.cbegin(), listed.cend());
    QSet<QString> taken;
    qsizetype room = ConfigValidator::maxTools - on.size();
    QStringList names;
    for (const ToolEntry& tool : group) {
        if (taken.contains(tool.name))
            continue;
        if (!on.contains(tool.name)) {
            if (room <= 0 || !ConfigValidator::isValidToolName(tool.name))
                continue;
            --room;
        }
        taken.insert(tool.name);
        names.append(tool.name);
    }
    return names;
}

} // namespace

void AppModel::refreshTools(const QString& server) {
    if (isPreview() || m_shutDown)
        return;
    const auto entry = m_file.draft.servers.constFind(server);
    if (entry == m_file.draft.servers.cend() || m_tools.inspecting.contains(server))
        return;
    if (!m_agent.resolvedNode) {
        setInspectError(server, QStringLiteral("Node was not found, so the server cannot be "
                                               "asked for its tools. Set the path in Settings."));
        return;
    }
    const std::optional<QString> script = agentScript();
    if (!script) {
        setInspectError(server, QStringLiteral("The bridge agent is missing from this app, so the "
                                               "server cannot be asked for its tools."));
        return;
    }
    m_tools.inspecting.insert(server);
    touch(Field::inspecting);
    if (m_tools.inspectErrors.remove(server) > 0)
        touch(Field::inspectErrors);
    const InspectRunner runner{*m_agent.resolvedNode, *script, m_setup.timings.inspectTimeout,
                               childEnvironment(*m_agent.resolvedNode)};
    const quint64 ticket = ++m_tools.lastInspectionTicket;
    m_tools.inspectionTickets.insert(server, ticket);
    // The draft may change meanwhile; the answer is applied by name while its ticket holds.
    startTask([this, runner, server, ticket, config = *entry] {
        return inspectServer(runner, server, ticket, config);
    });
}

QCoro::Task<void> AppModel::inspectServer(InspectRunner runner, QString server, quint64 ticket,
                                          ServerConfig config) {
    // Queued before the quit, started after it: the inspection's child would outlive us.
    if (m_shutDown)
        co_return;
    const QPointer<AppModel> self(this);
    const InspectResult result = co_await runner.inspect(std::move(config));
    // The server was removed meanwhile: its answer belongs to nobody.
    if (self && m_tools.inspectionTickets.value(server) == ticket) {
        m_tools.inspectionTickets.remove(server);
        applyInspection(server, result);
    }
}

void AppModel::forgetInspection(const QString& server) {
    m_tools.inspectionTickets.remove(server);
    if (m_tools.inspecting.remove(server))
        touch(Field::inspecting);
    if (m_tools.inspectErrors.remove(server) > 0)
        touch(Field::inspectErrors);
}

const ServerConfig* AppModel::savedEntry(const QString& server) const {
    if (!m_file.saved || m_tools.releasedServers.contains(server))
        return nullptr;
    const auto entry = m_file.saved->servers.constFind(server);
    return entry == m_file.saved->servers.cend() ? nullptr : &*entry;
}

void AppModel::releaseSavedServer(const QString& server) {
    if (savedEntry(server))
        m_tools.releasedServers.insert(server);
}

void AppModel::startServerAfresh(const QString& server) {
    releaseSavedServer(server);
    // A new server under an old name must not take the old one's tools, access choices or
    // confirmed write tools. The saved server's cache entry waits aside for Revert.
    forgetInspection(server);
    const QString confirmedPrefix = confirmationKey(server, QString());
    m_tools.confirmedWriteTools.removeIf(
        [&](const QString& key) { return key.startsWith(confirmedPrefix); });
    const auto cached = m_tools.inspections.servers.constFind(server);
    const bool keepAside =
        m_tools.releasedServers.contains(server) && !m_tools.setAsideInspections.contains(server);
    if (keepAside)
        m_tools.setAsideInspections.insert(server, cached == m_tools.inspections.servers.cend()
                                                       ? std::nullopt
                                                       : std::optional(*cached));
    if (m_tools.inspections.servers.remove(server) > 0) {
        touch(Field::inspections);
        saveInspections();
    }
}

bool AppModel::restoreReleasedServers() {
    if (m_tools.releasedServers.isEmpty())
        return false;
    for (const QString& server : std::as_const(m_tools.releasedServers)) {
        // The new entry's inspection in flight must not land on the saved server.
        forgetInspection(server);
        const auto kept = m_tools.setAsideInspections.constFind(server);
        if (kept == m_tools.setAsideInspections.cend())
            continue; // removed only: its entry never left
        if (kept.value())
            m_tools.inspections.servers.insert(server, *kept.value());
        else
            m_tools.inspections.servers.remove(server);
    }
    m_tools.releasedServers.clear();
    m_tools.setAsideInspections.clear();
    return true;
}

bool AppModel::settleReleasedServers() {
    const bool released = !m_tools.releasedServers.isEmpty();
    m_tools.releasedServers.clear();
    m_tools.setAsideInspections.clear();
    return released;
}

void AppModel::dropInspectionsOfUnsavedServers(bool rewrite) {
    const qsizetype before = m_tools.inspections.servers.size();
    m_tools.inspections.servers.removeIf([this](const auto& entry) {
        return !m_file.saved || !m_file.saved->servers.contains(entry.key());
    });
    if (m_tools.inspections.servers.size() != before)
        touch(Field::inspections);
    if (rewrite || m_tools.inspections.servers.size() != before)
        saveInspections();
}

void AppModel::inspectionsRestored() {
    touch(Field::inspections);
    saveInspections();
}

void AppModel::applyInspection(const QString& server, const InspectResult& result) {
    m_tools.inspecting.remove(server);
    touch(Field::inspecting);
    if (result.kind == InspectResult::Kind::failed) {
        setInspectError(server, result.message);
        return;
    }
    const auto previous = m_tools.inspections.servers.constFind(server);
    const bool firstInspection = previous == m_tools.inspections.servers.cend();
    InspectCache::Entry entry{result.tools, m_setup.clock->now(),
                              firstInspection ? std::nullopt : previous->overrides};
    m_tools.inspections.servers.insert(server, std::move(entry));
    touch(Field::inspections);
    saveInspections();
    if (firstInspection && !m_file.loadState.isInvalid() && m_file.draft.servers.contains(server)) {
        applyFirstInspection(m_file.draft.servers[server], result.tools);
        touch(Field::draft);
    }
}

void AppModel::setInspectError(const QString& server, const QString& text) {
    m_tools.inspectErrors.insert(server, text);
    touch(Field::inspectErrors);
}

void AppModel::saveInspections() const {
    if (isPreview())
        return;
    // Until the draft is saved, the file keeps what the saved servers had: a quit without
    // saving brings them back with their own tools.
    InspectCache written = m_tools.inspections;
    for (auto kept = m_tools.setAsideInspections.cbegin();
         kept != m_tools.setAsideInspections.cend(); ++kept) {
        if (kept.value())
            written.servers.insert(kept.key(), *kept.value());
        else
            written.servers.remove(kept.key());
    }
    try {
        written.save(m_paths.inspectCacheURL());
    } catch (...) {
        // The cache in memory is current; the next successful write stores it.
    }
}

bool AppModel::hasBeenInspected(const QString& server) const {
    return m_tools.inspections.servers.contains(server);
}

std::optional<QDateTime> AppModel::inspectedAt(const QString& server) const {
    const auto entry = m_tools.inspections.servers.constFind(server);
    if (entry == m_tools.inspections.servers.cend())
        return std::nullopt;
    return entry->inspectedAt;
}

std::optional<QString> AppModel::inspectError(const QString& server) const {
    const auto error = m_tools.inspectErrors.constFind(server);
    if (error == m_tools.inspectErrors.cend())
        return std::nullopt;
    return *error;
}

ServerRunState AppModel::runState(const QString& server) const {
    if (!savedEntry(server))
        return ServerRunState::unsaved();
    return StatusRules::runState(m_file.saved, m_agent.status, server);
}

ServerRunState AppModel::savedRunState(const QString& server) const {
    return StatusRules::runState(m_file.saved, m_agent.status, server);
}

std::optional<QUrl> AppModel::connectorURL(const QString& server) const {
    if (!savedEntry(server))
        return std::nullopt;
    return m_file.saved->endpointURL(server);
}

ToolGroups AppModel::toolGroups(const QString& server) const {
    const auto entry = m_file.draft.servers.constFind(server);
    if (entry == m_file.draft.servers.cend())
        return {};
    std::optional<ServerConfig> saved;
    if (const ServerConfig* savedOne = savedEntry(server))
        saved = *savedOne;
    std::optional<QList<InspectedTool>> inspected;
    QMap<QString, ToolAccess> overrides;
    const auto cached = m_tools.inspections.servers.constFind(server);
    if (cached != m_tools.inspections.servers.cend()) {
        inspected = cached->tools;
        overrides = cached->overrides.value_or(QMap<QString, ToolAccess>());
    }
    return ToolCatalog::groups(*entry, saved, inspected, overrides);
}

void AppModel::setTool(const QString& server, const ToolEntry& tool, bool on) {
    // A name the file refuses would leave the draft unsavable.
    if (m_file.loadState.isInvalid() || (on && !ConfigValidator::isValidToolName(tool.name)))
        return;
    // A write tool is confirmed once per run; the detail pane asks while this is set.
    if (on && tool.access == ToolAccess::write &&
        !m_tools.confirmedWriteTools.contains(confirmationKey(server, tool.name))) {
        assign(Field::pendingWriteTool, m_tools.pendingWriteTool,
               std::optional(PendingWriteTool{server, tool.name}));
        return;
    }
    setDraftTools(server, {tool.name}, on, tool.access);
}

void AppModel::confirmPendingWriteTool() {
    if (!m_tools.pendingWriteTool)
        return;
    const PendingWriteTool pending = *m_tools.pendingWriteTool;
    m_tools.confirmedWriteTools.insert(pending.id());
    assign(Field::pendingWriteTool, m_tools.pendingWriteTool, std::nullopt);
    setDraftTools(pending.server, {pending.tool}, true, ToolAccess::write);
}

void AppModel::setAllTools(const QString& server, ToolAccess access, bool on) {
    if (m_file.loadState.isInvalid())
        return;
    const ToolGroups groups = toolGroups(server);
    const QList<ToolEntry>& group = access == ToolAccess::read ? groups.read : groups.write;
    QStringList names;
    if (on) {
        const ServerConfig entry = m_file.draft.servers.value(server);
        names = switchableNames(group, access == ToolAccess::read ? entry.read : entry.write);
    } else {
        for (const ToolEntry& tool : group)
            names.append(tool.name);
    }
    // Switching on a whole write group asks every time, even for an empty group.
    if (on && access == ToolAccess::write) {
        assign(Field::pendingBulkWrite, m_tools.pendingBulkWrite,
               std::optional(PendingBulkWrite{server, names}));
        return;
    }
    setDraftTools(server, names, on, access);
}

void AppModel::confirmPendingBulkWrite() {
    if (!m_tools.pendingBulkWrite)
        return;
    const PendingBulkWrite pending = *m_tools.pendingBulkWrite;
    assign(Field::pendingBulkWrite, m_tools.pendingBulkWrite, std::nullopt);
    for (const QString& tool : pending.tools)
        m_tools.confirmedWriteTools.insert(confirmationKey(pending.server, tool));
    setDraftTools(pending.server, pending.tools, true, ToolAccess::write);
}

void AppModel::moveTool(const QString& server, const QString& tool, ToolAccess access) {
    if (m_file.loadState.isInvalid())
        return;
    if (m_file.draft.servers.contains(server)) {
        ToolCatalog::reclassify(m_file.draft.servers[server], tool, access);
        keepSavedToolOrder(server);
        touch(Field::draft);
    }
    const bool cached = m_tools.inspections.servers.contains(server);
    if (isPreview() && !cached)
        return;
    // Without an inspection yet, an entry without tools keeps the choice; it also means
    // that the first inspection no longer switches read tools on.
    InspectCache::Entry entry = cached ? m_tools.inspections.servers.value(server)
                                       : InspectCache::Entry{{}, m_setup.clock->now(), {}};
    QMap<QString, ToolAccess> overrides = entry.overrides.value_or(QMap<QString, ToolAccess>());
    overrides.insert(tool, access);
    entry.overrides = overrides;
    m_tools.inspections.servers.insert(server, entry);
    touch(Field::inspections);
    saveInspections();
}

void AppModel::setDraftTools(const QString& server, const QStringList& tools, bool exposed,
                             ToolAccess access) {
    const auto entry = m_file.draft.servers.find(server);
    if (entry == m_file.draft.servers.end())
        return;
    ToolCatalog::setTools(*entry, tools, exposed, access);
    keepSavedToolOrder(server);
    touch(Field::draft);
}

// A tool switched back goes back to its saved place: a draft that differs from the file
// by order only would read as edited and its save would restart the agent for nothing.
void AppModel::keepSavedToolOrder(const QString& server) {
    const ServerConfig* saved = savedEntry(server);
    const auto draft = m_file.draft.servers.find(server);
    if (!saved || draft == m_file.draft.servers.end())
        return;
    const auto sameTools = [](const QStringList& a, const QStringList& b) {
        return a.size() == b.size() &&
               QSet<QString>(a.cbegin(), a.cend()) == QSet<QString>(b.cbegin(), b.cend());
    };
    if (sameTools(draft->read, saved->read))
        draft->read = saved->read;
    if (sameTools(draft->write, saved->write))
        draft->write = saved->write;
}

} // namespace tw
