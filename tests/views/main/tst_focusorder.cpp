// Tab through each window from its first control, as a person without a mouse does: the
// focus goes in reading order (top to bottom, left to right within a row) and reaches every
// control that can be used. The server detail is walked after its tool rows came in from a
// real inspection, later than the rest of the pane.
#include "ModelFixture.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "ViewWorld.h"
#include "WindowChecks.h"
#include "views/detail/ServerDetailView.h"
#include "views/detail/ToolRowView.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/settings/BackendSettingsSheet.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/AddServerManualForm.h"
#include "views/sheets/AddServerSheet.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QtTest/QTest>

using namespace tw;
using tw::test::activate;

namespace {

constexpr int deadline = 60000;

// The widgets the focus visits with Tab from `first` until it comes back.
QList<QWidget*> walk(QWidget* first) {
    QWidget* window = first->window();
    if (!activate(window))
        return {};
    first->setFocus(Qt::TabFocusReason);
    QList<QWidget*> visited;
    for (int step = 0; step < 300; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || visited.contains(focused) || focused->window() != window)
            break;
        visited.append(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return visited;
}

// Every control of `window` a person can use now: shown, enabled, taking Tab.
QSet<QWidget*> usable(QWidget* window) {
    QSet<QWidget*> all;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() == window && widget->isVisibleTo(window) && widget->isEnabled() &&
            widget->focusPolicy() & Qt::TabFocus && !widget->focusProxy())
            all.insert(widget);
    }
    return all;
}

QString describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text += QStringLiteral(" \"") + button->text() + u'"';
    if (!widget->accessibleName().isEmpty())
        text += QStringLiteral(" [") + widget->accessibleName() + u']';
    return text;
}

QString describe(const QList<QWidget*>& widgets) {
    QStringList texts;
    for (const QWidget* widget : widgets)
        texts.append(describe(widget));
    return texts.join(QStringLiteral("\n  "));
}

// Where a widget stands in `root` with every scrolling area at its top, so that a pane
// scrolled by the walk compares with what stands above it.
QRect placeIn(const QWidget* widget, const QWidget* root) {
    QRect place(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
            place.translate(0, area->verticalScrollBar()->value());
            place.translate(area->horizontalScrollBar()->value(), 0);
        }
    }
    return place;
}

// `a` comes before `b` when reading: above it, or in the same row and left of it.
bool readsBefore(const QRect& a, const QRect& b) {
    // In one row when the middle of either lies within the other's height.
    const auto within = [](const QRect& rect, int y) {
        return rect.top() <= y && y <= rect.bottom();
    };
    const bool sameRow = within(a, b.center().y()) || within(b, a.center().y());
    return sameRow ? a.left() < b.left() : a.center().y() < b.center().y();
}

// The walk goes in reading order within each of `columns` (the window itself when none), and
// visits the columns one after the other.
void verifyReadingOrder(const QList<QWidget*>& visited, QWidget* window,
                        const QList<QWidget*>& columns = {}) {
    const auto columnOf = [&](QWidget* widget) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (columns[i]->isAncestorOf(widget))
                return i;
        }
        return qsizetype(0);
    };
    for (qsizetype i = 1; i < visited.size(); ++i) {
        QWidget* before = visited[i - 1];
        QWidget* after = visited[i];
        const qsizetype from = columnOf(before);
        const qsizetype to = columnOf(after);
        QVERIFY2(to >= from,
                 qPrintable(describe(after) + QStringLiteral(" is in an earlier column")));
        if (to != from)
            continue;
        QVERIFY2(readsBefore(placeIn(before, window), placeIn(after, window)),
                 qPrintable(describe(before) + QStringLiteral(" then ") + describe(after) +
                            QStringLiteral("\n  ") + describe(visited)));
    }
}

void verifyWalk(QWidget* window, QWidget* first, const QList<QWidget*>& columns = {}) {
    const QList<QWidget*> visited = walk(first);
    QVERIFY2(!visited.isEmpty(), "no focus");
    verifyReadingOrder(visited, window, columns);
    const QSet<QWidget*> reached(visited.cbegin(), visited.cend());
    QSet<QWidget*> missed = usable(window) - reached;
    QVERIFY2(missed.isEmpty(),
             qPrintable(QStringLiteral("not reached:\n  ") + describe(missed.values()) +
                        QStringLiteral("\nvisited:\n  ") + describe(visited)));
}

