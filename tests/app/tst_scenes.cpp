/*
 * Drives the windows, menus and tray icon over a sandboxed model and checks what a person meets:
 * which commands are enabled, where windows open, and what closing and quitting do. The first
 * tests put an AppModel and its windows together by hand, with RecordingWindowActions counting the
 * windows asked for. Those about closing and quitting build a whole TarnWickApp from appParts,
 * replacing its quit with a counter so that the test process goes on, and QuitWorld holds that
 * set-up for the later ones. The accessibility test stays last because it changes the names of the
 * whole process.
 */
#include "ModelSandbox.h"
#include "RecordingWindowActions.h"
#include "app/TarnWickApp.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/menubar/MenuBarContent.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <memory>

using namespace tw;

// Test data columns pass their values through QMetaType, so the enum is declared to it for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(tw::AccountPhase)

namespace {

// commandsFollowPhase fetches a column of the same name, which hides this function there; its data
// function is the one that calls it.
QByteArray configFile(const BridgeConfig& config) {
    return config.serialized();
}

// The tray's answer is fixed by value here. A test whose tray comes or goes puts its own lambda in
// its place before the application is built.
TarnWickApp::Parts appParts(const test::ModelSandbox& sandbox, bool trayAvailable) {
    TarnWickApp::Parts parts;
    parts.setup = sandbox.setup();
    parts.updater =
        std::make_unique<AppUpdater>(UpdateFeed(QString(), QString()), [] { return nullptr; });
    parts.trayAvailable = [trayAvailable] { return trayAvailable; };
    return parts;
}

} // namespace

class TestScenes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandsFollowPhase_data();
    void commandsFollowPhase();
    void commandsReachModelAndWindows();
    void settingsTabBothWays();
    void windowsOpenOnTheScreen();
    void closingMainWindow_data();
    void closingMainWindow();
    void quitKeyWorksInTheKeepsRunningNote();
    void quitWithUnsavedEdits_data();
    void quitWithUnsavedEdits();
    void quitWithoutEditsAsksNothing();
    void secondQuitRaisesTheQuestion();
    void sheetsAndQuestionsBelongToTheirWindow();
    void screenReadersHearTheDisplayName();
};

void TestScenes::commandsFollowPhase_data() {
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<bool>("holdsTokens");
    QTest::addColumn<QByteArray>("configFile"); // empty: none
    QTest::addColumn<AccountPhase>("phase");
    QTest::addColumn<bool>("addEnabled");
    QTest::addColumn<QString>("openText");
    const QByteArray valid = configFile(test::ModelSandbox::config());
    const QByteArray invalid = "{ this is not json";
    QTest::newRow("signed out") << true << false << valid << AccountPhase::signedOut << false
                                << QStringLiteral("Sign In…");
    QTest::newRow("naming this computer")
        << true << true << QByteArray() << AccountPhase::namingMachine << false
        << QStringLiteral("Sign In…");
    QTest::newRow("signed in") << false << false << valid << AccountPhase::signedIn << true
                               << QStringLiteral("Open Tarn Wick…");
    // An invalid file leaves the phase as it is, yet adding a server is off, since nothing can be
    // saved while the file is in that state.
    QTest::newRow("signed in, config file invalid")
        << false << false << invalid << AccountPhase::signedIn << false
        << QStringLiteral("Open Tarn Wick…");
}

