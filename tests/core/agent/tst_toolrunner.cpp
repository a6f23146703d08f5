/*
 * Checks how a tool call is turned into bytes for an agent process, and how that process's output,
 * exit status or time-out becomes an outcome. Most tests work on values held in memory: a data
 * function fills a table, and its partner runs once per row. The last tests go through call() and
 * start real processes, with shell scripts or a Node.js script in the agent's place. The helpers
 * at the top build expected values and print outcomes when a comparison fails.
 */
#include "TestPaths.h"
#include "TestServers.h"
#include "core/agent/ToolRunner.h"
#include "core/base/ProcessRunner.h"

#include <QtTest/QTest>

using namespace tw;
using Content = ToolCallResult::Content;

// Test table columns store their values through Qt's meta-type system, so the types must be
// declared to it. The macro has to stand at global scope, hence the fully qualified names.
Q_DECLARE_METATYPE(tw::ToolRunOutcome)
Q_DECLARE_METATYPE(std::optional<tw::ToolRunOutcome>)

namespace QTest {
// QCOMPARE calls this to print both sides of a failed comparison. Qt Test frees the text with
// delete[], so it must come from qstrdup and not point into a temporary.
template <>
char* toString(const tw::ToolRunOutcome& outcome) {
    if (outcome.kind == tw::ToolRunOutcome::Kind::failed)
        return qstrdup(qPrintable(QStringLiteral("failed(") + outcome.message + u')'));
    // Gives for example finished([text:hi, other:image], isError 0, 12 ms), so a wrong kind shows
    // up as clearly as a wrong value.
    QStringList items;
    for (const auto& item : outcome.result.content)
        items.append(QLatin1String(item.kind == Content::Kind::text ? "text:" : "other:") +
                     item.value);
    return qstrdup(qPrintable(QStringLiteral("finished([%1], isError %2, %3 ms)")
                                  .arg(items.join(u", "))
                                  .arg(outcome.result.isError)
                                  .arg(outcome.result.milliseconds)));
}
template <>
char* toString(const std::optional<tw::ToolRunOutcome>& outcome) {
    // An empty optional means that no answer was found, which differs from a failed outcome and
    // needs its own word.
    return outcome ? toString(*outcome) : qstrdup("nothing");
}
} // namespace QTest

namespace {

using ms = std::chrono::milliseconds;

// The defaults equal what parse() reports when the answer has no isError and no ms, so rows spell
// these out only when they matter.
ToolRunOutcome finished(QList<Content> content, bool isError = false, qint64 ms = 0) {
    return ToolRunOutcome::finished({std::move(content), isError, ms});
}

// Leaves launchError and stdoutCut at their defaults. Rows about those two set them on the result
// themselves.
ProcessOutput runOutput(std::optional<int> status, const QByteArray& out, bool timedOut = false) {
    ProcessOutput result;
    result.status = status;
    result.stdout = out;
    result.timedOut = timedOut;
    return result;
}

} // namespace

class TestToolRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void interpret_data();
    void interpret();
    void displayText_data();
    void displayText();
    void input();
    void throughFixtureAgents_data();
    void throughFixtureAgents();
    void packageRunnersGetTheDownloadTimeout_data();
    void packageRunnersGetTheDownloadTimeout();
    void sendsServerToolAndArguments();
};

