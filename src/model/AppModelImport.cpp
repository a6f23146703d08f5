// Importing other applications' servers, connector pages and trying a tool once.
#include "model/AppModel.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace tw {

void AppModel::loadDiscovery() {
    if (isPreview() || m_import.isDiscovering)
        return;
    assign(Field::isDiscovering, m_import.isDiscovering, true);
    startTask([this, draft = m_file.draft] { return discoverServers(draft); });
}

QCoro::Task<void> AppModel::discoverServers(BridgeConfig draft) {
    const QPointer<AppModel> self(this);
    // Named, not a temporary inside the co_await: g++ 12 destroys a lambda temporary of a
    // co_await expression twice.
    QFuture<DiscoveryResult> discovered = QtConcurrent::run(
        &m_pool,
        [](const QString& home, const Environment& environment, const BridgeConfig& existing) {
            return ServerDiscovery(home, environment).discover(existing);
        },
        m_setup.home, m_setup.environment, std::move(draft));
    DiscoveryResult result = co_await discovered;
    if (!self)
        co_return;
    assign(Field::discovery, m_import.discovery, std::optional(std::move(result)));
    assign(Field::isDiscovering, m_import.isDiscovering, false);
}

void AppModel::importServers(const QList<DiscoveredServer>& servers) {
    if (m_file.loadState.isInvalid())
        return;
    QStringList added;
    for (const DiscoveredServer& proposal : servers) {
        // The limit counts against the draft as it is now; the rest is skipped silently.
        if (m_file.draft.servers.size() >= BridgeConfig::maxServers)
            break;
        QString name = proposal.proposedName;
        if (m_file.draft.servers.contains(name)) {
            const QStringList taken = m_file.draft.serverNames();
            name = ServerDiscovery::uniqueName(name, QSet<QString>(taken.cbegin(), taken.cend()));
        }
        m_tools.startServerAfresh(name);
        m_file.draft.servers.insert(name, proposal.config.normalized());
        added.append(name);
    }
    if (!added.isEmpty()) {
        touch(Field::draft);
        assign(Field::selection, m_window.selection,
               std::optional(SidebarItem::server(added.first())));
        for (const QString& name : added)
            refreshTools(name);
    }
    assign(Field::discovery, m_import.discovery, std::nullopt);
}

void AppModel::openConnector(ConnectorApp app, const QString& server) {
    if (isPreview())
        return;
    // A server only in the draft, or new under a saved one's name, has no published URL yet.
    const std::optional<QUrl> url = connectorURL(server);
    if (!url)
        return;
    if (m_setup.clipboard)
        m_setup.clipboard->setText(url->toString(QUrl::FullyEncoded));
    if (m_setup.urlOpener)
        m_setup.urlOpener->open(app.settingsURL());
}

QCoro::Task<ToolRunOutcome> AppModel::runTool(QString server, QString tool, JSONValue arguments) {
    if (isPreview())
        co_return ToolRunOutcome::failed(QStringLiteral("Not available in a preview."));
    if (m_shutDown)
        co_return ToolRunOutcome::failed(QStringLiteral("Something went wrong."));
    const auto entry = m_file.draft.servers.constFind(server);
    if (entry == m_file.draft.servers.cend())
        co_return ToolRunOutcome::failed(QStringLiteral("The server is no longer there."));
    if (!m_agent.resolvedNode)
        co_return ToolRunOutcome::failed(
            QStringLiteral("Node was not found. Set its path in Settings."));
    const std::optional<QString> script = agentScript();
    if (!script)
        co_return ToolRunOutcome::failed(
            QStringLiteral("The bridge agent is missing from this app."));
    // The draft's entry, unsaved edits included; nothing of the model is touched afterwards.
    const ToolRunner runner{*m_agent.resolvedNode, *script, m_setup.timings.callTimeout,
                            childEnvironment(*m_agent.resolvedNode)};
    co_return co_await runner.call(*entry, std::move(tool), std::move(arguments));
}

} // namespace tw
