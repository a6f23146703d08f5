/*
 * Checks the list returned by SnapshotRunner::screens() against the expected names, chromes and
 * preview states. Most tests look a screen up by name through screenNamed, then read its
 * PreviewState directly or build an AppModel from that state and a temporary folder to check what
 * the model derives from it. The last two tests go one step further and call the screen's content
 * function, so that the widget itself can be examined. Data-driven tests use the screen's name as
 * the row's tag, so a failure names its screen.
 */
#include "ExpectedCatalogue.h"
#include "model/AppModel.h"
#include "model/SampleData.h"
#include "snapshot/SnapshotRunner.h"
#include "views/common/Symbols.h"
#include "views/menubar/MenuBarContent.h"
#include "views/menubar/MenuBarLabel.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/AddServerImportPage.h"

#include <QAction>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

using namespace tw;

namespace {

using Chrome = SnapshotRunner::Chrome;

const QStringList& catalogueOrder = test::expectedCatalogue;

// The result is a copy, because the list is a local of this function. The first match wins, which
// relies on the uniqueness that namesAreUniqueAndInOrder checks. An unknown name ends the whole
// test program through qFatal, so callers need no check and no return follows it.
SnapshotRunner::Screen screenNamed(const QString& name) {
    const QList<SnapshotRunner::Screen> screens = SnapshotRunner::screens();
    for (const SnapshotRunner::Screen& screen : screens) {
        if (screen.name == name)
            return screen;
    }
    qFatal("no screen %s", qPrintable(name));
}

} // namespace

class TestSnapshotCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesAreUniqueAndInOrder();
    void chromes_data();
    void chromes();
    void withoutSampleConfiguration_data();
    void withoutSampleConfiguration();
    void unsavedDiffersInTheNotesWriteListOnly();
    void nodeMissingKeepsMacsAndActivity();
    void runStates_data();
    void runStates();
    void threeServerSheetsLeaveTwentyNine_data();
    void threeServerSheetsLeaveTwentyNine();
    void emptyStates();
    void offlineMenuHeader();
    void settingsScreensAreTheSettingsWindow();

private:
    // Handed to each AppModel built in this class; the folder and its contents are deleted when
    // the test object is destroyed.
    QTemporaryDir m_folder;
};

void TestSnapshotCatalogue::namesAreUniqueAndInOrder() {
    QStringList names;
    for (const SnapshotRunner::Screen& screen : SnapshotRunner::screens())
        names.append(screen.name);
    QCOMPARE(names, catalogueOrder);
    // A set drops repeats: 19 entries with one name used twice would give 18 here.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 19);
}

void TestSnapshotCatalogue::chromes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Chrome>("chrome");
    // Sizes are in points. An off-screen image has twice as many pixels each way, so 940x640 is
    // written as 1880x1280.
    const auto main = [](int w, int h) { return Chrome::mainWindow({w, h}); };
    const QList<std::pair<const char*, Chrome>> rows{
        {"signin", main(940, 640)},
        {"first-run-machine-name", main(940, 640)},
        {"main-notes", main(980, 960)},
        {"main-ha-down", main(980, 760)},
        {"main-empty", main(940, 640)},
        {"main-unsaved", main(980, 960)},
        {"main-node-missing", main(980, 760)},
        {"activity", main(940, 640)},
        {"add-server-import", Chrome::sheet()},
        {"add-server-import-empty", Chrome::sheet()},
        {"add-server", Chrome::sheet()},
        {"add-server-remote", Chrome::sheet()},
        {"try-tool", Chrome::sheet()},
        {"settings-general", Chrome::settings(SettingsTab::general)},
        {"settings-account", Chrome::settings(SettingsTab::account)},
        {"settings-permissions", Chrome::settings(SettingsTab::permissions)},
        {"menubar-connected", Chrome::menu()},
        {"menubar-offline", Chrome::menu()},
        {"menubar-signedout", Chrome::menu()},
    };
    for (const auto& [name, chrome] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << chrome;
}