// Each row pairs the raw output of an agent with the outcome parse() must find in it. An empty
// optional stands for output that holds no usable answer.
void TestToolRunner::parse_data() {
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<std::optional<ToolRunOutcome>>("outcome");
    const QByteArray hello = R"({"ok":true,"result":{"content":[{"type":"text","text":"hi"}]}})";

    // Log lines may come before the answer and blank lines after it, so the answer need not be the
    // first or the last line.
    QTest::newRow("log, answer, empty line") << QByteArray("connecting…\n" + hello + "\n\n")
                                             << std::optional(finished({Content::text("hi")}));
    // The duration is cut to whole milliseconds, 12.7 to 12, and not rounded to 13. An image keeps
    // only its type name, not its data.
    QTest::newRow("text and image, fractional ms")
        << QByteArray(R"({"ok":true,"ms":12.7,"result":{"isError":false,"content":[)"
                      R"({"type":"text","text":"a"},{"type":"image","data":"…"}]}})")
        << std::optional(finished({Content::text("a"), Content::other("image")}, false, 12));
    // With two answers in the output the later one counts, here a success after a failure. The
    // next row has the reverse order, so position decides and not the kind of answer.
    QTest::newRow("last answer wins") << QByteArray(R"({"ok":false,"error":"first"})"
                                                    "\n" +
                                                    hello)
                                      << std::optional(finished({Content::text("hi")}));
    QTest::newRow("later failure wins")
        << QByteArray(hello + "\r\n"
                              R"({"ok":false,"error":"Tool not found"})"
                              "\r\n")
        << std::optional(ToolRunOutcome::failed("Tool not found"));
    // A lone carriage return also ends a line. The second line is no answer because its ok is a
    // string and not a boolean, so the result above it still holds.
    QTest::newRow("ok as a string is skipped") << QByteArray(hello + "\r"
                                                                     R"({"ok":"true","result":{}})")
                                               << std::optional(finished({Content::text("hi")}));
    QTest::newRow("array line is skipped")
        << QByteArray(hello + "\n[1]\n") << std::optional(finished({Content::text("hi")}));
    // An empty message is kept as it is. The general wording of the next row is for an error that
    // is not a string.
    QTest::newRow("error empty") << QByteArray(R"({"ok":false,"error":""})")
                                 << std::optional(ToolRunOutcome::failed(""));
    QTest::newRow("error not a string")
        << QByteArray(R"({"ok":false,"error":{"code":1}})")
        << std::optional(ToolRunOutcome::failed("The tool could not be run."));
    // Unlike the skipped lines above, this one has a boolean ok and so counts as the answer. Its
    // result is no object, so there is nothing to return, and the good answer before it must not
    // be used in its place.
    QTest::newRow("result a string stops the search")
        << QByteArray(hello + "\n"
                              R"({"ok":true,"result":"done"})")
        << std::optional<ToolRunOutcome>();
    // An empty object is valid JSON but has no ok, so it is passed over like plain text.
    QTest::newRow("no answer") << QByteArray("just text\n{}\n") << std::optional<ToolRunOutcome>();
    QTest::newRow("empty") << QByteArray() << std::optional<ToolRunOutcome>();
    // The duration is read beside result, not within it, so this 5 is ignored and the outcome has
    // 0 ms.
    QTest::newRow("ms inside result")
        << QByteArray(R"({"ok":true,"result":{"ms":5}})") << std::optional(finished({}));
    // 1e300 does not fit a qint64, and converting it directly would be undefined behaviour in C++.
    // The outcome takes 0 instead.
    QTest::newRow("ms huge") << QByteArray(R"({"ok":true,"ms":1e300,"result":{}})")
                             << std::optional(finished({}));
    // Cut toward zero: -3.9 gives -3, where rounding down would give -4.
    QTest::newRow("ms negative fraction") << QByteArray(R"({"ok":true,"ms":-3.9,"result":{}})")
                                          << std::optional(finished({}, false, -3));
    // This is 2^53 + 1, which a double cannot hold. A detour through double would give
    // 9007199254740992, so a whole number has to stay an integer all the way.
    QTest::newRow("ms whole") << QByteArray(R"({"ok":true,"ms":9007199254740993,"result":{}})")
                              << std::optional(finished({}, false, 9007199254740993));
    QTest::newRow("ms a string") << QByteArray(R"({"ok":true,"ms":"7","result":{}})")
                                 << std::optional(finished({}));
    QTest::newRow("isError true") << QByteArray(R"({"ok":true,"result":{"isError":true}})")
                                  << std::optional(finished({}, true));
    // Only a JSON boolean sets the flag. The string "true" is not converted and leaves it false.
    QTest::newRow("isError as a string")
        << QByteArray(R"({"ok":true,"result":{"isError":"true"}})") << std::optional(finished({}));
    // Six items give five contents. An object whose type is no string becomes other("unknown"),
    // and a text item without a string in text becomes other("text"), so a malformed item does not
    // spoil the rest of the answer.
    QTest::newRow("odd content items")
        << QByteArray(R"({"ok":true,"result":{"content":["bare",{"text":"x"},{"type":"text"},)"
                      R"({"type":7},{"type":"text","text":5},{"type":"resource"}]}})")
        << std::optional(finished({Content::other("unknown"), Content::other("text"),
                                   Content::other("unknown"), Content::other("text"),
                                   Content::other("resource")}));
    // Content of the wrong type counts as an empty list. The call is still finished, not failed.
    QTest::newRow("content not an array")
        << QByteArray(R"({"ok":true,"result":{"content":{}}})") << std::optional(finished({}));
    // JSON carries U+2028 and U+0085 raw inside strings; they must not split the answer.
    QTest::newRow("raw line separators inside a string")
        << QByteArray("{\"ok\":true,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
                      "\"a\xE2\x80\xA8"
                      "b\xC2\x85"
                      "c\xE2\x80\xA9\"}]}}")
        << std::optional(finished({Content::text(QString::fromUtf8("a\xE2\x80\xA8"
                                                                   "b\xC2\x85"
                                                                   "c\xE2\x80\xA9"))}));
    // Bytes that are not UTF-8 on a log line must not cost the valid answer on the next line.
    QTest::newRow("invalid UTF-8 before the answer")
        << QByteArray("\xFF\xFE garbage\n" + hello)
        << std::optional(finished({Content::text("hi")}));
}

