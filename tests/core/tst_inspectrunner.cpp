/*
 * Tests how InspectRunner::parse picks one answer out of mixed output, how InspectedTool is read
 * from and written to stored JSON, and how applyFirstInspection fills a ServerConfig. The first
 * two are driven by tables whose rows hold raw bytes and the expected outcome. The optional result
 * separates three cases: no usable answer, a failure with its message, and a list of tools. The
 * toString specialisations spell these out when a comparison fails.
 */
#include "InspectRunner.h"

#include <QtTest/QTest>

using namespace tw;

// Gives these types the meta type that a test data column needs; the macro must stand outside any
// namespace.
Q_DECLARE_METATYPE(tw::InspectResult)
Q_DECLARE_METATYPE(std::optional<tw::InspectResult>)

namespace QTest {
// QTest releases the returned text with delete[], hence qstrdup.
template <>
char* toString(const tw::InspectResult& result) {
    if (result.kind == tw::InspectResult::Kind::failed)
        return qstrdup(qPrintable(QStringLiteral("failed(") + result.message + u')'));
    QStringList tools;
    for (const auto& tool : result.tools)
        tools.append(QString::fromUtf8(tool.json().text(false)));
    return qstrdup(qPrintable(QStringLiteral("ok(") + tools.join(u", ") + u')'));
}
// Needs the specialisation above to be declared first. "nothing" stays distinct from "ok()", which
// is how an empty tool list prints.
template <>
char* toString(const std::optional<tw::InspectResult>& result) {
    return result ? toString(*result) : qstrdup("nothing");
}
} // namespace QTest

namespace {

// Takes access second, while InspectedTool's braces want it fourth, so that rows can leave off the
// optional values.
InspectedTool tool(const QString& name, ToolAccess access,
                   std::optional<QString> description = std::nullopt,
                   std::optional<bool> readOnlyHint = std::nullopt,
                   std::optional<JSONValue> inputSchema = std::nullopt) {
    return InspectedTool{name, description, readOnlyHint, access, inputSchema};
}

const ToolAccess R = ToolAccess::read;
const ToolAccess W = ToolAccess::write;

} // namespace

class TestInspectRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void storedForm_data();
    void storedForm();
    void firstInspection();
};

void TestInspectRunner::parse_data() {
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<std::optional<InspectResult>>("result");
    const QByteArray one = R"({"ok":true,"tools":[{"name":"echo"}]})";
    const auto echo = std::optional(InspectResult::ok({tool("echo", W)}));

    QTest::newRow("log, answer, trailing word")
        << QByteArray("starting server\n" + one + "\ndone\n") << echo;
    QTest::newRow("second answer decides") << QByteArray(R"({"ok":false,"error":"boom"})"
                                                         "\n" +
                                                         one)
                                           << echo;
    // ok must be a boolean: a quoted "true" is no answer, so the earlier line still decides.
    QTest::newRow("ok as a string skipped") << QByteArray(one + "\r\n"
                                                                R"({"ok":"true","tools":[]})"
                                                                "\r\n")
                                            << echo;
    // A lone carriage return also ends a line.
    QTest::newRow("failure decides") << QByteArray(one + "\r"
                                                         R"({"ok":false,"error":"boom"})")
                                     << std::optional(InspectResult::failed("boom"));
    QTest::newRow("failure with empty error")
        << QByteArray(R"({"ok":false,"error":""})") << std::optional(InspectResult::failed(""));
    QTest::newRow("failure without error")
        << QByteArray(R"({"ok":false,"error":null})")
        << std::optional(InspectResult::failed("The server could not be inspected."));
    // With a true ok this line counts as the answer, so its unusable tools give no result instead
    // of letting the valid earlier line stand.
    QTest::newRow("tools an object stops the search")
        << QByteArray(one + "\n"
                            R"({"ok":true,"tools":{}})")
        << std::optional<InspectResult>();
    QTest::newRow("tools missing")
        << QByteArray(R"({"ok":true})") << std::optional<InspectResult>();
    QTest::newRow("tools empty") << QByteArray(R"({"ok":true,"tools":[]})")
                                 << std::optional(InspectResult::ok({}));
    QTest::newRow("no answer") << QByteArray("[]\n\"ok\"\n{\"tools\":[]}\n")
                               << std::optional<InspectResult>();
    QTest::newRow("empty") << QByteArray() << std::optional<InspectResult>();
    // An empty, numeric or missing name and a bare string are dropped one by one without spoiling
    // the rest.
    QTest::newRow("unusable names dropped, duplicates kept")
        << QByteArray(R"({"ok":true,"tools":[{"name":""},{"name":5},{"description":"x"},"get_x",)"
                      R"({"name":"get_items"},{"name":"get_items"}]})")
        << std::optional(InspectResult::ok({tool("get_items", R), tool("get_items", R)}));
    // A valid suggestedAccess settles the matter: list_x becomes write and w becomes read. A true
    // hint makes delete_items read. Otherwise the name decides: find_y is read even with a false
    // hint, but Get_x is write because the prefix match is case-sensitive. "READ", "yes" and 1 are
    // ignored as invalid, leaving rm as write and search_z as read.
    QTest::newRow("access rule")
        << QByteArray(R"({"ok":true,"tools":[{"name":"delete_items","readOnlyHint":true},)"
                      R"({"name":"list_x","suggestedAccess":"write"},)"
                      R"({"name":"Get_x"},{"name":"find_y","readOnlyHint":false},)"
                      R"({"name":"rm","suggestedAccess":"READ","readOnlyHint":"yes"},)"
                      R"({"name":"search_z","suggestedAccess":1},)"
                      R"({"name":"w","suggestedAccess":"read"}]})")
        << std::optional(InspectResult::ok({tool("delete_items", R, {}, true), tool("list_x", W),
                                            tool("Get_x", W), tool("find_y", R, {}, false),
                                            tool("rm", W), tool("search_z", R), tool("w", R)}));
    // A description or schema of the wrong type is left out while its tool is kept.
    QTest::newRow("descriptions and schemas")
        << QByteArray(R"({"ok":true,"tools":[)"
                      R"({"name":"a","description":"Adds","inputSchema":{"type":"object"}},)"
                      R"({"name":"b","description":3,"inputSchema":[1]},)"
                      R"({"name":"c","inputSchema":"{}"}]})")
        << std::optional(InspectResult::ok(
               {tool("a", W, "Adds", {}, *JSONValue::parse(QByteArray(R"({"type":"object"})"))),
                tool("b", W), tool("c", W)}));
    // JSON allows U+2028 and U+0085 unescaped inside a string, so splitting at every Unicode line
    // break would cut this answer apart.
    QTest::newRow("raw U+2028 inside a description")
        << QByteArray("{\"ok\":true,\"tools\":[{\"name\":\"a\",\"description\":"
                      "\"x\xE2\x80\xA8y\xC2\x85z\"}]}")
        << std::optional(
               InspectResult::ok({tool("a", W, QString::fromUtf8("x\xE2\x80\xA8y\xC2\x85z"))}));
}

