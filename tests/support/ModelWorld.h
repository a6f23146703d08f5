#pragma once

// The model tests' fixture family. ModelSandbox is a throw-away home and the model's setup;
// ModelWorld makes a real model over it from that setup and a few options, and shuts it down as
// the application does at quit; ViewWorld adds the windows' side, ModelFixture a start that
// waits for the search for Node and what a running agent writes. A test sets the options and
// edits `setup` before the model is made; whatever it sets is read then.

#include "FileChecks.h"
#include "ModelSandbox.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "core/account/HTTPTransport.h"
#include "core/config/ConfigStore.h"
#include "model/AppModel.h"

#include <QDir>
#include <functional>
#include <memory>

namespace tw::test {

class ModelWorld {
public:
    ModelWorld() = default;
    ModelWorld(const ModelWorld&) = delete;
    ModelWorld& operator=(const ModelWorld&) = delete;
    // The sandbox, ended after the model, then ends what the model left running.
    ~ModelWorld() {
        if (model)
            model->shutdown();
    }

    // The real Node and the application's own agent folder (or another) in place of the
    // fixture agent; false, with nothing changed, when there is no Node.
    bool useRealAgent(const QString& node = nodeExecutable(),
                      const QString& agentFolder = agentDir()) {
        if (node.isEmpty())
            return false;
        sandbox.useRealAgent(setup, node, agentFolder);
        m_realAgent = true;
        return true;
    }

    // The sandbox laid out as a user's home, for end-to-end tests: the configuration and state
    // at their default places under it, the real Node set in the settings and found as the
    // application finds it, the application's own agent, the system clocks and the
    // application's timings. The desktop services, the relay and the stores stay the sandbox's.
    void useHomeLayout() {
        setup.environment = currentEnvironment();
        for (const char* name :
             {BridgePaths::configEnv, BridgePaths::stateDirEnv, "XDG_CONFIG_HOME"})
            setup.environment.remove(QString::fromLatin1(name));
        setup.environment.insert(QStringLiteral("HOME"), sandbox.home());
        setup.environment.insert(QStringLiteral("XDG_STATE_HOME"),
                                 sandbox.path(QStringLiteral(".local/state")));
        setup.environment.insert(QString::fromLatin1(BridgePaths::agentDirEnv), agentDir());
        setup.environment.insert(AppModel::noAccountEnv, QStringLiteral("1"));
        setup.paths = BridgePaths(setup.environment, sandbox.home(), std::nullopt);
        const AppModelSetup application;
        setup.nodeLocator = application.nodeLocator;
        setup.clock = application.clock;
        setup.steadyClock = application.steadyClock;
        setup.timings = application.timings;
        setNodePath(nodeExecutable());
    }

    void setNodePath(const QString& path) { setup.settings->setValue(AppModel::nodePathKey, path); }
    // Node cannot be found: the set path is not there.
    void loseNode() { setNodePath(QStringLiteral("/nonexistent/node")); }
    // The agent folder holds no script.
    void loseAgent() {
        const QString empty = sandbox.path(QStringLiteral("no-agent"));
        QDir().mkpath(empty);
        setup.paths.agentDirectory = empty;
    }
    void setPaused(bool paused) { setup.settings->setValue(AppModel::pausedKey, paused); }

    // The configuration file of the model made from `setup`, whichever the layout.
    QString configPath() const { return setup.paths.configURL; }
    // Writes the configuration file as the store would, with endpoint identifiers.
    BridgeConfig writeConfig(const BridgeConfig& config) const {
        return ConfigStore(configPath()).save(config);
    }
    void writeConfigText(const QByteArray& text) const { writeFile(configPath(), text); }
    ConfigLoadResult loadConfig() const { return ConfigStore(configPath()).load(); }
    QByteArray configBytes() const { return readFile(configPath()); }

    // A saved configuration of the sandbox's machine with these servers.
    static BridgeConfig configWith(const QMap<QString, ServerConfig>& servers) {
        BridgeConfig config = ModelSandbox::config();
        config.servers = servers;
        return config;
    }

    // The setup with the options applied.
    AppModelSetup madeSetup() const {
        AppModelSetup made = setup;
        if (withAccount)
            made.environment.remove(AppModel::noAccountEnv);
        if (withAccount && m_realAgent)
            made.tokenStore = nullptr; // the Secret Service, which the real agent's runs share
        if (transport)
            made.transport = transport;
        if (adjust)
            adjust(made);
        return made;
    }

    // Makes the model, not yet started.
    AppModel& makeModel() {
        model = std::make_unique<AppModel>(madeSetup());
        return *model;
    }

    ModelSandbox sandbox;
    // Signed in to an account rather than running without one.
    bool withAccount = false;
    // Where the account client's requests go; the sandbox's stand-in relay unless set.
    std::shared_ptr<HTTPTransport> transport;
    // The test's last word on the setup; one that adds to it may call what was there.
    std::function<void(AppModelSetup&)> adjust = [](AppModelSetup&) {};
    // The sandbox's setup, which the options are applied to; a test may edit it as well.
    AppModelSetup setup = sandbox.setup();
    std::unique_ptr<AppModel> model;

private:
    bool m_realAgent = false;
};

} // namespace tw::test
