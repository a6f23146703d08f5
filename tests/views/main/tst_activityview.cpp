// The activity list: rows newest first, the outcome and duration cells, the subtitle from the
// agent's own counters, and the empty state.
#include "AppModelTestAccess.h"
#include "ModelSandbox.h"
#include "SettableClocks.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/EmptyStatePanel.h"
#include "views/common/TimeOfDay.h"
#include "views/common/ViewStyle.h"
#include "views/main/ActivityView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest/QTest>

using namespace tw;

// Both types are columns of the data tables below, and Qt Test stores column values by meta type.
// The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(tw::SystemColor)
Q_DECLARE_METATYPE(tw::StatusSnapshot)

namespace {

// Builds one event line in the form the activity buffer ingests. The same text serves as a line of
// the daemon's standard output in the tests where calls arrive live.
QString callLine(const QString& server, const QString& tool, const QString& outcome, qint64 ms,
                 const QString& stamp) {
    return JSONValue(JSONValue::Object{{"event", "call"},
                                       {"server", server},
                                       {"tool", tool},
                                       {"outcome", outcome},
                                       {"ms", ms},
                                       {"ts", stamp}})
        .compactString();
}

// Lines are taken in order, oldest first, while the table shows them the other way round: of three
// lines, the last is row 0 and the first is row 2.
ActivityBuffer buffer(const QStringList& lines) {
    ActivityBuffer calls(AppModel::activityCapacity);
    for (const QString& line : lines)
        calls.ingest(line);
    return calls;
}

// A missing optional stands for a counter that was not reported. The calls part is set even when
// both are missing, which differs from a status that has no calls at all.
StatusSnapshot runningWith(std::optional<qint64> total, std::optional<qint64> failed) {
    BridgeStatus status;
    status.pid = 4242;
    BridgeStatus::Calls calls;
    calls.total = total;
    calls.failed = failed;
    status.calls = calls;
    return StatusSnapshot::running(status);
}

// Reads what the model answers for a role, not what is painted. An invalid index gives an empty
// string, so a wrong row fails the comparison instead of crashing.
QString cell(const QTableView* table, int row, int column, int role = Qt::DisplayRole) {
    return table->model()->index(row, column).data(role).toString();
}

// The map key is the name that a call line carries as its server; the title is what the table
// should show in its place.
BridgeConfig savedWithTitle(const QString& server, const QString& title) {
    BridgeConfig config = SampleData::emptyConfig();
    ServerConfig entry;
    entry.command = QStringLiteral("notes-mcp");
    entry.title = title;
    config.servers.insert(server, entry);
    return config;
}

} // namespace

// Tests of fixed content build the model from a PreviewState. Tests of arriving calls build it
// from a ModelSandbox and feed it output lines through AppModelTestAccess, which takes the same
// lines a daemon would print.
class TestActivityView : public QObject {
    Q_OBJECT

private:
    // Shared by the models built from a PreviewState. It is removed with the test object, after
    // those models, which are local to their tests, are gone.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void outcomeLooks_data();
    void outcomeLooks();
    void subtitle_data();
    void subtitle();
    void emptyBufferShowsThePanelAndKeepsTheSubtitle();
    void rowsAreNewestFirstWithSavedTitles();
    void durationsAndToolCells();
    void tableIsReadOnly();
    void newCallsAppearAtTheTop();
    void aFullListDropsItsOldestRows();
    void arrivingCallsKeepWhatTheUserLooksAt();
    void timeOfDayLeavesOutTheZone();
    void callTimeShowsTheDayWhenNotToday_data();
    void callTimeShowsTheDayWhenNotToday();
    void serverAndToolShareTheSpareWidth();
    void aRowKeepsItsShadeAsCallsArrive();
};