void TestToolRunner::parse() {
    QFETCH(QByteArray, out);
    QFETCH(std::optional<ToolRunOutcome>, outcome);
    // Comparing whole optionals covers the kind, the message, the contents, the flag and the
    // duration at once, and a mismatch prints through the toString overloads above.
    QCOMPARE(ToolRunner::parse(out), outcome);
}

// The rows fix which sign wins when several are present. A time-out comes before an answer, and an
// answer before the exit status and the cut flag. Without an answer, cut output, a non-zero status
// and unreadable output each get their own message.
void TestToolRunner::interpret_data() {
    QTest::addColumn<ProcessOutput>("processOutput");
    QTest::addColumn<std::chrono::milliseconds>("timeout");
    QTest::addColumn<ToolRunOutcome>("outcome");
    const QByteArray answer = R"({"ok":true,"result":{"content":[{"type":"text","text":"5"}]}})";

    // A process that did not start has no output to read, so its launch error becomes the failure
    // message word for word.
    ProcessOutput launch;
    launch.launchError = QStringLiteral("could not start /nowhere/node");
    QTest::newRow("launch error") << launch << ms(65000)
                                  << ToolRunOutcome::failed("could not start /nowhere/node");
    // The output holds a complete answer, yet the run was stopped at its time limit, so the
    // time-out is what gets reported.
    QTest::newRow("time-out beats an answer")
        << runOutput(15, answer, true) << ms(65000)
        << ToolRunOutcome::failed("The tool did not answer within 65 seconds.");
    // Whole seconds by integer division: 2900 ms gives 2, not 3.
    QTest::newRow("time-out cut toward zero")
        << runOutput(std::nullopt, {}, true) << ms(2900)
        << ToolRunOutcome::failed("The tool did not answer within 2 seconds.");
    // Status 3 does not matter once a readable answer has been printed.
    QTest::newRow("answer whatever the status")
        << runOutput(3, answer) << ms(65000) << finished({Content::text("5")});
    QTest::newRow("status 1 without answer")
        << runOutput(1, "Unknown command: call\n") << ms(65000)
        << ToolRunOutcome::failed("The bridge agent could not run the tool (status 1). This app "
                                  "may be newer than its agent.");
    QTest::newRow("negative status")
        << runOutput(-2, {}) << ms(65000)
        << ToolRunOutcome::failed("The bridge agent could not run the tool (status -2). This "
                                  "app may be newer than its agent.");
    QTest::newRow("status 0 without answer")
        << runOutput(0, "hello\n") << ms(65000)
        << ToolRunOutcome::failed("The answer could not be read.");
    // A missing status is treated like 0: there is no number to report, so the message is about
    // the unreadable answer.
    QTest::newRow("no status without answer")
        << runOutput(std::nullopt, {}) << ms(65000)
        << ToolRunOutcome::failed("The answer could not be read.");
    // The JSON breaks off in the middle of a key, as it does when output is kept only up to a
    // limit. The flag turns what would be an unreadable answer into one that was too large.
    ProcessOutput cut = runOutput(0, R"({"ok":true,"result":{"content":[{"type":"te)");
    cut.stdoutCut = true;
    QTest::newRow("answer over the output cap")
        << cut << ms(65000)
        << ToolRunOutcome::failed("The answer was too large to take: more than 16 MB.");
    // Here the cut falls in the junk after a complete answer. The search passes over that last
    // line and finds the answer, so the flag has no effect.
    ProcessOutput cutAfterAnswer = runOutput(0, answer + "\n" + QByteArray(64, 'x'));
    cutAfterAnswer.stdoutCut = true;
    QTest::newRow("an answer before the cap counts")
        << cutAfterAnswer << ms(65000) << finished({Content::text("5")});
}

