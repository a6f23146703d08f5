/*
 * Tests how a server's tools are sorted into a read and a write group, and how the lists of
 * exposed tools are edited. ToolCatalog::groups() merges the edited server entry, its saved copy,
 * the inspection's report and the overrides into rows, which the tests compare as short texts such
 * as "x:on y:off". setTools() and reclassify() change the server entry in place, so the tests
 * compare both lists after a call, order included. No server is started: entries and reports come
 * from the helpers at the top.
 */
#include "ToolEntries.h"
#include "core/agent/ToolCatalog.h"

#include <QtTest/QTest>

using namespace tw;

namespace {

using Overrides = QMap<QString, ToolAccess>;
using Tools = std::optional<QList<InspectedTool>>;

using tw::test::R;
using tw::test::W;

// The transport and command only complete the entry. These tests depend on the two lists, which
// are taken by value and moved in.
ServerConfig entry(QStringList read, QStringList write) {
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = QStringLiteral("server");
    server.read = std::move(read);
    server.write = std::move(write);
    return server;
}

InspectedTool reported(const QString& name, ToolAccess access, const QString& description = {}) {
    InspectedTool tool;
    tool.name = name;
    tool.suggestedAccess = access;
    if (!description.isEmpty())
        tool.description = description;
    // The schema carries the tool's own name, so rowDetails() can tell whose schema ended up in a
    // row.
    tool.inputSchema = JSONValue(JSONValue::Object{{QStringLiteral("title"), name}});
    return tool;
}

// "name:on" or "name:off", with "!" for a tool no longer reported.
QString rows(const QList<ToolEntry>& entries) {
    // An empty list gives an empty text, which is how the rows below express an empty group.
    QStringList texts;
    for (const ToolEntry& row : entries)
        texts.append(row.name + QLatin1String(row.isOn ? ":on" : ":off") +
                     QLatin1String(row.notReported ? "!" : ""));
    return texts.join(u' ');
}

} // namespace

class TestToolCatalog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void precedence_data();
    void precedence();
    void rowDetails();
    void duplicatesInTheInspection();
    void setTools();
    void setToolsWithTheServersOwnLists_data();
    void setToolsWithTheServersOwnLists();
    void reclassify();
    void reclassifyANameFromTheLists();
    void countOn();
};

// A tool's group comes from the first of these that names it: the edited lists, the override, the
// inspection's suggestion, the saved copy. Whether it is on depends on the edited lists alone, so
// a tool known only from another source is off.
void TestToolCatalog::precedence_data() {
    QTest::addColumn<ServerConfig>("server");
    QTest::addColumn<std::optional<ServerConfig>>("saved");
    QTest::addColumn<Tools>("inspected");
    QTest::addColumn<Overrides>("overrides");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("write");

    const std::optional<ServerConfig> unsaved;

    QTest::newRow("no inspection, lists only")
        << entry({"get_a"}, {"b"}) << unsaved << Tools() << Overrides() << "get_a:on"
        << "b:on";
    QTest::newRow("inspection suggests, nothing exposed")
        << entry({}, {}) << unsaved << Tools({{reported("x", R), reported("y", W)}}) << Overrides()
        << "x:off"
        << "y:off";
    QTest::newRow("override beats the suggestion")
        << entry({}, {}) << unsaved << Tools({{reported("x", R), reported("y", W)}})
        << Overrides{{"y", R}} << "x:off y:off"
        << "";
    // Suggestion and override agree with each other and contradict the lists: x is W in both but
    // stays in the read group, because the server's read list names it.
    QTest::newRow("the edited lists beat the override")
        << entry({"x"}, {"y"}) << unsaved << Tools({{reported("x", W), reported("y", R)}})
        << Overrides{{"x", W}, {"y", R}} << "x:on"
        << "y:on";
    QTest::newRow("listed but no longer reported")
        << entry({"c"}, {}) << unsaved << Tools({{reported("a", R), reported("b", R)}})
        << Overrides() << "a:off b:off c:on!"
        << "";
    // An inspection that reported no tools at all does not mark z, whereas in the row above c is
    // marked because a and b were reported.
    QTest::newRow("inspection without tools marks nothing")
        << entry({}, {"z"}) << unsaved << Tools(QList<InspectedTool>()) << Overrides() << ""
        << "z:on";
    QTest::newRow("in both lists: one row, write")
        << entry({"t"}, {"t"}) << unsaved << Tools() << Overrides() << ""
        << "t:on";
    // The names argue against their lists, delete_x in read and search_files in write. A choice
    // made from the name would swap the two.
    QTest::newRow("saved copy before the prefix test")
        << entry({}, {}) << std::optional(entry({"delete_x"}, {"search_files"})) << Tools()
        << Overrides() << "delete_x:off"
        << "search_files:off";
    QTest::newRow("suggestion before the saved copy")
        << entry({}, {}) << std::optional(entry({}, {"get_x"})) << Tools({{reported("get_x", R)}})
        << Overrides() << "get_x:off"
        << "";
    QTest::newRow("override of a tool only the saved copy names")
        << entry({}, {}) << std::optional(entry({}, {"w"})) << Tools() << Overrides{{"w", R}}
        << "w:off"
        << "";
    // A name is placed where it first turns up and not added again. The inspection gives q and
    // find_p, then the edited lists give list_e, i and find_w, then the saved copy gives read_s,
    // get_v and search_w2. Since i is in both edited lists it goes to write, yet keeps its earlier
    // place from the read list, ahead of find_w.
    QTest::newRow("catalog order: inspection, edited read, write, saved read, write")
        << entry({"list_e", "i"}, {"find_w", "i"})
        << std::optional(entry({"read_s", "list_e"}, {"get_v", "search_w2"}))
        << Tools({{reported("q", W), reported("find_p", R)}}) << Overrides()
        << "find_p:off list_e:on! read_s:off!"
        << "q:off i:on! find_w:on! get_v:off! search_w2:off!";
}

