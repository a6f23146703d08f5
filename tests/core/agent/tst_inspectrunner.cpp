/*
 * Checks how a tool inspection runs from start to finish: a child process receives a server entry
 * on stdin, its stdout is searched for a JSON answer, and exit status, stderr and time-outs become
 * a readable InspectResult. Table-driven slots test the text handling without starting anything,
 * then small agent scripts put the same path through real processes. The remaining slots cover
 * what happens around a run: the stored form of a tool, the access lists filled from a first
 * inspection, and the longer time-out for package runners.
 */
#include "TestPaths.h"
#include "TestServers.h"
#include "ToolEntries.h"
#include "core/agent/InspectRunner.h"
#include "core/base/ProcessRunner.h"
#include "core/config/Validation.h"

#include <QtTest/QTest>

using namespace tw;
using tw::test::inspectedTool;

// QTest columns and QFETCH carry values through Qt's meta-type system, so these types must be
// declared before a test uses them as a column.
Q_DECLARE_METATYPE(tw::InspectResult)
Q_DECLARE_METATYPE(std::optional<tw::InspectResult>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace QTest {
// QCOMPARE calls this to print both sides of a mismatch. QTest frees the returned text with
// delete[], so it must come from qstrdup and not point into a temporary.
template <>
char* toString(const tw::InspectResult& result) {
    if (result.kind == tw::InspectResult::Kind::failed)
        return qstrdup(qPrintable(QStringLiteral("failed(") + result.message + u')'));
    QStringList tools;
    for (const auto& tool : result.tools)
        tools.append(QString::fromUtf8(tool.json().text(false)));
    return qstrdup(qPrintable(QStringLiteral("ok(") + tools.join(u", ") + u')'));
}
// Keeps a missing result apart from a failed one in the output, since parse can return either.
template <>
char* toString(const std::optional<tw::InspectResult>& result) {
    return result ? toString(*result) : qstrdup("nothing");
}
} // namespace QTest

namespace {

using ms = std::chrono::milliseconds;

// An empty status stands for a process that gave no exit status. The launch error and the cut flag
// are not parameters; the rows that need them set those fields directly.
ProcessOutput inspectOutput(std::optional<int> status, const QByteArray& out,
                            const QByteArray& err = {}, bool timedOut = false) {
    ProcessOutput result;
    result.status = status;
    result.stdout = out;
    result.stderr = err;
    result.timedOut = timedOut;
    return result;
}

using tw::test::R;
using tw::test::W;

} // namespace

class TestInspectRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void interpret_data();
    void interpret();
    void storedForm_data();
    void storedForm();
    void firstInspection();
    void firstInspectionLeavesASavableEntry();
    void throughFixtureAgents_data();
    void throughFixtureAgents();
    void sendsTheEntryWithoutToolLists();
    void packageRunnersGetTheDownloadTimeout_data();
    void packageRunnersGetTheDownloadTimeout();
};