void TestToolRunner::interpret() {
    QFETCH(ProcessOutput, processOutput);
    QFETCH(std::chrono::milliseconds, timeout);
    QFETCH(ToolRunOutcome, outcome);
    QCOMPARE(ToolRunner::interpret(processOutput, timeout), outcome);
}

// Contents are joined by a blank line. A text that holds a JSON object or array is laid out again,
// other text stays as received, and any other kind becomes a short note in brackets.
void TestToolRunner::displayText_data() {
    QTest::addColumn<QList<Content>>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<Content>() << QString();
    QTest::newRow("text and image")
        << QList<Content>{Content::text("The sum is 5."), Content::other("image")}
        << "The sum is 5.\n\n[image content, not shown]";
    // The new layout is written from the parsed value, so the blanks around it are gone and the
    // keys come out sorted, a before b.
    QTest::newRow("object made pretty")
        << QList<Content>{Content::text("  {\"b\":1,\"a\":[true,null]}\n")}
        << "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1\n}";
    QTest::newRow("array made pretty")
        << QList<Content>{Content::text("[1,2]")} << "[\n  1,\n  2\n]";
    QTest::newRow("empty object") << QList<Content>{Content::text(" {} ")} << "{}";
    // Starts like an array but does not parse, so even the blanks around it are kept.
    QTest::newRow("bracket that is not JSON kept as received")
        << QList<Content>{Content::text(" [not json] ")} << " [not json] ";
    // A number or a string is valid JSON too, but laying it out again would only lose the blanks,
    // so both rows come back unchanged.
    QTest::newRow("number kept as received") << QList<Content>{Content::text(" 42\n")} << " 42\n";
    QTest::newRow("JSON string kept as received")
        << QList<Content>{Content::text("\"x\"")} << "\"x\"";
    // Blank text still counts as a content of its own: two spaces, the blank line between
    // contents, then b.
    QTest::newRow("blank text kept")
        << QList<Content>{Content::text("  "), Content::text("b")} << "  \n\nb";
}

void TestToolRunner::displayText() {
    QFETCH(QList<Content>, content);
    QFETCH(QString, text);
    // The extra parentheses keep the commas inside the braces from being taken as separate
    // arguments of the macro.
    QCOMPARE((ToolCallResult{content, false, 0}.displayText()), text);
}

// Checks the exact bytes the agent gets on its standard input. The arguments are given as b, then
// a, to show that the order comes from the writer and not from the caller.
void TestToolRunner::input() {
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = QStringLiteral("node");
    server.read = {QStringLiteral("get-sum")};
    const QByteArray bytes =
        ToolRunner::input(server, QStringLiteral("get-sum"),
                          JSONValue::Object{{QStringLiteral("b"), 3}, {QStringLiteral("a"), 2}});
    QVERIFY(!bytes.endsWith('\n'));
    // Parsing the bytes and writing them again compactly must give the same bytes, which proves
    // both the compact form and the key order without spelling out the server part.
    const auto value = JSONValue::parse(bytes);
    QVERIFY(value);
    // Compact, in key order, and the server with its tool lists as they stand.
    QCOMPARE(bytes, JSONValue(*value).text(false));
    QVERIFY(bytes.startsWith(R"({"arguments":{"a":2,"b":3},"server":{)"));
    QVERIFY(bytes.endsWith(R"(,"tool":"get-sum"})"));
    QCOMPARE(value->objectValue()->value("server"), server.json());
}

// The same messages as in interpret_data(), but now from processes that really run, so starting
// them, collecting their output and stopping them are covered as well.
void TestToolRunner::throughFixtureAgents_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<ms>("timeout");
    QTest::addColumn<ToolRunOutcome>("outcome");
    QTest::newRow("garbage") << tw::test::fixture("tools-garbage-agent.sh") << ms(65000)
                             << ToolRunOutcome::failed("The answer could not be read.");
    QTest::newRow("silent") << tw::test::fixture("tools-silent-agent.sh") << ms(65000)
                            << ToolRunOutcome::failed("The answer could not be read.");
    QTest::newRow("dies") << tw::test::fixture("tools-failing-agent.sh") << ms(65000)
                          << ToolRunOutcome::failed("The bridge agent could not run the tool "
                                                    "(status 2). This app may be newer than "
                                                    "its agent.");
    // The limit is short because the test has to wait it out. 1500 ms is reported as 1, and the
    // wording does not change for the singular.
    QTest::newRow("hangs") << tw::test::fixture("tools-hanging-agent.sh") << ms(1500)
                           << ToolRunOutcome::failed("The tool did not answer within 1 seconds.");
    // Over the bytes kept of its output: not mistaken for an answer that could not be read.
    QTest::newRow("floods") << tw::test::fixture("proc-flood.sh") << ms(65000)
                            << ToolRunOutcome::failed(
                                   "The answer was too large to take: more than 16 MB.");
}

