// The tool sections and rows: which sections show what, the group headers and footer, the
// row's second line, and the switches, moves and Try… on a real model.
#include "ModelFixture.h"
#include "ToolEntries.h"
#include "core/config/Validation.h"
#include "model/SampleData.h"
#include "views/common/ElidedLabel.h"
#include "views/common/GroupedForm.h"
#include "views/common/SwitchButton.h"
#include "views/detail/ServerDetailView.h"
#include "views/detail/ToolRowView.h"
#include "views/detail/ToolsSections.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

using namespace tw;
using tw::test::ModelFixture;
using tw::test::tool;

// QTest keeps the cells of a data table as QVariant, so the types that addColumn and QFETCH name
// below have to be known to the meta-type system. The macro specialises a template in Qt's own
// scope, so it has to stay at global scope, above the anonymous namespace and the first table that
// uses these types.
Q_DECLARE_METATYPE(ToolsSections::Plan)
Q_DECLARE_METATYPE(QList<ToolEntry>)
Q_DECLARE_METATYPE(ToolRowView::SecondLine)

namespace {

// The one key that ties a saved server, its inspection and the pane together. A test that used
// another name in one of the three would show a server without its tools.
const QString serverName = QStringLiteral("files");

// Makes `count` write tools of which the first `on` are switched on: withOn(3, 7) gives t0 to t2
// on and t3 to t6 off. The names differ, so no two entries stand for the same tool.
QList<ToolEntry> withOn(int on, int count) {
    QList<ToolEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(tool(QStringLiteral("t%1").arg(i), ToolAccess::write, i < on));
    return entries;
}

// The read-only hint and the suggested access agree, so a tool's group does not depend on which of
// the two is consulted. The description is never empty, which gives such a tool's row a second
// line unless a test overwrites it.
InspectedTool inspected(const QString& name, ToolAccess access) {
    InspectedTool tool;
    tool.name = name;
    tool.description = QStringLiteral("Does ") + name + u'.';
    tool.readOnlyHint = access == ToolAccess::read;
    tool.suggestedAccess = access;
    return tool;
}

// A local server whose last inspection listed two read and two write tools; read_file is on.
ServerConfig filesServer() {
    // The write list stays empty, so write tools start switched off. The command exits at once and
    // answers nothing; the tools these tests show come from an inspection written beforehand.
    ServerConfig entry;
    entry.command = QStringLiteral("/usr/bin/true");
    entry.read = {QStringLiteral("read_file")};
    return entry;
}

// `at` is the time the footer's "Last checked" counts from. The order of the tools matters too:
// the question about the whole write group is expected to name write_file before delete_file, as
// they are listed here and not by the alphabet.
InspectCache filesInspection(const QDateTime& at) {
    InspectCache cache;
    cache.servers.insert(serverName, {{inspected(QStringLiteral("read_file"), ToolAccess::read),
                                       inspected(QStringLiteral("list_dir"), ToolAccess::read),
                                       inspected(QStringLiteral("write_file"), ToolAccess::write),
                                       inspected(QStringLiteral("delete_file"), ToolAccess::write)},
                                      at,
                                      std::nullopt});
    return cache;
}

// Shows the detail view on a fixture's model. The view keeps a plain pointer to that model and
// works with the fixture's clock, so the fixture has to be started first and declared before the
// pane, which is then destroyed ahead of it.
struct SectionsPane {
    explicit SectionsPane(ModelFixture& fixture)
        : view(fixture.model.get(), serverName, fixture.sandbox.clock) {
        // The size decides how many rows fit in the view, which the tests that count rows or
        // scroll rely on. Handling the pending events lets the layout settle before a test reads a
        // position or a visibility.
        view.resize(700, 900);
        view.show();
        QApplication::processEvents();
    }
    ToolsSections& sections() { return *view.toolsSections(); }
    ToolRowView* row(const QString& name) { return sections().row(name); }
    ServerDetailView view;
};

} // namespace

// QTest runs the private slots one by one, and where a slot has a partner ending in _data, it runs
// the slot once for each row of that table. A test that needs a model builds its own, so the tests
// share no state and can run singly or in any order.
class TestToolsSections : public QObject {
    Q_OBJECT

private:
    // A started model with the files server saved and inspected a minute ago.
    AppModel& startFiles(ModelFixture& fixture) {
        // The inspection is written before the start so that the started model already has the
        // tools. Sixty seconds on the fixture's clock is what makes the footer read "1 minute
        // ago", whatever the real time is.
        fixture.writeInspections(filesInspection(fixture.sandbox.clock.now().addSecs(-60)));
        return fixture.start(ModelFixture::configWith({{serverName, filesServer()}}));
    }

private Q_SLOTS:
    void plan_data();
    void plan();
    void groupHeader_data();
    void groupHeader();
    void footer_data();
    void footer();
    void secondLine_data();
    void secondLine();

    void inspectedServerShowsBothGroups();
    void emptyWriteGroupShowsNone();
    void turnAllOnInWriteAsksBeforeAnySwitchMoves();
    void turnAllOffSwitchesTheWholeGroupOff();
    void writeSwitchStaysOffUntilConfirmed();
    void movedToolChangesSectionAndKeepsItsRow();
    void moveKeepsThePagePlaceAndShowsTheRow_data();
    void moveKeepsThePagePlaceAndShowsTheRow();
    void tryIsInvisibleUntilHoverOrFocus();
    void invalidFileDisablesSwitchesNotTry();
    void packageRunnerFetchIsExplainedWhileAsking();
    void firstInspectionOfManyToolsLeavesASavableDraft();
    void thousandsOfToolsMakeOnlyTheRowsInView();
    void turnAllOnAtTheLimitKeepsTheFocusInItsGroup();
    void turnAllOnQuestionSaysWhatStaysOff();
    void limitNote_data();
    void limitNote();
    void longNameKeepsTheSwitchInTheRow();
};