// Only the exact word "ok" gets the check mark and the quiet colour; every other outcome in these
// rows is a red warning. Outcomes without wording of their own are shown with spaces for
// underscores and a capital first letter, so "rate_limited" becomes "Rate limited".
void TestActivityView::outcomeLooks_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<SystemColor>("color");
    const QString warning = QStringLiteral("exclamationmark.triangle");
    QTest::newRow("ok") << "ok"
                        << "Succeeded"
                        << "checkmark.circle" << SystemColor::secondaryLabel;
    QTest::newRow("timeout") << "timeout"
                             << "Timed out" << warning << SystemColor::red;
    QTest::newRow("permission") << "permission"
                                << "Needs permission" << warning << SystemColor::red;
    QTest::newRow("unknown") << "unknown"
                             << "Unknown" << warning << SystemColor::red;
    QTest::newRow("underscores") << "rate_limited"
                                 << "Rate limited" << warning << SystemColor::red;
    QTest::newRow("several underscores") << "server_gone_away"
                                         << "Server gone away" << warning << SystemColor::red;
    // An outcome without text still counts as a problem, because it does not say that the call
    // succeeded.
    QTest::newRow("empty") << ""
                           << "" << warning << SystemColor::red;
    QTest::newRow("case counts") << "OK"
                                 << "OK" << warning << SystemColor::red;
}

void TestActivityView::outcomeLooks() {
    QFETCH(QString, outcome);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(SystemColor, color);
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    QCOMPARE(ActivityView::outcomeLook(outcome), (ActivityView::OutcomeLook{text, symbol, color}));
}

// A subtitle needs a running bridge and a known total. The failed count is added only when it is
// known and above zero; without a total it is not shown, even if it is known.
void TestActivityView::subtitle_data() {
    QTest::addColumn<StatusSnapshot>("status");
    QTest::addColumn<QString>("subtitle");
    // Copied out of a temporary snapshot. Reading it without a check is possible because
    // runningWith returns a running snapshot, which holds a status.
    BridgeStatus lastKnown = *runningWith(5, 2).status();
    // The counters are known here, but they belong to a bridge that no longer runs, so "since the
    // bridge started" would mislead.
    QTest::newRow("not running, counters known")
        << StatusSnapshot::notRunning(lastKnown) << QString();
    QTest::newRow("never read") << StatusSnapshot::notRunning() << QString();
    QTest::newRow("running without calls") << StatusSnapshot::running(BridgeStatus{}) << QString();
    QTest::newRow("5 of which 0 failed")
        << runningWith(5, 0) << QStringLiteral("5 calls since the bridge started");
    QTest::newRow("5 without failed count")
        << runningWith(5, std::nullopt) << QStringLiteral("5 calls since the bridge started");
    // The wording has no singular form; a change there has to change this row as well.
    QTest::newRow("1 is still calls")
        << runningWith(1, 0) << QStringLiteral("1 calls since the bridge started");
    QTest::newRow("5 of which 2 failed")
        << runningWith(5, 2) << QStringLiteral("5 calls since the bridge started, 2 failed");
    // Numbers are written without a thousands separator, whatever their size.
    QTest::newRow("no grouping") << runningWith(12345, 1000)
                                 << QStringLiteral(
                                        "12345 calls since the bridge started, 1000 failed");
    QTest::newRow("failed without total") << runningWith(std::nullopt, 2) << QString();
}

void TestActivityView::subtitle() {
    QFETCH(StatusSnapshot, status);
    QFETCH(QString, subtitle);
    QCOMPARE(ActivityView::subtitle(status), subtitle);
}

// Rows and subtitle have different sources: the rows come from the activity buffer, the counts
// from the bridge's status. The panel can therefore say that there are no calls while the title
// counts three.
void TestActivityView::emptyBufferShowsThePanelAndKeepsTheSubtitle() {
    PreviewState state;
    state.status = runningWith(3, 0);
    AppModel model(state, m_dir.path());
    ActivityView view(model);
    auto* stack = view.findChild<QStackedLayout*>();
    QVERIFY(stack);
    QCOMPARE(stack->currentWidget(), view.emptyState());
    QCOMPARE(view.emptyState()->title(), u"No Calls Yet"_qs);
    QCOMPARE(view.windowTitle(), u"Activity — 3 calls since the bridge started"_qs);

    // Without a status the title is the bare word, with no dash left hanging after it.
    AppModel quiet(PreviewState(), m_dir.path());
    ActivityView withoutTotals(quiet);
    QCOMPARE(withoutTotals.windowTitle(), u"Activity"_qs);
}

