#pragma once

// A throw-away home for application-model tests: the configuration at its default place, the
// state folder, the settings file, the stand-in agent and real Node. Header-only: the model
// layer is not part of the support library.

#include "FileChecks.h"
#include "RecordingPlatform.h"
#include "TestPaths.h"
#include "core/base/ProcessRunner.h"
#include "model/AppModel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace tw::test {

inline QString nodeExecutable() {
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

inline QString everythingServerScript() {
    return testServersDir() +
           QStringLiteral("/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
}

// The real MCP test server over stdio.
inline ServerConfig everythingServer(const QString& title = QStringLiteral("Everything")) {
    ServerConfig server;
    server.title = title;
    server.transport = Transport::stdio;
    server.command = nodeExecutable();
    server.args = {everythingServerScript(), QStringLiteral("stdio")};
    return server;
}

// A command that is never started by the test that uses it.
inline ServerConfig localServer(const QString& title) {
    ServerConfig server;
    server.title = title;
    server.transport = Transport::stdio;
    server.command = QStringLiteral("/bin/true");
    return server;
}

// Node and the real test servers, which the model's end-to-end tests need.
#define TW_REQUIRE_NODE_AND_TEST_SERVERS()                                                         \
    do {                                                                                           \
        TW_REQUIRE_SERVICE(!tw::test::nodeExecutable().isEmpty(), QStringLiteral("Node.js"));      \
        TW_REQUIRE_SERVICE(QFileInfo::exists(tw::test::everythingServerScript()),                  \
                           QStringLiteral("the test servers' npm packages (scripts/setup)"));      \
    } while (false)

// Waits, with a deadline, until the condition holds; checks it again on each model change.
inline bool waitUntil(const AppModel& model, const std::function<bool()>& condition,
                      int milliseconds = 30000) {
    QDeadlineTimer deadline(milliseconds);
    QSignalSpy changes(&model, &AppModel::changed);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        changes.wait(int(std::clamp<qint64>(deadline.remainingTime(), 1, 200)));
    }
    return true;
}

// How many of the spied changes were of that field.
inline qsizetype countOf(const QSignalSpy& changes, AppModel::Field field) {
    return std::count_if(changes.cbegin(), changes.cend(), [field](const QList<QVariant>& change) {
        return change.first().value<AppModel::Field>() == field;
    });
}

class ModelTestbed {
public:
    ModelTestbed() {
        environment = currentEnvironment();
        for (const char* name :
             {BridgePaths::configEnv, BridgePaths::stateDirEnv, "XDG_CONFIG_HOME"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           home.filePath(QStringLiteral(".local/state")));
        environment.insert(QString::fromLatin1(BridgePaths::agentDirEnv), agentDir());
        environment.insert(AppModel::noAccountEnv, QStringLiteral("1"));
        settingsPath = home.filePath(QStringLiteral("settings.ini"));
        setNodePath(nodeExecutable());
    }
    // As ModelSandbox: no child of the test outlives it.
    ~ModelTestbed() { ProcessRunner::terminateAll(std::chrono::seconds(2)); }
    ModelTestbed(const ModelTestbed&) = delete;
    ModelTestbed& operator=(const ModelTestbed&) = delete;

    QTemporaryDir home;
    QTemporaryDir emptyAgentFolder;
    Environment environment;
    QString settingsPath;
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingUrlOpener> urlOpener = std::make_shared<RecordingUrlOpener>();

    void setNodePath(const QString& path) {
        QSettings(settingsPath, QSettings::IniFormat).setValue(AppModel::nodePathKey, path);
    }
    // Node cannot be found: the set path is not there.
    void loseNode() { setNodePath(QStringLiteral("/nonexistent/node")); }
    // The agent folder holds no script.
    void loseAgent() {
        environment.insert(QString::fromLatin1(BridgePaths::agentDirEnv), emptyAgentFolder.path());
    }
    void setPaused(bool paused) {
        QSettings(settingsPath, QSettings::IniFormat).setValue(AppModel::pausedKey, paused);
    }

    BridgePaths paths() const { return BridgePaths(environment, home.path(), std::nullopt); }
    QString configPath() const { return paths().configURL; }
    QString statePath(const QString& name) const { return paths().stateDirectory + u'/' + name; }

    AppModelSetup setup() const {
        AppModelSetup setup;
        setup.paths = paths();
        setup.environment = environment;
        setup.home = home.path();
        setup.settings = std::make_shared<QSettings>(settingsPath, QSettings::IniFormat);
        setup.clipboard = clipboard;
        setup.urlOpener = urlOpener;
        setup.launchAgentLoaded = [] { return false; };
        return setup;
    }

    std::unique_ptr<AppModel> model() const { return std::make_unique<AppModel>(setup()); }

    // Writes the configuration file as the store would, with endpoint identifiers.
    BridgeConfig writeConfig(const BridgeConfig& config) const {
        return ConfigStore(configPath()).save(config);
    }
    void writeConfigText(const QByteArray& text) const { writeFile(configPath(), text); }
    ConfigLoadResult loadConfig() const { return ConfigStore(configPath()).load(); }
    QByteArray configBytes() const {
        QFile file(configPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static BridgeConfig config(const QMap<QString, ServerConfig>& servers,
                               const QString& machine = QStringLiteral("testbox")) {
        BridgeConfig config;
        config.machine = machine;
        config.endpoint = BridgeConfig::defaultEndpoint();
        config.servers = servers;
        return config;
    }
};

} // namespace tw::test