void TestSnapshotCatalogue::chromes() {
    QFETCH(QString, name);
    QFETCH(Chrome, chrome);
    const SnapshotRunner::Screen screen = screenNamed(name);
    // QVERIFY needs nothing but operator==, so a mismatch is reported without the two values.
    QVERIFY(screen.chrome == chrome);
    // Other tests call content without checking it, so an empty function has to fail here.
    QVERIFY(screen.content);
    // The settings screens open the settings on their own tab.
    if (chrome.kind == Chrome::Kind::settings)
        QCOMPARE(screen.state.settingsTab, chrome.tab);
    // True for the eight main windows and five sheets of the table, false for its three settings
    // and three menu screens.
    QCOMPARE(chrome.showsLive(),
             chrome.kind == Chrome::Kind::mainWindow || chrome.kind == Chrome::Kind::sheet);
}

void TestSnapshotCatalogue::withoutSampleConfiguration_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<AccountPhase>("phase");
    // QtTest stores a string literal streamed into a row as a QString, which matches the type of
    // the column.
    QTest::newRow("signin") << "signin" << AccountPhase::signedOut;
    QTest::newRow("first-run-machine-name")
        << "first-run-machine-name" << AccountPhase::namingMachine;
    QTest::newRow("menubar-signedout") << "menubar-signedout" << AccountPhase::signedOut;
}

// These states carry no saved configuration, yet the model still offers a draft: the machine is
// named "mini" and the server list is empty.
void TestSnapshotCatalogue::withoutSampleConfiguration() {
    QFETCH(QString, name);
    QFETCH(AccountPhase, phase);
    const AppModel model(screenNamed(name).state, m_folder.path());
    QCOMPARE(model.phase(), phase);
    QVERIFY(!model.saved());
    QVERIFY(model.loadState().isMissing());
    QCOMPARE(model.draft().machine, QStringLiteral("mini"));
    QVERIFY(model.draft().servers.isEmpty());
    if (phase == AccountPhase::namingMachine)
        QCOMPARE(screenNamed(name).state.identity, SampleData::identity());
}

// Works by undoing the one allowed difference in a copy of the draft and then requiring full
// equality, so a second difference anywhere in the configuration fails the last comparison.
void TestSnapshotCatalogue::unsavedDiffersInTheNotesWriteListOnly() {
    const PreviewState state = screenNamed(QStringLiteral("main-unsaved")).state;
    // Both optionals are dereferenced below; QVERIFY leaves the test when either is empty.
    QVERIFY(state.draft && state.saved);
    QCOMPARE(*state.saved, SampleData::config());
    BridgeConfig draft = *state.draft;
    // value() returns a temporary, and binding it to a const reference keeps it alive until the
    // end of the test.
    const ServerConfig& saved = state.saved->servers.value(QStringLiteral("notes"));
    // A reference into the copied draft, so restoring the write list below changes the draft that
    // is compared.
    ServerConfig& notes = draft.servers[QStringLiteral("notes")];
    // Also guards last() on the next line: a list one longer than another has at least one entry.
    QCOMPARE(notes.write.size(), saved.write.size() + 1);
    QCOMPARE(notes.write.last(), QStringLiteral("create_note"));
    notes.write = saved.write;
    QCOMPARE(draft, *state.saved);
}

void TestSnapshotCatalogue::nodeMissingKeepsMacsAndActivity() {
    const PreviewState state = screenNamed(QStringLiteral("main-node-missing")).state;
    // Serves as the reference for the counts of machines and activity entries; its run state is
    // not compared, since a missing Node changes that.
    PreviewState expected = SampleData::populated(SidebarItem::server(QStringLiteral("notes")));
    QCOMPARE(state.machines.size(), expected.machines.size());
    QCOMPARE(state.activity.entries().size(), expected.activity.entries().size());
    QCOMPARE(state.blocker, Blocker::nodeMissing());
    QCOMPARE(state.resolvedNode, std::nullopt);
    QVERIFY(!state.status.isRunning());
    QVERIFY(!state.status.lastKnown());
    QCOMPARE(state.supervisorState, DaemonSupervisor::State::stopped());
}

void TestSnapshotCatalogue::runStates_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("supervised");
    for (const QString& name : catalogueOrder) {
        const PreviewState state = screenNamed(name).state;
        // The expectation follows from each screen's own phase, so a signed-in screen added to the
        // catalogue is expected to be running without an edit here.
        const bool signedIn = state.phase == AccountPhase::signedIn;
        QTest::newRow(qPrintable(name))
            << name << (signedIn && name != QStringLiteral("main-node-missing"));
    }
}