void TestActivityView::rowsAreNewestFirstWithSavedTitles() {
    PreviewState state;
    state.saved = savedWithTitle(QStringLiteral("notes"), QStringLiteral("Apple Notes"));
    // The three calls land in rows 2, 1 and 0, in that order.
    state.activity = buffer({
        callLine("notes", "search_notes", "ok", 120, "2026-11-15T09:30:05Z"),
        callLine("gone", "list", "ok", 80, "2026-11-15T09:31:00Z"),
        callLine("notes", "create_note", "timeout", 60000, "2026-11-15T09:32:10Z"),
    });
    AppModel model(state, m_dir.path());
    // Set to the day of the calls, so that the time cell shows only the time. With the system
    // clock the cell would carry a day as well on any other date.
    const test::SettableClock sameDay(QDateTime(QDate(2026, 11, 15), QTime(18, 0), Qt::UTC));
    ActivityView view(model, sameDay);
    QTableView* table = view.table();
    auto* stack = view.findChild<QStackedLayout*>();
    QCOMPARE(stack->currentWidget(), table);
    QCOMPARE(table->model()->rowCount(), 3);
    QCOMPARE(cell(table, 0, ActivityView::tool), u"create_note"_qs);
    QCOMPARE(cell(table, 2, ActivityView::tool), u"search_notes"_qs);
    QCOMPARE(cell(table, 0, ActivityView::server), u"Apple Notes"_qs);
    QCOMPARE(cell(table, 1, ActivityView::server), u"gone"_qs); // not in the saved configuration
    QCOMPARE(cell(table, 0, ActivityView::outcome), u"Timed out"_qs);
    QCOMPARE(cell(table, 0, ActivityView::time), u"09:32:10"_qs); // TZ=UTC, C locale

    // With no saved configuration there is no title to look up, and the server's name from the
    // call is shown instead.
    state.saved.reset();
    AppModel unsaved(state, m_dir.path());
    ActivityView withoutSaved(unsaved);
    QCOMPARE(cell(withoutSaved.table(), 0, ActivityView::server), u"notes"_qs);
}

// The three calls show the three forms of a duration: 850 stays in milliseconds, 1240 becomes
// seconds with one decimal, "1.2 s", and 12400 becomes whole seconds, "12 s". The first call is
// the oldest and so sits in row 2.
void TestActivityView::durationsAndToolCells() {
    PreviewState state;
    state.activity = buffer({
        callLine("a", "first<b>", "ok", 850, "2026-11-15T09:30:00Z"),
        callLine("a", "second", "ok", 1240, "2026-11-15T09:30:01Z"),
        callLine("a", "third", "ok", 12400, "2026-11-15T09:30:02Z"),
    });
    AppModel model(state, m_dir.path());
    ActivityView view(model);
    QTableView* table = view.table();
    QCOMPARE(cell(table, 2, ActivityView::duration), u"850 ms"_qs);
    QCOMPARE(cell(table, 1, ActivityView::duration), u"1.2 s"_qs);
    QCOMPARE(cell(table, 0, ActivityView::duration), u"12 s"_qs);
    // The tooltip is the tool name as text, never markup.
    const QString tip = cell(table, 2, ActivityView::tool, Qt::ToolTipRole);
    // Qt shows a tooltip as rich text when it looks like markup, so the name has to arrive escaped
    // for its angle brackets to be seen as typed.
    QVERIFY(tip.contains(u"first&lt;b&gt;"_qs));
    QCOMPARE(table->model()->index(2, ActivityView::tool).data(Qt::FontRole).value<QFont>(),
             ViewStyle::font(TextStyle::body, true));
}