// The control a reader meets first.
QWidget* firstOf(QWidget* window) {
    QWidget* first = nullptr;
    for (QWidget* widget : usable(window)) {
        if (!first || readsBefore(placeIn(widget, window), placeIn(first, window)))
            first = widget;
    }
    return first;
}

ToolEntry echoTool() {
    ToolEntry echo;
    echo.name = QStringLiteral("echo");
    echo.description = QStringLiteral("Says it back");
    echo.access = ToolAccess::read;
    echo.inputSchema = JSONValue::parse(QStringLiteral(
        R"({"type":"object","required":["message"],"properties":{"message":{"type":"string"},)"
        R"("times":{"type":"integer"},"loud":{"type":"boolean"},)"
        R"("mood":{"type":"string","enum":["calm","glad"]}}})"));
    return echo;
}

QList<QWidget*> mainColumns(MainWindow& window) {
    auto* split = window.findChild<QSplitter*>();
    return {split->widget(0), split->widget(1)};
}

} // namespace

class TestFocusOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverDetailAfterItsToolsCameIn();
    void addServerSheetBothPages();
    void settingsTabsAndBackendSheet();
    void signInScreen();
    void trialSheet();
};

void TestFocusOrder::serverDetailAfterItsToolsCameIn() {
    TW_REQUIRE_NODE_AND_TEST_SERVERS();
    test::ModelFixture fixture;
    QVERIFY(fixture.useRealAgent());
    const ServerConfig everything = test::everythingServer(QStringLiteral("node"));
    const QString name = QStringLiteral("everything");
    AppModel& model = fixture.start(test::ModelFixture::configWith({{name, everything}}));
    model.setSelection(SidebarItem::server(name));
    MainWindow window(model, fixture.windows);
    window.resize(MainWindow::defaultFrame);
    QVERIFY(activate(&window));
    auto* pane = qobject_cast<ServerDetailView*>(window.findChild<MainView*>()->content());
    QVERIFY(pane);
    // The refresh key asks the server; its tools arrive after the pane was built.
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(model.inspecting().contains(name));
    QTRY_VERIFY_WITH_TIMEOUT(!model.inspecting().contains(name), deadline);
    QVERIFY(model.hasBeenInspected(name));
    QTRY_VERIFY(pane->findChildren<ToolRowView*>().size() > 3);

    MainView& view = *window.findChild<MainView*>();
    verifyWalk(&window, view.addServerButton(), mainColumns(window));
}

void TestFocusOrder::addServerSheetBothPages() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    MainWindow window(*world.model, world.windows);
    QVERIFY(activate(&window));
    world.model->setShowingAddServer(true);
    auto* sheet = qobject_cast<AddServerSheet*>(window.findChild<MainView*>()->addServerSheet());
    QVERIFY(sheet);
    QVERIFY(activate(sheet));
    QTRY_VERIFY(world.model->discovery().has_value());
    verifyWalk(sheet, firstOf(sheet));

    sheet->showManualForm();
    QTRY_VERIFY(sheet->manualForm()->isVisible());
    verifyWalk(sheet, sheet->manualForm()->titleField());
}

void TestFocusOrder::settingsTabsAndBackendSheet() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    SettingsWindow window(*world.model);
    QVERIFY(activate(&window));
    for (const SettingsTab tab :
         {SettingsTab::general, SettingsTab::account, SettingsTab::permissions}) {
        world.model->setSettingsTab(tab);
        QCoreApplication::processEvents();
        verifyWalk(&window, window.settingsView()->tabBar());
    }

    auto* sheet = new BackendSettingsSheet(*world.model, window.settingsView());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    QVERIFY(activate(sheet));
    verifyWalk(sheet, firstOf(sheet));
    sheet->close();
}

void TestFocusOrder::signInScreen() {
    test::ViewWorld world;
    world.withAccount = true;
    world.start(test::ModelSandbox::config());
    QCOMPARE(world.model->phase(), AccountPhase::signedOut);
    MainWindow window(*world.model, world.windows);
    QVERIFY(activate(&window));
    verifyWalk(&window, firstOf(&window));
}

void TestFocusOrder::trialSheet() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    MainWindow window(*world.model, world.windows);
    QVERIFY(activate(&window));
    world.model->setTryingTool(TryTarget{QStringLiteral("server01"), echoTool()});
    QDialog* sheet = window.findChild<MainView*>()->tryToolSheet();
    QVERIFY(sheet);
    QVERIFY(activate(sheet));
    verifyWalk(sheet, firstOf(sheet));
}

QTEST_MAIN(TestFocusOrder)
#include "tst_focusorder.moc"