// Each row gives the four inputs of plan() and the whole plan expected from them. The plan's first
// field is true in just the rows without a tool; its last is true only where tools are known and
// an error came later.
void TestToolsSections::plan_data() {
    QTest::addColumn<ToolGroups>("groups");
    QTest::addColumn<bool>("inspecting");
    QTest::addColumn<bool>("inspected");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::addColumn<ToolsSections::Plan>("plan");
    // A ToolGroups lists the read tools first and the write tools second. One tool in either list
    // is enough to count as having tools, which is why writeOnly and both each fill a single list.
    const ToolGroups none;
    const ToolGroups writeOnly{{}, {tool("w", ToolAccess::write, false)}};
    const ToolGroups both{{tool("r", ToolAccess::read, true)}, {}};
    const QString asking = QStringLiteral("Asking the server what it offers…");
    const QString never =
        QStringLiteral("Not checked yet. Use Refresh Tools in the toolbar to ask the server what "
                       "it offers.");
    const QString offersNone = QStringLiteral("This server offers no tools.");
    const std::optional<QString> noError;
    const std::optional<QString> failed = QStringLiteral("The server did not answer.");

    // This row and the next differ only in the inspected flag. Without tools, that flag alone
    // chooses between "Not checked yet" and "offers no tools".
    QTest::newRow("never inspected") << none << false << false << noError
                                     << ToolsSections::Plan{true, noError, false, never, false};
    QTest::newRow("inspected, none")
        << none << false << true << noError
        << ToolsSections::Plan{true, noError, false, offersNone, false};
    // A running inspection wins over the earlier result: the text changes from "offers no tools"
    // to "Asking the server" although inspected is still true.
    QTest::newRow("inspecting after none")
        << none << true << true << noError
        << ToolsSections::Plan{true, noError, true, asking, false};
    // The server was checked: the error stands alone.
    QTest::newRow("failed, no tools")
        << none << false << false << failed << ToolsSections::Plan{true, failed, false, {}, false};
    // The old error stays in the plan while the server is asked again, next to the asking text. It
    // does not vanish before there is a new answer.
    QTest::newRow("asking again after a failure")
        << none << true << false << failed
        << ToolsSections::Plan{true, failed, true, asking, false};
    QTest::newRow("only write tools") << writeOnly << false << true << noError
                                      << ToolsSections::Plan{false, noError, false, {}, false};
    // A later failure does not take away the tools already known. The first field stays false, and
    // the last one turns true so that the error is still reported beside them.
    QTest::newRow("read tools, failed later")
        << both << false << true << failed << ToolsSections::Plan{false, failed, false, {}, true};
}

void TestToolsSections::plan() {
    QFETCH(ToolGroups, groups);
    QFETCH(bool, inspecting);
    QFETCH(bool, inspected);
    QFETCH(std::optional<QString>, error);
    QFETCH(ToolsSections::Plan, plan);
    // plan() is called without a view or a model: its result depends on these four arguments
    // alone. The comparison covers the whole plan, so a field added to it needs a value in the
    // rows above.
    QCOMPARE(ToolsSections::plan(groups, inspecting, inspected, error), plan);
}

// An empty group has neither a count nor a button, rather than "0 of 0 on". A group that is partly
// on still offers "Turn All On"; only a group that is on throughout, such as 7 of 7, offers to
// turn off.
void TestToolsSections::groupHeader_data() {
    QTest::addColumn<QList<ToolEntry>>("entries");
    QTest::addColumn<QString>("count");
    QTest::addColumn<std::optional<QString>>("switchAll");
    QTest::newRow("empty") << QList<ToolEntry>() << QString() << std::optional<QString>();
    QTest::newRow("0 of 4") << withOn(0, 4) << "0 of 4 on"
                            << std::optional<QString>(QStringLiteral("Turn All On"));
    QTest::newRow("3 of 7") << withOn(3, 7) << "3 of 7 on"
                            << std::optional<QString>(QStringLiteral("Turn All On"));
    QTest::newRow("7 of 7") << withOn(7, 7) << "7 of 7 on"
                            << std::optional<QString>(QStringLiteral("Turn All Off"));
}

void TestToolsSections::groupHeader() {
    QFETCH(QList<ToolEntry>, entries);
    QFETCH(QString, count);
    QFETCH(std::optional<QString>, switchAll);
    QCOMPARE(ToolsSections::countText(entries), count);
    QCOMPARE(ToolsSections::switchAllText(entries), switchAll);
}

void TestToolsSections::footer_data() {
    QTest::addColumn<std::optional<QDateTime>>("inspectedAt");
    QTest::addColumn<QString>("footer");
    // A fixed time in UTC keeps the result free of the machine's clock and time zone. The
    // inspection lies 300 seconds before it, which the footer rounds to 5 minutes.
    const QDateTime now = QDateTime(QDate(2026, 11, 15), QTime(12, 0), Qt::UTC);
    QTest::newRow("never") << std::optional<QDateTime>()
                           << "Agents only see the tools that are switched on.";
    QTest::newRow("five minutes ago")
        << std::optional<QDateTime>(now.addSecs(-300))
        << "Agents only see the tools that are switched on. Last checked 5 minutes ago.";
}

void TestToolsSections::footer() {
    QFETCH(std::optional<QDateTime>, inspectedAt);
    QFETCH(QString, footer);
    // Has to be the same moment as in footer_data(), since the rows there give their times
    // relative to it. Changing one of the two changes the expected age.
    const QDateTime now = QDateTime(QDate(2026, 11, 15), QTime(12, 0), Qt::UTC);
    QCOMPARE(ToolsSections::footer(inspectedAt, now), footer);
}