// The rows establish one rule: stdout is read line by line, a line counts as an answer only if it
// is an object with a boolean “ok”, and the last such line decides.
void TestInspectRunner::parse_data() {
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<std::optional<InspectResult>>("result");
    const QByteArray one = R"({"ok":true,"tools":[{"name":"echo"}]})";
    // “echo” carries no hint, no suggestion and no reading prefix, so it falls back to write
    // access.
    const auto echo = std::optional(InspectResult::ok({inspectedTool("echo", W)}));

    QTest::newRow("log, answer, trailing word")
        << QByteArray("starting server\n" + one + "\ndone\n") << echo;
    QTest::newRow("second answer decides") << QByteArray(R"({"ok":false,"error":"boom"})"
                                                         "\n" +
                                                         one)
                                           << echo;
    // The later line has “ok” as a string, so it is no answer and the earlier one stands. The row
    // also covers CRLF line ends.
    QTest::newRow("ok as a string skipped") << QByteArray(one + "\r\n"
                                                                R"({"ok":"true","tools":[]})"
                                                                "\r\n")
                                            << echo;
    // A lone carriage return ends a line in stdout. If it did not, both objects would form one
    // unparsable line. Stderr is treated differently; see the last row of interpret_data.
    QTest::newRow("failure decides") << QByteArray(one + "\r"
                                                         R"({"ok":false,"error":"boom"})")
                                     << std::optional(InspectResult::failed("boom"));
    // An empty error text is kept as it is; only a null one, in the next row, gets the stock
    // message.
    QTest::newRow("failure with empty error")
        << QByteArray(R"({"ok":false,"error":""})") << std::optional(InspectResult::failed(""));
    QTest::newRow("failure without error")
        << QByteArray(R"({"ok":false,"error":null})")
        << std::optional(InspectResult::failed("The server could not be inspected."));
    // The last line is an answer because “ok” is true, even though its tools are unusable. The
    // search ends there with nothing and does not fall back to the good line above it.
    QTest::newRow("tools an object stops the search")
        << QByteArray(one + "\n"
                            R"({"ok":true,"tools":{}})")
        << std::optional<InspectResult>();
    QTest::newRow("tools missing")
        << QByteArray(R"({"ok":true})") << std::optional<InspectResult>();
    QTest::newRow("tools empty") << QByteArray(R"({"ok":true,"tools":[]})")
                                 << std::optional(InspectResult::ok({}));
    // An array, a string and an object lacking “ok”: all valid JSON, yet none is an answer.
    QTest::newRow("no answer") << QByteArray("[]\n\"ok\"\n{\"tools\":[]}\n")
                               << std::optional<InspectResult>();
    QTest::newRow("empty") << QByteArray() << std::optional<InspectResult>();
    // An entry is dropped when its name is empty, not a string or missing, or when it is not an
    // object at all. One bad entry does not spoil the rest, and repeated names survive until
    // applyFirstInspection removes them.
    QTest::newRow("unusable names dropped, duplicates kept")
        << QByteArray(R"({"ok":true,"tools":[{"name":""},{"name":5},{"description":"x"},"get_x",)"
                      R"({"name":"get_items"},{"name":"get_items"}]})")
        << std::optional(
               InspectResult::ok({inspectedTool("get_items", R), inspectedTool("get_items", R)}));
    // A valid suggestion beats the name: “list_x” suggested as write stays write. Without one, a
    // true read-only hint gives read even to “delete_items”, and a prefix such as “find_” gives
    // read even when the hint is false. Prefixes are case-sensitive, so “Get_x” is write. Wrongly
    // typed or misspelled values are ignored, which leaves “rm” as write and “search_z” as read by
    // its prefix.
    QTest::newRow("access rule")
        << QByteArray(R"({"ok":true,"tools":[{"name":"delete_items","readOnlyHint":true},)"
                      R"({"name":"list_x","suggestedAccess":"write"},)"
                      R"({"name":"Get_x"},{"name":"find_y","readOnlyHint":false},)"
                      R"({"name":"rm","suggestedAccess":"READ","readOnlyHint":"yes"},)"
                      R"({"name":"search_z","suggestedAccess":1},)"
                      R"({"name":"w","suggestedAccess":"read"}]})")
        << std::optional(InspectResult::ok(
               {inspectedTool("delete_items", R, {}, true), inspectedTool("list_x", W),
                inspectedTool("Get_x", W), inspectedTool("find_y", R, {}, false),
                inspectedTool("rm", W), inspectedTool("search_z", R), inspectedTool("w", R)}));
    // A description must be a string and a schema must be an object. Anything else is dropped
    // while the tool is kept, even for “c”, whose schema is a string that contains JSON.
    QTest::newRow("descriptions and schemas")
        << QByteArray(R"({"ok":true,"tools":[)"
                      R"({"name":"a","description":"Adds","inputSchema":{"type":"object"}},)"
                      R"({"name":"b","description":3,"inputSchema":[1]},)"
                      R"({"name":"c","inputSchema":"{}"}]})")
        << std::optional(InspectResult::ok(
               {inspectedTool("a", W, "Adds", {},
                              *JSONValue::parse(QByteArray(R"({"type":"object"})"))),
                inspectedTool("b", W), inspectedTool("c", W)}));
    // Both U+2028 and U+0085 are line breaks to Unicode-aware splitters but legal inside a JSON
    // string. Splitting on them would cut this answer into pieces that do not parse.
    QTest::newRow("raw U+2028 inside a description")
        << QByteArray("{\"ok\":true,\"tools\":[{\"name\":\"a\",\"description\":"
                      "\"x\xE2\x80\xA8y\xC2\x85z\"}]}")
        << std::optional(InspectResult::ok(
               {inspectedTool("a", W, QString::fromUtf8("x\xE2\x80\xA8y\xC2\x85z"))}));
}

