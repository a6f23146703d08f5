// Tools end to end: the stand-in agent and a real MCP server from npm, through the runners.
#include "TestPaths.h"
#include "TestServers.h"
#include "core/agent/InspectCache.h"
#include "core/agent/InspectRunner.h"
#include "core/agent/ToolCatalog.h"
#include "core/agent/ToolForm.h"
#include "core/agent/ToolRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest/QTest>

using namespace tw;

namespace {

// Returned by value, so a test can change its own copy, as unknownServerCommandFails does with the
// command, without touching the others.
ServerConfig everything() {
    return tw::test::everythingServer(QStringLiteral("node"));
}

// Gives the first match, or null when the name is absent; callers check it with QVERIFY before
// using it. The pointer leads into the caller's list, so it holds as long as that list is neither
// changed nor destroyed.
const InspectedTool* find(const QList<InspectedTool>& tools, const QString& name) {
    for (const InspectedTool& tool : tools) {
        if (tool.name == name)
            return &tool;
    }
    return nullptr;
}

const ToolEntry* find(const QList<ToolEntry>& rows, const QString& name) {
    for (const ToolEntry& row : rows) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

} // namespace

class TestToolsEndToEnd : public QObject {
    Q_OBJECT

private:
    QString m_node;
    QTemporaryDir m_home;
    // Assigned in initTestCase and read, not changed, by the tests, so they do not depend on one
    // another's order.
    QList<InspectedTool> m_tools; // from the first test, for the ones after it

