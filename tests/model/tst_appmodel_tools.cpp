// A server's tools in the model: inspections through the stand-in agent and a real server,
// the inspect cache, run states, and the switches with their confirmations.
#include "ChildChecks.h"
#include "ModelChecks.h"
#include "ModelWorld.h"
#include "ToolEntries.h"
#include "core/agent/InspectCache.h"
#include "core/config/Validation.h"
#include "model/StatusRules.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest/QTest>
#include <unistd.h>

// Drives AppModel through its public calls, then compares the draft, the inspect cache in memory
// and the files on disk. A test writes its config and cache into a ModelWorld before it makes the
// model, because the model loads both when it starts. Inspections run asynchronously, so a test
// waits until the server's name has left inspecting() before it reads the error, the tools or the
// draft. Switches edit the draft at once, except that switching on write tools can stop at a
// pending question until it is confirmed. The run-state cases need no model and call StatusRules
// directly. The metatypes let both enum-like values travel through QFETCH columns.
Q_DECLARE_METATYPE(tw::ServerRunState)
Q_DECLARE_METATYPE(tw::ToolAccess)

using namespace tw;
using tw::test::ModelWorld;
using tw::test::names;
using tw::test::tool;

namespace {

using Field = AppModel::Field;

// Compared in full with inspectError(), so a change of wording in the model has to be made here
// too.
const QString nodeMissingText = QStringLiteral(
    "Node was not found, so the server cannot be asked for its tools. Set the path in Settings.");
const QString agentMissingText = QStringLiteral(
    "The bridge agent is missing from this app, so the server cannot be asked for its tools.");

// A started model that runs no agent: paused, nothing saved, Node searched.
AppModel* startedModel(ModelWorld& world) {
    AppModel& model = world.makeModel();
    model.bootstrap();
    // A timeout gives nullptr instead of a failed check, because QVERIFY returns without a value
    // and so cannot be used in a function with a result. Callers check the pointer before they go
    // on.
    if (!tw::test::waitUntil(model, [&] { return model.nodeSearched(); }))
        return nullptr;
    return &model;
}

// Also true when no inspection was ever started, and after a failed one. A test that depends on a
// run having happened checks inspecting() first, or looks at the error or the tools afterwards.
bool inspectionDone(const AppModel& model, const QString& server) {
    return !model.inspecting().contains(server);
}

// Keeps the order of the answer, because the result is compared with the draft's read list as a
// list, order included.
QStringList readSuggested(const QList<InspectedTool>& tools) {
    QStringList names;
    for (const InspectedTool& tool : tools) {
        if (tool.suggestedAccess == ToolAccess::read)
            names.append(tool.name);
    }
    return names;
}

// An entry with a fixed time and a tool that the failing servers could not report, so a cache that
// was renewed or emptied by mistake differs from it.
InspectCache::Entry oldEntry() {
    InspectedTool tool;
    tool.name = QStringLiteral("old_tool");
    tool.suggestedAccess = ToolAccess::write;
    return {{tool}, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc()), {}};
}

// One read tool and two write tools. The order of the write tools matters: the bulk-write test
// expects the group to list them as written here.
ServerConfig mailServer() {
    ServerConfig server = tw::test::localServer(QStringLiteral("Mail"));
    server.read = {QStringLiteral("list_mail")};
    server.write = {QStringLiteral("send_mail"), QStringLiteral("delete_mail")};
    return server;
}

// Builds one server entry as the agent would report it. Without a toolCount the tool list stays
// unset, which is not the same as the empty list that a count of 0 gives.
BridgeStatus::Server reported(const QString& name, std::optional<QString> status,
                              std::optional<QString> error, std::optional<int> toolCount) {
    BridgeStatus::Server server;
    server.name = name;
    server.status = std::move(status);
    server.error = std::move(error);
    if (toolCount) {
        server.tools = QList<BridgeStatus::Tool>();
        // A count of 3 gives t0, t1 and t2, names that occur in no saved list.
        for (int n = 0; n < *toolCount; ++n)
            server.tools->append({QStringLiteral("t%1").arg(n), std::nullopt});
    }
    return server;
}

} // namespace

