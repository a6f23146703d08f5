// The preview model: made-up state for rendering the screens.
#include "core/account/ClientIDStore.h"
#include "core/account/HTTPTransport.h"
#include "core/account/TokenStore.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"

namespace tw {

namespace {

// The folder is both the state folder and the agent folder, and holds the configuration file
// under a name of its own; the process's own variables play no part.
Environment previewEnvironment(const QString& directory) {
    return Environment{
        {QString::fromLatin1(BridgePaths::configEnv),
         directory + QStringLiteral("/preview-config.json")},
        {QString::fromLatin1(BridgePaths::stateDirEnv), directory},
        {QString::fromLatin1(BridgePaths::agentDirEnv), directory},
    };
}

// Answers every request with a failure before anything leaves the process.
class UnreachableTransport final : public HTTPTransport {
public:
    QCoro::Task<HTTPResponse> send(HTTPRequest, std::shared_ptr<Cancellation>) override {
        throw HTTPTransportError{QStringLiteral("Not available in a preview.")};
        co_return HTTPResponse{};
    }
};

// Only the paths and the environment differ from the process's setup. The settings stay
// absent: opening them would read the user's file, and a preview never consults them. The
// desktop's services stay absent too, so nothing could be opened, copied or registered, and
// the account client's parts are inert, so that even a client asked for keeps its tokens and
// its registration in memory and reaches no relay.
AppModelSetup previewSetup(const QString& directory) {
    AppModelSetup setup;
    setup.environment = previewEnvironment(directory);
    setup.paths =
        BridgePaths(setup.environment, QDir::homePath(), BridgePaths::defaultResourceDirectory());
    setup.transport = std::make_shared<UnreachableTransport>();
    setup.tokenStore = std::make_shared<InMemoryTokenStore>();
    setup.clientIDStore = std::make_shared<InMemoryClientIDStore>();
    return setup;
}

} // namespace

AppModel::AppModel(const PreviewState& state, const QString& directory, QObject* parent)
    : QObject(parent)
    , m_setup(previewSetup(directory))
    , m_paths(m_setup.paths)
    , m_runsWithoutAccount(false)
    , m_isPreview(true)
    , m_file(m_paths.configURL) {
    // No activity writer: a preview appends to no file.
    m_agent.paused = state.paused;
    m_agent.nodeOverride = state.nodeOverride;

    m_file.saved = state.saved;
    if (state.draft)
        m_file.draft = *state.draft;
    else if (state.saved)
        m_file.draft = *state.saved;
    else
        m_file.draft = freshConfig(state.proposedMachineName);
    m_file.loadState =
        state.saved ? ConfigLoadResult::loaded(*state.saved) : ConfigLoadResult::missing();

    m_window.selection = state.selection;
    m_window.settingsTab = state.settingsTab;
    m_agent.status = state.status;
    m_agent.supervisorState = state.supervisorState;
    m_agent.blocker = state.blocker;
    m_agent.resolvedNode = state.resolvedNode;
    m_agent.nodeSearched = true;
    m_activity.buffer = state.activity;
    m_tools.loadInspections(state.inspections);
    m_account.phase = state.phase;
    m_account.identity = state.identity;
    m_account.machines = state.machines;
    m_account.machinesLoaded = true;
    m_account.proposedMachineName = state.proposedMachineName;
    m_loginItem.launchAtLogin = state.launchAtLogin;
    m_import.discovery = state.discovery;

    // bootstrap() then finds nothing to do: no load, no poll, no Node search, no agent.
    m_bootstrapped = true;
}

} // namespace tw