void TestInspectRunner::parse() {
    QFETCH(QByteArray, out);
    QFETCH(std::optional<InspectResult>, result);
    QCOMPARE(InspectRunner::parse(out), result);
}

// The rows also fix the precedence: a time-out comes before an answer, and an answer before the
// exit status. Status and stderr matter only once no answer was found.
void TestInspectRunner::interpret_data() {
    QTest::addColumn<ProcessOutput>("processOutput");
    QTest::addColumn<std::chrono::milliseconds>("timeout");
    QTest::addColumn<InspectResult>("result");
    const QByteArray answer = R"({"ok":true,"tools":[{"name":"echo"}]})";
    const QString long250 = QString(250, u'e');

    ProcessOutput launch;
    launch.launchError = QStringLiteral("could not start /nowhere/node");
    QTest::newRow("launch error") << launch << ms(25000)
                                  << InspectResult::failed("could not start /nowhere/node");
    QTest::newRow("time-out beats an answer")
        << inspectOutput(0, answer, {}, true) << ms(25000)
        << InspectResult::failed("The server did not answer within 25 seconds.");
    // Whole-number division: 750 ms gives 0 seconds, with no rounding up.
    QTest::newRow("time-out in whole seconds")
        << inspectOutput(9, {}, {}, true) << ms(750)
        << InspectResult::failed("The server did not answer within 0 seconds.");
    // An agent that answers and then exits with an error still counts as successful.
    QTest::newRow("answer despite status")
        << inspectOutput(1, answer) << ms(25000) << InspectResult::ok({inspectedTool("echo", W)});
    QTest::newRow("status 0 without answer")
        << inspectOutput(0, "nothing useful") << ms(25000)
        << InspectResult::failed("inspect returned output that could not be read.");
    // A missing status is reported like status 0, since there is no number to put in the message.
    QTest::newRow("no status without answer")
        << inspectOutput(std::nullopt, {}) << ms(25000)
        << InspectResult::failed("inspect returned output that could not be read.");
    // The text breaks off inside the tool's name and the status is 0, so without the cut flag this
    // would be reported as output that could not be read.
    ProcessOutput cut = inspectOutput(0, R"({"ok":true,"tools":[{"name":"ec)");
    cut.stdoutCut = true;
    QTest::newRow("answer over the output cap")
        << cut << ms(25000)
        << InspectResult::failed("The answer was too large to take: more than 16 MB.");
    // Blank lines at the end are skipped to find the last line with text, which is then shortened
    // from 250 characters to 200.
    QTest::newRow("status with last stderr line cut to 200")
        << inspectOutput(2, {}, "first\n\nsecond\n" + long250.toUtf8() + "\n\n") << ms(25000)
        << InspectResult::failed("inspect exited with status 2: " + QString(200, u'e'));
    // With nothing but blank lines in stderr, the message ends after the number, without a
    // dangling colon.
    QTest::newRow("status with empty stderr")
        << inspectOutput(2, {}, "\n\n") << ms(25000)
        << InspectResult::failed("inspect exited with status 2");
    QTest::newRow("negative status")
        << inspectOutput(-1, {}, "Error: x") << ms(25000)
        << InspectResult::failed("inspect exited with status -1: Error: x");
    // Combining marks and flags count once each; the cut never splits one.
    const QString accent = QStringLiteral("e\u0301");
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    // 150 accented letters plus 50 of the 100 flags make 200 graphemes. In UTF-16 units that is
    // 300 + 200 = 500, so a cut at 200 units would stop among the letters and lose the flags
    // entirely.
    QTest::newRow("stderr cut by graphemes")
        << inspectOutput(3, {}, (accent.repeated(150) + flag.repeated(100)).toUtf8()) << ms(25000)
        << InspectResult::failed("inspect exited with status 3: " + accent.repeated(150) +
                                 flag.repeated(50));
    QTest::newRow("stderr invalid UTF-8 replaced")
        << inspectOutput(4, {}, "bad \xFF byte") << ms(25000)
        << InspectResult::failed(QStringLiteral("inspect exited with status 4: bad \uFFFD byte"));
    // Only a line feed separates stderr lines, so the carriage return stays in the message.
    // Breaking there would report just “b”.
    QTest::newRow("carriage return not a stderr break")
        << inspectOutput(5, {}, "a\rb\n") << ms(25000)
        << InspectResult::failed("inspect exited with status 5: a\rb");
}