// The last argument of tool() marks a tool that the server no longer listed. The rows cross it
// with the description: a description wins with or without the mark, the note appears only when
// the description is empty, and with neither the line stays at its default.
void TestToolsSections::secondLine_data() {
    using Kind = ToolRowView::SecondLine::Kind;
    QTest::addColumn<ToolEntry>("entry");
    QTest::addColumn<ToolRowView::SecondLine>("line");
    const QString note = QStringLiteral("The server did not list this tool when last checked.");
    QTest::newRow("description") << tool("a", ToolAccess::read, true, "Reads.")
                                 << ToolRowView::SecondLine{Kind::description, "Reads."};
    QTest::newRow("description wins over the note")
        << tool("a", ToolAccess::read, true, "Reads.", true)
        << ToolRowView::SecondLine{Kind::description, "Reads."};
    QTest::newRow("not reported") << tool("a", ToolAccess::read, true, {}, true)
                                  << ToolRowView::SecondLine{Kind::note, note};
    QTest::newRow("nothing") << tool("a", ToolAccess::read, true) << ToolRowView::SecondLine{};
}

void TestToolsSections::secondLine() {
    QFETCH(ToolEntry, entry);
    QFETCH(ToolRowView::SecondLine, line);
    QCOMPARE(ToolRowView::secondLine(entry), line);
}

void TestToolsSections::inspectedServerShowsBothGroups() {
    ModelFixture fixture;
    startFiles(fixture);
    SectionsPane pane(fixture);
    ToolsSections& sections = pane.sections();
    // With tools in both groups the section for a server without tools has nothing to say, and no
    // error was recorded, so both of these stay hidden.
    QVERIFY(!sections.toolsSection()->isVisible());
    QVERIFY(!sections.errorSection()->isVisible());
    QVERIFY(sections.readSection()->isVisible());
    QVERIFY(sections.writeSection()->isVisible());
    // One of the two read tools, read_file, is on. A partly switched group still offers to turn
    // the rest on.
    QCOMPARE(sections.switchAllButton(ToolAccess::read)->text(), QStringLiteral("Turn All On"));
    // The standing sentence and the time of the last check are under the write section, the lower
    // of the two, not under both. Sixty seconds also checks the singular "minute".
    QCOMPARE(sections.writeSection()->footer()->text(),
             QStringLiteral("Agents only see the tools that are switched on. Last checked 1 "
                            "minute ago."));
    QVERIFY(pane.row(QStringLiteral("read_file"))->switchButton()->isChecked());
    QVERIFY(!pane.row(QStringLiteral("write_file"))->switchButton()->isChecked());
    // Looks at the widget tree and not at the entry's access, so a row that carries the right
    // access but sits in the wrong section fails here.
    QVERIFY(sections.readSection()->isAncestorOf(pane.row(QStringLiteral("list_dir"))));
    QVERIFY(sections.writeSection()->isAncestorOf(pane.row(QStringLiteral("delete_file"))));
}

void TestToolsSections::emptyWriteGroupShowsNone() {
    // Declared before the model that works in it, so the folder is deleted only after the model
    // has been destroyed.
    QTemporaryDir folder;
    // The sample's remote server reports read tools only.
    AppModel model(SampleData::populated(SidebarItem::server(QStringLiteral("ha"))), folder.path());
    QVERIFY(model.toolGroups(QStringLiteral("ha")).write.isEmpty());
    ServerDetailView view(&model, QStringLiteral("ha"));
    view.resize(700, 900);
    view.show();
    QApplication::processEvents();
    ToolsSections& sections = *view.toolsSections();
    QVERIFY(sections.readSection()->isVisible());
    QVERIFY(sections.writeSection()->isVisible());
    // The button still exists for an empty group and can be asked for; it is only hidden, because
    // there is nothing to switch.
    QVERIFY(!sections.switchAllButton(ToolAccess::write)->isVisible());
    // Collects what a user can read in the section apart from its footer: hidden labels are passed
    // over, and the texts are sorted so that the order in which the widgets were made does not
    // matter. Anything besides the title and "None" fails the comparison.
    QStringList shown;
    for (QLabel* label : sections.writeSection()->findChildren<QLabel*>()) {
        if (label->isVisible() && label != sections.writeSection()->footer())
            shown.append(label->text());
    }
    shown.sort();
    QCOMPARE(shown, (QStringList{QStringLiteral("Can Make Changes"), QStringLiteral("None")}));
    QVERIFY(sections.writeSection()->footer()->isVisible());
}

void TestToolsSections::turnAllOnInWriteAsksBeforeAnySwitchMoves() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    SectionsPane pane(fixture);
    QTest::mouseClick(pane.sections().switchAllButton(ToolAccess::write), Qt::LeftButton);
    // The click only records a question in the model. The tools are named in the order the
    // inspection listed them.
    QVERIFY(model.pendingBulkWrite());
    QCOMPARE(model.pendingBulkWrite()->tools,
             (QList<QString>{QStringLiteral("write_file"), QStringLiteral("delete_file")}));
    QVERIFY(!pane.row(QStringLiteral("write_file"))->switchButton()->isChecked());
    QVERIFY(!pane.row(QStringLiteral("delete_file"))->switchButton()->isChecked());
    // The switches alone would not prove that nothing happened, since they could lag behind the
    // model. The draft's list has to be empty as well.
    QCOMPARE(model.draft().servers.value(serverName).write, QStringList());
}

void TestToolsSections::turnAllOffSwitchesTheWholeGroupOff() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    SectionsPane pane(fixture);
    QPushButton* switchAll = pane.sections().switchAllButton(ToolAccess::read);
    // Goes through both directions with one button. The group starts with one of two tools on, so
    // the first click completes it and the second clears it. No confirmation stands between them,
    // because these are read tools, and the same button object changes its text.
    QTest::mouseClick(switchAll, Qt::LeftButton);
    QCOMPARE(switchAll->text(), QStringLiteral("Turn All Off"));
    QVERIFY(pane.row(QStringLiteral("list_dir"))->switchButton()->isChecked());
    QTest::mouseClick(switchAll, Qt::LeftButton);
    QVERIFY(!pane.row(QStringLiteral("read_file"))->switchButton()->isChecked());
    QVERIFY(!pane.row(QStringLiteral("list_dir"))->switchButton()->isChecked());
    QCOMPARE(model.draft().servers.value(serverName).read, QStringList());
    QCOMPARE(switchAll->text(), QStringLiteral("Turn All On"));
    // Heard without the section around it, the button says which one it turns on.
    QCOMPARE(switchAll->accessibleName(), QStringLiteral("Can Read: Turn All On"));
    QCOMPARE(pane.sections().switchAllButton(ToolAccess::write)->accessibleName(),
             QStringLiteral("Can Make Changes: ") +
                 pane.sections().switchAllButton(ToolAccess::write)->text());
}

