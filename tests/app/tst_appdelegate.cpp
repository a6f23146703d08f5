// The application's quit with work in flight: no child of the application starts after it.
#include "ChildChecks.h"
#include "ModelSandbox.h"
#include "TestPaths.h"
#include "ViewWorld.h"
#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/TarnWickApp.h"
#include "views/main/MainWindow.h"

#include <QApplication>
#include <QtTest/QtTest>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace tw;

namespace {

constexpr int deadline = 30000;

} // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void quitDuringRegistrationStartsNothing();
    void signalQuitsWithUnsavedEditsWithoutTray_data();
    void signalQuitsWithUnsavedEditsWithoutTray();
};

void TestAppDelegate::initTestCase() {
    // Descendants that outlive their parents come to this test.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

// Quitting ends the registration's "init"; its end must not go on to "pubkey".
void TestAppDelegate::quitDuringRegistrationStartsNothing() {
    test::ModelSandbox sandbox;
    sandbox.writeConfig(test::ModelSandbox::config());
    sandbox.addAgentScript();
    sandbox.tokens->save(TokenSet{QStringLiteral("access"), QStringLiteral("refresh"),
                                  QDateTime::currentDateTimeUtc().addSecs(3600)},
                         BridgeConfig::defaultPublicBase());
    const QString log = sandbox.path(QStringLiteral("commands.log"));
    TarnWickApp::Parts parts;
    parts.setup = sandbox.setup(true);
    parts.setup.transport = std::make_shared<test::OfflineTransport>();
    parts.setup.environment.insert(QStringLiteral("REGISTRATION_AGENT_LOG"), log);
    parts.setup.nodeLocator =
        NodeLocator({test::fixture(QStringLiteral("registration-agent.sh"))},
                    &NodeLocator::defaultIsExecutable, [] { return std::optional<QString>(); });
    parts.updater =
        std::make_unique<AppUpdater>(UpdateFeed(QString(), QString()), [] { return nullptr; });
    parts.trayAvailable = [] { return false; };
    TarnWickApp app(std::move(parts));
    AppDelegate delegate(app, nullptr);
    delegate.applicationDidFinishLaunching();
    AppModel& model = app.model();
    QCOMPARE(model.phase(), AccountPhase::namingMachine);
    QTRY_VERIFY_WITH_TIMEOUT(model.nodeSearched(), deadline);

    // The naming screen's Replace: the relay is out of reach, so a plain Continue would stop
    // at checking the account's names, before any command.
    model.confirmMachineNameReplacing();
    QTRY_COMPARE_WITH_TIMEOUT(test::writtenLines(log), QStringList{QStringLiteral("init")},
                              deadline);
    QVERIFY(model.isRegistering());

    delegate.applicationWillTerminate();
    // What the quit left behind runs to its end.
    QTRY_VERIFY_WITH_TIMEOUT(!model.isRegistering(), deadline);
    QCOMPARE(test::writtenLines(log), QStringList{QStringLiteral("init")});
    QCOMPARE(test::childrenOf(getpid()), QList<qint64>());
    QVERIFY(!test::hasZombieChild());
}

void TestAppDelegate::signalQuitsWithUnsavedEditsWithoutTray_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// Without a tray the main window may not close; a signal still ends the application, with no
// question that nobody is there to answer.
void TestAppDelegate::signalQuitsWithUnsavedEditsWithoutTray() {
    QFETCH(int, signalNumber);
    test::ModelSandbox sandbox;
    sandbox.writeConfig(test::ModelSandbox::config());
    int quits = 0;
    TarnWickApp::Parts parts;
    parts.setup = sandbox.setup(false);
    parts.updater =
        std::make_unique<AppUpdater>(UpdateFeed(QString(), QString()), [] { return nullptr; });
    parts.trayAvailable = [] { return false; };
    parts.quit = [&quits] { ++quits; };
    TarnWickApp app(std::move(parts));
    AppDelegate delegate(app, nullptr);
    delegate.applicationDidFinishLaunching();
    QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
    ServerConfig server;
    server.command = QStringLiteral("/bin/true");
    app.model().addServer(QStringLiteral("files"), server);
    QVERIFY(app.model().isDirty());

    QCOMPARE(kill(getpid(), signalNumber), 0);
    QTRY_COMPARE_WITH_TIMEOUT(quits, 1, deadline);
    QVERIFY(!app.quitQuestion());
    QVERIFY(!app.mainWindow().isVisible());
    delegate.applicationWillTerminate();
}

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