// The time-out is passed in for the wording of the message; nothing waits in this slot.
void TestInspectRunner::interpret() {
    QFETCH(ProcessOutput, processOutput);
    QFETCH(std::chrono::milliseconds, timeout);
    QFETCH(InspectResult, result);
    QCOMPARE(InspectRunner::interpret(processOutput, timeout), result);
}

// Reading a stored tool is stricter than parsing an agent's answer: a wrongly typed field rejects
// the tool, where parse would only drop the field.
void TestInspectRunner::storedForm_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QByteArray>("written"); // what a readable one is written back as

    QTest::newRow("minimal") << QByteArray(R"({"name":"a","suggestedAccess":"read"})") << true
                             << QByteArray(R"({"name":"a","suggestedAccess":"read"})");
    // An empty description and a false hint are values, not absences, so both are written back.
    // Keys come out sorted inside the schema too, and a null within it is preserved.
    QTest::newRow("full, unknown key dropped")
        << QByteArray(R"({"x":1,"name":"a","description":"","readOnlyHint":false,)"
                      R"("suggestedAccess":"write","inputSchema":{"b":[],"a":null}})")
        << true
        << QByteArray(R"({"description":"","inputSchema":{"a":null,"b":[]},"name":"a",)"
                      R"("readOnlyHint":false,"suggestedAccess":"write"})");
    QTest::newRow("no name") << QByteArray(R"({"suggestedAccess":"read"})") << false
                             << QByteArray();
    // A stored tool must state its access; it is not worked out again from the name.
    QTest::newRow("no access") << QByteArray(R"({"name":"a"})") << false << QByteArray();
    QTest::newRow("other access") << QByteArray(R"({"name":"a","suggestedAccess":"admin"})")
                                  << false << QByteArray();
    QTest::newRow("description wrong type")
        << QByteArray(R"({"name":"a","suggestedAccess":"read","description":1})") << false
        << QByteArray();
    QTest::newRow("hint wrong type")
        << QByteArray(R"({"name":"a","suggestedAccess":"read","readOnlyHint":"no"})") << false
        << QByteArray();
    QTest::newRow("not an object") << QByteArray(R"(["a"])") << false << QByteArray();
}

void TestInspectRunner::storedForm() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, readable);
    QFETCH(QByteArray, written);
    // Each row's text must be valid JSON, because the parse result is dereferenced unchecked.
    // Rejection is expected from fromJSON, not from the parser.
    const auto tool = InspectedTool::fromJSON(*JSONValue::parse(stored));
    QCOMPARE(bool(tool), readable);
    if (tool) {
        QCOMPARE(tool->json().text(false), written);
        // The written form must read back as an equal tool, so repeated saves cannot drift.
        QCOMPARE(InspectedTool::fromJSON(tool->json()), tool);
    }
}

// Suggestions are applied only to an entry whose read and write lists are both empty. A single
// name in either list counts as a choice already made and blocks the change.
void TestInspectRunner::firstInspection() {
    const QList<InspectedTool> tools{inspectedTool("a", R), inspectedTool("b", W),
                                     inspectedTool("c", R)};

    ServerConfig empty;
    applyFirstInspection(empty, tools);
    // Read tools are listed in the order the server gave them. The write tool “b” is not entered
    // anywhere, so the write list stays empty.
    QCOMPARE(empty.read, (QStringList{"a", "c"}));
    QVERIFY(empty.write.isEmpty());

    ServerConfig writeOnly;
    writeOnly.write = {QStringLiteral("b")};
    applyFirstInspection(writeOnly, tools);
    QVERIFY(writeOnly.read.isEmpty());
    QCOMPARE(writeOnly.write, QStringList{"b"});

    ServerConfig readOnly;
    readOnly.read = {QStringLiteral("z")};
    applyFirstInspection(readOnly, tools);
    QCOMPARE(readOnly.read, QStringList{"z"});
}