void TestToolsSections::writeSwitchStaysOffUntilConfirmed() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    SectionsPane pane(fixture);
    // The switch has to show the model's state and not the click: a checkable button would flip by
    // itself when pressed, so it must be off again while the question is open.
    SwitchButton* writeSwitch = pane.row(QStringLiteral("write_file"))->switchButton();
    QTest::mouseClick(writeSwitch, Qt::LeftButton);
    QVERIFY(!writeSwitch->isChecked());
    QCOMPARE(model.pendingWriteTool(),
             std::optional(PendingWriteTool{serverName, QStringLiteral("write_file")}));
    // Answers through the model instead of the alert's button. The switch turning on afterwards
    // shows that it follows the model and not the widget that was clicked.
    model.confirmPendingWriteTool();
    QVERIFY(writeSwitch->isChecked());
    // A read tool switches at once.
    SwitchButton* readSwitch = pane.row(QStringLiteral("list_dir"))->switchButton();
    QTest::mouseClick(readSwitch, Qt::LeftButton);
    QVERIFY(readSwitch->isChecked());
    QVERIFY(model.draft().servers.value(serverName).read.contains(QStringLiteral("list_dir")));
}

void TestToolsSections::movedToolChangesSectionAndKeepsItsRow() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    SectionsPane pane(fixture);
    ToolRowView* row = pane.row(QStringLiteral("read_file"));
    // The row's context menu: its first item moves the tool to the other group.
    QString firstItem;
    // Opening the menu blocks: sendEvent() below returns only when the menu is closed. The timer
    // therefore has to be set before the event is sent, and it fires inside the menu's own event
    // loop. That is also why firstItem can be captured by reference and read right after.
    QTimer::singleShot(0, this, [&firstItem] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        firstItem = menu->actions().first()->text();
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Try…"));
        // Triggering an action from code does not close the popup. Without the close() the menu's
        // loop would go on and the test would hang.
        menu->actions().first()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(row, &event);
    QCOMPARE(firstItem, QStringLiteral("Treat as Able to Make Changes"));

    // The very same widget has to change sections. A row made anew would pass the checks below but
    // lose its focus and any pointer held to it.
    QCOMPARE(pane.row(QStringLiteral("read_file")), row);
    QVERIFY(pane.sections().writeSection()->isAncestorOf(row));
    QVERIFY(row->switchButton()->isChecked());
    QCOMPARE(row->entry().access, ToolAccess::write);
    // A tool that is on stays on as it moves: its name goes into the write list of the draft at
    // once, with no question asked first.
    QVERIFY(model.draft().servers.value(serverName).write.contains(QStringLiteral("read_file")));

    // An off tool moves too; the model keeps the choice.
    model.moveTool(serverName, QStringLiteral("delete_file"), ToolAccess::read);
    // This move comes straight from the model, without the menu, so the sections have to follow
    // the model's change whoever made it.
    QVERIFY(pane.sections().readSection()->isAncestorOf(pane.row(QStringLiteral("delete_file"))));
    QVERIFY(!pane.row(QStringLiteral("delete_file"))->switchButton()->isChecked());
}

void TestToolsSections::moveKeepsThePagePlaceAndShowsTheRow_data() {
    QTest::addColumn<QString>("moved");
    QTest::addColumn<bool>("byKeyboard");
    // r_03 goes to the top of "Can Make Changes", far below; w_01 to the end of "Can Read",
    // next to where it was.
    QTest::newRow("far, by mouse") << QStringLiteral("r_03") << false;
    QTest::newRow("far, by keyboard") << QStringLiteral("r_03") << true;
    QTest::newRow("near, by mouse") << QStringLiteral("w_01") << false;
    QTest::newRow("near, by keyboard") << QStringLiteral("w_01") << true;
}

