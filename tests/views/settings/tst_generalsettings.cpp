/*
 * Exercises the General settings tab: the machine name, the Node path, the backend rows, the
 * update section and the login switch. Typically a case builds a model, puts a GeneralSettings on
 * it, drives a widget and reads back footers, labels, the model or the file on disk. LiveFixture
 * runs a model over a sandbox, and a configuration file has to be written there before start().
 * PreviewFixture shows a fixed state and refuses changes. Sections are found by position: 0 is the
 * machine name, 1 Node, 2 the backend and 4 the login switch.
 */
#include "SettingsFixture.h"
#include "UpdateFixture.h"
#include "core/config/ConfigStore.h"
#include "platform/linux/AutostartLoginItem.h"
#include "views/common/SwitchButton.h"
#include "views/settings/BackendSettingsSheet.h"
#include "views/settings/GeneralSettings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QtTest>

using namespace tw;
using tw::test::LiveFixture;
using tw::test::PreviewFixture;

Q_DECLARE_METATYPE(tw::AccountPhase)

namespace {

// One text covers both kinds of bad name, so the rows for capitals and for length expect the same
// footer.
const QString nameRule = QStringLiteral("The name must be 1 to 16 lowercase letters or digits.");

// Loads the file afresh through its own ConfigStore, so the result is what reached the disk and
// not what the model remembers.
QString savedMachine(const LiveFixture& fixture) {
    return ConfigStore(fixture.sandbox.configPath()).load().config.machine;
}

// Searches the whole tab by accessible name, so the section a switch sits in does not matter. The
// name has to match exactly; null means that no switch has it.
SwitchButton* switchLabelled(const GeneralSettings& tab, const QString& name) {
    for (SwitchButton* button : tab.findChildren<SwitchButton*>())
        if (button->accessibleName() == name)
            return button;
    return nullptr;
}

// setText() replaces the whole content without committing it; the Return key does that. The key
// event is sent straight to the field, so the window need not be active.
void typeAndReturn(QLineEdit* field, const QString& text) {
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

class TestGeneralSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The machine name is committed with Return: what is saved, what the field and the
    // footer then show.
    void commitsTheMachineName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("footer");
        QTest::newRow("unchanged") << "testmac"
                                   << "testmac" << GeneralSettings::machineHint;
        // The blanks are removed before the rule is applied: " \tmini2 " is saved as "mini2",
        // where the untrimmed text would break the rule.
        QTest::newRow("blanks around") << " \tmini2 "
                                       << "mini2" << GeneralSettings::machineHint;
        QTest::newRow("capitals") << "Mini"
                                  << "testmac" << nameRule;
        // The letters a to q make 17, one more than the limit, and all are lowercase, so length is
        // the sole reason for the refusal.
        QTest::newRow("17 letters") << "abcdefghijklmnopq"
                                    << "testmac" << nameRule;
    }
    void commitsTheMachineName() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QFETCH(QString, footer);
        LiveFixture fixture;
        fixture.sandbox.writeConfig(tw::test::ModelSandbox::config());
        fixture.start();
        GeneralSettings tab(*fixture.model, nullptr);
        tab.show();
        QCOMPARE(tab.machineField()->text(), "testmac");