void TestToolRunner::throughFixtureAgents() {
    QFETCH(QString, script);
    QFETCH(ms, timeout);
    QFETCH(ToolRunOutcome, outcome);
    // The shell takes the place of the agent's interpreter and is handed the script as a file to
    // read.
    const ToolRunner runner{QStringLiteral("/bin/sh"), script, timeout, std::nullopt};
    // Runs the event loop until the coroutine is done, so the asynchronous call can be compared
    // like a plain value.
    QCOMPARE(QCoro::waitFor(runner.call(ServerConfig(), QStringLiteral("t"), JSONValue::Object())),
             outcome);
}

void TestToolRunner::packageRunnersGetTheDownloadTimeout_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("fetches");
    QTest::newRow("npx") << "npx" << QStringList{"-y", "@scope/server"} << true;
    // The runner is recognised by the file name at the end of its path.
    QTest::newRow("uvx by its path") << "/usr/bin/uvx" << QStringList{"server"} << true;
    QTest::newRow("docker run") << "docker" << QStringList{"run", "-i", "mcp/time"} << true;
    QTest::newRow("node") << "node" << QStringList{"server.js"} << false;
}

// The first call of a package runner's server may fetch it, as its first inspection does.
void TestToolRunner::packageRunnersGetTheDownloadTimeout() {
    QFETCH(QString, command);
    QFETCH(QStringList, args);
    QFETCH(bool, fetches);
    ServerConfig server;
    server.command = command;
    server.args = args;
    const ToolRunner defaults;
    // 250 seconds for commands that may download a package first, 65 for the others.
    QCOMPARE(defaults.timeoutFor(server), fetches ? ms(250000) : ms(65000));
    // The command is still set, but over HTTP no package runner is started, so the longer limit
    // must not apply. The transport is set back afterwards because the call below depends on it.
    server.transport = Transport::http;
    QCOMPARE(defaults.timeoutFor(server), ms(65000));
    server.transport = Transport::stdio;

    // The call itself waits that long.
    const ToolRunner runner{QStringLiteral("/bin/sh"), tw::test::fixture("tools-hanging-agent.sh"),
                            ms(300), std::nullopt, ms(1500)};
    // The message tells which limit was used: 1500 ms is cut to 1 second and 300 ms to 0.
    const QString waited = fetches ? QStringLiteral("1") : QStringLiteral("0");
    QCOMPARE(QCoro::waitFor(runner.call(server, QStringLiteral("t"), JSONValue::Object())),
             ToolRunOutcome::failed("The tool did not answer within " + waited + " seconds."));
}

// The fixture hands back what it received, its arguments and its standard input, as the error text
// of a failed answer. That is why a failure is the expected outcome here.
void TestToolRunner::sendsServerToolAndArguments() {
    const QString node = tw::test::nodeExecutable();
    TW_REQUIRE_SERVICE(!node.isEmpty(), QStringLiteral("Node.js"));
    ServerConfig server;
    server.command = QStringLiteral("srv");
    server.read = {QStringLiteral("echo")};
    // U+2028 is a line separator in Unicode, so it must pass through the request and the answer
    // without splitting either.
    const JSONValue arguments = JSONValue::Object{{QStringLiteral("message"), "h\u2028i"}};
    const ToolRunner runner{node, tw::test::fixture("tools-echo-agent.mjs"), ms(65000),
                            std::nullopt};
    const ToolRunOutcome outcome =
        QCoro::waitFor(runner.call(server, QStringLiteral("echo"), arguments));
    QCOMPARE(outcome.kind, ToolRunOutcome::Kind::failed);
    const auto echoed = JSONValue::parse(outcome.message);
    QVERIFY2(echoed, qPrintable(outcome.message));
    const JSONValue::Object object = *echoed->objectValue();
    // The command line holds only the word call. Server, tool and arguments travel on standard
    // input, and the next check compares those bytes with what input() builds.
    QCOMPARE(object.value("args").compactString(), R"(["call"])");
    QCOMPARE(object.value("stdin").stringValue()->toUtf8(),
             ToolRunner::input(server, QStringLiteral("echo"), arguments));
}

// Runs the tests with a QCoreApplication, so no display is needed, yet there is an event loop for
// the processes. The .moc include must follow because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