// On a long list, moving a tool to the other section leaves the page where it was and brings
// the moved row into view; a keyboard user's focus stays on the row's switch.
void TestToolsSections::moveKeepsThePagePlaceAndShowsTheRow() {
    // The steps are: scroll the row to the middle, note the page's place, move the tool through
    // its context menu, then compare place, section, visibility and focus.
    QFETCH(QString, moved);
    QFETCH(bool, byKeyboard);
    ModelFixture fixture;
    // Twenty tools in each group make a page much taller than the 500 pixel window set below. The
    // numbers are padded to two digits, so 3 becomes r_03 and sorting by name gives the same order
    // as the list.
    QList<InspectedTool> tools;
    for (int i = 0; i < 20; ++i)
        tools.append(
            inspected(QStringLiteral("r_%1").arg(i, 2, 10, QChar(u'0')), ToolAccess::read));
    for (int i = 0; i < 20; ++i)
        tools.append(
            inspected(QStringLiteral("w_%1").arg(i, 2, 10, QChar(u'0')), ToolAccess::write));
    InspectCache cache;
    cache.servers.insert(serverName, {tools, fixture.sandbox.clock.now(), std::nullopt});
    fixture.writeInspections(cache);
    fixture.start(ModelFixture::configWith({{serverName, filesServer()}}));
    SectionsPane pane(fixture);
    pane.view.resize(700, 500);
    QVERIFY(QTest::qWaitForWindowExposed(&pane.view));
    QScrollBar* scroll = pane.view.verticalScrollBar();
    ToolRowView* row = pane.row(moved);
    QVERIFY(row);
    // The row in the middle of the view, away from the top of the page.
    scroll->setValue(row->mapTo(pane.view.widget(), QPoint()).y() -
                     pane.view.viewport()->height() / 2);
    QApplication::processEvents();
    // Read after the events are handled, when the scroll bar has its final range. A place of 0
    // would prove little, because a page that jumped to the top would look as if it had stayed.
    const int place = scroll->value();
    QVERIFY(place > 0);
    // True only when the whole widget lies inside the viewport. Its corner is mapped to the
    // viewport's coordinates, so the result changes as the page scrolls.
    const auto inView = [&pane](QWidget* widget) {
        const QRect shown(widget->mapTo(pane.view.viewport(), QPoint()), widget->size());
        return pane.view.viewport()->rect().contains(shown);
    };
    QVERIFY(inView(row));

    // Set before the menu opens, because the menu blocks until it is closed. A failed QVERIFY in
    // here records the failure but returns from the lambda alone, not from the test.
    QTimer::singleShot(0, this, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        if (menu) {
            menu->actions().first()->trigger();
            menu->close();
        }
    });
    // A menu key reaches the widget that has the focus, so the keyboard case sends its event to
    // the switch. The mouse case sends it to the row, under the pointer.
    if (byKeyboard) {
        row->switchButton()->setFocus();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                row->switchButton()->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(row->switchButton(), &event);
    } else {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                row->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(row, &event);
    }
    QCOMPARE(pane.row(moved), row);
    // The names tell the two cases apart: an r_ tool leaves "Can Read" for the section below it, a
    // w_ tool goes the other way and lands close to where it was.
    const bool far = moved.startsWith(u'r');
    QVERIFY(
        (far ? pane.sections().writeSection() : pane.sections().readSection())->isAncestorOf(row));
    // The scrolling may happen in a later pass of the event loop, so this waits for it. The second
    // check, after more events, catches a late layout that would push the row out of view again.
    QTRY_VERIFY(inView(row));
    QApplication::processEvents();
    QVERIFY(inView(row));
    // The far row can only be shown by scrolling down, so the place has to grow. The near row is
    // still in view after its move, so there the page must not shift by a single pixel.
    if (far)
        QVERIFY2(scroll->value() > place, qPrintable(QString::number(scroll->value())));
    else
        QCOMPARE(scroll->value(), place);
    // Moving a widget to another parent can cost it the focus, so the focus may come back a little
    // later and is waited for. The window's own focusWidget() is asked because it answers even
    // when the window is not the active one.
    if (byKeyboard)
        QTRY_COMPARE(pane.view.window()->focusWidget(), row->switchButton());
}

void TestToolsSections::tryIsInvisibleUntilHoverOrFocus() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    SectionsPane pane(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(&pane.view));
    ToolRowView* row = pane.row(QStringLiteral("list_dir"));
    QPushButton* tryButton = row->tryButton();
    // Two kinds of visible: the widget is there for the layout, the focus chain and screen
    // readers, while isTryVisible() says whether it is drawn for the eye.
    QVERIFY(!row->isTryVisible());
    QVERIFY(tryButton->isVisible()); // keeps its place and its focus
    QCOMPARE(tryButton->accessibleName(), QStringLiteral("Try list_dir"));

    // The events are sent by hand, so the result does not depend on where the real pointer happens
    // to be.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), row->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(row, &enter);
    QVERIFY(row->isTryVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    QVERIFY(!row->isTryVisible());

    // Focus events only reach widgets of the active window, so the window is activated before the
    // button is given the focus.
    pane.view.activateWindow();
    tryButton->setFocus(Qt::TabFocusReason);
    QVERIFY(row->isTryVisible());
    QTest::mouseClick(tryButton, Qt::LeftButton);
    QVERIFY(model.tryingTool());
    QCOMPARE(model.tryingTool()->server, serverName);
    // The whole entry is handed over, not just the name, so what is tried is the tool as the row
    // shows it.
    QCOMPARE(model.tryingTool()->tool, row->entry());
    tryButton->clearFocus();
    QVERIFY(!row->isTryVisible());
}

void TestToolsSections::invalidFileDisablesSwitchesNotTry() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    // The file is broken after the start, so the model already holds the tools and their rows
    // still appear. The load state is checked first; without it, enabled switches could simply
    // mean that the broken file had not been noticed yet.
    fixture.breakConfigFile({{serverName, filesServer()}});
    QCOMPARE(model.loadState().kind, ConfigLoadResult::Kind::invalid);
    SectionsPane pane(fixture);
    ToolRowView* row = pane.row(QStringLiteral("list_dir"));
    QVERIFY(row);
    QVERIFY(!row->switchButton()->isEnabled());
    QVERIFY(!pane.sections().switchAllButton(ToolAccess::read)->isEnabled());
    QVERIFY(row->tryButton()->isEnabled());
    // A click on a disabled switch has to change nothing, while the one on Try below still sets
    // the tool being tried.
    QTest::mouseClick(row->switchButton(), Qt::LeftButton);
    QVERIFY(!row->switchButton()->isChecked());
    QTest::mouseClick(row->tryButton(), Qt::LeftButton);
    QVERIFY(model.tryingTool());
}

// A server that npx runs may first be downloaded: asking it for its tools says so, and its
// tools show once it answers.
void TestToolsSections::packageRunnerFetchIsExplainedWhileAsking() {
    ModelFixture fixture;
    TW_REQUIRE_SERVICE(fixture.useRealAgent(), QStringLiteral("Node.js"));
    TW_REQUIRE_SERVICE(QFile::exists(tw::test::everythingServerScript()),
                       QStringLiteral("server-everything"));
    const ServerConfig entry = tw::test::everythingThroughNpx(2);
    fixture.setPaused(true); // only the inspection fetches
    AppModel& model = fixture.start(ModelFixture::configWith({{serverName, entry}}));
    SectionsPane pane(fixture);

    // Triggering the action marks the server as being inspected before it returns, so the
    // explanation can be looked for right away without waiting.
    pane.view.refreshAction()->trigger();
    QVERIFY(model.inspecting().contains(serverName));
    const QString explained = QStringLiteral(
        "Asking the server what it offers… On its first start npx downloads the server, which "
        "can take a few minutes.");
    // Searches the visible labels for the complete text. A hidden label that already held the
    // sentence would not count.
    bool shown = false;
    for (QLabel* label : pane.sections().toolsSection()->findChildren<QLabel*>())
        shown |= label->isVisible() && label->text() == explained;
    QVERIFY(shown);
    // The minute allows for npx starting the server or fetching it first. Once the tools arrive,
    // the section with the explanation has to give way to the groups.
    QTRY_VERIFY_WITH_TIMEOUT(pane.sections().writeSection()->isVisible(), 60000);
    QCOMPARE(model.inspectError(serverName), std::nullopt);
    QVERIFY(!pane.sections().toolsSection()->isVisible());
}

