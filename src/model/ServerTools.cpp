/*
 * Keeps what is known about the servers' tools and turns the user's switches into edits of the
 * draft's read and write lists. An inspection starts in beginInspection, whose ticket
 * takeInspection compares before applyInspection caches the answer and, the first time, updates
 * the draft. Switches end in setDraftTools, with write tools first waiting as a pending request
 * that a confirm method carries out. When a new entry replaces a saved server, the old cache entry
 * is set aside: restoreReleasedServers puts it back, settleReleasedServers discards it, and until
 * then saveInspections writes it to the file.
 */
#include "model/ServerTools.h"

#include "core/config/Validation.h"
#include "model/StatusRules.h"

namespace tw {

namespace {

// Server "notes" and tool "search" give "notes.search"; an empty tool gives the prefix "notes."
// that startServerAfresh matches. PendingWriteTool::id() must produce the same text, because
// confirmPendingWriteTool stores that in the set searched with this key.
QString confirmationKey(const QString& server, const QString& tool) {
    return server + u'.' + tool;
}

// What switching a whole group on turns on, so that the draft stays savable: the tools on
// already, then as many more as the list has room for, without names the file would refuse.
QStringList switchableNames(const QList<ToolEntry>& group, const QStringList& listed) {
    const QSet<QString> on(listed.cbegin(), listed.cend());
    QSet<QString> taken;
    // Counts the whole saved list, including names that are not in the group. With a limit of 10
    // and 8 names listed, a group of one listed and three new valid tools yields the listed one
    // and the first two new ones.
    qsizetype room = ConfigValidator::maxTools - on.size();
    QStringList names;
    for (const ToolEntry& tool : group) {
        if (taken.contains(tool.name))
            continue;
        if (!on.contains(tool.name)) {
            // Skips rather than stops when the room is used up, since a tool further on may be
            // listed already and must stay in the result.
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

ServerTools::ServerTools(Context context)
    : m_context(std::move(context)) {}

void ServerTools::setPendingWriteTool(const std::optional<PendingWriteTool>& pending) {
    assign(ModelField::pendingWriteTool, m_pendingWriteTool, pending);
}

void ServerTools::setPendingBulkWrite(const std::optional<PendingBulkWrite>& pending) {
    assign(ModelField::pendingBulkWrite, m_pendingBulkWrite, pending);
}

void ServerTools::loadInspections(InspectCache cache) {
    assign(ModelField::inspections, m_inspections, std::move(cache));
}

quint64 ServerTools::beginInspection(const QString& server) {
    m_inspecting.insert(server);
    touch(ModelField::inspecting);
    if (m_inspectErrors.remove(server) > 0)
        touch(ModelField::inspectErrors);
    // Tickets start at 1 and replace the server's previous one. After two calls that return 1 and
    // 2, the answer carrying 1 is dropped and the one carrying 2 is applied.
    const quint64 ticket = ++m_lastInspectionTicket;
    m_inspectionTickets.insert(server, ticket);
    return ticket;
}

// A server without a ticket reads as 0, which beginInspection does not hand out, so an answer
// after forgetInspection is dropped just like one overtaken by a newer inspection.
void ServerTools::takeInspection(const QString& server, quint64 ticket,
                                 const InspectResult& result) {
    // The server was removed meanwhile: its answer belongs to nobody.
    if (m_inspectionTickets.value(server) != ticket)
        return;
    m_inspectionTickets.remove(server);
    applyInspection(server, result);
}

void ServerTools::forgetInspection(const QString& server) {
    m_inspectionTickets.remove(server);
    if (m_inspecting.remove(server))
        touch(ModelField::inspecting);
    if (m_inspectErrors.remove(server) > 0)
        touch(ModelField::inspectErrors);
}

// The pointer leads into the saved configuration itself, so use it before that configuration
// changes.
const ServerConfig* ServerTools::savedEntry(const QString& server) const {
    const std::optional<BridgeConfig>& saved = m_context.saved;
    if (!saved || m_releasedServers.contains(server))
        return nullptr;
    const auto entry = saved->servers.constFind(server);
    return entry == saved->servers.cend() ? nullptr : &*entry;
}

void ServerTools::releaseSavedServer(const QString& server) {
    if (savedEntry(server))
        m_releasedServers.insert(server);
}

void ServerTools::startServerAfresh(const QString& server) {
    // Must come first: the keepAside test below reads the set of released servers that this call
    // fills.
    releaseSavedServer(server);
    // A new server under an old name must not take the old one's tools, access choices or
    // confirmed write tools. The saved server's cache entry waits aside for Revert.
    forgetInspection(server);
    const QString confirmedPrefix = confirmationKey(server, QString());
    m_confirmedWriteTools.removeIf(
        [&](const QString& key) { return key.startsWith(confirmedPrefix); });
    const auto cached = m_inspections.servers.constFind(server);
    // The first replacement alone sets an entry aside. At a second one the cache holds what the
    // first replacement gathered, which would overwrite the saved server's entry. An empty
    // optional records that the saved server had no entry.
    const bool keepAside =
        m_releasedServers.contains(server) && !m_setAsideInspections.contains(server);
    if (keepAside)
        m_setAsideInspections.insert(
            server, cached == m_inspections.servers.cend() ? std::nullopt : std::optional(*cached));
    // Removal follows the copy above, and the write follows both, so the file still receives the
    // saved server's entry from the set-aside map.
    if (m_inspections.servers.remove(server) > 0) {
        touch(ModelField::inspections);
        saveInspections();
    }
}

bool ServerTools::restoreReleasedServers() {
    if (m_releasedServers.isEmpty())
        return false;
    for (const QString& server : std::as_const(m_releasedServers)) {
        // The new entry's inspection in flight must not land on the saved server.
        forgetInspection(server);
        // There are three outcomes: no record leaves the cache alone, a record with an entry puts
        // that entry back, and an empty record removes what the replacement had cached. The change
        // to the cache is not announced here; inspectionsRestored does that.
        const auto kept = m_setAsideInspections.constFind(server);
        if (kept == m_setAsideInspections.cend())
            continue; // removed only: its entry never left
        if (kept.value())
            m_inspections.servers.insert(server, *kept.value());
        else
            m_inspections.servers.remove(server);
    }
    m_releasedServers.clear();
    m_setAsideInspections.clear();
    return true;
}

bool ServerTools::settleReleasedServers() {
    const bool released = !m_releasedServers.isEmpty();
    // The replacements' own entries stay in memory and now count for their names. The file may
    // still hold the entries set aside, which is why the caller learns that there were some.
    m_releasedServers.clear();
    m_setAsideInspections.clear();
    return released;
}

void ServerTools::dropInspectionsOfUnsavedServers(bool rewrite) {
    const std::optional<BridgeConfig>& saved = m_context.saved;
    const qsizetype before = m_inspections.servers.size();
    // Without a saved configuration this empties the cache. Since removal can only shrink the map,
    // comparing sizes is enough to notice a change.
    m_inspections.servers.removeIf(
        [&saved](const auto& entry) { return !saved || !saved->servers.contains(entry.key()); });
    if (m_inspections.servers.size() != before)
        touch(ModelField::inspections);
    if (rewrite || m_inspections.servers.size() != before)
        saveInspections();
}

void ServerTools::inspectionsRestored() {
    touch(ModelField::inspections);
    saveInspections();
}

void ServerTools::applyInspection(const QString& server, const InspectResult& result) {
    // The in-flight mark goes before the result is examined, so a failure clears it too. A failure
    // leaves the earlier cached tools in place and adds the error text.
    m_inspecting.remove(server);
    touch(ModelField::inspecting);
    if (result.kind == InspectResult::Kind::failed) {
        setInspectError(server, result.message);
        return;
    }
    const auto previous = m_inspections.servers.constFind(server);
    const bool firstInspection = previous == m_inspections.servers.cend();
    // The user's overrides are copied out of the previous entry before the insert below replaces
    // it; a new inspection refreshes tools and time but keeps those choices.
    InspectCache::Entry entry{result.tools, m_context.clock.now(),
                              firstInspection ? std::nullopt : previous->overrides};
    m_inspections.servers.insert(server, std::move(entry));
    touch(ModelField::inspections);
    saveInspections();
    BridgeConfig& draft = m_context.draft;
    // Later inspections leave the draft's lists as the user set them. The contains test also keeps
    // operator[] from adding a server that the draft no longer has.
    if (firstInspection && !m_context.loadState.isInvalid() && draft.servers.contains(server)) {
        applyFirstInspection(draft.servers[server], result.tools);
        touch(ModelField::draft);
    }
}

void ServerTools::setInspectError(const QString& server, const QString& text) {
    m_inspectErrors.insert(server, text);
    touch(ModelField::inspectErrors);
}

void ServerTools::saveInspections() const {
    if (m_context.preview)
        return;
    // Until the draft is saved, the file keeps what the saved servers had: a quit without
    // saving brings them back with their own tools.
    InspectCache written = m_inspections;
    // If "notes" was replaced and its replacement inspected, memory holds the new tools while the
    // file gets the old ones. An empty record removes the name from the copy, so the replacement's
    // tools stay out of the file.
    for (auto kept = m_setAsideInspections.cbegin(); kept != m_setAsideInspections.cend(); ++kept) {
        if (kept.value())
            written.servers.insert(kept.key(), *kept.value());
        else
            written.servers.remove(kept.key());
    }
    try {
        written.save(m_context.cacheURL);
    } catch (...) {
        // The cache in memory is current; the next successful write stores it.
    }
}

bool ServerTools::hasBeenInspected(const QString& server) const {
    return m_inspections.servers.contains(server);
}

std::optional<QDateTime> ServerTools::inspectedAt(const QString& server) const {
    const auto entry = m_inspections.servers.constFind(server);
    if (entry == m_inspections.servers.cend())
        return std::nullopt;
    return entry->inspectedAt;
}

std::optional<QString> ServerTools::inspectError(const QString& server) const {
    const auto error = m_inspectErrors.constFind(server);
    if (error == m_inspectErrors.cend())
        return std::nullopt;
    return *error;
}

ServerRunState ServerTools::runState(const QString& server) const {
    // A released name is unsaved here even if the agent still reports the old server;
    // savedRunState skips this test and answers for the saved one.
    if (!savedEntry(server))
        return ServerRunState::unsaved();
    return StatusRules::runState(m_context.saved, m_context.status, server);
}

ServerRunState ServerTools::savedRunState(const QString& server) const {
    return StatusRules::runState(m_context.saved, m_context.status, server);
}

std::optional<QUrl> ServerTools::connectorURL(const QString& server) const {
    if (!savedEntry(server))
        return std::nullopt;
    return m_context.saved->endpointURL(server);
}

ToolGroups ServerTools::toolGroups(const QString& server) const {
    const BridgeConfig& draft = m_context.draft;
    const auto entry = draft.servers.constFind(server);
    if (entry == draft.servers.cend())
        return {};
    std::optional<ServerConfig> saved;
    if (const ServerConfig* savedOne = savedEntry(server))
        saved = *savedOne;
    // No value means there is no cache entry, which differs from the empty list of an entry that
    // moveTool created.
    std::optional<QList<InspectedTool>> inspected;
    QMap<QString, ToolAccess> overrides;
    const auto cached = m_inspections.servers.constFind(server);
    if (cached != m_inspections.servers.cend()) {
        inspected = cached->tools;
        overrides = cached->overrides.value_or(QMap<QString, ToolAccess>());
    }
    return ToolCatalog::groups(*entry, saved, inspected, overrides);
}

// Switching off skips both the name check and the confirmation, so a tool with a refused name can
// still be taken out of the draft.
void ServerTools::setTool(const QString& server, const ToolEntry& tool, bool on) {
    // A name the file refuses would leave the draft unsavable.
    if (m_context.loadState.isInvalid() || (on && !ConfigValidator::isValidToolName(tool.name)))
        return;
    // A write tool is confirmed once per run; the detail pane asks while this is set.
    if (on && tool.access == ToolAccess::write &&
        !m_confirmedWriteTools.contains(confirmationKey(server, tool.name))) {
        // The draft stays unchanged until confirmPendingWriteTool runs. One request is held at a
        // time, so a later one replaces it.
        assign(ModelField::pendingWriteTool, m_pendingWriteTool,
               std::optional(PendingWriteTool{server, tool.name}));
        return;
    }
    setDraftTools(server, {tool.name}, on, tool.access);
}

void ServerTools::confirmPendingWriteTool() {
    if (!m_pendingWriteTool)
        return;
    // Copied because the assign below empties the member, while the draft edit still needs server
    // and tool.
    const PendingWriteTool pending = *m_pendingWriteTool;
    m_confirmedWriteTools.insert(pending.id());
    assign(ModelField::pendingWriteTool, m_pendingWriteTool, std::nullopt);
    setDraftTools(pending.server, {pending.tool}, true, ToolAccess::write);
}

void ServerTools::setAllTools(const QString& server, ToolAccess access, bool on) {
    if (m_context.loadState.isInvalid())
        return;
    const ToolGroups groups = toolGroups(server);
    const QList<ToolEntry>& group = access == ToolAccess::read ? groups.read : groups.write;
    QStringList names;
    // Switching on is filtered against the draft's current list; switching off takes the group's
    // names unfiltered, so refused names go as well.
    if (on) {
        const ServerConfig entry = m_context.draft.servers.value(server);
        names = switchableNames(group, access == ToolAccess::read ? entry.read : entry.write);
    } else {
        for (const ToolEntry& tool : group)
            names.append(tool.name);
    }
    // Switching on a whole write group asks every time, even for an empty group.
    if (on && access == ToolAccess::write) {
        assign(ModelField::pendingBulkWrite, m_pendingBulkWrite,
               std::optional(PendingBulkWrite{server, names}));
        return;
    }
    setDraftTools(server, names, on, access);
}

void ServerTools::confirmPendingBulkWrite() {
    if (!m_pendingBulkWrite)
        return;
    const PendingBulkWrite pending = *m_pendingBulkWrite;
    assign(ModelField::pendingBulkWrite, m_pendingBulkWrite, std::nullopt);
    // Each tool of the group counts as confirmed from here on, so setTool does not ask again when
    // one is switched off and back on.
    for (const QString& tool : pending.tools)
        m_confirmedWriteTools.insert(confirmationKey(pending.server, tool));
    setDraftTools(pending.server, pending.tools, true, ToolAccess::write);
}

void ServerTools::moveTool(const QString& server, const QString& tool, ToolAccess access) {
    if (m_context.loadState.isInvalid())
        return;
    BridgeConfig& draft = m_context.draft;
    if (draft.servers.contains(server)) {
        ToolCatalog::reclassify(draft.servers[server], tool, access);
        keepSavedToolOrder(server);
        touch(ModelField::draft);
    }
    // The draft edit above is not enough: the override in the cache is what toolGroups passes on
    // and what later inspections carry over.
    const bool cached = m_inspections.servers.contains(server);
    if (m_context.preview && !cached)
        return;
    // Without an inspection yet, an entry without tools keeps the choice; it also means
    // that the first inspection no longer switches read tools on.
    InspectCache::Entry entry = cached ? m_inspections.servers.value(server)
                                       : InspectCache::Entry{{}, m_context.clock.now(), {}};
    QMap<QString, ToolAccess> overrides = entry.overrides.value_or(QMap<QString, ToolAccess>());
    overrides.insert(tool, access);
    entry.overrides = overrides;
    m_inspections.servers.insert(server, entry);
    touch(ModelField::inspections);
    saveInspections();
}

void ServerTools::setDraftTools(const QString& server, const QStringList& tools, bool exposed,
                                ToolAccess access) {
    BridgeConfig& draft = m_context.draft;
    // Uses find so that a server missing from the draft is not created by the edit.
    const auto entry = draft.servers.find(server);
    if (entry == draft.servers.end())
        return;
    ToolCatalog::setTools(*entry, tools, exposed, access);
    // Runs before the announcement, so observers see the lists in their final order.
    keepSavedToolOrder(server);
    touch(ModelField::draft);
}

// A tool switched back goes back to its saved place: a draft that differs from the file
// by order only would read as edited and its save would restart the agent for nothing.
void ServerTools::keepSavedToolOrder(const QString& server) {
    const ServerConfig* saved = savedEntry(server);
    BridgeConfig& draft = m_context.draft;
    const auto entry = draft.servers.find(server);
    if (!saved || entry == draft.servers.end())
        return;
    const auto sameTools = [](const QStringList& a, const QStringList& b) {
        return a.size() == b.size() &&
               QSet<QString>(a.cbegin(), a.cend()) == QSet<QString>(b.cbegin(), b.cend());
    };
    // With [a, b, c] saved and [a, c, b] in the draft, the saved order is restored; [a, c] differs
    // in size and stays. Read and write lists are compared separately, so one can return to its
    // saved order while the other remains edited.
    if (sameTools(entry->read, saved->read))
        entry->read = saved->read;
    if (sameTools(entry->write, saved->write))
        entry->write = saved->write;
}

} // namespace tw
