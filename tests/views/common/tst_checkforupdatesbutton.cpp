/*
 * Drives the menu item with an updater built by the fixture, once with an empty argument and once
 * with the fixture's default. The first leaves the item hidden and disabled even after start();
 * the second shows it from the outset and lets it follow the updater, from disabled to enabled,
 * through one triggered check and back.
 */
#include "UpdateFixture.h"
#include "views/common/CheckForUpdatesButton.h"

#include <QMenu>
#include <QSignalSpy>
#include <QtTest/QtTest>

using tw::AppUpdater;
using tw::CheckForUpdatesButton;
using tw::test::UpdateFixture;

class TestCheckForUpdatesButton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hiddenWhenNotConfigured();
    void enabledWhileUpdaterCanCheck();
};

void TestCheckForUpdatesButton::hiddenWhenNotConfigured() {
    UpdateFixture fixture;
    std::unique_ptr<AppUpdater> updater = fixture.updater(QString());
    updater->start();
    QMenu menu;
    CheckForUpdatesButton button(*updater);
    menu.addAction(&button);
    QVERIFY(!button.isVisible());
    QVERIFY(!button.isEnabled());
    menu.show();
    // A hidden item takes no room in the menu.
    QVERIFY(!menu.actionGeometry(&button).isValid() || menu.actionGeometry(&button).isEmpty());
}

void TestCheckForUpdatesButton::enabledWhileUpdaterCanCheck() {
    UpdateFixture fixture;
    std::unique_ptr<AppUpdater> updater = fixture.updater();
    CheckForUpdatesButton button(*updater);
    QCOMPARE(button.text(), "Check for Updates…");
    QVERIFY(button.isVisible());
    QVERIFY(!button.isEnabled()); // shown, disabled until the updater says it can check

    updater->start();
    QTRY_VERIFY_WITH_TIMEOUT(button.isEnabled(), 5000);

    // Connected before the trigger, so the emission at index 0 belongs to the check the button
    // starts.
    QSignalSpy finished(updater.get(), &AppUpdater::checkFinished);
    button.trigger();
    // Disabled again while the check runs, enabled once it has finished.
    QTRY_VERIFY_WITH_TIMEOUT(!button.isEnabled(), 5000);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    // One request after both start() and the trigger, so starting the updater fetches nothing by
    // itself.
    QCOMPARE(fixture.feedRequests(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(button.isEnabled(), 5000);
}

QTEST_MAIN(TestCheckForUpdatesButton)
#include "tst_checkforupdatesbutton.moc"
