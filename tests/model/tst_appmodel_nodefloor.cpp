// The model with the oldest Node the agent supports set as its Node path: the stand-in agent
// starts on that Node and runs a real MCP server.
#include "ModelChecks.h"
#include "ModelWorld.h"

#include <QFileInfo>
#include <QtTest/QTest>

using namespace tw;
using tw::test::ModelWorld;

class TestAppModelNodeFloor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        TW_REQUIRE_SERVICE(QFileInfo(tw::test::floorNode()).isExecutable(),
                           QStringLiteral("the floor Node from npm (scripts/setup)"));
        TW_REQUIRE_SERVICE(QFileInfo::exists(tw::test::everythingServerScript()),
                           QStringLiteral("the test servers' npm packages (scripts/setup)"));
    }

    void agentRunsAServerOnTheFloorNode() {
        ModelWorld world;
        world.useHomeLayout();
        world.setNodePath(tw::test::floorNode());
        ServerConfig everything = tw::test::everythingServer();
        everything.command = tw::test::floorNode();
        world.writeConfig(ModelWorld::configWith({{QStringLiteral("everything"), everything}}));
        AppModel* model = &world.makeModel();
        model->bootstrap();

        const auto serverUp = [&] {
            const std::optional<BridgeStatus> status = model->status().status();
            const auto server =
                status ? status->server(QStringLiteral("everything")) : std::nullopt;
            return server && server->status == QStringLiteral("up");
        };
        QVERIFY(tw::test::waitUntil(*model, serverUp, 60000));
        QCOMPARE(model->resolvedNode(), std::optional(tw::test::floorNode()));
        // The agent that reported it is the floor Node's own process.
        const qint32 agent = model->supervisorState().pid;
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(agent)).canonicalFilePath(),
                 QFileInfo(tw::test::floorNode()).canonicalFilePath());
        model->shutdown();
    }
};

QTEST_GUILESS_MAIN(TestAppModelNodeFloor)
#include "tst_appmodel_nodefloor.moc"