// A first inspection of 2,001 tools, 1,001 of them read tools, one with a name the file
// refuses: 500 read tools go on, the note under Can Read says what stayed off, Turn All On
// asks a question that fits the screen, and the draft saves.
void TestToolsSections::firstInspectionOfManyToolsLeavesASavableDraft() {
    ModelFixture fixture;
    // The setup has to be changed before start(), which creates the model from it. The script then
    // answers the inspection with a fixed list of tools, so the numbers below do not depend on a
    // real server.
    fixture.setup.nodeLocator =
        NodeLocator({tw::test::fixture(QStringLiteral("many-tools-inspect-agent.sh"))},
                    &NodeLocator::defaultIsExecutable, [] { return std::optional<QString>(); });
    // Neither the read nor the write list is set, so the read tools found switched on further down
    // can only have come from the inspection.
    ServerConfig entry;
    entry.command = QStringLiteral("/usr/bin/true");
    AppModel& model = fixture.start(ModelFixture::configWith({{serverName, entry}}));
    SectionsPane pane(fixture);
    ToolsSections& sections = pane.sections();
    pane.view.refreshAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!model.inspecting().contains(serverName), 20000);
    QCOMPARE(model.inspectError(serverName), std::nullopt);
    QVERIFY(sections.readSection()->isVisible());
    // The numbers add up to the group: of 1,001 read tools one has a refused name, 500 of the
    // other 1,000 are on, and 500 stay off. The refused one is counted in its own sentence and not
    // among the 500.
    QCOMPARE(
        sections.readSection()->footer()->text(),
        QStringLiteral("At most 500 tools can be on in this group, so 500 stay off. 1 tool stays "
                       "off: its name is longer than 128 characters."));
    QVERIFY(sections.readSection()->footer()->isVisible());
    QCOMPARE(model.draft().servers.value(serverName).read.size(), 500);
    // An empty list of problems means the draft can be saved: neither the limit nor the length of
    // the names is exceeded.
    QVERIFY(ConfigValidator::validate(model.draft()).isEmpty());
    // Rows for the tools in view and near it, not for 2,001 tools.
    QVERIFY2(sections.madeRowCount() < 150, qPrintable(QString::number(sections.madeRowCount())));

    // The other 1,000 tools can make changes. As with the read tools, 500 of them fit, but here a
    // question comes first.
    QTest::mouseClick(sections.switchAllButton(ToolAccess::write), Qt::LeftButton);
    QMessageBox* alert = pane.view.bulkWriteAlert();
    QVERIFY(alert);
    QStringList first;
    // Padded to four digits, write_0000 to write_0019. The question spells out these 20 names and
    // counts the rest, 500 - 20 = 480.
    for (int i = 0; i < 20; ++i)
        first.append(QStringLiteral("write_%1").arg(i, 4, 10, QChar(u'0')));
    QCOMPARE(
        alert->informativeText(),
        QStringLiteral("Once you save, any agent using this connector URL can call these "
                       "500 tools: ") +
            first.join(QStringLiteral(", ")) +
            QStringLiteral(" and 480 more. At most 500 tools can be on in this group, so 500 stay "
                           "off."));
    // The names are cut off after 20 so that the alert's height does not grow with the number of
    // tools and its buttons stay on the screen.
    QVERIFY(alert->sizeHint().height() < 600);
    QPushButton* turnAllOn = nullptr;
    // QMessageBox::buttons() promises no order, so the button is found by its text and not by its
    // position.
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == u"Turn All On")
            turnAllOn = qobject_cast<QPushButton*>(button);
    }
    QVERIFY(turnAllOn);
    QTest::mouseClick(turnAllOn, Qt::LeftButton);
    QCOMPARE(model.draft().servers.value(serverName).write.size(), 500);
    // Only the end is compared, because this footer starts with the standing sentence and the time
    // of the last check.
    QVERIFY(sections.writeSection()->footer()->text().endsWith(
        QStringLiteral(" At most 500 tools can be on in this group, so 500 stay off.")));

    // Up to here only the draft has changed. The saved configuration is compared on its own, so
    // the full lists are shown to have survived the save.
    model.save();
    QCOMPARE(model.saveError(), std::nullopt);
    QVERIFY(model.saved());
    QCOMPARE(model.saved()->servers.value(serverName).read.size(), 500);
    QCOMPARE(model.saved()->servers.value(serverName).write.size(), 500);
}

