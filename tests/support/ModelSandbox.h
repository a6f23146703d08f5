#pragma once

// A model's whole world in one temporary folder: configuration, state and agent folders,
// settings, the account client's stores in memory and recording desktop services. Node is
// the fixture agent unless a test says otherwise.

#include "FileChecks.h"
#include "RecordingPlatform.h"
#include "RedirectingTransport.h"
#include "SettableClocks.h"
#include "StandInRelay.h"
#include "TestPaths.h"
#include "core/account/ClientIDStore.h"
#include "core/account/TokenStore.h"
#include "core/base/ProcessRunner.h"
#include "core/config/ConfigStore.h"
#include "model/AppModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

namespace tw::test {

class ModelSandbox {
public:
    ModelSandbox() { QDir().mkpath(stateDirectory()); }
    // As the application quits: a child still running (the agent, an inspection of a fixture
    // agent that never answers) must not outlive the test that started it.
    ~ModelSandbox() { ProcessRunner::terminateAll(std::chrono::seconds(2)); }
    ModelSandbox(const ModelSandbox&) = delete;
    ModelSandbox& operator=(const ModelSandbox&) = delete;

    QString home() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString settingsPath() const { return path(QStringLiteral("settings.ini")); }
    QString configPath() const { return path(QStringLiteral("config/config.json")); }
    QString stateDirectory() const { return path(QStringLiteral("state")); }
    QString agentDirectory() const { return path(QStringLiteral("agent")); }
    QString statusPath() const { return stateDirectory() + QStringLiteral("/status.json"); }
    QString activityPath() const { return stateDirectory() + QStringLiteral("/activity.jsonl"); }

    // The agent folder with its script, which the fixture Node never reads.
    void addAgentScript() const {
        QDir().mkpath(agentDirectory());
        QFile script(agentDirectory() + QStringLiteral("/cli.mjs"));
        script.open(QIODevice::WriteOnly);
    }

    // A saved configuration and the agent script: all the agent needs to start.
    void prepareAgent() const {
        writeConfig(config());
        addAgentScript();
    }

    // Writes the configuration as the application would and answers it as written.
    BridgeConfig writeConfig(const BridgeConfig& config) const {
        return ConfigStore(configPath()).save(config);
    }
    static BridgeConfig config(const QString& machine = QStringLiteral("testmac")) {
        BridgeConfig config;
        config.machine = machine;
        config.endpoint = BridgeConfig::defaultEndpoint();
        return config;
    }

    void writeFile(const QString& file, const QByteArray& bytes) const {
        test::writeFile(file, bytes);
    }

    // A status file as the agent writes it, with the connection's last error.
    void writeStatus(qint32 pid, const QDateTime& updated,
                     const QString& lastError = QStringLiteral("relay not reached")) const {
        writeFile(
            statusPath(),
            QStringLiteral(
                R"({"pid":%1,"updatedAt":%2,"connection":{"state":"offline","lastError":"%3"}})")
                .arg(pid)
                .arg(updated.toMSecsSinceEpoch())
                .arg(lastError)
                .toUtf8());
    }

    // The paths of the sandbox: these three names are what BridgePaths reads.
    Environment pathEnvironment(bool withAgentFolder = true) const {
        Environment environment{{QString::fromLatin1(BridgePaths::configEnv), configPath()},
                                {QString::fromLatin1(BridgePaths::stateDirEnv), stateDirectory()}};
        if (withAgentFolder)
            environment.insert(QString::fromLatin1(BridgePaths::agentDirEnv), agentDirectory());
        return environment;
    }

    // Without an account unless `withAccount`.
    AppModelSetup setup(bool withAccount = false) const {
        AppModelSetup setup;
        setup.paths = BridgePaths(pathEnvironment(), m_dir.path(), std::nullopt);
        setup.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                             {QStringLiteral("HOME"), m_dir.path()}};
        if (!withAccount)
            setup.environment.insert(AppModel::noAccountEnv, QStringLiteral("1"));
        // Whatever relay the configuration names, a test reaches only the stand-in on loopback.
        auto transport = std::make_shared<RedirectingTransport>();
        transport->routeTheRest(relay->base());
        setup.transport = transport;
        setup.home = m_dir.path();
        setup.settings = std::make_shared<QSettings>(settingsPath(), QSettings::IniFormat);
        setup.nodeLocator =
            NodeLocator({fixture(QStringLiteral("model-agent.sh"))},
                        &NodeLocator::defaultIsExecutable, [] { return std::optional<QString>(); });
        setup.launchAgentLoaded = [] { return false; };
        // The status files tests write name this test process as their agent: here every
        // living process counts as one. The application's own test also reads the command line.
        setup.isAlive = [](qint32 pid) { return ProcessProbe::isAlive(pid); };
        setup.clock = &clock;
        setup.steadyClock = &steadyClock;
        setup.tokenStore = tokens;
        setup.clientIDStore = clientIDs;
        setup.urlOpener = urlOpener;
        setup.clipboard = clipboard;
        setup.fileRevealer = fileRevealer;
        setup.loginItem = loginItem;
        setup.timings.pollInterval = std::chrono::milliseconds(100);
        setup.timings.otherAgentGrace = std::chrono::milliseconds(200);
        setup.timings.initialBackoff = std::chrono::milliseconds(100);
        setup.timings.maximumBackoff = std::chrono::milliseconds(400);
        setup.timings.killGrace = std::chrono::milliseconds(1000);
        return setup;
    }

    // The application's own agent folder (or another), run by this Node, in place of the
    // fixture agent; an empty `node` stands for a computer where no Node is found.
    void useRealAgent(AppModelSetup& setup, const QString& node,
                      const QString& agentFolder = agentDir()) const {
        Environment paths = pathEnvironment();
        paths.insert(QString::fromLatin1(BridgePaths::agentDirEnv), agentFolder);
        setup.paths = BridgePaths(paths, home(), std::nullopt);
        setup.nodeLocator =
            NodeLocator(node.isEmpty() ? QStringList() : QStringList{node},
                        &NodeLocator::defaultIsExecutable, [] { return std::optional<QString>(); });
        if (!node.isEmpty())
            setup.environment.insert(QStringLiteral("PATH"),
                                     QFileInfo(node).path() + QStringLiteral(":/usr/bin:/bin"));
        // Real agents are told from other programs as the application tells them.
        setup.isAlive = {};
    }

    SettableClock clock{QDateTime::currentDateTimeUtc()};
    SettableSteadyClock steadyClock;
    std::shared_ptr<InMemoryTokenStore> tokens = std::make_shared<InMemoryTokenStore>();
    std::shared_ptr<InMemoryClientIDStore> clientIDs = std::make_shared<InMemoryClientIDStore>();
    std::shared_ptr<RecordingUrlOpener> urlOpener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingFileRevealer> fileRevealer = std::make_shared<RecordingFileRevealer>();
    std::shared_ptr<RecordingLoginItem> loginItem = std::make_shared<RecordingLoginItem>();
    // Answers 404 unless a test scripts it.
    std::shared_ptr<StandInRelay> relay = std::make_shared<StandInRelay>();

private:
    QTemporaryDir m_dir;
};

} // namespace tw::test
