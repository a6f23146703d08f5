#pragma once

// A ModelSandbox laid out as a user's home, for the model's end-to-end tests: the configuration
// and state at their default places, Node from the settings, the application's own agent, the
// system clocks and the application's timings. The folder, the recording desktop services,
// the stand-in relay and the teardown are the sandbox's.

#include "FileChecks.h"
#include "ModelChecks.h"
#include "ModelSandbox.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "model/AppModel.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace tw::test {

class ModelTestbed {
public:
    ModelTestbed() {
        environment = currentEnvironment();
        for (const char* name :
             {BridgePaths::configEnv, BridgePaths::stateDirEnv, "XDG_CONFIG_HOME"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), sandbox.home());
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           sandbox.path(QStringLiteral(".local/state")));
        environment.insert(QString::fromLatin1(BridgePaths::agentDirEnv), agentDir());
        environment.insert(AppModel::noAccountEnv, QStringLiteral("1"));
        setNodePath(nodeExecutable());
    }

    ModelSandbox sandbox;
    QTemporaryDir emptyAgentFolder;
    Environment environment;

    void setNodePath(const QString& path) const { setSetting(AppModel::nodePathKey, path); }
    // Node cannot be found: the set path is not there.
    void loseNode() { setNodePath(QStringLiteral("/nonexistent/node")); }
    // The agent folder holds no script.
    void loseAgent() {
        environment.insert(QString::fromLatin1(BridgePaths::agentDirEnv), emptyAgentFolder.path());
    }
    void setPaused(bool paused) const { setSetting(AppModel::pausedKey, paused); }

    BridgePaths paths() const { return BridgePaths(environment, sandbox.home(), std::nullopt); }
    QString configPath() const { return paths().configURL; }
    QString statePath(const QString& name) const { return paths().stateDirectory + u'/' + name; }

    // The sandbox's setup with what differs in a real home.
    AppModelSetup setup() const {
        AppModelSetup setup = sandbox.setup();
        const AppModelSetup application;
        setup.paths = paths();
        setup.environment = environment;
        setup.nodeLocator = application.nodeLocator;
        setup.clock = application.clock;
        setup.steadyClock = application.steadyClock;
        setup.timings = application.timings;
        return setup;
    }

    std::unique_ptr<AppModel> model() const { return std::make_unique<AppModel>(setup()); }

    // Writes the configuration file as the store would, with endpoint identifiers.
    BridgeConfig writeConfig(const BridgeConfig& config) const {
        return ConfigStore(configPath()).save(config);
    }
    void writeConfigText(const QByteArray& text) const { writeFile(configPath(), text); }
    ConfigLoadResult loadConfig() const { return ConfigStore(configPath()).load(); }
    QByteArray configBytes() const { return readFile(configPath()); }

    static BridgeConfig config(const QMap<QString, ServerConfig>& servers,
                               const QString& machine = QStringLiteral("testbox")) {
        BridgeConfig config = ModelSandbox::config(machine);
        config.servers = servers;
        return config;
    }

private:
    void setSetting(const QString& key, const QVariant& value) const {
        QSettings(sandbox.settingsPath(), QSettings::IniFormat).setValue(key, value);
    }
};

} // namespace tw::test