void TestScenes::commandsFollowPhase() {
    QFETCH(bool, withAccount);
    QFETCH(bool, holdsTokens);
    QFETCH(QByteArray, configFile);
    QFETCH(AccountPhase, phase);
    QFETCH(bool, addEnabled);
    QFETCH(QString, openText);
    test::ModelSandbox sandbox;
    if (!configFile.isEmpty())
        sandbox.writeFile(sandbox.configPath(), configFile);
    if (holdsTokens)
        sandbox.tokens->save({QStringLiteral("access"), QStringLiteral("refresh"),
                              QDateTime::currentDateTimeUtc().addDays(1)},
                             BridgeConfig::defaultPublicBase());
    // The window and the menu refer to the model; declared after it, they are destroyed before it.
    AppModel model(sandbox.setup(withAccount));
    test::RecordingWindowActions windows;
    MainWindow window(model, windows);
    AppUpdater updater(UpdateFeed(QString(), QString()), [] { return nullptr; });
    MenuBarContent menu(model, windows, updater);
    // Run after the window and menu exist, so the checks below show that they follow the model's
    // changes and not just its first state.
    model.bootstrap();

    QCOMPARE(model.phase(), phase);
    QCOMPARE(window.addServerAction()->isEnabled(), addEnabled);
    QCOMPARE(menu.openAction()->text(), openText);
    QCOMPARE(menu.headerAction()->text(), model.daemonSummary());
    QVERIFY(!menu.headerAction()->isEnabled());

    // Saving and reverting follow the draft, whatever the phase, and never while the file is
    // invalid.
    QVERIFY(!window.saveAction()->isEnabled());
    ServerConfig server;
    server.command = QStringLiteral("/bin/true");
    model.setDraftServer(QStringLiteral("files"), server);
    // The expected value is worked out from the model: in the invalid row it is false even if the
    // draft made the model dirty.
    const bool canSave = model.isDirty() && !model.loadState().isInvalid();
    QCOMPARE(window.saveAction()->isEnabled(), canSave);
    QCOMPARE(window.revertAction()->isEnabled(), canSave);
    if (model.loadState().isInvalid())
        QVERIFY(!window.saveAction()->isEnabled());
    model.shutdown();
}

void TestScenes::commandsReachModelAndWindows() {
    test::ModelSandbox sandbox;
    sandbox.writeConfig(test::ModelSandbox::config());
    AppModel model(sandbox.setup());
    test::RecordingWindowActions windows;
    MainWindow window(model, windows);
    AppUpdater updater(UpdateFeed(QString(), QString()), [] { return nullptr; });
    MenuBarContent menu(model, windows, updater);
    model.bootstrap();

    window.addServerAction()->trigger();
    QVERIFY(model.showingAddServer());
    window.settingsAction()->trigger();
    menu.settingsAction()->trigger();
    QCOMPARE(windows.settingsOpened, 2);
    menu.openAction()->trigger();
    QCOMPARE(windows.mainWindowOpened, 1);
    // Without an update feed the update items are absent, not disabled.
    QVERIFY(!menu.updateAction()->isVisible());
    const QList<QAction*> help = window.helpMenu()->actions();
    QCOMPARE(help.size(), 1);
    QCOMPARE(help.first(), window.aboutAction());
    model.shutdown();
}

void TestScenes::settingsTabBothWays() {
    test::ModelSandbox sandbox;
    AppModel model(sandbox.setup());
    SettingsWindow window(model);
    SettingsView& view = *window.settingsView();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(view.size(), SettingsView::fixedFrame);

    // From the model to the view: permissions is the tab at index 2, and the title follows it.
    model.setSettingsTab(SettingsTab::permissions);
    QCOMPARE(view.currentIndex(), 2);
    QCOMPARE(window.windowTitle(), QStringLiteral("Permissions"));

    QTabBar* tabs = view.tabBar();
    // And back, with a click on tab 1. tabRect is in the tab bar's own coordinates, which are the
    // ones mouseClick expects.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(model.settingsTab(), SettingsTab::account);
    QCOMPARE(window.windowTitle(), QStringLiteral("Account"));
}

// The main window's default size is larger than the test screen; it opens within the
// screen's free area all the same, as does the settings window.
void TestScenes::windowsOpenOnTheScreen() {
    test::ModelSandbox sandbox;
    AppModel model(sandbox.setup());
    test::RecordingWindowActions windows;
    MainWindow main(model, windows);
    SettingsWindow settings(model);
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // Guards the test itself: on a screen as wide as the default frame the check below could pass
    // without any fitting.
    QVERIFY(room.width() < MainWindow::defaultFrame.width());
    // The list's type is spelled out because the two pointers differ in type and none could be
    // deduced.
    for (QWidget* window : std::initializer_list<QWidget*>{&main, &settings}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // frameGeometry counts the title bar and borders too, so they have to fit as well.
        QVERIFY2(room.contains(window->frameGeometry()), window->metaObject()->className());
    }
    model.shutdown();
}