// However many read tools a server offers, the entry it leaves can be saved: the first 500
// valid names, without a name over 128 characters or a second copy of one.
void TestInspectRunner::firstInspectionLeavesASavableEntry() {
    // One character above the limit of 128.
    const QString tooLong(129, u'n');
    QList<InspectedTool> tools{inspectedTool(tooLong, R), inspectedTool("dup", R),
                               inspectedTool("dup", R)};
    // Even numbers become read tools, giving get_0, get_2 and so on up to get_998: 500 names,
    // which together with “dup” is one more than fits.
    for (int i = 0; i < 1000; ++i)
        tools.append(inspectedTool(QStringLiteral("get_%1").arg(i), i % 2 ? W : R));
    ServerConfig entry;
    // validate receives the whole entry, not just its lists, so the entry gets a command as well.
    entry.command = QStringLiteral("/usr/bin/true");
    applyFirstInspection(entry, tools);
    QCOMPARE(entry.read.size(), 500);
    QCOMPARE(entry.read.first(), QStringLiteral("dup"));
    QCOMPARE(entry.read.at(1), QStringLiteral("get_0"));
    // “dup” takes the first place and leaves 499 for the even numbers, the last being 2 × 498 =
    // 996. The overlong name and the second “dup” use up no places.
    QCOMPARE(entry.read.last(), QStringLiteral("get_996"));
    QVERIFY(!entry.read.contains(tooLong));
    QVERIFY(entry.write.isEmpty());
    QVERIFY(ConfigValidator::validate(entry, QStringLiteral("s")).isEmpty());
}

// Repeats several outcomes from interpret_data with real child processes, to show that status,
// stderr, time-outs and launch errors reach interpret intact.
void TestInspectRunner::throughFixtureAgents_data() {
    QTest::addColumn<QString>("interpreter");
    QTest::addColumn<QString>("script");
    QTest::addColumn<ms>("timeout");
    QTest::addColumn<InspectResult>("result");
    QTest::newRow("garbage") << "/bin/sh" << tw::test::fixture("tools-garbage-agent.sh")
                             << ms(25000)
                             << InspectResult::failed(
                                    "inspect returned output that could not be read.");
    QTest::newRow("silent") << "/bin/sh" << tw::test::fixture("tools-silent-agent.sh") << ms(25000)
                            << InspectResult::failed(
                                   "inspect returned output that could not be read.");
    QTest::newRow("dies with stderr")
        << "/bin/sh" << tw::test::fixture("tools-failing-agent.sh") << ms(25000)
        << InspectResult::failed(
               "inspect exited with status 2: Error: the server command was not found");
    // A short time-out keeps the test quick, since this row has to wait it out in full. The
    // message uses the plural even for one second.
    QTest::newRow("hangs") << "/bin/sh" << tw::test::fixture("tools-hanging-agent.sh") << ms(1000)
                           << InspectResult::failed("The server did not answer within 1 seconds.");
    // The script exists but the interpreter does not, so the process never starts and the launch
    // error becomes the message.
    QTest::newRow("no interpreter")
        << "/nonexistent/node" << tw::test::fixture("tools-garbage-agent.sh") << ms(25000)
        << InspectResult::failed("could not start /nonexistent/node");
}

void TestInspectRunner::throughFixtureAgents() {
    QFETCH(QString, interpreter);
    QFETCH(QString, script);
    QFETCH(ms, timeout);
    QFETCH(InspectResult, result);
    const InspectRunner runner{interpreter, script, timeout, std::nullopt};
    // inspect is a coroutine; waitFor runs an event loop until it finishes. The runner is a named
    // local, so it outlives the suspended call.
    QCOMPARE(QCoro::waitFor(runner.inspect(ServerConfig())), result);
}

// The echo agent reports its arguments, stdin and environment as JSON in the error text of its
// answer. That is why this test expects a failed result and then parses the message.
void TestInspectRunner::sendsTheEntryWithoutToolLists() {
    const QString node = tw::test::nodeExecutable();
    TW_REQUIRE_SERVICE(!node.isEmpty(), QStringLiteral("Node.js"));
    ServerConfig server;
    server.command = QStringLiteral("srv");
    server.args = {QStringLiteral("--flag")};
    server.read = {QStringLiteral("a")};
    server.write = {QStringLiteral("b")};
    // The runner's environment is the child's whole environment.
    const Environment environment{{QStringLiteral("TW_ONLY"), QStringLiteral("1")}};
    const InspectRunner runner{node, tw::test::fixture("tools-echo-agent.mjs"), ms(25000),
                               environment};
    const InspectResult result = QCoro::waitFor(runner.inspect(server));
    QCOMPARE(result.kind, InspectResult::Kind::failed);
    const auto echoed = JSONValue::parse(result.message);
    // On failure, prints the raw message, which shows what the agent or the runner said instead of
    // JSON.
    QVERIFY2(echoed, qPrintable(result.message));
    const JSONValue::Object object = *echoed->objectValue();
    QCOMPARE(object.value("args").compactString(), R"(["inspect"])");
    // The child must receive exactly the compact text of inspectJSON, byte for byte, with no
    // trailing newline added.
    QCOMPARE(object.value("stdin").stringValue()->toUtf8(), server.inspectJSON().text(false));
    // Compares the complete environment, so a single variable inherited from the test process
    // would fail here.
    QCOMPARE(object.value("env").compactString(), R"({"TW_ONLY":"1"})");
}

