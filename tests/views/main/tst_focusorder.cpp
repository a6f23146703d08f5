// Tab through each window from its first control, as a person without a mouse does: the
// focus goes in reading order (top to bottom, left to right within a row) and reaches every
// control that can be used. The server detail is walked after its tool rows came in from a
// real inspection, later than the rest of the pane. The add-server sheet opens with the focus
// on its first control, whichever way it was opened.
#include "ModelFixture.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "ViewWorld.h"
#include "WidgetTexts.h"
#include "WindowChecks.h"
#include "views/detail/ServerDetailView.h"
#include "views/detail/ToolRowView.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/settings/BackendSettingsSheet.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/AddServerImportPage.h"
#include "views/sheets/AddServerManualForm.h"
#include "views/sheets/AddServerSheet.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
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

// How a person uses a button: Space while it has the focus, or the mouse.
enum class Press { space, click };

void pressButton(QAbstractButton* button, Press how) {
    if (how == Press::click) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
}

} // namespace

Q_DECLARE_METATYPE(Press)

class TestFocusOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverDetailAfterItsToolsCameIn();
    void serverDetailUnderABannerThatCameLater();
    void addServerSheetBothPages();
    void addServerSheetOpensOnItsFirstControl_data();
    void addServerSheetOpensOnItsFirstControl();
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

// A banner put up while the window is open, and one replaced: Tab still goes from the list
// through the banner's button and the whole pane, in reading order.
void TestFocusOrder::serverDetailUnderABannerThatCameLater() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    world.model->setSelection(SidebarItem::server(QStringLiteral("server01")));
    MainWindow window(*world.model, world.windows);
    window.resize(MainWindow::defaultFrame);
    QVERIFY(activate(&window));
    MainView& view = *window.findChild<MainView*>();
    verifyWalk(&window, view.addServerButton(), mainColumns(window));

    world.model->setPaused(true);
    QTRY_VERIFY(test::buttonNamed(window, QStringLiteral("Resume")));
    QTRY_VERIFY(test::buttonNamed(window, QStringLiteral("Resume"))->isVisible());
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

void TestFocusOrder::addServerSheetOpensOnItsFirstControl_data() {
    // The buttons pressed one after the other, each in the window it opened; the last as
    // `press` says, the others with the mouse. None: the New key of the File menu.
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<Press>("press");
    QTest::addColumn<bool>("manual"); // the sheet shows its manual form, else the import page
    const QString manually = QStringLiteral("Add Manually…");
    const QString fromThisComputer = QStringLiteral("Add Servers from This Computer…");
    const QString sidebar = QStringLiteral("Add Server");
    const QList<std::pair<const char*, Press>> presses{{"Space", Press::space},
                                                       {"click", Press::click}};
    for (const auto& [how, pressed] : presses) {
        QTest::addRow("empty state's Add Manually…, %s", how)
            << QStringList{manually} << pressed << true;
        QTest::addRow("empty state's Add Servers from This Computer…, %s", how)
            << QStringList{fromThisComputer} << pressed << false;
        QTest::addRow("sidebar's Add Server, %s", how) << QStringList{sidebar} << pressed << false;
        QTest::addRow("import page's Add Manually…, %s", how)
            << QStringList{sidebar, manually} << pressed << true;
    }
    QTest::newRow("File menu's Add Server…, Ctrl+N") << QStringList() << Press::click << false;
}

// Typing starts in the shown page's first control, and Tab goes on from there in reading order.
// The earlier look's result is on the import page as the sheet opens, as at a second opening.
void TestFocusOrder::addServerSheetOpensOnItsFirstControl() {
    QFETCH(QStringList, buttons);
    QFETCH(Press, press);
    QFETCH(bool, manual);
    test::ViewWorld world;
    world.sandbox.writeFile(world.sandbox.path(QStringLiteral(".cursor/mcp.json")),
                            R"({"mcpServers": {"notes": {"command": "/bin/echo"}}})");
    world.start(test::ViewWorld::config(0));
    world.model->loadDiscovery();
    QTRY_VERIFY(world.model->discovery().has_value());
    MainWindow window(*world.model, world.windows);
    QVERIFY(activate(&window));
    MainView& view = *window.findChild<MainView*>();

    QWidget* opened = &window;
    if (buttons.isEmpty())
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QAbstractButton* button = test::buttonNamed(*opened, buttons[i]);
        QVERIFY2(button, qPrintable(buttons[i]));
        pressButton(button, i + 1 == buttons.size() ? press : Press::click);
        opened = view.addServerSheet();
        QVERIFY(opened);
        QTRY_COMPARE(QApplication::activeWindow(), opened);
    }
    auto* sheet = qobject_cast<AddServerSheet*>(view.addServerSheet());
    QVERIFY(sheet);
    QTRY_COMPARE(QApplication::activeWindow(), sheet);
    QTRY_VERIFY(!world.model->isDiscovering());

    AddServerManualForm* form = sheet->manualForm();
    AddServerImportPage* page = sheet->importPage();
    QCOMPARE(form->isVisible(), manual);
    QWidget* first = manual ? static_cast<QWidget*>(form->titleField())
                            : page->checkBox(QStringLiteral("notes"));
    QWidget* next = manual ? static_cast<QWidget*>(form->nameField()) : page->manualButton();
    QVERIFY(first);
    const auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        return widget ? describe(widget) : QStringLiteral("nothing");
    };
    QTRY_VERIFY2(QApplication::focusWidget() == first, qPrintable(focused()));
    QTest::keyClick(first, Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() == next, qPrintable(focused()));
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
