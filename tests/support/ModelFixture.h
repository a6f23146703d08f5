#pragma once

// A real application model for the views' tests: the whole world of a ModelSandbox (temporary
// configuration, state and agent folders, recording desktop services, a settable clock) and a
// recording WindowActions. By default Node is the sandbox's fixture script; useRealAgent()
// switches to the real Node and the stand-in agent for tests that talk to real servers.

#include "ModelSandbox.h"
#include "TestPaths.h"
#include "model/AppModel.h"
#include "views/common/WindowActions.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <optional>

namespace tw::test {

class RecordingWindowActions final : public WindowActions {
public:
    void openMainWindow() override { ++mainWindowOpened; }
    void openSettings() override { ++settingsOpened; }

    int mainWindowOpened = 0;
    int settingsOpened = 0;
};

class ModelFixture {
public:
    ModelFixture()
        : setup(sandbox.setup()) {}
    ~ModelFixture() {
        if (model)
            model->shutdown();
    }
    ModelFixture(const ModelFixture&) = delete;
    ModelFixture& operator=(const ModelFixture&) = delete;

    // The real Node found on PATH and the stand-in agent of the source tree; false when there
    // is no Node.
    bool useRealAgent() {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            return false;
        Environment environment = sandbox.pathEnvironment();
        environment.insert(QString::fromLatin1(BridgePaths::agentDirEnv), agentDir());
        setup.paths = BridgePaths(environment, sandbox.path(QString()), std::nullopt);
        setup.nodeLocator = NodeLocator({node}, &NodeLocator::defaultIsExecutable,
                                        [] { return std::optional<QString>(); });
        setup.environment.insert(QStringLiteral("PATH"),
                                 QFileInfo(node).path() + QStringLiteral(":/usr/bin:/bin"));
        return true;
    }

    // Writes the configuration as saved (unless absent), creates the model and starts it up,
    // returning once the search for Node has finished.
    AppModel& start(const std::optional<BridgeConfig>& saved = ModelSandbox::config()) {
        if (saved)
            sandbox.writeConfig(*saved);
        sandbox.addAgentScript();
        model = std::make_unique<AppModel>(setup);
        model->bootstrap();
        if (!QTest::qWaitFor([this] { return model->nodeSearched(); }, 10000))
            qWarning("the model's search for Node did not finish");
        return *model;
    }

    // A saved configuration of the sandbox's machine with these servers.
    static BridgeConfig configWith(const QMap<QString, ServerConfig>& servers) {
        BridgeConfig config = ModelSandbox::config();
        config.servers = servers;
        return config;
    }

    ModelSandbox sandbox;
    AppModelSetup setup;
    RecordingWindowActions windows;
    std::unique_ptr<AppModel> model;
};

} // namespace tw::test
