/*
 * Drives an AppUpdater through UpdateFixture, which supplies the settings, the clock and the feed
 * and counts controllers and feed requests. Starting a configured updater gives it an
 * UpdateController, which holds the live state and keeps its choices in the settings. The updater
 * repeats that state in its own properties only once the event loop has run, so the tests read the
 * controller at once but wait before reading the updater. Updaters made from one fixture share its
 * settings, which is how a second launch is played.
 */
#include "EventLoopChecks.h"
#include "UpdateFixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using tw::AppUpdater;
using tw::UpdateCheckResult;
using tw::UpdateController;
using tw::UpdateFeed;

using tw::test::UpdateFixture;

class TestAppUpdater : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unconfiguredStartsNothing();
    void startMirrorsThroughEventLoop();
    void automaticChecksAreMirroredAndKept();
    void userCheckReportsNewerVersion_data();
    void userCheckReportsNewerVersion();
    void dailyCheck_data();
    void dailyCheck();
    void switchingOffCancelsDailyCheck();
};

// Given this plain http address the updater reports itself unconfigured, and start() and
// checkForUpdates() must then both be inert: no controller, no request and no property change.
void TestAppUpdater::unconfiguredStartsNothing() {
    UpdateFixture fixture;
    std::unique_ptr<AppUpdater> updater = fixture.updater("http://updates.example/feed.json");
    QVERIFY(!updater->isConfigured());
    QSignalSpy canCheck(updater.get(), &AppUpdater::canCheckChanged);
    updater->start();
    updater->checkForUpdates();
    // One pass of the event loop, so that work queued by the two calls above would show in the
    // counts below.
    QCoreApplication::processEvents();
    QCOMPARE(updater->controller(), nullptr);
    QCOMPARE(fixture.controllersMade, 0);
    QVERIFY(!updater->canCheck());
    QVERIFY(!updater->automaticallyChecks());
    QCOMPARE(canCheck.count(), 0);
    QCOMPARE(fixture.feedRequests(), 0);
}

void TestAppUpdater::startMirrorsThroughEventLoop() {
    UpdateFixture fixture;
    std::unique_ptr<AppUpdater> updater = fixture.updater();
    QVERIFY(updater->isConfigured());
    QSignalSpy canCheck(updater.get(), &AppUpdater::canCheckChanged);

    updater->start();
    UpdateController* controller = updater->controller();
    QVERIFY(controller);
    QVERIFY(controller->canCheckForUpdates());
    // The mirror has not run yet: the button stays disabled until the event loop delivers.
    QVERIFY(!updater->canCheck());
    QVERIFY(canCheck.wait(5000));
    QVERIFY(updater->canCheck());

    // A second start() must keep the running controller; a new one would change the pointer and
    // raise controllersMade to 2.
    updater->start();
    QCOMPARE(updater->controller(), controller);
    QCOMPARE(fixture.controllersMade, 1);
    QCOMPARE(fixture.feedRequests(), 0); // off by default: no check of its own
}

void TestAppUpdater::automaticChecksAreMirroredAndKept() {
    UpdateFixture fixture;
    {
        // This scope destroys the first updater before the second is made, so the choice has to
        // travel through the fixture's settings and not through a live object.
        std::unique_ptr<AppUpdater> updater = fixture.updater();
        updater->start();
        QVERIFY(!updater->controller()->automaticallyChecksForUpdates());
        QSignalSpy mirrored(updater.get(), &AppUpdater::automaticallyChecksChanged);
        updater->controller()->setAutomaticallyChecksForUpdates(true);
        QVERIFY(!updater->automaticallyChecks());
        QVERIFY(mirrored.wait(5000));
        QVERIFY(updater->automaticallyChecks());
        QCOMPARE(fixture.settings->value(UpdateController::automaticChecksKey).toBool(), true);
    }
    // The next launch starts with the stored choice.
    std::unique_ptr<AppUpdater> again = fixture.updater();
    again->start();
    QTRY_VERIFY_WITH_TIMEOUT(again->automaticallyChecks(), 5000);
}

void TestAppUpdater::userCheckReportsNewerVersion_data() {
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<int>("outcome");
    QTest::newRow("newer") << QByteArray("2.0.0")
                           << int(UpdateCheckResult::Outcome::updateAvailable);
    QTest::newRow("same") << QByteArray("1.0.0") << int(UpdateCheckResult::Outcome::upToDate);
}

