// A server's tools: inspection, run state, groups and the user's switches.
#include "model/AppModel.h"

namespace tw {

void AppModel::refreshTools(const QString& server) {
    Q_UNUSED(server);
    if (isPreview())
        return;
}

ServerRunState AppModel::runState(const QString& server) const {
    Q_UNUSED(server);
    return ServerRunState::unknown();
}

bool AppModel::hasBeenInspected(const QString& server) const {
    return m_inspections.servers.contains(server);
}

std::optional<QDateTime> AppModel::inspectedAt(const QString& server) const {
    Q_UNUSED(server);
    return std::nullopt;
}

std::optional<QString> AppModel::inspectError(const QString& server) const {
    Q_UNUSED(server);
    return std::nullopt;
}

ToolGroups AppModel::toolGroups(const QString& server) const {
    Q_UNUSED(server);
    return {};
}

void AppModel::setTool(const QString& server, const ToolEntry& tool, bool on) {
    Q_UNUSED(server);
    Q_UNUSED(tool);
    Q_UNUSED(on);
}

void AppModel::confirmPendingWriteTool() {}

void AppModel::setAllTools(const QString& server, ToolAccess access, bool on) {
    Q_UNUSED(server);
    Q_UNUSED(access);
    Q_UNUSED(on);
}

void AppModel::confirmPendingBulkWrite() {}

void AppModel::moveTool(const QString& server, const QString& tool, ToolAccess access) {
    Q_UNUSED(server);
    Q_UNUSED(tool);
    Q_UNUSED(access);
}

} // namespace tw