    InspectRunner inspectRunner() const {
        return {m_node, tw::test::agentDir() + QStringLiteral("/cli.mjs"), std::chrono::seconds(25),
                std::nullopt};
    }
    ToolRunner toolRunner() const {
        return {m_node, tw::test::agentDir() + QStringLiteral("/cli.mjs"), std::chrono::seconds(65),
                std::nullopt};
    }

private Q_SLOTS:
    // Qt Test calls this slot before the tests and skips them if it fails, so none of them meets
    // an unfilled tool list.
    void initTestCase();
    void inspectionListsTools();
    void cacheRoundTripsByteExact();
    void catalogGroupsTheTools();
    void sumToolThroughTheForm();
    void toolErrorGivesTheErrorFlag();
    void unknownServerCommandFails();
};

void TestToolsEndToEnd::initTestCase() {
    m_node = tw::test::nodeExecutable();
    TW_REQUIRE_SERVICE(!m_node.isEmpty(), QStringLiteral("Node.js"));
    TW_REQUIRE_SERVICE(QFileInfo::exists(tw::test::agentDir() + QStringLiteral("/cli.mjs")),
                       QStringLiteral("the agent's bundle (scripts/setup, then the build)"));
    TW_REQUIRE_SERVICE(QFileInfo::exists(tw::test::everythingServerScript()),
                       QStringLiteral("the test servers' npm packages (scripts/setup)"));
    QVERIFY(m_home.isValid());

    // The runner returns a coroutine's task; waitFor runs the event loop until it ends, which lets
    // this plain slot use the result at once.
    const InspectResult result = QCoro::waitFor(inspectRunner().inspect(everything()));
    QVERIFY2(result.kind == InspectResult::Kind::ok, qPrintable(result.message));
    m_tools = result.tools;
}

void TestToolsEndToEnd::inspectionListsTools() {
    const InspectedTool* echo = find(m_tools, QStringLiteral("echo"));
    QVERIFY(echo);
    QCOMPARE(echo->readOnlyHint, std::optional(true));
    QCOMPARE(echo->suggestedAccess, ToolAccess::read);
    QVERIFY(echo->description && !echo->description->isEmpty());

    // Marked as changing things: the hyphenated name does not pass the prefix test.
    const InspectedTool* toggle = find(m_tools, QStringLiteral("toggle-simulated-logging"));
    QVERIFY(toggle);
    QCOMPARE(toggle->readOnlyHint, std::optional(false));
    QCOMPARE(toggle->suggestedAccess, ToolAccess::write);

    const InspectedTool* sum = find(m_tools, QStringLiteral("get-sum"));
    QVERIFY(sum);
    QVERIFY(sum->inputSchema && sum->inputSchema->objectRef());
}

void TestToolsEndToEnd::cacheRoundTripsByteExact() {
    // Nothing has made the state folder in the fresh directory, so save has to create it for the
    // file to open.
    const QString path = m_home.filePath(QStringLiteral("state/app-inspect-cache.json"));
    InspectCache cache;
    cache.servers.insert(QStringLiteral("everything"),
                         {m_tools, QDateTime::currentDateTimeUtc(), std::nullopt});
    cache.save(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();

    const InspectCache loaded = InspectCache::load(path);
    QCOMPARE(loaded, cache);
    // Equal caches could still be written differently, say with their keys in another order;
    // saving the loaded one over the same file and comparing bytes rules that out.
    loaded.save(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), written);
}

void TestToolsEndToEnd::catalogGroupsTheTools() {
    ServerConfig server = everything();
    // Changes server in place: echo is switched on through its read list, while tools that write
    // are left out of the write list.
    applyFirstInspection(server, m_tools);
    QVERIFY(server.read.contains(QStringLiteral("echo")));
    QVERIFY(server.write.isEmpty());

    const ToolGroups groups = ToolCatalog::groups(server, std::nullopt, m_tools, {});
    // Equal counts catch a tool dropped or doubled by the grouping.
    QCOMPARE(groups.all().size(), m_tools.size());
    const ToolEntry* echo = find(groups.read, QStringLiteral("echo"));
    QVERIFY(echo);
    QVERIFY(echo->isOn);
    QVERIFY(!echo->notReported);
    const ToolEntry* toggle = find(groups.write, QStringLiteral("toggle-simulated-logging"));
    QVERIFY(toggle);
    QVERIFY(!toggle->isOn);
    QCOMPARE(ToolGroups::countOn(groups.write), 0);
    QCOMPARE(ToolGroups::countOn(groups.read), groups.read.size());
}

void TestToolsEndToEnd::sumToolThroughTheForm() {
    const InspectedTool* sum = find(m_tools, QStringLiteral("get-sum"));
    QVERIFY(sum);
    const QList<ToolFormField> fields = ToolForm::fields(sum->inputSchema);
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0].name, "a");
    QCOMPARE(fields[1].name, "b");
    QCOMPARE(fields[0].kind, ToolFormField::Kind::number());
    QCOMPARE(fields[1].kind, ToolFormField::Kind::number());

    // Form input is text; the number fields turn "2" and "3" into the JSON numbers 2 and 3,
    // without quotes.
    const JSONValue arguments = ToolForm::arguments(fields, {{"a", "2"}, {"b", "3"}});
    QCOMPARE(arguments.compactString(), R"({"a":2,"b":3})");

    const ToolRunOutcome outcome =
        QCoro::waitFor(toolRunner().call(everything(), QStringLiteral("get-sum"), arguments));
    QVERIFY2(outcome.kind == ToolRunOutcome::Kind::finished, qPrintable(outcome.message));
    QVERIFY(!outcome.result.isError);
    // 2 + 3 = 5: looking for the digit leaves the server free to word its sentence.
    QVERIFY2(outcome.result.displayText().contains(u'5'), qPrintable(outcome.result.displayText()));
    QVERIFY(outcome.result.milliseconds >= 0);
}

void TestToolsEndToEnd::toolErrorGivesTheErrorFlag() {
    // Raw arguments go round the form's fields: here a is text where the form test found a number
    // field, and b is left out.
    const JSONValue arguments = ToolForm::rawArguments(QStringLiteral(R"({"a": "two"})"));
    const ToolRunOutcome outcome =
        QCoro::waitFor(toolRunner().call(everything(), QStringLiteral("get-sum"), arguments));
    // The call itself finished; the refusal is carried by isError, so the two have to be checked
    // apart.
    QVERIFY2(outcome.kind == ToolRunOutcome::Kind::finished, qPrintable(outcome.message));
    QVERIFY(outcome.result.isError);
    QVERIFY(!outcome.result.displayText().isEmpty());
}

void TestToolsEndToEnd::unknownServerCommandFails() {
    ServerConfig server = everything();
    // Nothing creates this path, so the server cannot start; the rest of the configuration is
    // unchanged, which leaves the command as the cause.
    server.command = m_home.filePath(QStringLiteral("no-such-server"));
    const InspectResult result = QCoro::waitFor(inspectRunner().inspect(server));
    QCOMPARE(result.kind, InspectResult::Kind::failed);
    QVERIFY(!result.message.isEmpty());
}

QTEST_GUILESS_MAIN(TestToolsEndToEnd)
#include "tst_tools_e2e.moc"
