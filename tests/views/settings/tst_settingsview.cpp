/*
 * Checks the settings window's tabs and how they are tied to the model. Order, size and selection
 * are tested on a fixed PreviewState; the reload of General runs on a LiveFixture, whose
 * configuration is written before start().
 */
#include "SettingsFixture.h"
#include "views/settings/AccountSettings.h"
#include "views/settings/GeneralSettings.h"
#include "views/settings/PermissionsSettings.h"
#include "views/settings/SettingsView.h"

#include <QLineEdit>
#include <QTabBar>
#include <QtTest/QtTest>

using namespace tw;
using tw::test::LiveFixture;
using tw::test::PreviewFixture;

class TestSettingsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tabsInOrder() {
        PreviewFixture preview(PreviewState{});
        SettingsView view(preview.model);
        QCOMPARE(view.size(), QSize(580, 520));
        QCOMPARE(view.count(), 3);
        QCOMPARE(view.tabText(0), "General");
        QCOMPARE(view.tabText(1), "Account");
        QCOMPARE(view.tabText(2), "Permissions");
        QVERIFY(!view.tabIcon(0).isNull());
        // The pages are compared by pointer, so a tab's text and its page cannot get out of step
        // unnoticed.
        QCOMPARE(view.widget(0), view.general());
        QCOMPARE(view.widget(1), view.account());
        QCOMPARE(view.widget(2), view.permissions());
        QCOMPARE(SettingsView::symbol(SettingsTab::account), "person.crop.circle");
    }

    // The selection is the model's settingsTab, both ways.
    void selectionIsTheModelsTab() {
        PreviewState state;
        state.settingsTab = SettingsTab::permissions;
        PreviewFixture preview(state);
        SettingsView view(preview.model);
        // The selection is taken from the model when the view is built, before any change is
        // signalled.
        QCOMPARE(view.currentIndex(), 2);

        // First the view changes and the model follows, then the other way round.
        view.tabBar()->setCurrentIndex(1);
        QCOMPARE(preview.model.settingsTab(), SettingsTab::account);
        preview.model.setSettingsTab(SettingsTab::general);
        QCOMPARE(view.currentIndex(), 0);
    }

    // Coming back to General reloads the name from the model, replacing what was typed.
    void returningToGeneralReloads() {
        LiveFixture fixture;
        fixture.sandbox.writeConfig(tw::test::ModelSandbox::config());
        fixture.start();
        SettingsView view(*fixture.model);
        view.show();
        QLineEdit* name = view.general()->machineField();
        QCOMPARE(name->text(), "testmac");
        name->setText("typed");
        // Leaving first makes the next call a real change of tab, and it is that return which
        // reloads the field.
        fixture.model->setSettingsTab(SettingsTab::account);
        fixture.model->setSettingsTab(SettingsTab::general);
        QCOMPARE(name->text(), "testmac");
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