void TestScenes::closingMainWindow_data() {
    // The expected results are not columns; closingMainWindow derives them, a note exactly when
    // trayAtClose is false and an icon exactly when it is true.
    QTest::addColumn<bool>("trayAtLaunch");
    QTest::addColumn<bool>("trayAtClose");
    QTest::addColumn<bool>("unsavedEdits");
    QTest::newRow("with a tray") << true << true << false;
    QTest::newRow("without a tray: says so once") << false << false << false;
    QTest::newRow("without a tray, unsaved edits: asks nothing") << false << false << true;
    // Started before the panel's tray was up: the icon comes when the tray does.
    QTest::newRow("a tray that comes late") << false << true << false;
    QTest::newRow("a tray that went: says so once") << true << false << false;
}

// Closing the window never ends the application: the servers stay connected. Where no tray
// icon can bring it back, the first close says how to, and how to quit.
void TestScenes::closingMainWindow() {
    QFETCH(bool, trayAtLaunch);
    QFETCH(bool, trayAtClose);
    QFETCH(bool, unsavedEdits);
    test::ModelSandbox sandbox;
    sandbox.writeConfig(test::ModelSandbox::config());
    // Captured by reference, so changing it later is what the application sees the next time it
    // asks. It is declared before app and outlives it.
    bool trayThere = trayAtLaunch;
    int quits = 0;
    TarnWickApp::Parts parts = appParts(sandbox, false);
    parts.trayAvailable = [&trayThere] { return trayThere; };
    parts.quit = [&quits] { ++quits; };
    TarnWickApp app(std::move(parts));
    app.model().bootstrap();
    MenuBarExtra& extra = app.menuBarExtra();
    app.showScenes();
    QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
    QCOMPARE(extra.isShown(), trayAtLaunch);
    // The icon may not exist while nothing is shown, hence the null test first.
    QCOMPARE(extra.trayIcon() && extra.trayIcon()->isVisible(), trayAtLaunch);
    if (unsavedEdits) {
        ServerConfig server;
        server.command = QStringLiteral("/bin/true");
        app.model().addServer(QStringLiteral("files"), server);
    }

    trayThere = trayAtClose;
    if (trayAtClose && !trayAtLaunch) {
        // Nothing tells the application; it looks again while it has no icon.
        QTRY_VERIFY_WITH_TIMEOUT(extra.isShown(), 30000);
        QVERIFY(extra.trayIcon()->isVisible());
    }

    // Closed by its title bar's button, as a person closes it.
    QVERIFY(app.mainWindow().close());
    QVERIFY(!app.mainWindow().isVisible());
    QCOMPARE(quits, 0);
    QVERIFY(!app.quitQuestion());
    QCOMPARE(app.model().isDirty(), unsavedEdits);
    // Checked without waiting: in the row whose tray went, the application must have noticed by
    // the time close() returns.
    QCOMPARE(extra.isShown(), trayAtClose);
    QMessageBox* note = app.keepsRunningNote();
    QCOMPARE(note != nullptr, !trayAtClose);
    if (note) {
        QVERIFY(QTest::qWaitForWindowExposed(note));
        QCOMPARE(note->windowTitle(), u"Keeps Running"_qs);
        QCOMPARE(note->text(), u"Tarn Wick keeps running"_qs);
        QCOMPARE(note->informativeText(),
                 u"Your servers stay connected while the window is closed. To get the window "
                 "back, open Tarn Wick again. To quit, choose Quit Tarn Wick in the File menu "
                 "or press Ctrl+Q."_qs);
        QTest::mouseClick(note->button(QMessageBox::Ok), Qt::LeftButton);
        // Waits for the application to drop its note, because the second close below must find
        // none.
        QTRY_VERIFY(!app.keepsRunningNote());
    }

    // Brought back as the tray's menu or a second start brings it.
    if (trayAtClose)
        extra.menu().openAction()->trigger();
    else
        app.openMainWindow();
    QVERIFY(app.mainWindow().isVisible());
    // Said once: the next close goes without a word.
    QVERIFY(app.mainWindow().close());
    QVERIFY(!app.keepsRunningNote());
    QCOMPARE(quits, 0);
    app.model().shutdown();
}

