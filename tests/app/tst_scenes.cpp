#include "ModelSandbox.h"
#include "RecordingWindowActions.h"
#include "app/TarnWickApp.h"
#include "views/main/MainWindow.h"
#include "views/menubar/MenuBarContent.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>
#include <memory>

using namespace tw;

Q_DECLARE_METATYPE(tw::AccountPhase)

namespace {

QByteArray configFile(const BridgeConfig& config) {
    return config.serialized();
}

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
    AppModel model(sandbox.setup(withAccount));
    test::RecordingWindowActions windows;
    MainWindow window(model, windows);
    AppUpdater updater(UpdateFeed(QString(), QString()), [] { return nullptr; });
    MenuBarContent menu(model, windows, updater);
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

    model.setSettingsTab(SettingsTab::permissions);
    QCOMPARE(view.currentIndex(), 2);
    QCOMPARE(window.windowTitle(), QStringLiteral("Permissions"));

    QTabBar* tabs = view.tabBar();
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
    QVERIFY(room.width() < MainWindow::defaultFrame.width());
    for (QWidget* window : std::initializer_list<QWidget*>{&main, &settings}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY2(room.contains(window->frameGeometry()), window->metaObject()->className());
    }
    model.shutdown();
}

void TestScenes::closingMainWindow_data() {
    QTest::addColumn<bool>("trayAtLaunch");
    QTest::addColumn<bool>("trayAtClose");
    QTest::newRow("with a tray: hides") << true << true;
    QTest::newRow("without a tray: quits") << false << false;
    // Started before the panel's tray was up: the icon comes when the tray does.
    QTest::newRow("a tray that comes late: hides") << false << true;
    QTest::newRow("a tray that went: quits") << true << false;
}

void TestScenes::closingMainWindow() {
    QFETCH(bool, trayAtLaunch);
    QFETCH(bool, trayAtClose);
    test::ModelSandbox sandbox;
    bool trayThere = trayAtLaunch;
    TarnWickApp::Parts parts = appParts(sandbox, false);
    parts.trayAvailable = [&trayThere] { return trayThere; };
    TarnWickApp app(std::move(parts));
    MenuBarExtra& extra = app.menuBarExtra();
    app.showScenes();
    QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
    QCOMPARE(extra.isShown(), trayAtLaunch);
    QCOMPARE(extra.trayIcon() && extra.trayIcon()->isVisible(), trayAtLaunch);

    trayThere = trayAtClose;
    if (trayAtClose && !trayAtLaunch) {
        // Nothing tells the application; it looks again while it has no icon.
        QTRY_VERIFY_WITH_TIMEOUT(extra.isShown(), 30000);
        QVERIFY(extra.trayIcon()->isVisible());
    }

    // The event loop ends with 0 when closing quits; otherwise the next turn ends it.
    constexpr int stillRunning = 42;
    QTimer closer;
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, &app, [&] {
        app.mainWindow().close();
        QTimer::singleShot(0, &closer, [] { QCoreApplication::exit(stillRunning); });
    });
    closer.start(0);
    const int status = QApplication::exec();

    QVERIFY(!app.mainWindow().isVisible());
    QCOMPARE(status, trayAtClose ? stillRunning : 0);
    QCOMPARE(extra.isShown(), trayAtClose);
    if (trayAtClose) {
        extra.menu().openAction()->trigger();
        QVERIFY(app.mainWindow().isVisible());
    }
}

QTEST_MAIN(TestScenes)
#include "tst_scenes.moc"
