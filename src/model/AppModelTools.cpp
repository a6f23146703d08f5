// A server's tools: the model's side of its ServerTools area, and the inspection's run.
#include "model/AppModel.h"

#include <QPointer>

namespace tw {

// Connects the model's file and agent state to its tools area and runs inspections, which ask a
// server for its tools. toolsContext() gathers the configurations, agent status, clock and a
// callback that reports changed fields through touch(). refreshTools() checks the preconditions,
// takes a ticket and starts inspectServer(), which hands the result back to m_tools with that
// ticket. The other methods forward to m_tools.
ServerTools::Context AppModel::toolsContext() {
    return ServerTools::Context{
        m_file.saved,     m_file.draft,
        m_file.loadState, m_agent.status,
        *m_setup.clock,   m_paths.inspectCacheURL(),
        m_isPreview,      [this](Field field) { touch(field); },
    };
}

void AppModel::refreshTools(const QString& server) {
    if (isPreview() || m_shutDown)
        return;
    const auto entry = m_file.draft.servers.constFind(server);
    // The draft is searched, not the saved configuration, so an unsaved server can be inspected
    // too. A request for a server already being inspected is dropped, not queued.
    if (entry == m_file.draft.servers.cend() || m_tools.inspecting().contains(server))
        return;
    if (!m_agent.resolvedNode) {
        m_tools.setInspectError(server,
                                QStringLiteral("Node was not found, so the server cannot be "
                                               "asked for its tools. Set the path in Settings."));
        return;
    }
    const std::optional<QString> script = agentScript();
    if (!script) {
        m_tools.setInspectError(server,
                                QStringLiteral("The bridge agent is missing from this app, so the "
                                               "server cannot be asked for its tools."));
        return;
    }
    // The ticket is taken after the last check, so no early return leaves an inspection begun
    // without a task to finish it.
    const quint64 ticket = m_tools.beginInspection(server);
    const InspectRunner runner{*m_agent.resolvedNode, *script, m_setup.timings.inspectTimeout,
                               childEnvironment(*m_agent.resolvedNode)};
    // The draft may change meanwhile; the answer is applied by name while its ticket holds.
    startTask([this, runner, server, ticket, config = *entry] {
        return inspectServer(runner, server, ticket, config);
    });
}

// The parameters are taken by value so that the coroutine frame owns them: once it suspends, the
// lambda that started it and its captures may be gone.
QCoro::Task<void> AppModel::inspectServer(InspectRunner runner, QString server, quint64 ticket,
                                          ServerConfig config) {
    // Queued before the quit, started after it: the inspection's child would outlive us.
    if (m_shutDown)
        co_return;
    // The model may be destroyed during the await. The QPointer then reads null and the result is
    // dropped without touching m_tools.
    const QPointer<AppModel> self(this);
    const InspectResult result = co_await runner.inspect(std::move(config));
    if (self)
        m_tools.takeInspection(server, ticket, result);
}

bool AppModel::hasBeenInspected(const QString& server) const {
    return m_tools.hasBeenInspected(server);
}

std::optional<QDateTime> AppModel::inspectedAt(const QString& server) const {
    return m_tools.inspectedAt(server);
}

std::optional<QString> AppModel::inspectError(const QString& server) const {
    return m_tools.inspectError(server);
}

ServerRunState AppModel::runState(const QString& server) const {
    return m_tools.runState(server);
}

ServerRunState AppModel::savedRunState(const QString& server) const {
    return m_tools.savedRunState(server);
}

std::optional<QUrl> AppModel::connectorURL(const QString& server) const {
    return m_tools.connectorURL(server);
}

ToolGroups AppModel::toolGroups(const QString& server) const {
    return m_tools.toolGroups(server);
}

void AppModel::setTool(const QString& server, const ToolEntry& tool, bool on) {
    m_tools.setTool(server, tool, on);
}

void AppModel::confirmPendingWriteTool() {
    m_tools.confirmPendingWriteTool();
}

void AppModel::setAllTools(const QString& server, ToolAccess access, bool on) {
    m_tools.setAllTools(server, access, on);
}

void AppModel::confirmPendingBulkWrite() {
    m_tools.confirmPendingBulkWrite();
}

void AppModel::moveTool(const QString& server, const QString& tool, ToolAccess access) {
    m_tools.moveTool(server, tool, access);
}

} // namespace tw