// The rows decide which commands count as package runners. The command is matched by its file
// name, as a whole, and tools with several subcommands count only with the one that fetches and
// runs a package.
void TestInspectRunner::packageRunnersGetTheDownloadTimeout_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<std::optional<QString>>("runner");
    // QTest checks a row's values against the column types, so even “no runner” has to be a typed
    // optional rather than a bare nullopt.
    const std::optional<QString> none;
    const auto named = [](const char* name) { return std::optional(QString::fromLatin1(name)); };
    QTest::newRow("npx") << "npx" << QStringList{"-y", "@scope/server"} << named("npx");
    QTest::newRow("npx by its path") << "/usr/bin/npx" << QStringList{"server"} << named("npx");
    QTest::newRow("npm exec") << "npm" << QStringList{"exec", "--yes", "server"}
                              << named("npm exec");
    QTest::newRow("npm start") << "npm" << QStringList{"start"} << none;
    // Options before the subcommand are skipped, so “--silent” does not hide “dlx”. In the next
    // row “run” is the subcommand and “dlx” merely its argument, so there is no match.
    QTest::newRow("pnpm dlx") << "pnpm" << QStringList{"--silent", "dlx", "server"}
                              << named("pnpm dlx");
    QTest::newRow("pnpm run") << "pnpm" << QStringList{"run", "dlx"} << none;
    QTest::newRow("bunx") << "bunx" << QStringList{"server"} << named("bunx");
    // The long spellings share the short name: “bun x” is reported as bunx and “uv tool run” as
    // uvx.
    QTest::newRow("bun x") << "bun" << QStringList{"x", "server"} << named("bunx");
    QTest::newRow("uvx") << "uvx" << QStringList{"mcp-server-git"} << named("uvx");
    QTest::newRow("uv tool run") << "uv" << QStringList{"tool", "run", "server"} << named("uvx");
    QTest::newRow("uv pip") << "uv" << QStringList{"pip", "install"} << none;
    QTest::newRow("docker run") << "docker" << QStringList{"run", "-i", "--rm", "mcp/time"}
                                << named("docker run");
    // Runs inside an existing container, so it gets the normal time-out, unlike “docker run”.
    QTest::newRow("docker exec") << "docker" << QStringList{"exec", "-i", "box"} << none;
    QTest::newRow("node") << "node" << QStringList{"server.js"} << none;
    QTest::newRow("a command named like one") << "npx-helper" << QStringList{} << none;
}

// A package runner may fetch its server first: it gets the longer download time-out.
void TestInspectRunner::packageRunnersGetTheDownloadTimeout() {
    QFETCH(QString, command);
    QFETCH(QStringList, args);
    QFETCH(std::optional<QString>, runner);
    ServerConfig server;
    server.command = command;
    server.args = args;
    QCOMPARE(PackageRunner::name(server), runner);
    // The interpreter and script stay empty because no process is started; only the choice between
    // 25 and 250 seconds is tested.
    const InspectRunner inspect{QString(), QString(), ms(25000), std::nullopt, ms(250000)};
    QCOMPARE(inspect.timeoutFor(server), runner ? ms(250000) : ms(25000));
    // A remote server is reached, never fetched.
    server.transport = Transport::http;
    // The command and arguments are still set from the row, so the transport alone must rule out a
    // package runner, even for “npx”.
    QCOMPARE(PackageRunner::name(server), std::nullopt);
    QCOMPARE(inspect.timeoutFor(server), ms(25000));
}

// Provides a QCoreApplication without needing a display; the event loops behind waitFor depend on
// it.
QTEST_GUILESS_MAIN(TestInspectRunner)
#include "tst_inspectrunner.moc"