// A server of 5,000 tools opens with a screenful of rows; scrolling brings the others, whose
// switches work as any row's, and takes away the rows scrolled past.
void TestToolsSections::thousandsOfToolsMakeOnlyTheRowsInView() {
    ModelFixture fixture;
    QList<InspectedTool> tools;
    for (int i = 0; i < 5000; ++i)
        tools.append(inspected(QStringLiteral("tool_%1").arg(i, 4, 10, QChar(u'0')),
                               i < 2500 ? ToolAccess::read : ToolAccess::write));
    // One description far longer than two lines, one broken into lines.
    tools[1].description = QString(200'000, u'w');
    // The explicit line breaks test the other way to a tall row: three short lines instead of one
    // endless word.
    tools[2].description = QStringLiteral("First line\nsecond line\nthird line");
    InspectCache cache;
    cache.servers.insert(serverName, {tools, fixture.sandbox.clock.now(), std::nullopt});
    fixture.writeInspections(cache);
    AppModel& model = fixture.start(ModelFixture::configWith({{serverName, filesServer()}}));
    SectionsPane pane(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(&pane.view));
    ToolsSections& sections = pane.sections();
    // The limit is generous for a window 900 pixels high but far below 5,000, so it fails as soon
    // as rows are made for tools out of view.
    QVERIFY2(sections.madeRowCount() < 100, qPrintable(QString::number(sections.madeRowCount())));
    // Compares the count the sections report with the widgets that really exist. At the top of the
    // page the made rows are all read tools, so the read section alone has to hold every one of
    // them.
    QCOMPARE(sections.readSection()->findChildren<ToolRowView*>().size(), sections.madeRowCount());

    const auto inView = [&pane](QWidget* widget) {
        const QRect shown(widget->mapTo(pane.view.viewport(), QPoint()), widget->size());
        return widget->isVisible() && pane.view.viewport()->rect().contains(shown);
    };
    ToolRowView* second = pane.row(QStringLiteral("tool_0001"));
    QVERIFY(inView(second));
    // Both long descriptions are cut to the same height, so neither the 200,000 letters nor the
    // third line makes its row grow. Each is still taller than tool_0003, whose description fits
    // on one line.
    QCOMPARE(second->height(), pane.row(QStringLiteral("tool_0002"))->height());
    QVERIFY(second->height() > pane.row(QStringLiteral("tool_0003"))->height());

    // The end of the page: the last tools' rows are made there, in their places.
    QScrollBar* scroll = pane.view.verticalScrollBar();
    // A single jump has to reach the last tool, so the scroll range must already allow for the
    // height of rows that have not been made.
    scroll->setValue(scroll->maximum());
    QApplication::processEvents();
    ToolRowView* last = nullptr;
    // Searches the existing children instead of asking for the row by name, so that it proves the
    // scrolling itself had made the row.
    for (ToolRowView* row : sections.writeSection()->findChildren<ToolRowView*>()) {
        if (row->entry().name == u"tool_4999")
            last = row;
    }
    QVERIFY(last);
    QVERIFY(inView(last));
    // The rows scrolled past went: the count stays a screenful's, not one per tool passed.
    QVERIFY2(sections.madeRowCount() < 100, qPrintable(QString::number(sections.madeRowCount())));
    QTest::mouseClick(last->switchButton(), Qt::LeftButton);
    QCOMPARE(model.pendingWriteTool(), std::optional(PendingWriteTool{serverName, "tool_4999"}));
    QPushButton* turnOn = nullptr;
    // This time the question is answered with the alert's own button, which takes the click all
    // the way from the alert to the draft and back to the switch.
    for (QAbstractButton* button : pane.view.writeToolAlert()->buttons()) {
        if (button->text() == u"Turn On")
            turnOn = qobject_cast<QPushButton*>(button);
    }
    QTest::mouseClick(turnOn, Qt::LeftButton);
    QVERIFY(model.draft().servers.value(serverName).write.contains(QStringLiteral("tool_4999")));
    QVERIFY(last->switchButton()->isChecked());
    // Switching the tool on must neither replace the row nor move the page, so the same widget is
    // still in its place at the end.
    QVERIFY(inView(last));
}

// Turn All On greys itself at the limit: the focus stays in its group, on the first switch, and
// the page stays where it was rather than following the focus thousands of rows down.
void TestToolsSections::turnAllOnAtTheLimitKeepsTheFocusInItsGroup() {
    ModelFixture fixture;
    QList<InspectedTool> tools;
    for (int i = 0; i < 3000; ++i)
        tools.append(inspected(QStringLiteral("tool_%1").arg(i, 4, 10, QChar(u'0')),
                               i < 1500 ? ToolAccess::read : ToolAccess::write));
    InspectCache cache;
    cache.servers.insert(serverName, {tools, fixture.sandbox.clock.now(), std::nullopt});
    fixture.writeInspections(cache);
    ServerConfig entry = filesServer();
    // With nothing switched on beforehand, the 500 tools in the draft afterwards are exactly those
    // that the button turned on.
    entry.read.clear();
    AppModel& model = fixture.start(ModelFixture::configWith({{serverName, entry}}));
    SectionsPane pane(fixture);
    pane.view.show();
    pane.view.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the checks
    // of the focus below need the window to be active first.
    QVERIFY(QTest::qWaitForWindowActive(&pane.view));
    QPushButton* turnAllOn = pane.sections().switchAllButton(ToolAccess::read);
    QCOMPARE(turnAllOn->text(), QStringLiteral("Turn All On"));
    turnAllOn->setFocus(Qt::TabFocusReason);
    const int place = pane.view.verticalScrollBar()->value();

    // Pressed with the keyboard, since it is a keyboard user who would lose their place. 500 of
    // the 1,500 read tools go on, and the limit then disables the button.
    QTest::keyClick(turnAllOn, Qt::Key_Space);
    QCOMPARE(model.draft().servers.value(serverName).read.size(), 500);
    QVERIFY(!turnAllOn->isEnabled());
    // A disabled widget cannot keep the focus, and Qt would pass it on to whichever widget comes
    // next in the chain. The first switch of the group, tool_0000, has to get it instead.
    QCOMPARE(QApplication::focusWidget(), pane.row(QStringLiteral("tool_0000"))->switchButton());
    QCOMPARE(pane.view.verticalScrollBar()->value(), place);
}

// The question before a whole group of write tools goes on says which of them stay off, as the
// group's note will once they are on: here the names the file refuses.
void TestToolsSections::turnAllOnQuestionSaysWhatStaysOff() {
    ModelFixture fixture;
    // 129 and 130 characters are just over the limit of 128, so only write_a can go on. The two
    // long names also differ in their letter and do not count as one tool.
    const QList<InspectedTool> tools{inspected(u"write_a"_qs, ToolAccess::write),
                                     inspected(QString(129, u'x'), ToolAccess::write),
                                     inspected(QString(130, u'y'), ToolAccess::write)};
    InspectCache cache;
    cache.servers.insert(serverName, {tools, fixture.sandbox.clock.now(), std::nullopt});
    fixture.writeInspections(cache);
    fixture.start(ModelFixture::configWith({{serverName, filesServer()}}));
    SectionsPane pane(fixture);
    QTest::mouseClick(pane.sections().switchAllButton(ToolAccess::write), Qt::LeftButton);
    QMessageBox* alert = pane.view.bulkWriteAlert();
    QVERIFY(alert);
    // With a single tool left, the text names it directly and gives no number. The two refused
    // names are counted but not spelled out.
    QCOMPARE(alert->informativeText(),
             u"Once you save, any agent using this connector URL can call: write_a. 2 tools stay "
             "off: their names are longer than 128 characters."_qs);
    // Dismisses the question, so nothing is turned on and no alert is left open when the view is
    // destroyed.
    alert->reject();
}

// `off` counts tools that are off but have a name the file accepts, `refused` those whose name is
// too long. Turning more on is possible only with fewer than 500 on and at least one tool in
// `off`.
void TestToolsSections::limitNote_data() {
    QTest::addColumn<int>("on");
    QTest::addColumn<int>("off");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("canTurnMoreOn");
    // The last number below the limit: one of the ten tools still fits, so nothing is being held
    // back and no note appears.
    QTest::newRow("under the limit") << 499 << 10 << 0 << QString() << true;
    // The limit is reached but no tool is left out, so there is no note. There is also nothing
    // more to turn on.
    QTest::newRow("all on") << 500 << 0 << 0 << QString() << false;
    QTest::newRow("one left off") << 500 << 1 << 0
                                  << "At most 500 tools can be on in this group, so 1 stays off."
                                  << false;
    QTest::newRow("many left off")
        << 500 << 700 << 0 << "At most 500 tools can be on in this group, so 700 stay off."
        << false;
    QTest::newRow("one name too long")
        << 3 << 2 << 1 << "1 tool stays off: its name is longer than 128 characters." << true;
    // Compare the row before: there two ordinary tools could still go on, here the refused one is
    // the only tool off, so the button would change nothing.
    QTest::newRow("only a name too long is off")
        << 3 << 0 << 1 << "1 tool stays off: its name is longer than 128 characters." << false;
    // When both reasons apply, the limit comes first and the names second. The 3 refused tools are
    // not added to the 2 that the limit keeps off.
    QTest::newRow("both")
        << 500 << 2 << 3
        << "At most 500 tools can be on in this group, so 2 stay off. 3 tools stay "
           "off: their names are longer than 128 characters."
        << false;
}

// The note says what keeps tools off; "Turn All On" is greyed when it would change nothing.
void TestToolsSections::limitNote() {
    QFETCH(int, on);
    QFETCH(int, off);
    QFETCH(int, refused);
    QFETCH(QString, note);
    QFETCH(bool, canTurnMoreOn);
    // For the row "both" this makes t0 to t499 on, t500 and t501 off, and then three names of 129,
    // 130 and 131 letters. The growing length keeps the refused names apart from each other.
    QList<ToolEntry> entries;
    for (int i = 0; i < on + off; ++i)
        entries.append(tool(QStringLiteral("t%1").arg(i), ToolAccess::read, i < on));
    for (int i = 0; i < refused; ++i)
        entries.append(tool(QString(129 + i, u'n'), ToolAccess::read, false));
    QCOMPARE(ToolsSections::limitNote(entries), note);
    QCOMPARE(ToolsSections::canTurnMoreOn(entries), canTurnMoreOn);
}

// A tool's name of 128 characters and one of 100,000 are cut in the middle, whole in the
// tooltip; the row's switch stays within the row. The name the file refuses cannot be
// switched on.
void TestToolsSections::longNameKeepsTheSwitchInTheRow() {
    ModelFixture fixture;
    // 1 + 126 + 1 = 128 characters, exactly the longest name that is accepted. The different first
    // and last letters mark its two ends.
    const QString longName = QStringLiteral("n") + QString(126, u'x') + u'z';
    const QString hugeName(100'000, u'h');
    InspectCache cache;
    cache.servers.insert(
        serverName, {{inspected(longName, ToolAccess::read), inspected(hugeName, ToolAccess::read),
                      inspected(QStringLiteral("list_dir"), ToolAccess::read)},
                     fixture.sandbox.clock.now(),
                     std::nullopt});
    fixture.writeInspections(cache);
    AppModel& model = fixture.start(ModelFixture::configWith({{serverName, filesServer()}}));
    SectionsPane pane(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(&pane.view));
    for (const QString& name : {longName, hugeName}) {
        ToolRowView* row = pane.row(name);
        QVERIFY(row);
        // geometry() is given in the coordinates of the parent, so it can be compared with the
        // row's own rectangle. A label that demanded its full width would push the switch past the
        // right edge.
        QVERIFY(row->rect().contains(row->switchButton()->geometry()));
        const auto* label = row->findChild<ElidedLabel*>();
        QVERIFY(label->text().contains(u'…'));
        QCOMPARE(label->toolTip(), name);
        // Both switches get the same click. The name of 128 characters goes on, the one of 100,000
        // stays off because its switch is disabled.
        QTest::mouseClick(row->switchButton(), Qt::LeftButton);
        QCOMPARE(row->switchButton()->isChecked(), name == longName);
    }
    QVERIFY(!pane.row(hugeName)->switchButton()->isEnabled());
    QVERIFY(model.draft().servers.value(serverName).read.contains(longName));
    QVERIFY(ConfigValidator::validate(model.draft()).isEmpty());
    // A name that fits whole gets no tooltip, which would only repeat it.
    QCOMPARE(pane.row(QStringLiteral("list_dir"))->findChild<ElidedLabel*>()->toolTip(), QString());
    // Only hugeName is counted. list_dir is off as well, but by choice, and the note is about
    // tools that cannot be turned on.
    QCOMPARE(pane.sections().readSection()->footer()->text(),
             QStringLiteral("1 tool stays off: its name is longer than 128 characters."));
}

// Creates the QApplication that widgets need and runs the slots of the class. The moc output is
// included after it because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestToolsSections)
#include "tst_toolssections.moc"
