// Importing other applications' servers, connector pages, and trying a tool once through the
// stand-in agent and a real server.
#include "ModelChecks.h"
#include "ModelWorld.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QtTest/QTest>

using namespace tw;
using tw::test::ModelWorld;

namespace {

using Field = AppModel::Field;

// The model's setup and the tests' own ServerDiscovery both start from this path, so an expected
// result computed in a test describes the same tree that the model scans.
QString discoveryHome() {
    return tw::test::fixture(QStringLiteral("discovery/home"));
}

// A model that looks for other applications' servers in the fixture home.
AppModel* modelOnFixtures(ModelWorld& world) {
    // Set before makeModel, so that the model is built with the fixture home in its setup.
    world.setup.home = discoveryHome();
    return &world.makeModel();
}

// Started, paused: Node is known, no agent runs.
AppModel* startedOnFixtures(ModelWorld& world) {
    // Pausing is left to the callers, which call setPaused(true) on the world first. The result is
    // null when the Node search does not end in time, so callers check the pointer before using
    // it.
    AppModel* model = modelOnFixtures(world);
    model->bootstrap();
    // nodeSearched says that the search has ended, not that Node was found: the "Node missing"
    // cases get past this wait too.
    if (!tw::test::waitUntil(*model, [&] { return model->nodeSearched(); }))
        return nullptr;
    return model;
}

// Discovery runs in the background, so the result is awaited; false means it did not arrive in
// time. The wait accepts a result that is already there, whichever run it came from, which is why
// importAddsUpToTheLimit checks that the result was cleared before it asks again.
bool discovered(AppModel& model) {
    model.loadDiscovery();
    return tw::test::waitUntil(model, [&] { return model.discovery().has_value(); });
}

// One name serves as key, title and proposed name, so a test can look up the imported entry by the
// text it passed in.
DiscoveredServer proposal(const QString& name) {
    DiscoveredServer server;
    server.key = name;
    server.proposedTitle = name;
    server.proposedName = name;
    server.config = tw::test::localServer(name);
    // An argument with blanks around it is something normalization may act on. The import test
    // therefore compares the stored entry with config.normalized(), not with the config given
    // here.
    server.config.args = {QStringLiteral(" spaced ")};
    return server;
}

// Names run from local0 to local(count - 1), so they do not clash with the proposals the tests
// import afterwards.
void addLocalServers(AppModel& model, int count) {
    for (int n = 0; n < count; ++n)
        model.setDraftServer(QStringLiteral("local%1").arg(n), tw::test::localServer("Local"));
}

// Gives a text for either kind of outcome, so a run that failed shows its own message when a check
// on the result text fails.
QString resultText(const ToolRunOutcome& outcome) {
    return outcome.kind == ToolRunOutcome::Kind::finished ? outcome.result.displayText()
                                                          : outcome.message;
}

} // namespace