// Every signed-in screen shows a running agent, but the one whose Node is missing.
void TestSnapshotCatalogue::runStates() {
    QFETCH(QString, name);
    QFETCH(bool, supervised);
    const PreviewState state = screenNamed(name).state;
    QCOMPARE(state.supervisorState.kind == DaemonSupervisor::State::Kind::running, supervised);
    QCOMPARE(state.blocker.has_value(), name == QStringLiteral("main-node-missing"));
}

void TestSnapshotCatalogue::threeServerSheetsLeaveTwentyNine_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("add-server") << "add-server";
    QTest::newRow("add-server-remote") << "add-server-remote";
}

void TestSnapshotCatalogue::threeServerSheetsLeaveTwentyNine() {
    QFETCH(QString, name);
    const AppModel model(screenNamed(name).state, m_folder.path());
    // Fixes the count that the next line depends on: three configured servers leave 29.
    QCOMPARE(model.draft().servers.keys(), (QStringList{"messages", "notes", "reminders"}));
    QCOMPARE(AddServerImportPage::remaining(model.draft().servers.size()), 29);
}

void TestSnapshotCatalogue::emptyStates() {
    const PreviewState found = screenNamed(QStringLiteral("add-server-import")).state;
    const PreviewState none = screenNamed(QStringLiteral("add-server-import-empty")).state;
    const PreviewState empty = screenNamed(QStringLiteral("main-empty")).state;
    QCOMPARE(empty.saved, SampleData::emptyConfig());
    QVERIFY(empty.activity.entries().isEmpty());
    QVERIFY(empty.inspections.servers.isEmpty());
    QCOMPARE(empty.machines.size(), SampleData::machines().size());
    QCOMPARE(found.discovery, SampleData::discovery());
    // An empty result is not the same as no result: this screen holds a discovery that found
    // nothing, while an unset optional would mean that none is present.
    QCOMPARE(none.discovery, DiscoveryResult());
    PreviewState withoutDiscovery = found;
    withoutDiscovery.discovery.reset();
    QCOMPARE(withoutDiscovery.saved, empty.saved);
}

void TestSnapshotCatalogue::offlineMenuHeader() {
    AppModel model(screenNamed(QStringLiteral("menubar-offline")).state, m_folder.path());
    QCOMPARE(MenuBarLabel::symbol(model), QStringLiteral("exclamationmark.circle"));
    const QList<SnapshotRunner::Screen> screens = SnapshotRunner::screens();
    // Index 17, counted from zero, is menubar-offline in the order of the chromes_data table, so a
    // screen inserted before it moves this number. The widget has no parent and belongs to the
    // unique_ptr, which is declared after the model and therefore destroyed before it.
    std::unique_ptr<QWidget> snapshot(screens.at(17).content(model, nullptr));
    // findChild looks at descendants only, so the menu has to sit inside the returned widget
    // rather than be that widget.
    auto* menu = snapshot->findChild<MenuBarContent*>();
    QVERIFY(menu);
    QCOMPARE(menu->headerAction()->text(), QStringLiteral("Offline (Error ECONNREFUSED)"));
    // The opened menu shows its commands as plain buttons, without shortcuts.
    for (const QAction* action : menu->actions())
        QVERIFY(action->shortcut().isEmpty());
}

// The settings screens are the settings window itself: its tabs, the screen's tab shown, and
// that tab's name as the window's title.
void TestSnapshotCatalogue::settingsScreensAreTheSettingsWindow() {
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("settings-general"), QStringLiteral("General")},
        {QStringLiteral("settings-account"), QStringLiteral("Account")},
        {QStringLiteral("settings-permissions"), QStringLiteral("Permissions")},
    };
    for (const auto& [name, title] : expected) {
        const SnapshotRunner::Screen screen = screenNamed(name);
        AppModel model(screen.state, m_folder.path());
        std::unique_ptr<QWidget> built(screen.content(model, nullptr));
        // The cast gives null for any other widget class, and the check below then fails with the
        // screen's name.
        auto* window = qobject_cast<SettingsWindow*>(built.get());
        QVERIFY2(window, qPrintable(name));
        QCOMPARE(window->windowTitle(), title);
        QTabWidget* tabs = window->settingsView();
        QCOMPARE(tabs->tabText(tabs->currentIndex()), title);
        QVERIFY(!window->findChild<QToolBar*>());
    }
}

// The tests create widgets, which need the QApplication that this macro sets up.
QTEST_MAIN(TestSnapshotCatalogue)
#include "tst_snapshotcatalogue.moc"