// The note's Quit key quits, as the window's does.
void TestScenes::quitKeyWorksInTheKeepsRunningNote() {
    test::ModelSandbox sandbox;
    int quits = 0;
    TarnWickApp::Parts parts = appParts(sandbox, false);
    parts.quit = [&quits] { ++quits; };
    TarnWickApp app(std::move(parts));
    app.showScenes();
    QVERIFY(app.mainWindow().close());
    QMessageBox* note = app.keepsRunningNote();
    QVERIFY(note);
    note->activateWindow();
    // A window that is not active gets no shortcuts, so the key waits for the note's activation.
    QVERIFY(QTest::qWaitForWindowActive(note));
    QTest::keyClick(note, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 1);
}

namespace {

// The ways to ask for a quit that the data rows name; askToQuit turns one into simulated input.
enum class QuitRoad { key, fileMenu, trayMenu };

// Clicks the action in its menu, as a person picks it.
void pick(QMenu& menu, QAction* action) {
    menu.popup(QPoint(0, 0));
    // The click needs the menu on the screen; actionGeometry is in the menu's own coordinates, as
    // mouseClick expects.
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
}

void askToQuit(TarnWickApp& app, QuitRoad road) {
    switch (road) {
    case QuitRoad::key:
        QTest::keyClick(&app.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        break;
    case QuitRoad::fileMenu:
        pick(*app.mainWindow().fileMenu(), app.mainWindow().quitAction());
        break;
    case QuitRoad::trayMenu:
        pick(app.menuBarExtra().menu(), app.menuBarExtra().menu().quitAction());
        break;
    }
}

// Matches the text exactly, so a mnemonic's & would make it miss; null when no button fits.
QAbstractButton* button(QMessageBox& box, const QString& text) {
    for (QAbstractButton* candidate : box.buttons()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// A shell over a saved configuration whose quit is only counted.
struct QuitWorld {
    test::ModelSandbox sandbox;
    int quits = 0;
    // Each window asked to be active, with the token it was given.
    QList<std::pair<QWindow*, QByteArray>> activations;
    // Made in the constructor's body, once the configuration is on disk and the parts are ready.
    // Declared last so that it is destroyed first, while the counter and the list its lambdas
    // write to still exist.
    std::unique_ptr<TarnWickApp> app;

    QuitWorld() {
        sandbox.writeConfig(test::ModelSandbox::config());
        TarnWickApp::Parts parts = appParts(sandbox, false);
        // The lambdas hold this, so a QuitWorld has to stay where it was built.
        parts.quit = [this] { ++quits; };
        parts.activate = [this](QWindow& window, const ActivationToken& token) {
            // Recorded first, then passed to the real activation, so that the windows are still
            // activated.
            activations.append({&window, token.xdgActivationToken});
            WindowActivation::activate(window, token);
        };
        app = std::make_unique<TarnWickApp>(std::move(parts));
        app->model().bootstrap();
        app->showScenes();
    }
    ~QuitWorld() { app->model().shutdown(); }

    // Leaves the model with an unsaved edit, which is what makes a quit ask.
    void addServer() {
        ServerConfig server;
        server.command = QStringLiteral("/bin/true");
        app->model().addServer(QStringLiteral("files"), server);
    }
    // Loads the file afresh with a store of its own, so it answers for the disk and not for the
    // model's draft.
    bool fileHasServer() const {
        return ConfigStore(sandbox.configPath()).load().config.servers.contains(u"files"_qs);
    }
};

} // namespace

Q_DECLARE_METATYPE(QuitRoad)

void TestScenes::quitWithUnsavedEdits_data() {
    QTest::addColumn<QuitRoad>("road");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("changedOutside"); // the file was rewritten by someone else
    QTest::addColumn<bool>("quits");
    QTest::addColumn<bool>("saved");
    QTest::newRow("key, Save") << QuitRoad::key << u"Save"_qs << false << true << true;
    QTest::newRow("File menu, Don't Save")
        << QuitRoad::fileMenu << u"Don't Save"_qs << false << true << false;
    QTest::newRow("tray menu, Cancel")
        << QuitRoad::trayMenu << u"Cancel"_qs << false << false << false;
    // Save is chosen, yet nothing is saved and nothing quits: writing would overwrite the other's
    // change, so the application stays with its draft.
    QTest::newRow("Save refused: the file changed")
        << QuitRoad::trayMenu << u"Save"_qs << true << false << false;
}

void TestScenes::quitWithUnsavedEdits() {
    QFETCH(QuitRoad, road);
    QFETCH(QString, answer);
    QFETCH(bool, changedOutside);
    QFETCH(bool, quits);
    QFETCH(bool, saved);
    QuitWorld world;
    TarnWickApp& app = *world.app;
    QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
    world.addServer();
    QVERIFY(app.model().isDirty());
    // Rewritten after the application loaded it, so the file no longer matches what the model
    // started from.
    if (changedOutside)
        world.sandbox.writeConfig(test::ModelSandbox::config(u"elsewhere"_qs));
    // The keys reach the window a person works in; the tray's menu, a hidden one too.
    if (road == QuitRoad::key) {
        app.mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app.mainWindow()));
    } else if (road == QuitRoad::trayMenu) {
        app.mainWindow().hide();
    }

    // Has to return with the question still open: a question that blocked in an event loop of its
    // own would keep the test from going on to answer it.
    askToQuit(app, road);
    QCOMPARE(world.quits, 0);
    QMessageBox* box = app.quitQuestion();
    QVERIFY(box);
    // The question comes over the main window, shown again for it.
    QVERIFY(app.mainWindow().isVisible());
    QCOMPARE(box->parentWidget(), &app.mainWindow());
    QCOMPARE(box->text(), u"Save changes before quitting?"_qs);
    QCOMPARE(box->windowTitle(), u"Save Changes?"_qs);
    // Window-modal, yet an ordinary dialog with a title bar: Wayland draws none for a sheet.
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->windowType(), Qt::Dialog);
    QVERIFY(box->windowFlags() & Qt::WindowTitleHint);
    // Enter chooses the default button, so it must be the one that keeps the edits.
    QCOMPARE(box->defaultButton()->text(), u"Save"_qs);
    QAbstractButton* chosen = button(*box, answer);
    QVERIFY(chosen);
    QTest::mouseClick(chosen, Qt::LeftButton);

