/*
 * Tests which banners a set of inputs gives, and what the widgets built from them do. The first
 * tests call the static `BannerStack::banners` with hand-made `Inputs` and compare the returned
 * slots, with no model or window involved. The later ones build a `BannerStack` over a live model,
 * change the model or the config file, and look at the shown banners and the effect of pressing
 * their buttons. A slot's index is also its place from top to bottom, so the numbers 0 to 6 in the
 * table are the order the other tests rely on. The last test goes through a whole `MainWindow`,
 * with real key presses and a real file on disk.
 */
#include "ScopedEnv.h"
#include "ViewWorld.h"
#include "WindowChecks.h"
#include "core/agent/NodeLocator.h"
#include "core/config/ConfigError.h"
#include "model/PreviewState.h"
#include "views/main/Banner.h"
#include "views/main/BannerStack.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/main/SidebarModel.h"
#include "views/signin/RootView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest/QTest>

using namespace tw;
using Inputs = BannerStack::Inputs;
using Content = Banner::Content;

// Lets `Inputs` travel through the QVariant storage behind `addColumn` and `QFETCH`. It has to
// stand at global scope and before the first use of the type in a test table.
Q_DECLARE_METATYPE(tw::BannerStack::Inputs)

namespace {

// Keeps the buttons' order, so a comparison with a list fails on swapped buttons as well as on
// missing ones.
QStringList buttonTexts(const Content& content) {
    QStringList texts;
    for (const Banner::Button& button : content.buttons)
        texts.append(button.text);
    return texts;
}

// The slots that hold a banner, by index.
QList<int> filledSlots(const BannerStack::Slots& slots) {
    // The result is ascending because the slots are walked by index: a stack with slots 5, 0 and 6
    // filled gives {0, 5, 6}.
    QList<int> filled;
    for (int slot = 0; slot < BannerStack::slotCount; ++slot) {
        if (slots[slot])
            filled.append(slot);
    }
    return filled;
}

// Finds the first shown banner with a button of this text, or gives null, which the tests use to
// prove that a banner is gone. The button belongs to its banner, and a banner is replaced when its
// content changes, so look it up again after each change of the model instead of keeping the
// pointer.
QPushButton* buttonOf(BannerStack& stack, const QString& text) {
    for (Banner* banner : stack.shown()) {
        if (QPushButton* button = banner->button(text))
            return button;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in `_data` is not a
// test itself: it fills the table for the slot of the same name without the ending, which then
// runs once per row.
class TestBannerStack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachBanner_data();
    void eachBanner();
    void severalAtOnceKeepTheirOrder();
    void registeringTakesThePlaceOfTheOldError();
    void emptyStackTakesNoHeight();
    void slotIsReplacedOnlyWhenItsContentChanges();
    void showInFolderAndReload();
    void aRetiredBannersFocusStaysOutOfTheFieldAfterIt();
    void theOldAgentsBannerFollowsTheProbe_data();
    void theOldAgentsBannerFollowsTheProbe();
    void openSettingsShowsTheGeneralTab();
    void resumeClearsThePause();
    void changedFileThroughTheMainWindow();
};

// Each row sets one condition and states the full content expected from it. For the optional
// texts, a null `QString()` means the banner must have none, which `eachBanner` tells apart from
// an empty text, so don't write an empty literal for "none".
void TestBannerStack::eachBanner_data() {
    QTest::addColumn<Inputs>("inputs");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("tint");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message"); // null: none
    QTest::addColumn<QString>("detail");  // null: none
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("path"); // null: none

    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    const int orange = int(SystemColor::orange);
    const int red = int(SystemColor::red);
    const int secondary = int(SystemColor::secondaryLabel);
    const QStringList checkAgain{QStringLiteral("Check Again")};

    // The parse error goes into the monospaced detail, while title and message are fixed text.
    // This banner carries no path, although it is about the config file.
    Inputs invalid;
    invalid.loadState = ConfigLoadResult::invalid(QStringLiteral("servers.a: command is empty"));
    QTest::newRow("config invalid")
        << invalid << 0 << warning << orange
        << QStringLiteral("The config file has an error, so it is shown read-only")
        << QStringLiteral(
               "Nothing is written and the bridge is not started until the file is fixed.")
        << QStringLiteral("servers.a: command is empty")
        << QStringList{QStringLiteral("Show in Folder"), QStringLiteral("Reload")} << QString();

    // Changed outside: whether the file still reads, whether the agent stopped on it, and
    // whether Reload would discard unsaved changes.
    const QString changedTitle = QStringLiteral("The config file was changed outside Tarn Wick");
    const QStringList reloadOrReplace{QStringLiteral("Reload"), QStringLiteral("Replace It")};
    const QString configPath = QStringLiteral("/home/ada/.config/tarn-wick/config.json");
    // A default `ConfigFileChange` carries no problem text, which stands for a file that still
    // reads. The rows below are built by copying this one, so a change here reaches all the rows
    // about an outside change.
    Inputs changed;
    changed.configFileChange = ConfigFileChange{};
    changed.configPath = configPath;
    QTest::newRow("changed outside, file reads")
        << changed << 1 << warning << orange << changedTitle
        << QStringLiteral("Reload reads it as it is now. Replace It writes the configuration "
                          "shown here over it.")
        << QString() << reloadOrReplace << configPath;

    // Only the message differs from the row before: with `isDirty` set, it has to say that Reload
    // discards the edits and that Replace It writes them.
    Inputs changedWithEdits = changed;
    changedWithEdits.isDirty = true;
    QTest::newRow("changed outside, unsaved changes")
        << changedWithEdits << 1 << warning << orange << changedTitle
        << QStringLiteral("Reload reads it as it is now and discards your unsaved changes. "
                          "Replace It writes your changes over it.")
        << QString() << reloadOrReplace << configPath;

    // A problem text in the change switches the message to the "no longer reads" wording and is
    // itself shown as the detail. The buttons stay the same two.
    Inputs unreadable = changed;
    unreadable.configFileChange =
        ConfigFileChange{QStringLiteral("The file is not valid JSON (line 3, column 23)."), false};
    QTest::newRow("changed outside, no longer reads")
        << unreadable << 1 << warning << orange << changedTitle
        << QStringLiteral("It no longer reads. Fix it, then Reload; or Replace It with the "
                          "configuration shown here.")
        << QStringLiteral("The file is not valid JSON (line 3, column 23).") << reloadOrReplace
        << configPath;

    // Both conditions alter the one message: `agentStopped` adds that the agent was stopped, and
    // `isDirty` adds the warning about unsaved changes to Reload and turns "the configuration
    // shown here" into "your changes".
    Inputs agentStopped = unreadable;
    agentStopped.configFileChange->agentStopped = true;
    agentStopped.isDirty = true;
    QTest::newRow("changed outside, the agent stopped on it, unsaved changes")
        << agentStopped << 1 << warning << orange << changedTitle
        << QStringLiteral("It no longer reads, so the bridge agent was stopped. Fix it, then "
                          "Reload, which discards your unsaved changes; or Replace It with your "
                          "changes.")
        << QStringLiteral("The file is not valid JSON (line 3, column 23).") << reloadOrReplace
        << configPath;

    Inputs missing;
    missing.blocker = Blocker::agentMissing(QStringLiteral("/opt/tw/agent/cli.mjs"));
    QTest::newRow("agent missing")
        << missing << 2 << warning << orange
        << QStringLiteral("The bridge agent is missing from this app")
        << QStringLiteral("Reinstall the app so its agent folder is included, or set "
                          "TARN_WICK_AGENT_DIR to the folder that holds cli.mjs.")
        << QStringLiteral("/opt/tw/agent/cli.mjs") << checkAgain << QString();

    // The process number given to the blocker must come out in the message, here 4242 as "Process
    // 4242".
    Inputs other;
    other.blocker = Blocker::otherDaemon(4242);
    QTest::newRow("other agent")
        << other << 2 << warning << orange
        << QStringLiteral("Another bridge agent is already running")
        << QStringLiteral("Process 4242 was not started by this app. Two agents would compete "
                          "for this computer's connection.")
        << QString() << QStringList{QStringLiteral("Stop It and Start Here"), checkAgain[0]}
        << QString();

    Inputs noNode;
    noNode.blocker = Blocker::nodeMissing();
    QTest::newRow("node missing, found automatically")
        << noNode << 2 << warning << orange << QStringLiteral("Node was not found")
        << QStringLiteral("The bridge agent runs on Node. Install it, or set its path in "
                          "Settings. Nothing is running.")
        << QString() << QStringList{QStringLiteral("Open Settings…")} << QString();

    // The stored path has a space at each end, and the message must show it untrimmed: hence two
    // spaces after "at" and one before the full stop. With an override set, the text names that
    // path instead of advising to install Node.
    Inputs override = noNode;
    override.nodeOverride = QStringLiteral(" /opt/node/bin/node ");
    QTest::newRow("node missing, override kept as stored")
        << override << 2 << warning << orange << QStringLiteral("Node was not found")
        << QStringLiteral("There is no runnable node at  /opt/node/bin/node . Nothing is running.")
        << QString() << QStringList{QStringLiteral("Open Settings…")} << QString();

    // The expected detail comes from the same `uninstallCommand` call, so this row proves only
    // that the banner shows that command. Its literal wording is checked in
    // `theOldAgentsBannerFollowsTheProbe`.
    Inputs launchAgent;
    launchAgent.blocker = Blocker::launchAgentLoaded();
    QTest::newRow("old launch agent")
        << launchAgent << 2 << warning << orange
        << QStringLiteral("The old background agent is still loaded")
        << QStringLiteral("Two agents would compete for this computer's connection, so this app "
                          "has not started one. Remove the old one with:")
        << LaunchAgentProbe::uninstallCommand(LaunchAgentProbe::v1Label)
        << QStringList{QStringLiteral("Copy Command"), checkAgain[0]} << QString();

    // The whole error, line break included, is the detail, and there is no message and no button.
    Inputs saveFailed;
    saveFailed.saveError = QStringLiteral("The config could not be saved.\nDisk full");
    QTest::newRow("save failed") << saveFailed << 3 << QStringLiteral("xmark.octagon.fill") << red
                                 << QStringLiteral("The changes were not saved") << QString()
                                 << QStringLiteral("The config could not be saved.\nDisk full")
                                 << QStringList() << QString();

    Inputs registering;
    registering.isRegistering = true;
    QTest::newRow("registering") << registering << 4
                                 << QStringLiteral("arrow.triangle.2.circlepath") << secondary
                                 << QStringLiteral("Registering this computer with your account…")
                                 << QString() << QString() << QStringList() << QString();

    // Without a follow-up the message is the bare error and the tint is red. The rows after it
    // vary only the error's wording and the follow-up.
    Inputs notRegistered;
    notRegistered.registrationError = QStringLiteral("The relay refused the key.");
    QTest::newRow("not registered") << notRegistered << 4 << QStringLiteral("xmark.octagon.fill")
                                    << red << QStringLiteral("This computer is not registered")
                                    << QStringLiteral("The relay refused the key.") << QString()
                                    << QStringList{QStringLiteral("Try Again")} << QString();

    // After a failure the schedule tries again; a computer registered before works meanwhile.
    Inputs retrying = notRegistered;
    // The first flag says an earlier registration still works, the second that another attempt
    // will come. {false, true} keeps the red title and appends the "tries again" line; {true,
    // true} below turns the banner into an orange warning with that line; {true, false} is the
    // same warning without it.
    retrying.registrationFollowUp = RegistrationFollowUp{false, true};
    QTest::newRow("not registered, tried again")
        << retrying << 4 << QStringLiteral("xmark.octagon.fill") << red
        << QStringLiteral("This computer is not registered")
        << QStringLiteral("The relay refused the key.\nTarn Wick tries again by itself.")
        << QString() << QStringList{QStringLiteral("Try Again")} << QString();
    Inputs unconfirmed;
    unconfirmed.registrationError =
        QStringLiteral("This computer\u2019s registration could not be confirmed. Down.");
    unconfirmed.registrationFollowUp = RegistrationFollowUp{true, true};
    QTest::newRow("not confirmed, tried again")
        << unconfirmed << 4 << warning << orange
        << QStringLiteral("The bridge runs under this computer\u2019s earlier registration")
        << QStringLiteral("This computer\u2019s registration could not be confirmed. Down.\n"
                          "Tarn Wick tries again by itself.")
        << QString() << QStringList{QStringLiteral("Try Again")} << QString();
    Inputs refusedConfirmation = unconfirmed;
    refusedConfirmation.registrationFollowUp = RegistrationFollowUp{true, false};
    QTest::newRow("not confirmed, refused")
        << refusedConfirmation << 4 << warning << orange
        << QStringLiteral("The bridge runs under this computer\u2019s earlier registration")
        << QStringLiteral("This computer\u2019s registration could not be confirmed. Down.")
        << QString() << QStringList{QStringLiteral("Try Again")} << QString();

    Inputs paused;
    paused.paused = true;
    QTest::newRow("paused") << paused << 5 << QStringLiteral("pause.circle.fill") << secondary
                            << QStringLiteral("The bridge is paused")
                            << QStringLiteral(
                                   "No endpoint on this computer answers until you resume.")
                            << QString() << QStringList{QStringLiteral("Resume")} << QString();

    Inputs noAccount;
    noAccount.runsWithoutAccount = true;
    QTest::newRow("no account")
        << noAccount << 6 << QStringLiteral("hammer.fill") << secondary
        << QStringLiteral("Running without an account")
        << QStringLiteral("TARN_WICK_NO_ACCOUNT is set. This is for development against a local "
                          "endpoint.")
        << QString() << QStringList() << QString();
}

void TestBannerStack::eachBanner() {
    QFETCH(Inputs, inputs);
    QFETCH(int, slot);
    QFETCH(QString, symbol);
    QFETCH(int, tint);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(QStringList, buttons);
    QFETCH(QString, path);

    const BannerStack::Slots slots = BannerStack::banners(inputs);
    // Comparing the whole list proves that the wanted slot is filled and that no other one is. It
    // also guards the dereference below, since a failed `QCOMPARE` leaves the function.
    QCOMPARE(filledSlots(slots), QList<int>{slot});
    const Content& content = *slots[slot];
    QCOMPARE(content.symbol, symbol);
    QCOMPARE(int(content.tint), tint);
    QCOMPARE(content.title, title);
    QCOMPARE(content.message.value_or(QString()), message);
    // Needed besides the comparison above it, because a null and an empty QString compare equal: a
    // banner with an empty message would otherwise pass for one with none. The detail and the path
    // are checked in the same two steps.
    QCOMPARE(content.message.has_value(), !message.isNull());
    QCOMPARE(content.monospacedDetail.value_or(QString()), detail);
    QCOMPARE(content.monospacedDetail.has_value(), !detail.isNull());
    QCOMPARE(buttonTexts(content), buttons);
    QCOMPARE(content.path.value_or(QString()), path);
    QCOMPARE(content.path.has_value(), !path.isNull());
}

void TestBannerStack::severalAtOnceKeepTheirOrder() {
    // Conditions from both ends of the stack, so that the result {0, 5, 6} shows that unrelated
    // banners neither hide nor move each other.
    Inputs three;
    three.loadState = ConfigLoadResult::invalid(QStringLiteral("bad"));
    three.paused = true;
    three.runsWithoutAccount = true;
    QCOMPARE(filledSlots(BannerStack::banners(three)), (QList<int>{0, 5, 6}));

    Inputs blockedAndUnsaved;
    blockedAndUnsaved.blocker = Blocker::nodeMissing();
    blockedAndUnsaved.saveError = QStringLiteral("no");
    QCOMPARE(filledSlots(BannerStack::banners(blockedAndUnsaved)), (QList<int>{2, 3}));

    // A refused save: the file's banner with its choices, then the failure.
    Inputs refused = blockedAndUnsaved;
    refused.configFileChange = ConfigFileChange{};
    QCOMPARE(filledSlots(BannerStack::banners(refused)), (QList<int>{1, 2, 3}));

    // Refused because of that very change: its banner says it once.
    refused.saveError = ConfigError::changedOutside().message();
    // The save error now has exactly the text of the outside change, so slot 3 is left empty and
    // {1, 2, 3} becomes {1, 2}. The blocker in slot 2 is not affected.
    QCOMPARE(filledSlots(BannerStack::banners(refused)), (QList<int>{1, 2}));
}

void TestBannerStack::registeringTakesThePlaceOfTheOldError() {
    // Progress and failure share slot 4, so only one of them can be shown. With `isRegistering`
    // set and a default follow-up, the progress wins over the error.
    Inputs inputs;
    inputs.isRegistering = true;
    inputs.registrationError = QStringLiteral("old failure");
    inputs.registrationFollowUp = RegistrationFollowUp{};
    const BannerStack::Slots slots = BannerStack::banners(inputs);
    QCOMPARE(filledSlots(slots), QList<int>{4});
    QCOMPARE(slots[4]->title, QStringLiteral("Registering this computer with your account…"));

    // An attempt of the schedule: the failure stays said until its outcome replaces it.
    inputs.registrationFollowUp = RegistrationFollowUp{true, true};
    // `isRegistering` is still true here, so it is the follow-up alone that brings the failure's
    // banner back in the same slot.
    QCOMPARE(BannerStack::banners(inputs)[4]->title,
             QStringLiteral("The bridge runs under this computer\u2019s earlier registration"));
}

void TestBannerStack::emptyStackTakesNoHeight() {
    // Declared before the model, so the folder is removed only after the model that was given its
    // path is destroyed.
    QTemporaryDir folder;
    AppModel model(PreviewState(), folder.path());
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* stack = new BannerStack(model, nullptr, &host);
    layout->addWidget(stack);
    // The stretch takes the spare height of the 400 pixel host. Without it the layout could hand
    // that height to the empty stack, and the check would measure the layout instead of the stack.
    layout->addStretch();
    host.resize(600, 400);
    host.show();
    QVERIFY(stack->shown().isEmpty());
    // Either way of taking no room is accepted: being hidden, or being visible with a height of 0.
    QCOMPARE(stack->isVisible() ? stack->height() : 0, 0);
}

void TestBannerStack::slotIsReplacedOnlyWhenItsContentChanges() {
    test::ViewWorld world;
    world.start(std::nullopt, false);
    // Written after the start and then reloaded, so the model first runs normally and meets the
    // broken file as a later change.
    world.sandbox.writeFile(world.sandbox.configPath(), "{ not json");
    world.model->reloadConfig();
    BannerStack stack(*world.model, &world.windows);
    QCOMPARE(stack.shown().size(), 2); // the file, and the missing account
    Banner* config = stack.shown().first();

    world.model->setPaused(true);
    QCOMPARE(stack.shown().size(), 3);
    // Compares pointers, not texts: the same object proves the banner was left alone, where a
    // rebuilt one with equal content would lose its focus. The pause has slot 5, so it goes
    // between the file's banner in slot 0 and the missing account's in slot 6.
    QCOMPARE(stack.shown().first(), config);
    QCOMPARE(stack.shown().at(1)->content().title, QStringLiteral("The bridge is paused"));
}

void TestBannerStack::showInFolderAndReload() {
    test::ViewWorld world;
    world.start(std::nullopt, false);
    world.sandbox.writeFile(world.sandbox.configPath(), "{ not json");
    world.model->reloadConfig();
    BannerStack stack(*world.model, &world.windows);

    QPushButton* reveal = buttonOf(stack, QStringLiteral("Show in Folder"));
    QVERIFY(reveal);
    reveal->click();
    QCOMPARE(world.sandbox.fileRevealer->revealed, QStringList{world.model->paths().configURL});

    // The file is mended before the click, so Reload finds a valid config, the invalid state ends
    // and slot 0 empties, taking its Reload button along.
    world.sandbox.writeConfig(test::ModelSandbox::config());
    buttonOf(stack, QStringLiteral("Reload"))->click();
    QVERIFY(!world.model->loadState().isInvalid());
    QVERIFY(!buttonOf(stack, QStringLiteral("Reload")));
}

// The banner whose button has the focus is replaced or goes, by its own click or as the model
// moves on: the focus must not fall to the field after the stack, where the next key typed
// would replace the field's text.
void TestBannerStack::aRetiredBannersFocusStaysOutOfTheFieldAfterIt() {
    test::ViewWorld world;
    world.start(std::nullopt, false);
    const QString path = world.sandbox.configPath();
    world.sandbox.writeFile(path, "{ not json");
    world.model->reloadConfig();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* stack = new BannerStack(*world.model, &world.windows, &window);
    column->addWidget(stack);
    auto* field = new QLineEdit(QStringLiteral("Mail"), &window);
    column->addWidget(field);
    // Focus exists only in the active window. Without this step `QApplication::focusWidget()`
    // would not report the button focused below.
    QVERIFY(test::activate(&window));
    const auto typeAnything = [&] { QTest::keyClicks(QApplication::focusWidget(), "x"); };

    // Another error in the file: a new banner in the slot, whose first button takes the focus.
    buttonOf(*stack, QStringLiteral("Reload"))->setFocus();
    // Readable JSON, but still no valid config, so the error's text changes. That is what forces a
    // new banner into the slot; the same error again would leave the old one, and its focus, in
    // place.
    world.sandbox.writeFile(path, "[]");
    buttonOf(*stack, QStringLiteral("Reload"))->click();
    QCOMPARE(QApplication::focusWidget(), buttonOf(*stack, QStringLiteral("Show in Folder")));

    // The pause ends by its banner's own button: the banner goes, and nothing takes its place.
    world.sandbox.writeConfig(test::ModelSandbox::config());
    world.model->reloadConfig();
    world.model->setPaused(true);
    // The new banner is shown on a later turn of the event loop, and a hidden button can't take
    // the focus.
    QTRY_VERIFY(buttonOf(*stack, QStringLiteral("Resume"))->isVisible());
    buttonOf(*stack, QStringLiteral("Resume"))->setFocus();
    QTest::keyClick(buttonOf(*stack, QStringLiteral("Resume")), Qt::Key_Space);
    QVERIFY(!world.model->paused());
    QVERIFY(QApplication::focusWidget() != field);
    typeAnything();
    // A line edit reached by moving the focus may have its text selected, so one stray key would
    // turn "Mail" into "x".
    QCOMPARE(field->text(), QStringLiteral("Mail"));
}

void TestBannerStack::theOldAgentsBannerFollowsTheProbe_data() {
    QTest::addColumn<QString>("systemctl");
    QTest::addColumn<QByteArray>("activeUnit");
    QTest::addColumn<bool>("shown");
    const QString standIn = test::fixture(QStringLiteral("proc-systemctl.sh"));
    const QByteArray oldUnit = "com.fernhollow.tarn-wick.service";
    // The rows change one thing at a time. The last keeps the old unit active but names a program
    // that doesn't exist, so a probe that can't run must count as "not loaded" and let the agent
    // start.
    QTest::newRow("the old unit active") << standIn << oldUnit << true;
    QTest::newRow("the old unit inactive") << standIn << QByteArray("other.service") << false;
    QTest::newRow("no systemctl") << QStringLiteral("/nonexistent/systemctl") << oldUnit << false;
}

// The real probe over a stand-in systemctl: an active old unit blocks the start and its banner
// copies the command that removes it; otherwise the agent starts and no such banner shows.
void TestBannerStack::theOldAgentsBannerFollowsTheProbe() {
    QFETCH(QString, systemctl);
    QFETCH(QByteArray, activeUnit);
    QFETCH(bool, shown);
    // Set before the world starts, since the script the probe runs inherits the environment, and
    // kept until the test ends.
    test::ScopedEnv active("PROC_ACTIVE_UNIT", activeUnit);
    test::ViewWorld world;
    // Must be assigned before `start`, which applies it to the setup. Both lambdas copy the path
    // because the inner one is kept and called later.
    world.adjust = [systemctl](AppModelSetup& setup) {
        setup.launchAgentLoaded = [systemctl] {
            return LaunchAgentProbe::isLoaded(LaunchAgentProbe::v1Label, systemctl);
        };
    };
    world.sandbox.addAgentScript();
    world.start(test::ModelSandbox::config());
    if (!shown) {
        QTRY_COMPARE_WITH_TIMEOUT(world.model->supervisorState().kind,
                                  DaemonSupervisor::State::Kind::running, 10000);
        BannerStack stack(*world.model, &world.windows);
        QCOMPARE(world.model->blocker(), std::nullopt);
        QVERIFY(!buttonOf(stack, QStringLiteral("Copy Command")));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(world.model->blocker() == Blocker::launchAgentLoaded(), 10000);
    BannerStack stack(*world.model, &world.windows);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    QPushButton* copy = buttonOf(stack, QStringLiteral("Copy Command"));
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    // Spelled out instead of calling `uninstallCommand`, so a wrong command fails here even though
    // the table's row would still agree with it.
    QCOMPARE(world.sandbox.clipboard->texts,
             QStringList{"systemctl --user disable --now com.fernhollow.tarn-wick.service"});
}

void TestBannerStack::openSettingsShowsTheGeneralTab() {
    test::ViewWorld world;
    // With an empty first argument and a lookup that returns nothing, no Node is found even on a
    // machine that has one, so the blocker is certain.
    world.adjust = [](AppModelSetup& setup) {
        setup.nodeLocator = NodeLocator({}, &NodeLocator::defaultIsExecutable,
                                        [] { return std::optional<QString>(); });
    };
    world.sandbox.addAgentScript();
    world.start(test::ModelSandbox::config());
    QTRY_VERIFY_WITH_TIMEOUT(world.model->blocker() == Blocker::nodeMissing(), 10000);
    // Starts on another tab, so that finding the general tab afterwards proves the click selected
    // it.
    world.model->setSettingsTab(SettingsTab::account);
    BannerStack stack(*world.model, &world.windows);
    buttonOf(stack, QStringLiteral("Open Settings…"))->click();
    QCOMPARE(world.model->settingsTab(), SettingsTab::general);
    QCOMPARE(world.windows.settingsOpened, 1);
}

void TestBannerStack::resumeClearsThePause() {
    test::ViewWorld world;
    world.start(std::nullopt, false);
    // Paused before the stack exists: the constructor has to show the state it finds, not only
    // react to later changes.
    world.model->setPaused(true);
    BannerStack stack(*world.model, &world.windows);
    buttonOf(stack, QStringLiteral("Resume"))->click();
    QVERIFY(!world.model->paused());
    QVERIFY(!buttonOf(stack, QStringLiteral("Resume")));
}

// A person edits the file by hand while the window shows unsaved edits and presses Ctrl+S:
// the window offers Reload and Replace It, and each does what it says.
void TestBannerStack::changedFileThroughTheMainWindow() {
    test::ViewWorld world;
    world.sandbox.addAgentScript();
    BridgeConfig config = test::ModelSandbox::config();
    config.servers.insert(QStringLiteral("mail"), test::localServer("Mail"));
    world.start(config);
    MainWindow window(*world.model, world.windows);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* main = qobject_cast<MainView*>(window.rootView()->pane());
    QVERIFY(main);
    const auto titleShown = [&] {
        return main->sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("mail"))).data();
    };
    const QString path = world.sandbox.configPath();
    // Changes the title on disk behind the model's back. The quotes and the capital letter limit
    // the replacement to the title "Mail" and leave the key "mail" as it is.
    const auto editByHand = [&] {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll().replace("\"Mail\"", "\"Post\"");
        file.close();
        world.sandbox.writeFile(path, text);
    };
    const auto fileNow = [&] { return test::readFile(path); };

    // Makes the model differ from the file, so there is an edit to save and something for each
    // choice to keep or lose.
    world.model->addServer(QStringLiteral("notes"), test::localServer("Notes"));
    editByHand();
    const QByteArray handEdit = fileNow();
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    // The refused save must leave the hand-edited file byte for byte as it was.
    QCOMPARE(fileNow(), handEdit);
    QPushButton* replace = buttonOf(*main->bannerStack(), QStringLiteral("Replace It"));
    QVERIFY(replace);
    // The layout shows a new banner on its next turn.
    QTRY_VERIFY(replace->isVisible());
    QVERIFY(buttonOf(*main->bannerStack(), QStringLiteral("Reload"))->isVisible());
    auto* shownPath = main->bannerStack()->shown().first()->findChild<QLabel*>("bannerPath");
    QVERIFY(shownPath);
    QCOMPARE(shownPath->toolTip(), path);

    QTest::mouseClick(replace, Qt::LeftButton);
    // Read from disk by a separate store, so the model's own memory can't satisfy the checks. The
    // new server is there and the title is "Mail" again: the window's configuration has replaced
    // the hand edit.
    const ConfigLoadResult replaced = ConfigStore(path).load();
    QVERIFY(replaced.config.servers.contains(QStringLiteral("notes")));
    QCOMPARE(replaced.config.servers.value(QStringLiteral("mail")).title,
             std::optional<QString>("Mail"));
    QVERIFY(!buttonOf(*main->bannerStack(), QStringLiteral("Replace It")));
    QCOMPARE(titleShown(), QVariant(QStringLiteral("Mail")));

    world.model->addServer(QStringLiteral("todo"), test::localServer("Todo"));
    editByHand();
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QPushButton* reload = buttonOf(*main->bannerStack(), QStringLiteral("Reload"));
    QVERIFY(reload);
    QTRY_VERIFY(reload->isVisible());
    QTest::mouseClick(reload, Qt::LeftButton);
    QVERIFY(!buttonOf(*main->bannerStack(), QStringLiteral("Reload")));
    QCOMPARE(titleShown(), QVariant(QStringLiteral("Post")));
    QVERIFY(!main->sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("todo"))).isValid());
    QVERIFY(main->bannerStack()->shown().size() == 1); // only the missing account's
}

// Supplies `main` with a QApplication, which the widgets need. The include after it brings in the
// moc output for the `Q_OBJECT` class, required because the class is defined in a source file.
QTEST_MAIN(TestBannerStack)
#include "tst_bannerstack.moc"