// Each test builds its own ModelWorld, prepares files and faults in it, and then makes the model,
// so no state passes between tests. Tests that need just the configuration call reloadConfig;
// those that need Node call bootstrap through startedOnFixtures and end with shutdown.
class TestAppModelImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TW_REQUIRE_NODE_AND_TEST_SERVERS(); }

    // Shows that a discovery works on the draft as it was when loadDiscovery was called. The draft
    // is edited during the run, and the result must still equal the one computed from the earlier
    // copy.
    void discoveryRunsOnceOnTheDraftOfItsStart() {
        ModelWorld world;
        world.useHomeLayout();
        AppModel* model = modelOnFixtures(world);
        model->reloadConfig();
        const BridgeConfig atStart = model->draft();
        const DiscoveryResult expected =
            ServerDiscovery(discoveryHome(), world.setup.environment).discover(atStart);
        // An empty result would leave no first proposal to clash with below.
        QVERIFY(!expected.servers.isEmpty());
        // Created after reloadConfig, so the signals of loading are not counted.
        QSignalSpy changes(model, &AppModel::changed);

        model->loadDiscovery();
        QVERIFY(model->isDiscovering());
        // Taking the first proposal's name would rename it in a later run.
        model->setDraftServer(expected.servers.first().proposedName, tw::test::localServer("Mine"));
        // Proves that the edit matters: if both drafts gave the same result, the final comparison
        // would hold even for a model that read the later draft.
        QVERIFY(
            ServerDiscovery(discoveryHome(), world.setup.environment).discover(model->draft()) !=
            expected);
        model->loadDiscovery(); // dropped while the first runs

        QVERIFY(tw::test::waitUntil(*model, [&] { return !model->isDiscovering(); }));
        QCOMPARE(model->discovery(), std::optional(expected));
        // One change when the run starts and one when it ends. A second run would add to both
        // counts.
        QCOMPARE(tw::test::countOf(changes, Field::isDiscovering), 2);
        QCOMPARE(tw::test::countOf(changes, Field::discovery), 1);
    }

    // The draft starts with 30 servers and the limit is 32, so of five proposals the first two fit
    // and the last three are dropped, in list order.
    void importAddsUpToTheLimit() {
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        AppModel* model = startedOnFixtures(world);
        QVERIFY(model);
        addLocalServers(*model, 30);
        QVERIFY(discovered(*model));
        QList<DiscoveredServer> proposals;
        for (const char* name : {"one", "two", "three", "four", "five"})
            proposals.append(proposal(QString::fromLatin1(name)));

        model->importServers(proposals);
        QCOMPARE(model->draft().servers.size(), 32);
        QCOMPARE(model->draft().servers.value("one"), proposals[0].config.normalized());
        QVERIFY(model->draft().servers.contains("two"));
        QVERIFY(!model->draft().servers.contains("three"));
        // The first imported server becomes the selection, and just the two that were added are
        // being inspected, not the dropped ones.
        QCOMPARE(model->selection(), SidebarItem::server("one"));
        QCOMPARE(model->inspecting(), QSet<QString>({"one", "two"}));
        QCOMPARE(model->discovery(), std::nullopt);
        QVERIFY(tw::test::waitUntil(*model, [&] { return model->inspecting().isEmpty(); }));

        // Full: nothing is added, the selection stays, the result is still cleared.
        QVERIFY(discovered(*model));
        // Moved away from "one", which the first import selected, so that a change of selection by
        // the second import would show.
        model->setSelection(SidebarItem::activity());
        model->importServers({proposal(QStringLiteral("six"))});
        QCOMPARE(model->draft().servers.size(), 32);
        QCOMPARE(model->selection(), SidebarItem::activity());
        QCOMPARE(model->discovery(), std::nullopt);
        model->shutdown();
    }

    void importRenamesClashes() {
        ModelWorld world;
        world.useHomeLayout();
        AppModel* model = modelOnFixtures(world);
        model->reloadConfig();
        model->setDraftServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        // Follows the naming the import has to do: each name given out joins the taken set before
        // the next is chosen, so two proposals called "notes" end up under two different names.
        QSet<QString> taken{QStringLiteral("notes")};
        const QString second = ServerDiscovery::uniqueName(QStringLiteral("notes"), taken);
        taken.insert(second);
        const QString third = ServerDiscovery::uniqueName(QStringLiteral("notes"), taken);
        QVERIFY(second != third);

        model->importServers({proposal("notes"), proposal("notes")});
        QCOMPARE(model->draft().servers.value("notes"), tw::test::localServer("Notes"));
        QVERIFY(model->draft().servers.contains(second));
        QVERIFY(model->draft().servers.contains(third));
        // The selection follows the name after renaming, not the proposed name, which still
        // belongs to the older entry.
        QCOMPARE(model->selection(), SidebarItem::server(second));
    }

    // An array is valid JSON but no configuration, so the load is invalid. Discovery still works,
    // but the import leaves both the draft and the result in place, whereas an import into a full
    // draft clears the result.
    void importIntoAnInvalidFileChangesNothing() {
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfigText("[]");
        AppModel* model = modelOnFixtures(world);
        model->reloadConfig();
        QVERIFY(model->loadState().isInvalid());
        QVERIFY(discovered(*model));
        const BridgeConfig draft = model->draft();
        model->importServers({proposal("one")});
        QCOMPARE(model->draft(), draft);
        QVERIFY(model->discovery().has_value());
    }

    void connectorCopiesTheSavedURL_data() {
        QTest::addColumn<int>("app");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("claude") << int(ConnectorApp::claude) << "/settings/connectors"
                                << "";
        // This page is addressed by its fragment, so the path is a bare slash and the rest stands
        // after the #.
        QTest::newRow("chatGPT") << int(ConnectorApp::chatGPT) << "/"
                                 << "settings/Connectors";
    }

    void connectorCopiesTheSavedURL() {
        QFETCH(int, app);
        QFETCH(QString, path);
        QFETCH(QString, fragment);
        const ConnectorApp connector(static_cast<ConnectorApp::Value>(app));
        ModelWorld world;
        world.useHomeLayout();
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        model->setDraftServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        model->openConnector(connector, QStringLiteral("notes")); // only in the draft
        QVERIFY(world.sandbox.clipboard->texts.isEmpty());
        QVERIFY(world.sandbox.urlOpener->opened.isEmpty());

        model->save();
        model->openConnector(connector, QStringLiteral("notes"));
        // Read from the file, not from the model: saving gives the entry its identifier, and the
        // copied URL has to end in the one that was stored.
        const QUuid id = *world.loadConfig().config.servers.value("notes").endpointId;
        QCOMPARE(world.sandbox.clipboard->texts.size(), 1);
        QVERIFY2(world.sandbox.clipboard->texts.first().endsWith(
                     QStringLiteral("/mcp/") + id.toString(QUuid::WithoutBraces).toLower()),
                 qPrintable(world.sandbox.clipboard->texts.first()));
        QCOMPARE(world.sandbox.urlOpener->opened.size(), 1);
        const QUrl page = world.sandbox.urlOpener->opened.first();
        QCOMPARE(page, connector.settingsURL());
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        QCOMPARE(page.path(), path);
        QCOMPARE(page.fragment(), fragment);
    }

    void tryingAToolSaysWhatIsMissing_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        // Both faults hold in this row, the unknown server and the missing Node; the server is the
        // one reported.
        QTest::newRow("removed server before missing Node") << "node"
                                                            << "ghost"
                                                            << "The server is no longer there.";
        QTest::newRow("Node missing") << "node"
                                      << "everything"
                                      << "Node was not found. Set its path in Settings.";
        QTest::newRow("agent missing") << "agent"
                                       << "everything"
                                       << "The bridge agent is missing from this app.";
    }

    void tryingAToolSaysWhatIsMissing() {
        QFETCH(QString, fault);
        QFETCH(QString, server);
        QFETCH(QString, expected);
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        if (fault == u"node")
            world.loseNode();
        else
            world.loseAgent();
        AppModel* model = startedOnFixtures(world);
        QVERIFY(model);
        // Put in the draft without saving. "ghost" is in neither the draft nor the file.
        model->setDraftServer(QStringLiteral("everything"), tw::test::everythingServer());
        // waitFor runs the event loop until the coroutine has finished, so the test can stay an
        // ordinary function.
        const ToolRunOutcome outcome = QCoro::waitFor(
            model->runTool(server, QStringLiteral("echo"), JSONValue::Object{{"message", "hi"}}));
        QCOMPARE(outcome, ToolRunOutcome::failed(expected));
        model->shutdown();
    }

    void tryingAToolRunsTheDraftEntry() {
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        world.writeConfig(ModelWorld::configWith({{"everything", tw::test::everythingServer()}}));
        AppModel* model = startedOnFixtures(world);
        QVERIFY(model);
        const ToolRunOutcome sum =
            QCoro::waitFor(model->runTool(QStringLiteral("everything"), QStringLiteral("get-sum"),
                                          JSONValue::Object{{"a", 2}, {"b", 3}}));
        QCOMPARE(sum.kind, ToolRunOutcome::Kind::finished);
        // 2 + 3 gives 5, which is looked for inside the text because the server may word its
        // answer around it.
        QVERIFY2(resultText(sum).contains(u'5'), qPrintable(resultText(sum)));

        // An unsaved variable of the draft reaches the server.
        ServerConfig edited = model->draft().servers.value("everything");
        edited.env = StringMap{{QStringLiteral("TW_DRAFT_ONLY"), QStringLiteral("unsaved-7c1d")}};
        model->setDraftServer(QStringLiteral("everything"), edited);
        // Taken after the edit, to show that trying a tool leaves the draft as it is.
        const BridgeConfig draftBefore = model->draft();
        const ToolRunOutcome environment = QCoro::waitFor(model->runTool(
            QStringLiteral("everything"), QStringLiteral("get-env"), JSONValue::Object{}));
        QCOMPARE(environment.kind, ToolRunOutcome::Kind::finished);
        QVERIFY(resultText(environment).contains(QStringLiteral("unsaved-7c1d")));
        QCOMPARE(model->draft(), draftBefore);
        // The value is not in the file, so the server can have received it only from the draft
        // entry.
        QVERIFY(!world.configBytes().contains("unsaved-7c1d"));
        model->shutdown();
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAppModelImport)
#include "tst_appmodel_import.moc"