    QTRY_VERIFY(!app.quitQuestion());
    QCOMPARE(world.quits, quits ? 1 : 0);
    QCOMPARE(world.fileHasServer(), saved);
    // Don't Save quits with the draft still dirty; saving is what clears it, not quitting.
    QCOMPARE(app.model().isDirty(), !saved);
    // Staying means staying visible, even in the rows where the window was hidden before the
    // question.
    QCOMPARE(app.mainWindow().isVisible(), !quits);
    if (changedOutside) {
        // The refusal is kept in the model, as the failed save and the change that caused it.
        QVERIFY(app.model().saveError());
        QVERIFY(app.model().configFileChange());
    }
}

void TestScenes::quitWithoutEditsAsksNothing() {
    QuitWorld world;
    world.app->menuBarExtra().menu().quitAction()->trigger();
    QCOMPARE(world.quits, 1);
    QVERIFY(!world.app->quitQuestion());
}

void TestScenes::secondQuitRaisesTheQuestion() {
    QuitWorld world;
    TarnWickApp& app = *world.app;
    world.addServer();
    app.mainWindow().quitAction()->trigger();
    // A QPointer turns null if the box is deleted, so a question closed and asked anew would not
    // match below.
    QPointer<QMessageBox> first = app.quitQuestion();
    QVERIFY(first);
    app.mainWindow().hide();
    // Asked again from the tray while the window is hidden: the same question must come back with
    // its window, and no second one.
    app.menuBarExtra().menu().quitAction()->trigger();
    QCOMPARE(app.quitQuestion(), first.data());
    QCOMPARE(app.mainWindow().findChildren<QMessageBox*>().size(), 1);
    QVERIFY(app.mainWindow().isVisible());
    QCOMPARE(world.quits, 0);
}