void TestActivityView::tableIsReadOnly() {
    PreviewState state = SampleData::populated(SidebarItem::activity());
    AppModel model(state, m_dir.path());
    ActivityView view(model);
    QTableView* table = view.table();
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!table->isSortingEnabled());
    QCOMPARE(table->contextMenuPolicy(), Qt::PreventContextMenu);
    // The mask asks the model itself, not just the table's settings, so the cell has to refuse
    // both selecting and editing.
    QVERIFY(!(table->model()->flags(table->model()->index(0, 0)) &
              (Qt::ItemIsSelectable | Qt::ItemIsEditable)));
    // Listed in the order of the Column values, because the loop below uses the column number as
    // the index. A new column needs its title at the same place here.
    const QStringList titles = {u"Time"_qs, u"Server"_qs, u"Tool"_qs, u"Outcome"_qs,
                                u"Duration"_qs};
    for (int column = 0; column < ActivityView::columnCount; ++column) {
        QCOMPARE(table->model()->headerData(column, Qt::Horizontal).toString(), titles[column]);
        // Server and Tool share the room the others leave.
        if (column != ActivityView::server && column != ActivityView::tool)
            QVERIFY(table->horizontalHeader()->sectionSize(column) >=
                    ActivityView::idealWidth(ActivityView::Column(column)));
    }
    // "Needs permission" is never cut.
    QVERIFY(table->horizontalHeader()->sectionSize(ActivityView::outcome) >=
            static_cast<QAbstractItemView*>(table)->sizeHintForColumn(ActivityView::outcome));
    // A column dragged narrower than its minimum springs back to it, while there is room.
    view.resize(900, 400);
    // The header shares out its real width only once the view is on screen, so the drag below has
    // to wait for that.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Ten pixels is below the minimum. The width is checked straight after, without running the
    // event loop, so the correction has to happen within the resize itself.
    table->horizontalHeader()->resizeSection(ActivityView::tool, 10);
    QCOMPARE(table->horizontalHeader()->sectionSize(ActivityView::tool),
             ActivityView::minimumWidth(ActivityView::tool));
}

void TestActivityView::newCallsAppearAtTheTop() {
    // Declared before the model that is set up from it, so that it is destroyed after it.
    test::ModelSandbox sandbox;
    AppModel model(sandbox.setup());
    ActivityView view(model);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* stack = view.findChild<QStackedLayout*>();
    QCOMPARE(stack->currentWidget(), view.emptyState());

    // Hands the model the line as if the daemon had printed it. The first call has to swap the
    // empty panel for the table at once, as the next check does not wait.
    AppModelTestAccess::deliver(model, DaemonSupervisor::Event::stdoutLine(callLine(
                                           "notes", "older", "ok", 10, "2026-11-15T09:30:00Z")));
    QCOMPARE(stack->currentWidget(), view.table());
    AppModelTestAccess::deliver(model, DaemonSupervisor::Event::stdoutLine(callLine(
                                           "notes", "newer", "ok", 10, "2026-11-15T09:31:00Z")));
    // The second call follows closely on the first and may be held back for the next batch, so
    // this waits for it.
    QTRY_COMPARE(view.table()->model()->rowCount(), 2);
    QCOMPARE(cell(view.table(), 0, ActivityView::tool), u"newer"_qs);
}

