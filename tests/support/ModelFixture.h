#pragma once

// A ViewWorld whose start() waits for the search for Node, with what a running agent writes.
// By default Node is the sandbox's fixture script; useRealAgent() switches to the real Node
// and the stand-in agent for tests that talk to real servers.

#include "TestPaths.h"
#include "TestServers.h"
#include "ViewWorld.h"
#include "core/agent/InspectCache.h"
#include "model/AppModel.h"

#include <QSignalSpy>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace tw::test {

class ModelFixture : public ViewWorld {
public:
    // Writes the configuration as saved (unless absent), creates the model and starts it up,
    // returning once the search for Node has finished.
    AppModel& start(const std::optional<BridgeConfig>& saved = ModelSandbox::config()) {
        sandbox.addAgentScript();
        ViewWorld::start(saved);
        if (!QTest::qWaitFor([this] { return model->nodeSearched(); }, 10000))
            qWarning("the model's search for Node did not finish");
        return *model;
    }

    // The inspect cache the model finds at start-up.
    void writeInspections(const InspectCache& cache) const {
        cache.save(setup.paths.inspectCacheURL());
    }

    // The agent's status file as a running agent (this process) writes it, listing servers
    // as {name, status, error}; the model's poll reads it.
    void writeStatus(const QList<std::tuple<QString, QString, QString>>& servers) const {
        QStringList listed;
        for (const auto& [name, status, error] : servers) {
            listed.append(QStringLiteral(R"({"name":"%1","status":"%2"%3})")
                              .arg(name, status,
                                   error.isEmpty()
                                       ? QString()
                                       : QStringLiteral(R"(,"error":"%1")").arg(error)));
        }
        sandbox.writeFile(
            setup.paths.statusURL(),
            QStringLiteral(R"({"pid":%1,"updatedAt":%2,"connection":{"state":"offline"},)"
                           R"("servers":[%3]})")
                .arg(QCoreApplication::applicationPid())
                .arg(sandbox.clock.now().toMSecsSinceEpoch())
                .arg(listed.join(u','))
                .toUtf8());
    }

    // Makes the configuration file unreadable and loads it again; the draft then holds only
    // `servers`, as if the user had been editing when the file went bad.
    void breakConfigFile(const QMap<QString, ServerConfig>& servers = {}) {
        writeConfigText("{ not json");
        model->reloadConfig();
        for (auto it = servers.cbegin(); it != servers.cend(); ++it)
            model->setDraftServer(it.key(), it.value());
    }
};

} // namespace tw::test