// QtTest runs the private slots in the order of their declaration and feeds each slot that has a
// _data twin once per row. Tests that need a model build their own ModelWorld, so none relies on
// what an earlier one left.
class TestAppModelTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before the other slots and runs none of them if it fails or skips. The
    // macro has to stand directly in the slot, since such a check ends only the function it is in.
    void initTestCase() { TW_REQUIRE_NODE_AND_TEST_SERVERS(); }

    void inspectionFillsTheCacheAndSwitchesReadToolsOnOnce() {
        ModelWorld world;
        world.useHomeLayout();
        // Set before startedModel, which bootstraps the model straight away.
        world.setPaused(true);
        AppModel* model = startedModel(world);
        QVERIFY(model);
        // Created after the start and before the server is added, so it counts the signals of this
        // inspection and none from bootstrap.
        QSignalSpy changes(model, &AppModel::changed);
        model->addServer(QStringLiteral("everything"), tw::test::everythingServer());
        QVERIFY(model->inspecting().contains("everything"));
        model->refreshTools(QStringLiteral("everything")); // dropped: one at a time
        QVERIFY(tw::test::waitUntil(*model, [&] { return inspectionDone(*model, "everything"); }));
        QCOMPARE(model->inspectError("everything"), std::nullopt);
        QCOMPARE(tw::test::countOf(changes, Field::inspections),
                 1); // a compared list would hide a second run
        const QList<InspectedTool> tools = model->inspections().servers.value("everything").tools;
        QVERIFY(tools.size() > 2);
        // The answer is already on disk when the wait ends: the saved cache and the one in memory
        // are equal without any call to save().
        QCOMPARE(InspectCache::load(world.setup.paths.inspectCacheURL()), model->inspections());

        // The first answer switches on exactly the tools suggested for reading.
        const ServerConfig first = model->draft().servers.value("everything");
        // Without this check, two empty lists would satisfy the comparison that follows.
        QVERIFY(!readSuggested(tools).isEmpty());
        QCOMPARE(first.read, readSuggested(tools));
        QCOMPARE(first.write, QStringList());
        // Only as many names as are switched on are compared, so they must lead the read group in
        // the same order.
        QCOMPARE(names(model->toolGroups("everything").read).mid(0, first.read.size()), first.read);

        // Later answers only renew the cache; the user's choices stay.
        const QString moved = first.read.first();
        // Moves a tool against its suggestion, from read to write. This changes the draft and
        // records an override, and the second inspection must leave both alone even though it
        // suggests reading again.
        model->moveTool(QStringLiteral("everything"), moved, ToolAccess::write);
        const BridgeConfig draftAfterMove = model->draft();
        // Dereferenced without a check because the first inspection succeeded and left a time.
        const QDateTime firstTime = *model->inspectedAt("everything");
        model->refreshTools(QStringLiteral("everything"));
        QVERIFY(model->inspecting().contains("everything"));
        QVERIFY(tw::test::waitUntil(*model, [&] { return inspectionDone(*model, "everything"); }));
        QCOMPARE(model->draft(), draftAfterMove);
        QCOMPARE(model->inspections().servers.value("everything").overrides,
                 std::optional(QMap<QString, ToolAccess>{{moved, ToolAccess::write}}));
        // Not strictly later, because two quick inspections can fall on the same clock tick.
        QVERIFY(*model->inspectedAt("everything") >= firstTime);
        QCOMPARE(InspectCache::load(world.setup.paths.inspectCacheURL()), model->inspections());
        model->shutdown();
    }

    void inspectionProblems_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected"); // exact, or contained for the agent's own text
        QTest::newRow("Node missing") << "node" << nodeMissingText;
        QTest::newRow("empty agent folder") << "agent" << agentMissingText;
        QTest::newRow("failing command") << "command"
                                         << "/nonexistent/mcp-server";
    }

    // A failed inspection leaves an error and nothing else: the older cache entry and the draft
    // stay as they were. The three faults differ in when they show, the first two inside
    // refreshTools and the last only once an inspection has run.
    void inspectionProblems() {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        if (fault == u"node")
            world.loseNode();
        if (fault == u"agent")
            world.loseAgent();
        // Saved before the model exists, so that it is loaded at the start. The comparison after
        // startedModel proves this; without it, an unchanged cache later on would say little.
        InspectCache cache;
        cache.servers.insert(QStringLiteral("broken"), oldEntry());
        cache.save(world.setup.paths.inspectCacheURL());
        ServerConfig server = tw::test::localServer(QStringLiteral("Broken"));
        if (fault == u"command")
            server.command = QStringLiteral("/nonexistent/mcp-server");
        world.writeConfig(ModelWorld::configWith({{QStringLiteral("broken"), server}}));
        AppModel* model = startedModel(world);
        QVERIFY(model);
        QCOMPARE(model->inspections(), cache);
        // Taken again from the draft, so that the later comparison is with the server as the model
        // loaded it, not with the struct built above.
        server = model->draft().servers.value("broken");

        model->refreshTools(QStringLiteral("broken"));
        // A missing Node or agent is noticed before anything is started, so the server never
        // appears as being inspected and the wait below ends at once. A bad command is found only
        // by trying it.
        QCOMPARE(model->inspecting().contains("broken"), fault == u"command");
        QVERIFY(tw::test::waitUntil(*model, [&] { return inspectionDone(*model, "broken"); }));
        // A missing error becomes an empty string, which fails either comparison below.
        const QString error = model->inspectError("broken").value_or(QString());
        if (fault == u"command")
            QVERIFY2(error.contains(expected), qPrintable(error));
        else
            QCOMPARE(error, expected);
        QCOMPARE(model->inspections(), cache);
        QCOMPARE(model->draft().servers.value("broken"), server);

        // Removing the saved server forgets its problem but keeps its cache entry until a save.
        model->removeServer(QStringLiteral("broken"));
        QCOMPARE(model->inspectError("broken"), std::nullopt);
        QVERIFY(model->hasBeenInspected("broken"));
        model->shutdown();
    }

    // A name that is not in the draft is ignored without a trace: no inspection starts and no
    // error is kept for it.
    void unknownServerIsNotInspected() {
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        AppModel* model = startedModel(world);
        QVERIFY(model);
        model->refreshTools(QStringLiteral("ghost"));
        QVERIFY(model->inspecting().isEmpty());
        QVERIFY(model->inspectErrors().isEmpty());
        model->shutdown();
    }

    // Moving a tool creates a cache entry even though no inspection has run. The next answer then
    // no longer counts as the first, so it does not switch the suggested read tools on.
    void moveBeforeTheFirstInspectionBlocksTheSwitch() {
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        AppModel* model = startedModel(world);
        QVERIFY(model);
        // Added directly, so that no inspection starts yet.
        model->setDraftServer(QStringLiteral("everything"), tw::test::everythingServer());
        model->moveTool(QStringLiteral("everything"), QStringLiteral("echo"), ToolAccess::write);
        // True although no server was asked: an entry in the cache is enough, even one with an
        // override and no tools.
        QVERIFY(model->hasBeenInspected("everything"));
        const InspectCache::Entry written =
            InspectCache::load(world.setup.paths.inspectCacheURL()).servers.value("everything");
        QVERIFY(written.tools.isEmpty());
        QCOMPARE(written.overrides,
                 std::optional(QMap<QString, ToolAccess>{{"echo", ToolAccess::write}}));

        model->refreshTools(QStringLiteral("everything"));
        QVERIFY(tw::test::waitUntil(*model, [&] { return inspectionDone(*model, "everything"); }));
        // Proves that the inspection succeeded, so the empty read list below comes from the
        // earlier move and not from a failed run.
        QVERIFY(!model->inspections().servers.value("everything").tools.isEmpty());
        QCOMPARE(model->draft().servers.value("everything").read, QStringList());
        // The choice decides the tool's group although the tool is off.
        QVERIFY(names(model->toolGroups("everything").write).contains("echo"));
        model->shutdown();
    }

    // The first four rows each turn off one of saved, enabled, running and listed, and keep an
    // "up" report with 3 tools, so that flag alone explains the result. The remaining rows keep
    // all four on and vary the report.
    void runStates_data() {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("status"); // empty: none
        QTest::addColumn<QString>("error");  // empty: none
        QTest::addColumn<int>("toolCount");  // -1: no tool list
        QTest::addColumn<ServerRunState>("expected");
        QTest::newRow("only in the draft") << false << true << true << true << "up"
                                           << "" << 3 << ServerRunState::unsaved();
        QTest::newRow("switched off") << true << false << true << true << "up"
                                      << "" << 3 << ServerRunState::off();
        QTest::newRow("agent not running") << true << true << false << true << "up"
                                           << "" << 3 << ServerRunState::unknown();
        QTest::newRow("not listed") << true << true << true << false << "up"
                                    << "" << 3 << ServerRunState::unknown();
        QTest::newRow("up with listed tools") << true << true << true << true << "up"
                                              << "" << 3 << ServerRunState::up(3);
        // The count falls back to the saved lists: read {a, b} and write {b, c} share b, so the
        // distinct names are a, b and c, which gives 3 and not 4.
        QTest::newRow("up without a tool list") << true << true << true << true << "up"
                                                << "" << -1 << ServerRunState::up(3);
        // The error text is preferred to the status as the reason; the next row, without an error,
        // shows the status itself.
        QTest::newRow("error text") << true << true << true << true << "down"
                                    << "spawn failed" << -1 << ServerRunState::down("spawn failed");
        QTest::newRow("status text") << true << true << true << true << "failed"
                                     << "" << -1 << ServerRunState::down("failed");
        // Listed before the agent's first attempt to connect to it ended.
        QTest::newRow("starting") << true << true << true << true << "starting"
                                  << "" << -1 << ServerRunState::starting();
        // Only an explicit "starting" is on its way up; a server listed with neither status
        // nor error is down.
        QTest::newRow("neither") << true << true << true << true << ""
                                 << "" << -1 << ServerRunState::down("down");
        // An error outweighs the status: the server counts as down even while it is reported as
        // starting.
        QTest::newRow("starting, with an error")
            << true << true << true << true << "starting"
            << "spawn failed" << -1 << ServerRunState::down("spawn failed");
    }

    void runStates() {
        QFETCH(bool, saved);
        QFETCH(bool, enabled);
        QFETCH(bool, running);
        QFETCH(bool, listed);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(int, toolCount);
        QFETCH(ServerRunState, expected);
        // Saved lists: five names, three distinct between read and write.
        ServerConfig mail = mailServer();
        // Replaces the lists from mailServer() so that b is in both, which tells a count of
        // distinct names from a sum of the two sizes.
        mail.read = {QStringLiteral("a"), QStringLiteral("b")};
        mail.write = {QStringLiteral("b"), QStringLiteral("c")};
        // Left untouched in the other rows, so those also check that a server counts as enabled as
        // localServer() makes it.
        if (!enabled)
            mail.enabled = false;
        // The config always holds another server, so an unsaved "mail" is missed by its name and
        // not because the config is empty.
        BridgeConfig config = ModelWorld::configWith({{QStringLiteral("other"), mailServer()}});
        if (saved)
            config.servers.insert(QStringLiteral("mail"), mail);
        BridgeStatus agent;
        agent.pid = 42;
        // Set even when nothing is listed: the "not listed" row tests a present but empty list,
        // not an absent one.
        agent.servers = QList<BridgeStatus::Server>();
        if (listed)
            agent.servers->append(reported(
                QStringLiteral("mail"), status.isEmpty() ? std::nullopt : std::optional(status),
                error.isEmpty() ? std::nullopt : std::optional(error),
                toolCount < 0 ? std::nullopt : std::optional(toolCount)));
        // The snapshot of a stopped agent carries the same report as a running one. The state must
        // therefore be unknown although the report says "up".
        const StatusSnapshot snapshot =
            running ? StatusSnapshot::running(agent) : StatusSnapshot::notRunning(agent);
        QCOMPARE(StatusRules::runState(config, snapshot, QStringLiteral("mail")), expected);
        // With no saved config at all the server is unsaved, whatever the row says about the
        // agent.
        QCOMPARE(StatusRules::runState(std::nullopt, snapshot, QStringLiteral("mail")),
                 ServerRunState::unsaved());
    }

    // A confirmation is remembered per tool for the lifetime of one model. Switching off and
    // reading tools stay outside the question.
    void writeToolsAskOncePerRun() {
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfig(ModelWorld::configWith({{QStringLiteral("mail"), mailServer()}}));
        const ToolEntry send = tool(QStringLiteral("send_mail"), ToolAccess::write);
        const PendingWriteTool pending{QStringLiteral("mail"), send.name};
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        // The file has send_mail switched on, so it goes off first; only then is switching it on a
        // change that can raise the question.
        model->setTool(QStringLiteral("mail"), send, false);
        QVERIFY(!model->draft().servers.value("mail").write.contains(send.name));
        QCOMPARE(model->pendingWriteTool(), std::nullopt); // switching off never asks

        const BridgeConfig beforeAsking = model->draft();
        model->setTool(QStringLiteral("mail"), send, true);
        QCOMPARE(model->pendingWriteTool(), pending);
        // While the question is open the draft must not show the tool as on; the confirmation
        // makes the edit.
        QCOMPARE(model->draft(), beforeAsking);
        model->confirmPendingWriteTool();
        QCOMPARE(model->pendingWriteTool(), std::nullopt);
        QVERIFY(model->draft().servers.value("mail").write.contains(send.name));

        // Off and on again in the same run: no second question.
        model->setTool(QStringLiteral("mail"), send, false);
        model->setTool(QStringLiteral("mail"), send, true);
        QCOMPARE(model->pendingWriteTool(), std::nullopt);
        QVERIFY(model->draft().servers.value("mail").write.contains(send.name));

        // Read tools never ask.
        model->setTool(QStringLiteral("mail"), tool("list_mail", ToolAccess::read), false);
        model->setTool(QStringLiteral("mail"), tool("list_mail", ToolAccess::read), true);
        QCOMPARE(model->pendingWriteTool(), std::nullopt);

        // A new run asks again.
        AppModel* fresh = &world.makeModel();
        fresh->reloadConfig();
        fresh->setTool(QStringLiteral("mail"), send, false);
        fresh->setTool(QStringLiteral("mail"), send, true);
        // The first model's confirmation of the same tool does not carry over to a second model on
        // the same config file.
        QCOMPARE(fresh->pendingWriteTool(), pending);
    }

    // Unlike a single switch, turning on the whole write group asks at each request, whatever was
    // confirmed before. The question carries the names of the tools it covers.
    void wholeWriteGroupAsksEveryTime() {
        ModelWorld world;
        world.useHomeLayout();
        ServerConfig empty = tw::test::localServer(QStringLiteral("Empty"));
        world.writeConfig(ModelWorld::configWith({{"mail", mailServer()}, {"empty", empty}}));
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        // No inspection has run here, so the group is made of the tools in the config, in their
        // saved order.
        const QStringList writeTools = names(model->toolGroups("mail").write);
        QCOMPARE(writeTools, QStringList({"send_mail", "delete_mail"}));

        model->setAllTools(QStringLiteral("mail"), ToolAccess::write, false);
        QCOMPARE(model->pendingBulkWrite(), std::nullopt);
        QVERIFY(model->draft().servers.value("mail").write.isEmpty());
        model->setAllTools(QStringLiteral("mail"), ToolAccess::write, true);
        // The group still offers both tools although the draft's write list was just emptied, so
        // the question can name them.
        QCOMPARE(model->pendingBulkWrite(), (PendingBulkWrite{"mail", writeTools}));
        QVERIFY(model->draft().servers.value("mail").write.isEmpty());
        model->confirmPendingBulkWrite();
        QCOMPARE(model->pendingBulkWrite(), std::nullopt);
        QCOMPARE(model->draft().servers.value("mail").write, writeTools);

        // Confirmed tools and an empty group still ask.
        model->setAllTools(QStringLiteral("mail"), ToolAccess::write, true);
        QCOMPARE(model->pendingBulkWrite(), (PendingBulkWrite{"mail", writeTools}));
        model->setPendingBulkWrite(std::nullopt); // the view's cancel
        model->setAllTools(QStringLiteral("empty"), ToolAccess::write, true);
        // The question is raised with an empty list of names, so whoever shows it has to cope with
        // no tools.
        QCOMPARE(model->pendingBulkWrite(), (PendingBulkWrite{"empty", {}}));
        // Cleared so that the check after the read group's switches cannot be upset by this
        // leftover question.
        model->setPendingBulkWrite(std::nullopt);

        // The read group never asks.
        model->setAllTools(QStringLiteral("mail"), ToolAccess::read, false);
        QVERIFY(model->draft().servers.value("mail").read.isEmpty());
        model->setAllTools(QStringLiteral("mail"), ToolAccess::read, true);
        QCOMPARE(model->draft().servers.value("mail").read, QStringList{"list_mail"});
        QCOMPARE(model->pendingBulkWrite(), std::nullopt);

        // A single tool of a confirmed group no longer asks.
        model->setTool(QStringLiteral("mail"), tool("send_mail", ToolAccess::write), false);
        model->setTool(QStringLiteral("mail"), tool("send_mail", ToolAccess::write), true);
        QCOMPARE(model->pendingWriteTool(), std::nullopt);
    }

    void wholeGroupTurnsOnNoMoreThanTheFileHolds_data() {
        QTest::addColumn<ToolAccess>("access");
        QTest::newRow("read") << ToolAccess::read;
        QTest::newRow("write") << ToolAccess::write;
    }

    // Turn All On of a group of 700 tools, 10 on already and one with a name the file refuses,
    // leaves a savable draft: the 10, then the first 490 others that fit.
    void wholeGroupTurnsOnNoMoreThanTheFileHolds() {
        QFETCH(ToolAccess, access);
        ModelWorld world;
        world.useHomeLayout();
        // Placed first in the list, so simply taking names from the front would include it. It
        // also shifts the indexes: offered.at(n) is the tool numbered n - 1.
        const QString tooLong(129, u'x');
        QList<InspectedTool> tools{tw::test::inspectedTool(tooLong, access)};
        QStringList offered{tooLong};
        for (int i = 0; i < 700; ++i) {
            offered.append(QStringLiteral("tool_%1").arg(i, 3, 10, QChar(u'0')));
            tools.append(tw::test::inspectedTool(offered.last(), access));
        }
        InspectCache cache;
        // A filled cache gives the model its 701 tools without running an inspection.
        cache.servers.insert(QStringLiteral("big"), {tools, QDateTime::currentDateTimeUtc(), {}});
        cache.save(world.setup.paths.inspectCacheURL());
        ServerConfig server = tw::test::localServer(QStringLiteral("Big"));
        // Indexes 691 to 700 are tool_690 to tool_699, the last ten. Filling up from the front
        // without first keeping what is on would lose them.
        const QStringList on = offered.mid(691, 10);
        (access == ToolAccess::read ? server.read : server.write) = on;
        world.writeConfig(ModelWorld::configWith({{QStringLiteral("big"), server}}));
        world.setPaused(true);
        AppModel* model = startedModel(world);
        QVERIFY(model);
        // The 700 numbered tools and the one with the long name: the group still shows a tool that
        // cannot be switched on.
        QCOMPARE(model->toolGroups(QStringLiteral("big")).all().size(), 701);

        model->setAllTools(QStringLiteral("big"), access, true);
        // Only the write group asks. Without the confirmation the draft would still hold just the
        // ten.
        if (access == ToolAccess::write) {
            QVERIFY(model->pendingBulkWrite());
            model->confirmPendingBulkWrite();
        }
        const ServerConfig edited = model->draft().servers.value(QStringLiteral("big"));
        const QStringList& list = access == ToolAccess::read ? edited.read : edited.write;
        QCOMPARE(list.size(), ConfigValidator::maxTools);
        QVERIFY(!list.contains(tooLong));
        for (const QString& kept : on)
            QVERIFY(list.contains(kept));
        // Index 0 is refused, so indexes 1 to 490 fill the room beside the ten: tool_489 is the
        // last one in, and tool_490 on the next line is the first left out.
        QVERIFY(list.contains(offered.at(490)));
        QVERIFY(!list.contains(offered.at(491)));
        QVERIFY(ConfigValidator::validate(model->draft()).isEmpty());
    }

    // A new server under a removed server's name takes nothing of it: not its tools' state,
    // not its overrides. Until the save, Revert still brings the old one back with its tools.
    void serverAddedUnderARemovedNameStartsAfresh() {
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        world.writeConfig(ModelWorld::configWith({}));
        AppModel* model = startedModel(world);
        QVERIFY(model);
        const QString memory = QStringLiteral("memory");
        model->addServer(memory, tw::test::everythingServer());
        QVERIFY(tw::test::waitUntil(*model, [&] { return inspectionDone(*model, memory); }));
        const QStringList readTools = readSuggested(model->inspections().servers[memory].tools);
        // One tool is moved to write below, so at least one more is needed for switching the read
        // group off to have an effect.
        QVERIFY(readTools.size() > 1);
        QCOMPARE(model->draft().servers[memory].read, readTools);
        const QString moved = readTools.first();
        // Gives the old server an override and an empty read list and saves them, so anything that
        // a later server of this name inherits would show.
        model->moveTool(memory, moved, ToolAccess::write);
        model->setAllTools(memory, ToolAccess::read, false);
        model->save();

        model->removeServer(memory);
        model->revert();
        // The unsaved removal kept the cache entry, so after the revert the tools are there again
        // and no new inspection is started.
        QVERIFY(model->hasBeenInspected(memory));
        QVERIFY(!model->inspecting().contains(memory));
        model->removeServer(memory);
        // Saving the removal is what drops the entry, from memory and from the file. With it gone,
        // the next addServer is a first inspection again.
        model->save();
        QVERIFY(!model->hasBeenInspected(memory));
        QVERIFY(!InspectCache::load(world.setup.paths.inspectCacheURL()).servers.contains(memory));

        model->addServer(memory, tw::test::everythingServer());
        QVERIFY(tw::test::waitUntil(*model, [&] { return inspectionDone(*model, memory); }));
        // The full suggested list is on again, including the tool that was moved to write and
        // those switched off before.
        QCOMPARE(model->draft().servers[memory].read, readTools);
        QCOMPARE(model->inspections().servers[memory].overrides, std::nullopt);
        QVERIFY(names(model->toolGroups(memory).read).contains(moved));
        model->shutdown();
    }

    // The answer of an inspection started for a server that was removed meanwhile is dropped:
    // a new server of that name is inspected itself.
    void inspectionOfARemovedServerIsIgnored() {
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        world.writeConfig(ModelWorld::configWith({}));
        AppModel* model = startedModel(world);
        QVERIFY(model);
        const QString name = QStringLiteral("again");
        model->addServer(name, tw::test::everythingServer());
        QVERIFY(model->inspecting().contains(name));
        model->removeServer(name);
        // Removal clears the name at once, without waiting for the running inspection to end.
        // Otherwise the new server of that name would be held back as already being inspected.
        QVERIFY(!model->inspecting().contains(name));
        // This server cannot report tools, so any that turn up under the name could only come from
        // the first inspection.
        ServerConfig broken = tw::test::localServer(QStringLiteral("Broken"));
        broken.command = QStringLiteral("/nonexistent/server");
        model->addServer(name, broken);
        QVERIFY(model->inspecting().contains(name));
        QVERIFY(tw::test::waitUntil(*model, [&] { return inspectionDone(*model, name); }));
        QVERIFY(model->inspectError(name));
        // Both inspections have ended: the first one's tools went nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(tw::test::childrenOf(getpid()).isEmpty(), 30000);
        // Delivers what the ended child processes may have left in the event queue, so a late
        // answer would be handled before the checks below.
        QCoreApplication::processEvents();
        QVERIFY(!model->hasBeenInspected(name));
        QVERIFY(model->draft().servers[name].read.isEmpty());
        model->shutdown();
    }

    // Switched off and on again, or moved and moved back, a tool is where it was saved: the
    // draft is not edited and a save request writes nothing.
    void toolSwitchedBackLeavesNothingEdited() {
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        ServerConfig everything = tw::test::everythingServer();
        // The echo tool stands first, so putting it back at the end would give get-sum, echo.
        // Switching it off and on must still count as no edit.
        everything.read = {QStringLiteral("echo"), QStringLiteral("get-sum")};
        everything.write = {QStringLiteral("toggle-simulated-logging"),
                            QStringLiteral("trigger-long-running-operation")};
        world.writeConfig(ModelWorld::configWith({{QStringLiteral("everything"), everything}}));
        AppModel* model = startedModel(world);
        QVERIFY(model);
        model->refreshTools(QStringLiteral("everything"));
        QVERIFY(tw::test::waitUntil(*model, [&] { return inspectionDone(*model, "everything"); }));
        // This is the server's first inspection, yet nothing is switched on, although it has more
        // read tools than the two saved. A server that already has chosen tools keeps its choice.
        QVERIFY(!model->isDirty());
        const QByteArray file = world.configBytes();

        model->setTool("everything", tool("echo", ToolAccess::read), false);
        QVERIFY(model->isDirty());
        model->setTool("everything", tool("echo", ToolAccess::read), true);
        QVERIFY(!model->isDirty());
        model->setTool("everything", tool("toggle-simulated-logging", ToolAccess::write), false);
        // Switching off raises no question, so this confirmation has nothing to do; the one after
        // switching on is needed, because the draft takes the tool back only then.
        model->confirmPendingWriteTool();
        model->setTool("everything", tool("toggle-simulated-logging", ToolAccess::write), true);
        model->confirmPendingWriteTool();
        QVERIFY(!model->isDirty());
        model->moveTool("everything", QStringLiteral("echo"), ToolAccess::write);
        model->moveTool("everything", QStringLiteral("echo"), ToolAccess::read);
        QVERIFY(!model->isDirty());
        model->setAllTools("everything", ToolAccess::read, false);
        model->setAllTools("everything", ToolAccess::read, true);
        QVERIFY(model->isDirty()); // every read tool is on now, not only the saved two

        // Drops the extra read tools again, so the save request meets an unedited draft.
        model->revert();
        model->requestSave();
        // Compares bytes and not the parsed config, so a rewrite with the same content but another
        // layout would show too.
        QCOMPARE(world.configBytes(), file);
        model->shutdown();
    }
};

// Runs the tests under a QCoreApplication without a GUI; its event loop is what the waits for
// inspections depend on.
QTEST_GUILESS_MAIN(TestAppModelTools)
#include "tst_appmodel_tools.moc"