// The literal numbers below rest on a capacity of 500: the list is filled with calls 1 to 500, and
// 501 to 503 then arrive while it is shown.
void TestActivityView::aFullListDropsItsOldestRows() {
    test::ModelSandbox sandbox;
    AppModel model(sandbox.setup());
    // The number also sets the time, so that later calls have later stamps: 503 gives 8 minutes
    // and 23 seconds, "09:08:23". The padding keeps both parts at two digits.
    const auto deliver = [&](int n, const QString& outcome = u"ok"_qs) {
        AppModelTestAccess::deliver(
            model, DaemonSupervisor::Event::stdoutLine(
                       callLine("notes", QStringLiteral("tool_%1").arg(n), outcome, 10,
                                QStringLiteral("2026-11-15T09:%1:%2Z")
                                    .arg(n / 60 % 60, 2, 10, QChar(u'0'))
                                    .arg(n % 60, 2, 10, QChar(u'0')))));
    };
    // Filled before the view exists, so none of these calls is seen by the spies or by the model
    // tester.
    for (int n = 1; n <= AppModel::activityCapacity; ++n)
        deliver(n);
    ActivityView view(model);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTableView* table = view.table();
    // Checks the model's signals and row counts on each change and reports a breach as a failure
    // of this test, which matters here because rows are added at one end and removed at the other.
    QAbstractItemModelTester tester(table->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(table->model(), &QAbstractItemModel::rowsInserted);

    deliver(501);
    deliver(502);
    // An outcome wider than the column so far widens it, measured on the new row.
    const QString longOutcome = u"refused_by_the_server_for_a_reason_of_its_own"_qs;
    deliver(503, longOutcome);
    // Once the last call is in row 0, the held batch has landed, so the checks that follow need no
    // waiting.
    QTRY_COMPARE(cell(table, 0, ActivityView::tool), u"tool_503"_qs);
    QCOMPARE(table->model()->rowCount(), AppModel::activityCapacity);
    QCOMPARE(cell(table, 1, ActivityView::tool), u"tool_502"_qs);
    // With 503 calls and 500 places, calls 1 to 3 are gone and the oldest one left is 503 - 500 +
    // 1 = 4.
    QCOMPARE(cell(table, AppModel::activityCapacity - 1, ActivityView::tool), u"tool_4"_qs);
    // This view was given no clock, so the expected text is worked out from the current time. The
    // buffer keeps its calls oldest first, which makes the last entry the one in row 0.
    QCOMPARE(cell(table, 0, ActivityView::time),
             dayAndTime(model.activity().entries().last().time, QDateTime::currentDateTimeUtc()));
    // Inserted at the top in batches, never a rebuilt table: the first call at once, the two
    // that follow it within the batch interval together.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserted.size(), 2);
    // Measured on the text as shown, "Refused by the server for a reason of its own", not on the
    // raw outcome with its underscores.
    QVERIFY(table->horizontalHeader()->sectionSize(ActivityView::outcome) >=
            table->fontMetrics().horizontalAdvance(ActivityView::outcomeLook(longOutcome).text));
}

// Scrolled down, the rows under the pointer stay put while calls arrive; at the top the new
// ones come into view. A hidden list takes the calls in when it is shown again.
void TestActivityView::arrivingCallsKeepWhatTheUserLooksAt() {
    test::ModelSandbox sandbox;
    AppModel model(sandbox.setup());
    // The number of the call to be delivered next, so the newest call delivered so far is next - 1
    // throughout.
    int next = 0;
    const auto deliver = [&](int count) {
        for (int i = 0; i < count; ++i, ++next)
            AppModelTestAccess::deliver(
                model, DaemonSupervisor::Event::stdoutLine(
                           callLine("notes", QStringLiteral("tool_%1").arg(next), u"ok"_qs, 10,
                                    QStringLiteral("2026-11-15T09:30:00Z"))));
    };
    // A full list gives room to scroll, and it makes each arrival drop rows at the bottom as well
    // as add them at the top.
    deliver(AppModel::activityCapacity);
    ActivityView view(model);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTableView* table = view.table();
    QAbstractItemModelTester tester(table->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // In viewport coordinates, which are the ones indexAt expects.
    const QPoint pointer = table->viewport()->rect().center();

    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
    const QString under = table->indexAt(pointer).data().toString();
    // An empty text would mean that the point is on no row, and the comparison after the arrival
    // would then prove nothing.
    QVERIFY(!under.isEmpty());
    // Three rows come in above, so the scroll position has to move down by their height for the
    // same row to stay under the point.
    deliver(3);
    QTRY_COMPARE(cell(table, 0, ActivityView::tool), QStringLiteral("tool_%1").arg(next - 1));
    QCOMPARE(table->indexAt(pointer).data().toString(), under);

    table->verticalScrollBar()->setValue(0);
    deliver(2);
    // Just below the top edge lies the first visible row, and siblingAtColumn reads its tool
    // whichever column the point falls in. This tells that the view really shows the new call, not
    // only that the model holds it.
    QTRY_COMPARE(table->indexAt(QPoint(pointer.x(), 1)).siblingAtColumn(ActivityView::tool).data(),
                 QVariant(QStringLiteral("tool_%1").arg(next - 1)));

    view.hide();
    // Watches from the moment of hiding, so that it counts only what the hidden view does and the
    // catching up after it.
    QSignalSpy inserted(table->model(), &QAbstractItemModel::rowsInserted);
    deliver(4);
    QCOMPARE(inserted.size(), 0);
    // The next checks do not wait, so showing the view has to take in the missed calls by itself:
    // all four in one insertion, not one by one.
    view.show();
    QCOMPARE(cell(table, 0, ActivityView::tool), QStringLiteral("tool_%1").arg(next - 1));
    QCOMPARE(inserted.size(), 1);
}

// An hour past noon tells the 24-hour form from the 12-hour form, and the single-digit minute and
// second show the padding. The English text is compared only at its start, which leaves open how
// the locale writes the part after the seconds.
void TestActivityView::timeOfDayLeavesOutTheZone() {
    const QDateTime time(QDate(2026, 11, 15), QTime(21, 5, 9), Qt::UTC);
    QCOMPARE(timeOfDay(time, QLocale::c()), u"21:05:09"_qs);
    const QString english = timeOfDay(time, QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY2(english.startsWith(u"9:05:09"_qs), qPrintable(english));
    QVERIFY2(!english.contains(u"UTC"_qs) && !english.contains(u"GMT"_qs), qPrintable(english));
    // In Qt's time formats the letter t stands for the time zone, so its absence from the format
    // is what keeps the zone out.
    QVERIFY(!timeOfDayFormat(QLocale(QLocale::German, QLocale::Germany)).contains(u't'));
}

// The expected texts are relative to the fixed moment in the test below, 17 December 2026 at 15:00
// UTC; moving one means moving the other. The year defaults to 2026, so only the last row names
// its own.
void TestActivityView::callTimeShowsTheDayWhenNotToday_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const auto at = [](int month, int day, int hour, int minute, int second, int year = 2026) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    };
    QTest::newRow("today") << at(12, 17, 14, 3, 7) << u"14:03:07"_qs;
    // Together with the row for one second before midnight this shows that the calendar date
    // decides, not the hours gone by: both calls are about 15 hours old, yet one is today's and
    // the other yesterday's.
    QTest::newRow("today, just after midnight") << at(12, 17, 0, 0, 1) << u"00:00:01"_qs;
    QTest::newRow("yesterday") << at(12, 16, 14, 3, 7) << u"Yesterday 14:03:07"_qs;
    QTest::newRow("yesterday, just before midnight")
        << at(12, 16, 23, 59, 59) << u"Yesterday 23:59:59"_qs;
    QTest::newRow("earlier this year") << at(12, 12, 9, 0, 0) << u"12 Dec 09:00:00"_qs;
    QTest::newRow("a week ago, same time of day") << at(12, 10, 15, 0, 0) << u"10 Dec 15:00:00"_qs;
    // Has the day and month of the current date, so only the year can tell it from a call of
    // today.
    QTest::newRow("last year") << at(12, 17, 9, 0, 0, 2025) << u"17 Dec 2025 09:00:00"_qs;
}

// A week-old call must not read like one of today's; TZ=UTC, C locale.
void TestActivityView::callTimeShowsTheDayWhenNotToday() {
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    const QDateTime now(QDate(2026, 12, 17), QTime(15, 0, 0), Qt::UTC);
    QCOMPARE(dayAndTime(time, now, QLocale::c()), text);

    // The table's cell says the same, from the clock it was given.
    const test::SettableClock clock(now);
    PreviewState state;
    // The time travels through the call line as text. For a UTC time the ISO form ends in Z, so
    // the same moment is read back from it.
    state.activity =
        buffer({callLine("notes", "search", "ok", 10, time.toString(Qt::ISODateWithMs))});
    AppModel model(state, m_dir.path());
    ActivityView view(model, clock);
    QCOMPARE(cell(view.table(), 0, ActivityView::time), dayAndTime(time, now));
}

// The spare width goes to Server and Tool, the last column ends at the table's edge, and a cut
// server title is whole in the tooltip.
void TestActivityView::serverAndToolShareTheSpareWidth() {
    PreviewState state;
    // Long enough to need more than the column's ideal width, while the tool name "search" leaves
    // width to spare beside it.
    const QString longTitle = u"A server with a title far longer than its column"_qs;
    state.saved = savedWithTitle(QStringLiteral("notes"), longTitle);
    state.activity = buffer({callLine("notes", "search", "ok", 10, "2026-11-15T09:30:05Z")});
    AppModel model(state, m_dir.path());
    ActivityView view(model);
    view.resize(900, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTableView* table = view.table();
    QHeaderView* header = table->horizontalHeader();
    const int server = header->sectionSize(ActivityView::server);
    const int tool = header->sectionSize(ActivityView::tool);
    QVERIFY2(server > ActivityView::idealWidth(ActivityView::server),
             qPrintable(QString::number(server)));
    QVERIFY(tool > ActivityView::idealWidth(ActivityView::tool));
    // Beside short tool names the title takes what it needs, not just its share.
    QVERIFY2(server >= table->fontMetrics().horizontalAdvance(longTitle) + 2 * Spacing::item,
             qPrintable(QString::number(server)));
    const int last = ActivityView::duration;
    // The right edge of the last column has to meet the viewport's edge; one pixel is allowed for
    // rounding the shared widths.
    QVERIFY(qAbs(header->sectionViewportPosition(last) + header->sectionSize(last) -
                 table->viewport()->width()) <= 1);
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    // The tooltip is the title turned into escaped rich text, so characters that look like markup
    // would be shown as they are.
    QCOMPARE(cell(table, 0, ActivityView::server, Qt::ToolTipRole),
             Qt::convertFromPlainText(longTitle));

    // At the detail column's narrowest, with dated times, Server and Tool give up width down to
    // their headers' own, so that nothing scrolls sideways and no header is cut.
    view.resize(qRound(ViewStyle::scaled(560)), 400);
    // Lets the layout and the header follow the new size before the widths are read.
    QApplication::processEvents();
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    // Each header's own size hint is the floor for its column, including the two that give up
    // width.
    for (int column = 0; column < ActivityView::columnCount; ++column)
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(table->model()->headerData(column, Qt::Horizontal).toString()));
}

// The rows are shaded every other call: a call that arrives pushes the rows down one, and each
// keeps its shade, so the stripes do not flicker under the reader's eyes.
void TestActivityView::aRowKeepsItsShadeAsCallsArrive() {
    test::ModelSandbox sandbox;
    AppModel model(sandbox.setup());
    int next = 0;
    const auto deliver = [&] {
        AppModelTestAccess::deliver(
            model, DaemonSupervisor::Event::stdoutLine(
                       callLine("notes", QStringLiteral("tool_%1").arg(next++), u"ok"_qs, 10,
                                QStringLiteral("2026-11-15T09:30:00Z"))));
    };
    // Gives tool_0 to tool_3, with tool_3 in row 0 and tool_2 in row 1 beneath it.
    for (int i = 0; i < 4; ++i)
        deliver();
    ActivityView view(model);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTableView* table = view.table();
    // Finds the row by its tool name, because the row number changes as calls arrive, and reads
    // the painted colour near its left edge, where the background shows. The grabbed image counts
    // in device pixels, hence the scaling of the point. A tool not in the list gives an invalid
    // colour, which matches neither shade.
    const auto shadeOf = [table](const QString& tool) {
        QApplication::processEvents();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, ActivityView::time);
            if (index.siblingAtColumn(ActivityView::tool).data().toString() != tool)
                continue;
            const QRect cell = table->visualRect(index);
            return table->viewport()->grab().toImage().pixelColor(
                QPoint(1, cell.center().y()) * table->viewport()->devicePixelRatio());
        }
        return QColor();
    };
    const QColor base = table->palette().color(QPalette::Base);
    const QColor shaded = table->palette().color(QPalette::AlternateBase);
    // With two equal colours, the checks below could not tell a kept shade from a changed one.
    QVERIFY(base != shaded);
    const QColor first = shadeOf(u"tool_3"_qs);
    const QColor second = shadeOf(u"tool_2"_qs);
    QVERIFY(first == base || first == shaded);
    QVERIFY(second == base || second == shaded);
    QVERIFY(first != second);

    deliver();
    // Waits until the new call is in, since only then have the older rows moved down by one.
    QTRY_COMPARE(cell(table, 0, ActivityView::tool), u"tool_4"_qs);
    // This call has moved from row 0 to row 1. Shading by row number alone would swap its colour
    // here, so the shade has to follow the call.
    QCOMPARE(shadeOf(u"tool_3"_qs), first);
    QCOMPARE(shadeOf(u"tool_2"_qs), second);
    // The new neighbour of tool_3 takes the other shade, the one tool_2 has, so the stripes go on
    // alternating.
    QCOMPARE(shadeOf(u"tool_4"_qs), second);
}

QTEST_MAIN(TestActivityView)
#include "tst_activityview.moc"
