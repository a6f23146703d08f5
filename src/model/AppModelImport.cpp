// Importing other applications' servers, connector pages and trying a tool once.
#include "model/AppModel.h"

namespace tw {

void AppModel::loadDiscovery() {
    if (isPreview())
        return;
}

void AppModel::importServers(const QList<DiscoveredServer>& servers) {
    Q_UNUSED(servers);
}

void AppModel::openConnector(ConnectorApp app, const QString& server) {
    Q_UNUSED(app);
    Q_UNUSED(server);
    if (isPreview())
        return;
}

QCoro::Task<ToolRunOutcome> AppModel::runTool(QString server, QString tool, JSONValue arguments) {
    Q_UNUSED(server);
    Q_UNUSED(tool);
    Q_UNUSED(arguments);
    if (isPreview())
        co_return ToolRunOutcome::failed(QStringLiteral("Not available in a preview."));
    co_return ToolRunOutcome::failed(QStringLiteral("Something went wrong."));
}

} // namespace tw