// A sheet and a question are their window's children on every desktop: kept over it, never
// minimized or maximized apart from it, and brought back with it.
void TestScenes::sheetsAndQuestionsBelongToTheirWindow() {
    QuitWorld world;
    TarnWickApp& app = *world.app;
    QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
    app.model().setShowingAddServer(true);
    auto* view = app.mainWindow().findChild<MainView*>();
    QVERIFY(view);
    // The sheet is open before the question is asked, so the window has two dialogs at once for
    // the checks that follow.
    QTRY_VERIFY(view->addServerSheet() && view->addServerSheet()->isVisible());
    world.addServer();
    app.mainWindow().quitAction()->trigger();
    QVERIFY(app.quitQuestion());
    for (QWidget* dialog : {static_cast<QWidget*>(view->addServerSheet()),
                            static_cast<QWidget*>(app.quitQuestion())}) {
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowType(), Qt::Dialog);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        const Qt::WindowFlags flags = dialog->windowFlags();
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // The transient parent is what the window system goes by to keep a dialog over its window;
        // both name the main window, not each other.
        QCOMPARE(dialog->windowHandle()->transientParent(), app.mainWindow().windowHandle());
    }

    // A later start's token goes to the question asked last: the window under it takes no
    // input, and a desktop honours a token once.
    app.mainWindow().showMinimized();
    // Showing the windows may have recorded activations already; those from the hand-over alone
    // are to be counted.
    world.activations.clear();
    ActivationToken later;
    later.xdgActivationToken = "later-start";
    app.handleHandOver(later, [&app] { app.openMainWindow(); });
    QVERIFY(app.mainWindow().isVisible() && !app.mainWindow().isMinimized());
    QVERIFY(view->addServerSheet()->isVisible());
    QVERIFY(app.quitQuestion()->isVisible());
    // The sheet comes first with an empty token, then the question with later-start, so the token
    // is used once and the question is activated last.
    QCOMPARE(world.activations.size(), 2);
    QCOMPARE(world.activations.last().first, app.quitQuestion()->windowHandle());
    QCOMPARE(world.activations.last().second, QByteArray("later-start"));
    QCOMPARE(world.activations.first().first, view->addServerSheet()->windowHandle());
    QVERIFY(world.activations.first().second.isEmpty());
    // Answers the question, so that it is closed before QuitWorld takes the application down.
    QTest::mouseClick(app.quitQuestion()->button(QMessageBox::Cancel), Qt::LeftButton);
}

// The application's name places its settings and matches its desktop entry; a screen reader
// says the name a person knows. Last: it gives the process the application's names.
void TestScenes::screenReadersHearTheDisplayName() {
    TarnWickApp::configure();
    QCOMPARE(QCoreApplication::applicationName(), u"tarn-wick"_qs);
    // Asks as a screen reader would, through the accessibility interface of the application
    // object, whose name must differ from the one just checked.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    QVERIFY(application);
    QCOMPARE(application->role(), QAccessible::Application);
    QCOMPARE(application->text(QAccessible::Name), u"Tarn Wick"_qs);
}

QTEST_MAIN(TestScenes)
#include "tst_scenes.moc"