void TestInspectRunner::parse() {
    QFETCH(QByteArray, out);
    QFETCH(std::optional<InspectResult>, result);
    QCOMPARE(InspectRunner::parse(out), result);
}

void TestInspectRunner::storedForm_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QByteArray>("written"); // what a readable one is written back as

    QTest::newRow("minimal") << QByteArray(R"({"name":"a","suggestedAccess":"read"})") << true
                             << QByteArray(R"({"name":"a","suggestedAccess":"read"})");
    // Keys come out sorted, in the nested schema too. The empty description and the false hint
    // survive because they are set, not absent.
    QTest::newRow("full, unknown key dropped")
        << QByteArray(R"({"x":1,"name":"a","description":"","readOnlyHint":false,)"
                      R"("suggestedAccess":"write","inputSchema":{"b":[],"a":null}})")
        << true
        << QByteArray(R"({"description":"","inputSchema":{"a":null,"b":[]},"name":"a",)"
                      R"("readOnlyHint":false,"suggestedAccess":"write"})");
    QTest::newRow("no name") << QByteArray(R"({"suggestedAccess":"read"})") << false
                             << QByteArray();
    QTest::newRow("no access") << QByteArray(R"({"name":"a"})") << false << QByteArray();
    // The stored form is strict: an unknown access word rejects the tool, whereas parse ignores it
    // and falls back to its other rules.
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
    const auto tool = InspectedTool::fromJSON(*JSONValue::parse(stored));
    QCOMPARE(bool(tool), readable);
    if (tool) {
        QCOMPARE(tool->json().text(false), written);
        // The written form must read back as an equal tool, so a further save loses nothing.
        QCOMPARE(InspectedTool::fromJSON(tool->json()), tool);
    }
}

void TestInspectRunner::firstInspection() {
    const QList<InspectedTool> tools{tool("a", R), tool("b", W), tool("c", R)};

    ServerConfig empty;
    applyFirstInspection(empty, tools);
    // Read tools keep their order; b is not entered in the write list.
    QCOMPARE(empty.read, (QStringList{"a", "c"}));
    QVERIFY(empty.write.isEmpty());

    // One existing entry in the write list is enough to block the filling, so a and c are not
    // added to read.
    ServerConfig writeOnly;
    writeOnly.write = {QStringLiteral("b")};
    applyFirstInspection(writeOnly, tools);
    QVERIFY(writeOnly.read.isEmpty());
    QCOMPARE(writeOnly.write, QStringList{"b"});

    // Existing read entries are neither replaced nor merged: z stays alone although no inspected
    // tool has that name.
    ServerConfig readOnly;
    readOnly.read = {QStringLiteral("z")};
    applyFirstInspection(readOnly, tools);
    QCOMPARE(readOnly.read, QStringList{"z"});
}

QTEST_GUILESS_MAIN(TestInspectRunner)
#include "tst_inspectrunner.moc"