void TestAppUpdater::userCheckReportsNewerVersion() {
    QFETCH(QByteArray, offered);
    QFETCH(int, outcome);
    UpdateFixture fixture(offered);
    std::unique_ptr<AppUpdater> updater = fixture.updater();
    updater->start();
    QTRY_VERIFY_WITH_TIMEOUT(updater->canCheck(), 5000);
    QSignalSpy finished(updater.get(), &AppUpdater::checkFinished);

    updater->checkForUpdates();
    // One check at a time: asking again while it runs changes nothing.
    QVERIFY(!updater->controller()->canCheckForUpdates());
    updater->checkForUpdates();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    // checkFinished carries the result first and then whether the user asked: true here, false for
    // the automatic check in dailyCheck.
    const auto result = finished.at(0).at(0).value<UpdateCheckResult>();
    QCOMPARE(int(result.outcome), outcome);
    // The release is filled in for both rows, so upToDate still names the version the feed
    // offered.
    QCOMPARE(result.release.version, QString::fromLatin1(offered));
    QCOMPARE(result.release.url, QUrl("https://downloads.example/tw.tar.gz"));
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QCOMPARE(fixture.feedRequests(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(updater->canCheck(), 5000);
}

void TestAppUpdater::dailyCheck_data() {
    QTest::addColumn<bool>("checkedBefore");
    QTest::addColumn<qint64>("hoursAgo"); // negative: "later" than now
    QTest::addColumn<bool>("checksNow");
    QTest::addColumn<qint64>("nextInHours");
    // The next check lies 24 hours after the last one: checked an hour ago gives 24 - 1 = 23 hours
    // from now. When a check runs at once, the last one becomes now and the next is 24 hours
    // ahead. A stored time 30 hours in the future is not built upon: the wait is 24 hours from
    // now, not 54.
    QTest::newRow("never checked") << false << qint64(0) << true << qint64(24);
    QTest::newRow("two days ago") << true << qint64(48) << true << qint64(24);
    QTest::newRow("an hour ago") << true << qint64(1) << false << qint64(23);
    QTest::newRow("clock set back") << true << qint64(-30) << false << qint64(24);
}

void TestAppUpdater::dailyCheck() {
    QFETCH(bool, checkedBefore);
    QFETCH(qint64, hoursAgo);
    QFETCH(bool, checksNow);
    QFETCH(qint64, nextInHours);
    UpdateFixture fixture;
    fixture.settings->setValue(UpdateController::automaticChecksKey, true);
    // Positive hours go back in time: 48 stores now minus 172800 seconds, while -30 stores now
    // plus 108000. With checkedBefore false the key stays absent and hoursAgo is unused.
    if (checkedBefore)
        fixture.settings->setValue(UpdateController::lastCheckKey,
                                   fixture.clock.now().addSecs(-3600 * hoursAgo));

    std::unique_ptr<AppUpdater> updater = fixture.updater();
    // Listening must begin before start(), since an overdue check begins from there without any
    // further call.
    QSignalSpy finished(updater.get(), &AppUpdater::checkFinished);
    updater->start();
    UpdateController* controller = updater->controller();
    if (checksNow) {
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QCOMPARE(fixture.settings->value(UpdateController::lastCheckKey).toDateTime(),
                 fixture.clock.now());
    } else {
        // A check due now would have begun on the next turn; one that begins makes checking by
        // hand unavailable and stamps its time.
        QVERIFY(tw::test::turnPassed());
        QVERIFY(controller->canCheckForUpdates());
        QCOMPARE(fixture.settings->value(UpdateController::lastCheckKey).toDateTime(),
                 fixture.clock.now().addSecs(-3600 * hoursAgo));
        QCOMPARE(finished.count(), 0);
    }
    QCOMPARE(fixture.feedRequests(), checksNow ? 1 : 0);
    QCOMPARE(controller->nextAutomaticCheck(), fixture.clock.now().addSecs(3600 * nextInHours));
}

void TestAppUpdater::switchingOffCancelsDailyCheck() {
    UpdateFixture fixture;
    std::unique_ptr<AppUpdater> updater = fixture.updater();
    updater->start();
    UpdateController* controller = updater->controller();
    QVERIFY(!controller->nextAutomaticCheck().isValid());
    // A last check stored as now means none is due when checks are switched on, so the plan can be
    // read at once as now plus 24 hours.
    fixture.settings->setValue(UpdateController::lastCheckKey, fixture.clock.now());
    controller->setAutomaticallyChecksForUpdates(true);
    QCOMPARE(controller->nextAutomaticCheck(), fixture.clock.now().addSecs(24 * 3600));
    controller->setAutomaticallyChecksForUpdates(false);
    // An invalid time stands for no planned check. Switching off must clear the plan as well as
    // store the choice.
    QVERIFY(!controller->nextAutomaticCheck().isValid());
    QCOMPARE(fixture.settings->value(UpdateController::automaticChecksKey).toBool(), false);
}

QTEST_GUILESS_MAIN(TestAppUpdater)
#include "tst_appupdater.moc"