        typeAndReturn(tab.machineField(), typed);
        // The disk and the model are checked separately, because a refused name must reach neither
        // of them.
        QCOMPARE(savedMachine(fixture), saved);
        QCOMPARE(fixture.model->saved()->machine, saved);
        QCOMPARE(tab.machineField()->text(), typed); // never trimmed or reloaded
        QCOMPARE(tw::test::footerOf(tab.sections().at(0)), footer);
    }

    // While the bridge is paused a rename waits for the resume: the hint says so, and
    // follows the pause both ways.
    void theHintFollowsThePause() {
        LiveFixture fixture;
        fixture.sandbox.writeConfig(tw::test::ModelSandbox::config());
        fixture.start();
        GeneralSettings tab(*fixture.model, nullptr);
        tab.show();
        QCOMPARE(tw::test::footerOf(tab.sections().at(0)), GeneralSettings::machineHint);
        fixture.model->setPaused(true);
        QCOMPARE(tw::test::footerOf(tab.sections().at(0)), GeneralSettings::pausedMachineHint);
        // The new name is written to the file even while paused. The footer must keep the paused
        // hint after this commit and not fall back to the ordinary one.
        typeAndReturn(tab.machineField(), QStringLiteral("mini2"));
        QCOMPARE(savedMachine(fixture), QStringLiteral("mini2"));
        QCOMPARE(tw::test::footerOf(tab.sections().at(0)), GeneralSettings::pausedMachineHint);
        fixture.model->setPaused(false);
        QCOMPARE(tw::test::footerOf(tab.sections().at(0)), GeneralSettings::machineHint);
    }

    // An error stays until the next commit: the unchanged name and a good one remove it.
    void aLaterCommitReplacesTheError_data() {
        QTest::addColumn<QString>("correction");
        QTest::newRow("unchanged name") << "testmac";
        QTest::newRow("good name") << "desk";
    }
    void aLaterCommitReplacesTheError() {
        QFETCH(QString, correction);
        LiveFixture fixture;
        fixture.sandbox.writeConfig(tw::test::ModelSandbox::config());
        fixture.start();
        GeneralSettings tab(*fixture.model, nullptr);
        tab.show();
        FormSection* section = tab.sections().at(0);

        typeAndReturn(tab.machineField(), "Mini");
        QCOMPARE(tw::test::footerOf(section), nameRule);
        // The expected red is looked up with the footer's own palette, so the test does not depend
        // on a fixed colour value.
        QCOMPARE(section->footer()->palette().color(QPalette::WindowText),
                 Appearance::color(SystemColor::red, section->footer()->palette()));
        tab.hide();
        tab.show(); // an appearance reloads the field but keeps the error
        QCOMPARE(tab.machineField()->text(), "testmac");
        QCOMPARE(tw::test::footerOf(section), nameRule);

        // After the reload the field already shows "testmac", so the "unchanged name" row commits
        // a name with nothing new to save. It still has to remove the error.
        typeAndReturn(tab.machineField(), correction);
        QCOMPARE(tw::test::footerOf(section), GeneralSettings::machineHint);
        QCOMPARE(savedMachine(fixture), correction);
    }

    // Focus leaving a field commits it: the name when moving to the Node field, the Node path
    // when moving on from there.
    void focusLossCommits() {
        LiveFixture fixture;
        fixture.sandbox.writeConfig(tw::test::ModelSandbox::config());
        fixture.start();
        GeneralSettings tab(*fixture.model, nullptr);
        tab.show();
        // Moving focus sends focus events only within an active window. Without this wait, the
        // setFocus() calls below could pass without a commit and the test would fail for the wrong
        // reason.
        QApplication::setActiveWindow(&tab);
        QVERIFY(QTest::qWaitForWindowActive(&tab));

        tab.machineField()->setFocus();
        tab.machineField()->setText("desk");
        tab.nodeField()->setFocus();
        QCOMPARE(savedMachine(fixture), "desk");

        // The blanks and the line break are stripped from the path the model gets, while the field
        // keeps the text as typed, just like the machine name.
        tab.nodeField()->setText("  /opt/node/bin/node\n");
        tab.machineField()->setFocus();
        QCOMPARE(fixture.model->nodeOverride(), "/opt/node/bin/node");
        QCOMPARE(tab.nodeField()->text(), "  /opt/node/bin/node\n");
    }

    // A tab destroyed while a field has focus commits nothing on its way out.
    void destroyedWithFocusCommitsNothing() {
        LiveFixture fixture;
        fixture.sandbox.writeConfig(tw::test::ModelSandbox::config());
        fixture.start();
        auto* tab = new GeneralSettings(*fixture.model, nullptr);
        tab->show();
        QApplication::setActiveWindow(tab);
        QVERIFY(QTest::qWaitForWindowActive(tab));
        tab->machineField()->setFocus();
        // Confirms the starting point: if the field had no focus, deleting the tab could not
        // trigger a commit and the test would prove nothing.
        QVERIFY(tab->machineField()->hasFocus());
        tab->machineField()->setText("typed");
        // Deleting a focused widget can make it lose focus on the way, which looks like the
        // ordinary commit in focusLossCommits(). "typed" is a valid name, so such a commit would
        // be saved and would replace "testmac" in the file.
        delete tab;
        QCOMPARE(savedMachine(fixture), "testmac");
    }

    // An invalid file disables the name field alone.
    void invalidFileDisablesOnlyTheName() {
        LiveFixture fixture;
        fixture.sandbox.writeFile(fixture.sandbox.configPath(), "{ not json");
        fixture.start();
        QVERIFY(fixture.model->loadState().isInvalid());
        GeneralSettings tab(*fixture.model, nullptr);
        tab.show();
        QVERIFY(!tab.machineField()->isEnabled());
        QVERIFY(tab.nodeField()->isEnabled());
        QVERIFY(switchLabelled(tab, "Open at login")->isEnabled());
        // With no readable configuration to show, the disabled field takes its name from the
        // model's draft.
        QCOMPARE(tab.machineField()->text(), fixture.model->draft().machine);
        QVERIFY(tw::test::buttonNamed(tab, "Choose…")->isEnabled());
    }

    // A path that was found is shown whether or not the search has finished. Without a path the
    // flag decides: true gives "Not found" in red, false gives "Looking…", which is not an error
    // yet.
    void inUseText_data() {
        QTest::addColumn<std::optional<QString>>("resolved");
        QTest::addColumn<bool>("searched");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("found") << std::optional<QString>("/usr/bin/node") << true << "/usr/bin/node"
                               << false;
        QTest::newRow("found, search again")
            << std::optional<QString>("/usr/bin/node") << false << "/usr/bin/node" << false;
        QTest::newRow("not found") << std::optional<QString>() << true << "Not found" << true;
        QTest::newRow("looking") << std::optional<QString>() << false << "Looking…" << false;
    }
    void inUseText() {
        QFETCH(std::optional<QString>, resolved);
        QFETCH(bool, searched);
        QFETCH(QString, text);
        QFETCH(bool, red);
        const GeneralSettings::InUse shown = GeneralSettings::inUse(resolved, searched);
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.color == SystemColor::red, red);
    }

    void inUseRowFollowsTheModel() {
        PreviewState state;
        state.resolvedNode = QStringLiteral("/usr/local/bin/node");
        PreviewFixture preview(state);
        GeneralSettings tab(preview.model, nullptr);
        QVERIFY(tw::test::labelTexts(tab).contains("/usr/local/bin/node"));

        // Without a path the preview reads "Not found" and not "Looking…", so it counts as having
        // finished its search.
        state.resolvedNode.reset();
        PreviewFixture missing(state);
        GeneralSettings missingTab(missing.model, nullptr);
        QVERIFY(tw::test::labelTexts(missingTab).contains("Not found"));
    }

    // The Node section's footer names the places the application's search tries, in order.
    void nodeFooterNamesWhatTheSearchTries() {
        // Runs a search over the application's own candidates with a check that records each path
        // and rejects it. Since nothing is accepted, the search goes through the whole list, and
        // "tried" ends up holding it in order.
        QStringList tried;
        const NodeLocator search(
            NodeLocator::standard().candidates,
            [&tried](const QString& path) {
                tried.append(path);
                return false;
            },
            [] { return std::optional<QString>(); });
        QCOMPARE(search.locate(std::nullopt), std::nullopt);
        QCOMPARE(tried, (QStringList{"/usr/local/bin/node", "/usr/bin/node"}));

        PreviewFixture preview(PreviewState{});
        GeneralSettings tab(preview.model, nullptr);
        // The expected text is built from the recorded paths, so the footer has to change together
        // with the candidates. Here it lists "/usr/local/bin/node, /usr/bin/node" before the
        // shell.
        QCOMPARE(tw::test::footerOf(tab.sections().at(1)),
                 "The bridge runs on Node. Leave the path empty to use " +
                     tried.join(QStringLiteral(", ")) + ", or the one your shell finds.");
    }

    // The footer follows the phase, the button canChangeBackend().
    void backendFooterAndButton_data() {
        // Footer and button follow different rules. While waiting or naming, the footer already
        // offers the choice as it does when signed out, but the button stays disabled until no
        // sign-in is under way.
        QTest::addColumn<AccountPhase>("phase");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<bool>("enabled");
        const QString signedInText = "Sign out in Account settings to switch backends.";
        const QString otherText =
            "Choose Tarn Wick hosting or enter the URLs from your AWS deployment.";
        QTest::newRow("signed in") << AccountPhase::signedIn << signedInText << false;
        QTest::newRow("signed out") << AccountPhase::signedOut << otherText << true;
        QTest::newRow("waiting") << AccountPhase::waitingForBrowser << otherText << false;
        QTest::newRow("naming") << AccountPhase::namingMachine << otherText << false;
    }
    void backendFooterAndButton() {
        QFETCH(AccountPhase, phase);
        QFETCH(QString, footer);
        QFETCH(bool, enabled);
        PreviewState state;
        state.phase = phase;
        state.saved = SampleData::config();
        PreviewFixture preview(state);
        GeneralSettings tab(preview.model, nullptr);
        QCOMPARE(tw::test::footerOf(tab.sections().at(2)), footer);
        QCOMPARE(tw::test::buttonNamed(tab, "Choose Backend…")->isEnabled(), enabled);
        QVERIFY(tw::test::labelTexts(tab).contains(SampleData::config().effectivePublicBase()));
        QVERIFY(tw::test::labelTexts(tab).contains(SampleData::config().endpoint));
    }

    // A run without an account counts as signed in but has no sign-out: the footer says why
    // the backend stays.
    void withoutAnAccountTheBackendFooterSaysWhy() {
        LiveFixture fixture;
        fixture.sandbox.writeConfig(tw::test::ModelSandbox::config());
        fixture.start();
        // The phase alone cannot tell this run from an ordinary sign-in, whose footer advises
        // signing out. The tab needs to know about the missing account as well to pick the right
        // text.
        QVERIFY(fixture.model->runsWithoutAccount());
        QCOMPARE(fixture.model->phase(), AccountPhase::signedIn);
        GeneralSettings tab(*fixture.model, nullptr);
        QCOMPARE(tw::test::footerOf(tab.sections().at(2)),
                 "Tarn Wick runs without an account this time, so the backend it was started with "
                 "stays in use.");
        QVERIFY(!tw::test::buttonNamed(tab, "Choose Backend…")->isEnabled());
    }

    void backendRowsShowTheDraftWithoutASave() {
        // state.saved is left unset, so the rows have just the draft to take their addresses from.
        PreviewState state;
        BridgeConfig draft = SampleData::emptyConfig();
        draft.publicBase = QStringLiteral("https://relay.example.org");
        draft.endpoint = QStringLiteral("wss://relay.example.org/device");
        state.draft = draft;
        PreviewFixture preview(state);
        GeneralSettings tab(preview.model, nullptr);
        QVERIFY(tw::test::labelTexts(tab).contains("https://relay.example.org"));
        QVERIFY(tw::test::labelTexts(tab).contains("wss://relay.example.org/device"));
    }

    void chooseBackendPresentsTheSheet() {
        PreviewState state;
        state.phase = AccountPhase::signedOut;
        PreviewFixture preview(state);
        // The window owns the tab and deletes it at the end of the test, so there is no delete
        // here. The preview is declared earlier and so outlives both.
        QWidget window;
        auto* tab = new GeneralSettings(preview.model, nullptr, &window);
        window.show();
        tw::test::buttonNamed(*tab, "Choose Backend…")->click();
        auto* sheet = tab->findChild<BackendSettingsSheet*>();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // A QPointer turns null when its object is destroyed. The wait keeps events running, since
        // the sheet may be deleted later than reject() returns; "sheet" must not be used after
        // that.
        QPointer<BackendSettingsSheet> closing(sheet);
        sheet->reject();
        QTRY_VERIFY(closing.isNull()); // a fresh sheet each time
    }

    // Four sections without a usable update configuration, five with one.
    void updateSectionOnlyWhenConfigured_data() {
        // A feed address alone is not enough: a plain http one leaves the section out, just as an
        // empty one does.
        QTest::addColumn<QString>("feed");
        QTest::addColumn<int>("sections");
        QTest::newRow("no feed") << QString() << 4;
        QTest::newRow("plain http feed") << "http://updates.example/feed.json" << 4;
        QTest::newRow("configured") << tw::test::configuredUpdateURL << 5;
    }
    void updateSectionOnlyWhenConfigured() {
        QFETCH(QString, feed);
        QFETCH(int, sections);
        // The order of declarations matters: the tab uses the updater by plain pointer, so it has
        // to be destroyed first, and locals go in reverse order.
        tw::test::UpdateFixture updates;
        std::unique_ptr<AppUpdater> updater = updates.updater(feed);
        PreviewFixture preview(PreviewState{});
        GeneralSettings tab(preview.model, updater.get());
        tab.show();
        QCOMPARE(tw::test::visibleSections(tab).size(), sections);
        QCOMPARE(tw::test::visibleSections(tab).at(0)->header()->isHidden(), true);
    }

    // The update switch writes the controller's choice; without a controller it snaps back.
    void automaticChecksSwitch() {
        tw::test::UpdateFixture updates;
        std::unique_ptr<AppUpdater> updater = updates.updater();
        PreviewFixture preview(PreviewState{});
        GeneralSettings tab(preview.model, updater.get());
        tab.show();
        SwitchButton* automatic = switchLabelled(tab, "Automatically check for updates");
        auto* check = tab.findChild<QToolButton*>();
        QCOMPARE(check->defaultAction()->text(), "Check for Updates…");

        automatic->click();
        QVERIFY(!automatic->isChecked()); // no controller yet: nothing changes

        updater->start();
        // The later checks are relative to this value, so the test holds whether automatic checks
        // start on or off.
        const bool before = updater->automaticallyChecks();
        QTRY_COMPARE(automatic->isChecked(), before);
        automatic->click();
        // The controller has the new choice as soon as the click returns. The updater's own value
        // may follow a little later, so the next line waits for it.
        QCOMPARE(updater->controller()->automaticallyChecksForUpdates(), !before);
        QTRY_COMPARE(updater->automaticallyChecks(), !before);
        QCOMPARE(automatic->isChecked(), !before);
    }

    // The real autostart entry: written on, and a refused change shows the model's text and
    // the state read back.
    void loginSwitchWritesTheAutostartEntry() {
        // A temporary folder serves as the configuration home, so the test writes a real entry
        // without touching the user's autostart folder.
        QTemporaryDir configHome;
        auto item = std::make_shared<AutostartLoginItem>(QStringLiteral("/usr/bin/tarn-wick"),
                                                         configHome.path());
        LiveFixture fixture([&](AppModelSetup& setup) { setup.loginItem = item; });
        fixture.start();
        GeneralSettings tab(*fixture.model, nullptr);
        tab.show();
        SwitchButton* login = switchLabelled(tab, "Open at login");
        QVERIFY(!login->isChecked());

        login->click();
        QVERIFY(QFileInfo::exists(item->entryPath()));
        QVERIFY(login->isChecked());
        // The login section is at index 4 even though no updater was passed: sections() keeps its
        // positions when the update section is not shown.
        QCOMPARE(tw::test::footerOf(tab.sections().at(4)), QString());

        // Turning the switch off removes the entry instead of leaving a disabled one behind.
        login->click();
        QVERIFY(!QFileInfo::exists(item->entryPath()));
        QVERIFY(!login->isChecked());
    }

    void refusedLoginChangeSnapsBack() {
        QTemporaryDir configHome;
        // A file where the autostart folder belongs: nothing can be written there, not even
        // by a privileged user.
        QFile blocker(configHome.filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto item = std::make_shared<AutostartLoginItem>(QStringLiteral("/usr/bin/tarn-wick"),
                                                         configHome.path());
        LiveFixture fixture([&](AppModelSetup& setup) { setup.loginItem = item; });
        fixture.start();
        GeneralSettings tab(*fixture.model, nullptr);
        tab.show();
        SwitchButton* login = switchLabelled(tab, "Open at login");

        login->click();
        // The switch shows the state read back after the failed write, not the position it was
        // clicked into.
        QVERIFY(!login->isChecked());
        // QVERIFY leaves the test when it fails, so the next line never dereferences an empty
        // error.
        QVERIFY(fixture.model->launchAtLoginError().has_value());
        QCOMPARE(tw::test::footerOf(tab.sections().at(4)), *fixture.model->launchAtLoginError());
    }

    // A preview refuses every change: the switch shows the model's value again.
    void previewSwitchSnapsBack() {
        // Starting from on makes the refusal visible: a switch that kept its own clicked position
        // would end up off.
        PreviewState state;
        state.launchAtLogin = true;
        PreviewFixture preview(state);
        GeneralSettings tab(preview.model, nullptr);
        SwitchButton* login = switchLabelled(tab, "Open at login");
        QVERIFY(login->isChecked());
        login->click();
        QVERIFY(login->isChecked());
    }

    void chooserSetsTheNodePath_data() {
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QString>("override");
        QTest::newRow("cancelled") << std::optional<QString>() << QString();
        QTest::newRow("a program")
            << std::optional<QString>("/opt/node/bin/node") << "/opt/node/bin/node";
    }
    void chooserSetsTheNodePath() {
        QFETCH(std::optional<QString>, chosen);
        QFETCH(QString, override);
        LiveFixture fixture;
        fixture.start();
        GeneralSettings tab(*fixture.model, nullptr);
        tab.show();
        int asked = 0;
        // Replaces the chooser with a function that returns the row's answer at once, so no dialog
        // waits for a user. An empty answer means cancelled.
        tab.setNodeChooser([&](QWidget*) {
            ++asked;
            return chosen;
        });
        tw::test::buttonNamed(tab, "Choose…")->click();
        QCOMPARE(asked, 1);
        QCOMPARE(fixture.model->nodeOverride(), override);
        // A chosen path also appears in the field. After a cancel both stay empty, as no override
        // was set before.
        QCOMPARE(tab.nodeField()->text(), override);
    }
};

QTEST_MAIN(TestGeneralSettings)
#include "tst_generalsettings.moc"