void TestToolCatalog::precedence() {
    QFETCH(ServerConfig, server);
    QFETCH(std::optional<ServerConfig>, saved);
    QFETCH(Tools, inspected);
    QFETCH(Overrides, overrides);
    QFETCH(QString, read);
    QFETCH(QString, write);
    const ToolGroups groups = ToolCatalog::groups(server, saved, inspected, overrides);
    QCOMPARE(rows(groups.read), read);
    QCOMPARE(rows(groups.write), write);
    // The compared text does not show the access, so each row is also checked against the group it
    // landed in.
    for (const ToolEntry& row : groups.read)
        QCOMPARE(row.access, R);
    for (const ToolEntry& row : groups.write)
        QCOMPARE(row.access, W);
    QCOMPARE(groups.all(), groups.read + groups.write);
}

// Compares whole rows, including the description and schema that rows() leaves out.
void TestToolCatalog::rowDetails() {
    const QList<InspectedTool> tools{reported("a", R, "Adds"), reported("b", W)};
    const ToolGroups groups = ToolCatalog::groups(entry({"c"}, {"b"}), std::nullopt, tools, {});
    QCOMPARE(groups.read.size(), 2);
    QCOMPARE(groups.read[0], (ToolEntry{"a", "Adds", false, R, false, tools[0].inputSchema}));
    // Only the read list names c, so there is no report to take a description or schema from.
    QCOMPARE(groups.read[1], (ToolEntry{"c", "", true, R, true, std::nullopt}));
    // A report without a description gives an empty text in the row.
    QCOMPARE(groups.write, (QList<ToolEntry>{{"b", "", true, W, false, tools[1].inputSchema}}));
}

void TestToolCatalog::duplicatesInTheInspection() {
    InspectedTool first = reported("d", R, "first");
    InspectedTool second = reported("d", W, "second");
    // A repeated name is not merged: the second report adds a row, but its W and its description
    // are passed over. A name therefore does not identify a single row.
    const ToolGroups groups =
        ToolCatalog::groups(entry({}, {}), std::nullopt, QList<InspectedTool>{first, second}, {});
    // Listed twice, both rows from the first report.
    QCOMPARE(rows(groups.read), "d:off d:off");
    QCOMPARE(groups.read[1].description, "first");
    QVERIFY(groups.write.isEmpty());
}

void TestToolCatalog::setTools() {
    ServerConfig server = entry({"x"}, {"a", "y"});
    // Exposing a tool moves it to the end of the chosen list: a leaves write and b, so far in
    // neither list, is simply added.
    ToolCatalog::setTools(server, {"a", "b"}, true, R);
    QCOMPARE(server.read, (QStringList{"x", "a", "b"}));
    QCOMPARE(server.write, QStringList{"y"});

    // Turning off removes a name from whichever list holds it, so x leaves read although W is
    // passed. A name in neither list is ignored.
    ToolCatalog::setTools(server, {"x", "y", "unknown"}, false, W);
    QCOMPARE(server.read, (QStringList{"a", "b"}));
    QVERIFY(server.write.isEmpty());
}

void TestToolCatalog::setToolsWithTheServersOwnLists_data() {
    QTest::addColumn<bool>("fromRead"); // the names are the server's read list, else write
    QTest::addColumn<bool>("exposed");
    QTest::addColumn<ToolAccess>("access");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QStringList>("write");

    // The server starts with read [a, b, c] and write [d, e].
    QTest::newRow("all read off") << true << false << R << QStringList{} << QStringList{"d", "e"};
    // Moved names keep their order and follow those already there.
    QTest::newRow("all read to write")
        << true << true << W << QStringList{} << QStringList{"d", "e", "a", "b", "c"};
    QTest::newRow("all write off")
        << false << false << W << QStringList{"a", "b", "c"} << QStringList{};
    QTest::newRow("all write to read")
        << false << true << R << QStringList{"a", "b", "c", "d", "e"} << QStringList{};
    QTest::newRow("all read on again keeps the order")
        << true << true << R << QStringList{"a", "b", "c"} << QStringList{"d", "e"};
}

void TestToolCatalog::setToolsWithTheServersOwnLists() {
    QFETCH(bool, fromRead);
    QFETCH(bool, exposed);
    QFETCH(ToolAccess, access);
    QFETCH(QStringList, read);
    QFETCH(QStringList, write);
    ServerConfig server = entry({"a", "b", "c"}, {"d", "e"});
    // "Turn all off" hands over the group's own list.
    ToolCatalog::setTools(server, fromRead ? server.read : server.write, exposed, access);
    QCOMPARE(server.read, read);
    QCOMPARE(server.write, write);
}

void TestToolCatalog::reclassifyANameFromTheLists() {
    ServerConfig server = entry({"x", "y"}, {"z"});
    // first() returns a reference into the list that the call changes, so the name has to outlive
    // its own removal: x must arrive in write intact.
    QVERIFY(ToolCatalog::reclassify(server, server.read.first(), W));
    QCOMPARE(server.read, QStringList{"y"});
    QCOMPARE(server.write, (QStringList{"z", "x"}));
    QVERIFY(ToolCatalog::reclassify(server, server.write.first(), R));
    QCOMPARE(server.read, (QStringList{"y", "z"}));
    QCOMPARE(server.write, QStringList{"x"});
}

void TestToolCatalog::reclassify() {
    ServerConfig server = entry({"r", "s"}, {"w"});
    const ServerConfig before = server;
    // A tool in neither list is not exposed. The call returns false and must not add it.
    QVERIFY(!ToolCatalog::reclassify(server, "off", W));
    QCOMPARE(server, before);

    QVERIFY(ToolCatalog::reclassify(server, "r", W));
    QCOMPARE(server.read, QStringList{"s"});
    QCOMPARE(server.write, (QStringList{"w", "r"}));

    QVERIFY(ToolCatalog::reclassify(server, "w", W)); // same list: moves to its end
    QCOMPARE(server.write, (QStringList{"r", "w"}));
}

// Only isOn counts: c is included although it is no longer reported and has a different access
// from a.
void TestToolCatalog::countOn() {
    const QList<ToolEntry> entries{{"a", "", true, R, false, {}},
                                   {"b", "", false, R, false, {}},
                                   {"c", "", true, W, true, {}}};
    QCOMPARE(ToolGroups::countOn(entries), 2);
    QCOMPARE(ToolGroups::countOn({}), 0);
}

QTEST_GUILESS_MAIN(TestToolCatalog)
#include "tst_toolcatalog.moc"
