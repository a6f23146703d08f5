// Every text the windows show, walked over the snapshot catalogue and the main window's
// states, speaks of this desktop: none names the other system, its keychain, its package
// manager or its service manager.
#include "model/AppModel.h"
#include "model/SampleData.h"
#include "snapshot/PreviewWindows.h"
#include "snapshot/SnapshotRunner.h"
#include "views/main/Banner.h"
#include "views/main/BannerStack.h"
#include "views/main/MainWindow.h"
#include "views/menubar/MenuBarLabel.h"
#include "views/settings/AccountSettings.h"
#include "views/settings/MachineRow.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/TryToolSheet.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace tw;

namespace {

// Leaves out empty texts, so the size of the list counts texts that really say something.
void addText(QStringList& texts, const QString& text) {
    if (!text.isEmpty())
        texts.append(text);
}

// Walks the model depth first: an invalid parent means the top level, and each index is then the
// parent for the next call. The model must report no rows under a childless index, or the
// recursion would not end. A null model, as a view without one has, adds nothing.
void addModelTexts(QStringList& texts, const QAbstractItemModel* model,
                   const QModelIndex& parent = {}) {
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            // The roles that put words on screen, in a tip or in a screen reader. A text that a
            // model hands out under a further role has to be added here to be checked.
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::StatusTipRole),
                             int(Qt::AccessibleTextRole)})
                addText(texts, index.data(role).toString());
            addModelTexts(texts, model, index);
        }
    }
}

void addActionTexts(QStringList& texts, const QList<QAction*>& actions) {
    for (const QAction* action : actions) {
        // An action without a tool tip of its own answers with its text, so the same words can be
        // added twice. The callers have to cope with duplicates.
        addText(texts, action->text());
        addText(texts, action->toolTip());
        addText(texts, action->statusTip());
        // A submenu is reached through its action, since it need not be a child of the widget that
        // is walked.
        if (action->menu())
            addActionTexts(texts, action->menu()->actions());
    }
}

// What a person can read of one widget: its titles and tips, the text it holds, its actions,
// and what its item model hands the delegates that paint it.
void addWidgetTexts(QStringList& texts, const QWidget& widget) {
    addText(texts, widget.windowTitle());
    addText(texts, widget.toolTip());
    addText(texts, widget.statusTip());
    addText(texts, widget.whatsThis());
    addText(texts, widget.accessibleName());
    addText(texts, widget.accessibleDescription());
    addActionTexts(texts, widget.actions());
    // The casts give null for a widget of another class, so each widget passes through all the
    // checks and adds what fits. A widget class that keeps its text elsewhere needs a check of its
    // own here.
    if (auto* label = qobject_cast<const QLabel*>(&widget))
        addText(texts, label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget))
        addText(texts, button->text());
    if (auto* line = qobject_cast<const QLineEdit*>(&widget)) {
        addText(texts, line->text());
        addText(texts, line->placeholderText());
    }
    // QTextEdit and QPlainTextEdit do not derive from each other, so each has its own branch. Both
    // give their text without markup, while a label's text above may still contain its tags.
    if (auto* edit = qobject_cast<const QTextEdit*>(&widget)) {
        addText(texts, edit->toPlainText());
        addText(texts, edit->placeholderText());
    }
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(&widget)) {
        addText(texts, edit->toPlainText());
        addText(texts, edit->placeholderText());
    }
    if (auto* group = qobject_cast<const QGroupBox*>(&widget))
        addText(texts, group->title());
    if (auto* tabs = qobject_cast<const QTabBar*>(&widget)) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            addText(texts, tabs->tabText(tab));
            addText(texts, tabs->tabToolTip(tab));
        }
    }
    // Reads the model rather than the current text, so the choices that are not selected are
    // covered too.
    if (auto* combo = qobject_cast<const QComboBox*>(&widget))
        addModelTexts(texts, combo->model());
    if (auto* view = qobject_cast<const QAbstractItemView*>(&widget))
        addModelTexts(texts, view->model());
}

// Every text under `root`, the windows it opened (message boxes, sheets) included.
QStringList everyText(const QWidget& root) {
    QStringList texts;
    addWidgetTexts(texts, root);
    // The search goes through all levels of children by ownership, not by visibility. Pages that
    // are hidden at the moment are read, and so is a dialog whose parent lies in the tree.
    for (const QWidget* widget : root.findChildren<QWidget*>())
        addWidgetTexts(texts, *widget);
    return texts;
}

// Returns the whole texts rather than the matched words, so a failure shows where a word was used.
// The pattern is case-sensitive and matches whole words: "Macs" is found, "Machines" is not,
// because no word boundary follows its "Mac". Homebrew is taken in either case, as its paths write
// it small.
QStringList otherSystemsWords(const QStringList& texts) {
    static const QRegularExpression words(
        QStringLiteral(R"(\b(Macs?|macOS|Keychain|[Hh]omebrew|launchctl|LaunchAgents)\b)"));
    QStringList found;
    for (const QString& text : texts) {
        if (words.match(text).hasMatch())
            found.append(text);
    }
    return found;
}

// A state of the main window: the model it is built on and what is done to it first.
struct Scene {
    // Goes into the AppModel's constructor, so it is settled before `build` runs.
    PreviewState state;
    // Makes the widget to be walked and hands it over: the test deletes it.
    std::function<QWidget*(AppModel&)> build;
};

// A plain function, so that its address can serve as a scene's `build` and writeToolQuestion can
// call it directly.
QWidget* mainWindow(AppModel& model) {
    return new MainWindow(model, PreviewWindows::shared());
}

Scene mainWindowOver(PreviewState state) {
    return {std::move(state), &mainWindow};
}

PreviewState populated(std::optional<SidebarItem> selection = std::nullopt) {
    return SampleData::populated(std::move(selection));
}

// Lays a blocker over the populated state with the notes server selected. `nodeOverride` stays
// empty except in the row about a set Node path.
PreviewState blocked(const Blocker& blocker, const QString& nodeOverride = QString()) {
    PreviewState state = populated(SidebarItem::server(QStringLiteral("notes")));
    state.blocker = blocker;
    state.nodeOverride = nodeOverride;
    return state;
}

// The banners a preview model cannot raise, all at once, over a plain widget.
QWidget* bannersOf(const BannerStack::Inputs& inputs) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (const std::optional<Banner::Content>& content : BannerStack::banners(inputs)) {
        // An empty content gets no widget. The others get an action callback that does nothing, as
        // their texts are read and no button is pressed.
        if (content)
            layout->addWidget(new Banner(
                *content, [](Banner::Action) {}, column));
    }
    return column;
}

// Sets all the inputs together. The two rows built from this differ in `registering` alone, so
// texts that depend on it are read in both forms.
Scene banners(bool registering) {
    BannerStack::Inputs inputs;
    inputs.loadState = ConfigLoadResult::invalid(QStringLiteral("Line 3: expected a value"));
    inputs.blocker = Blocker::launchAgentLoaded();
    inputs.saveError = QStringLiteral("The config could not be saved.");
    inputs.isRegistering = registering;
    inputs.registrationError = QStringLiteral("The relay refused the key.");
    inputs.paused = true;
    inputs.runsWithoutAccount = true;
    // The inputs are captured by value because the scene is built long after this function has
    // returned. The model goes unused by the banners, but the test still needs a state to make
    // one.
    return {populated(), [inputs](AppModel&) { return bannersOf(inputs); }};
}

// `state` is a copy, so setting the tab leaves the caller's state alone. The window learns its tab
// from the model, which is why the lambda captures nothing.
Scene settingsWindowOn(SettingsTab tab, PreviewState state = populated()) {
    state.settingsTab = tab;
    return {state, [](AppModel& model) { return new SettingsWindow(model); }};
}

// The account tab with the confirmation that a click on `button` opens.
Scene accountConfirmation(std::function<QAbstractButton*(AccountSettings&)> button) {
    PreviewState state = populated();
    state.settingsTab = SettingsTab::account;
    return {state, [button](AppModel& model) {
                auto* tab = new AccountSettings(model);
                // The finder may answer null. Nothing is clicked then, and the tab's own texts are
                // all there is to read.
                if (QAbstractButton* pressed = button(*tab))
                    pressed->click();
                return tab;
            }};
}

// A row with a badge counts as this computer, one without as another. The first row that fits
// wins, and null means there is none.
QAbstractButton* removeButtonOf(AccountSettings& tab, bool thisComputer) {
    for (MachineRow* row : tab.findChildren<MachineRow*>()) {
        if (bool(row->badge()) == thisComputer)
            return row->removeButton();
    }
    return nullptr;
}

// Goes by the exact caption, with the single ellipsis character and not three dots, so a change of
// the button's wording has to be made here as well.
QAbstractButton* signOutButton(AccountSettings& tab) {
    for (QAbstractButton* button : tab.findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Sign Out…"))
            return button;
    }
    return nullptr;
}

// The trial of the notes server's first write tool, asked about before it runs.
QWidget* writeTrialQuestion(AppModel& model) {
    const ToolGroups groups = model.toolGroups(QStringLiteral("notes"));
    auto* sheet =
        new TryToolSheet(model, nullptr, {QStringLiteral("notes"), groups.write.value(0)});
    sheet->start();
    return sheet;
}

// The question the detail view asks before a write tool is switched on.
QWidget* writeToolQuestion(AppModel& model) {
    // The window comes first: it has to exist when the tool is switched on below, or nobody would
    // be there to ask the question.
    QWidget* window = mainWindow(model);
    const ToolGroups groups = model.toolGroups(QStringLiteral("notes"));
    for (const ToolEntry& tool : groups.write) {
        // Takes the first write tool that is off, since the question belongs to switching one on,
        // and stops there because one question is enough.
        if (!tool.isOn) {
            model.setTool(QStringLiteral("notes"), tool, true);
            break;
        }
    }
    return window;
}

} // namespace

// Lets a Scene travel through the test table as a column and back out in QFETCH. The macro has to
// stand outside any namespace and after the complete type.
Q_DECLARE_METATYPE(Scene)

class TestShownWords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Backs up the test below: a walk that missed a place would let a wrong word pass there
    // without having read it.
    void theWalkReadsEverySource();
    void noTextNamesTheOtherSystem_data();
    void noTextNamesTheOtherSystem();

private:
    // Every row's model gets this same folder, which outlives them all and is deleted with the
    // test object.
    QTemporaryDir m_folder;
};

// Each place a text can sit in, once: a word there must be found.
void TestShownWords::theWalkReadsEverySource() {
    // Owns the widgets made below through their parent, so they go when it leaves scope.
    QWidget root;
    // Each text begins with the name of its place, so the comparison at the end tells which place
    // was missed.
    root.setWindowTitle(QStringLiteral("title Mac"));
    auto* label = new QLabel(QStringLiteral("label Mac"), &root);
    label->setToolTip(QStringLiteral("tip Mac"));
    new QPushButton(QStringLiteral("button Mac"), &root);
    auto* line = new QLineEdit(&root);
    line->setPlaceholderText(QStringLiteral("prompt Mac"));
    auto* combo = new QComboBox(&root);
    combo->addItem(QStringLiteral("choice Mac"));
    auto* items = new QStandardItemModel(&root);
    auto* item = new QStandardItem(QStringLiteral("painted Mac"));
    item->setToolTip(QStringLiteral("row tip Mac"));
    // Sits one level down, where it can be reached only by the recursion into child rows.
    item->appendRow(new QStandardItem(QStringLiteral("child Mac")));
    items->appendRow(item);
    auto* list = new QListView(&root);
    list->setModel(items);
    auto* menu = new QMenu(&root);
    menu->addMenu(QStringLiteral("submenu Mac"))->addAction(QStringLiteral("action Mac"));
    // A dialog is a window of its own, yet still a child of the root, as a message box over a real
    // window would be.
    auto* box = new QDialog(&root);
    new QLabel(QStringLiteral("question Mac"), box);

    QStringList found = otherSystemsWords(everyText(root));
    // The walk promises no order and meets some texts twice: "submenu Mac" is both the action's
    // text and its default tool tip. Sorted and freed of duplicates, the list can be compared with
    // the alphabetical one below.
    found.sort();
    found.removeDuplicates();
    QCOMPARE(found, (QStringList{"action Mac", "button Mac", "child Mac", "choice Mac", "label Mac",
                                 "painted Mac", "prompt Mac", "question Mac", "row tip Mac",
                                 "submenu Mac", "tip Mac", "title Mac"}));
    // The words, not the letters: a machine's reference syntax and other words stay.
    QVERIFY(
        otherSystemsWords({QStringLiteral("keychain:tarn-wick.token"), QStringLiteral("Machines"),
                           QStringLiteral("macro"), QStringLiteral("this computer")})
            .isEmpty());
    // All three must match: the curly apostrophe ends the word after "Mac", the plural is in the
    // pattern, and "homebrew" stands between slashes.
    QCOMPARE(otherSystemsWords({QStringLiteral("this Mac’s key"), QStringLiteral("No Macs"),
                                QStringLiteral("/opt/homebrew/bin/node")})
                 .size(),
             3);
}

void TestShownWords::noTextNamesTheOtherSystem_data() {
    QTest::addColumn<Scene>("scene");
    for (const SnapshotRunner::Screen& screen : SnapshotRunner::screens()) {
        // Copied out of the loop's element, because the lambda runs when the table is complete and
        // the list of screens may be gone by then.
        const SnapshotRunner::Content content = screen.content;
        QTest::newRow(qPrintable(screen.name))
            << Scene{screen.state, [content](AppModel& model) { return content(model, nullptr); }};
    }

    // Starts from a default state rather than the populated one, so no sample server is put in.
    PreviewState waiting;
    waiting.phase = AccountPhase::waitingForBrowser;
    QTest::newRow("waiting for the browser") << mainWindowOver(waiting);
    QTest::newRow("nothing selected") << mainWindowOver(populated());
    // One row for each server of the sample data, so a server added there is walked without a
    // change here.
    for (const QString& name : SampleData::config().servers.keys())
        QTest::newRow(qPrintable(QStringLiteral("server ") + name))
            << mainWindowOver(populated(SidebarItem::server(name)));
    QTest::newRow("agent missing") << mainWindowOver(
        blocked(Blocker::agentMissing(QStringLiteral("/opt/tarn-wick/agent/cli.mjs"))));
    QTest::newRow("another agent") << mainWindowOver(blocked(Blocker::otherDaemon(4242)));
    QTest::newRow("no Node at the set path")
        << mainWindowOver(blocked(Blocker::nodeMissing(), QStringLiteral("/opt/node/bin/node")));
    QTest::newRow("old agent loaded") << mainWindowOver(blocked(Blocker::launchAgentLoaded()));
    PreviewState paused = populated();
    paused.paused = true;
    QTest::newRow("paused") << mainWindowOver(paused);
    QTest::newRow("banners, registering") << banners(true);
    QTest::newRow("banners, not registered") << banners(false);
    QTest::newRow("write tool question")
        << Scene{populated(SidebarItem::server(QStringLiteral("notes"))), &writeToolQuestion};
    QTest::newRow("write tool trial question") << Scene{populated(), &writeTrialQuestion};

    QTest::newRow("settings window, general") << settingsWindowOn(SettingsTab::general);
    QTest::newRow("settings window, account") << settingsWindowOn(SettingsTab::account);
    QTest::newRow("settings window, permissions") << settingsWindowOn(SettingsTab::permissions);
    PreviewState noServers = populated();
    // Empties the saved config and keeps the rest of the populated state, so the tab is read with
    // no server to list.
    noServers.saved = SampleData::emptyConfig();
    QTest::newRow("settings window, permissions without servers")
        << settingsWindowOn(SettingsTab::permissions, noServers);
    QTest::newRow("sign-out question") << accountConfirmation(&signOutButton);
    // The lambda fixes which row is meant, as removeButtonOf takes one argument more than a finder
    // may have.
    QTest::newRow("removing this computer")
        << accountConfirmation([](AccountSettings& tab) { return removeButtonOf(tab, true); });
    QTest::newRow("removing another computer")
        << accountConfirmation([](AccountSettings& tab) { return removeButtonOf(tab, false); });
}

void TestShownWords::noTextNamesTheOtherSystem() {
    QFETCH(Scene, scene);
    // Declared before the widget so that it is destroyed after it: the widgets are built on a
    // reference to this model.
    AppModel model(scene.state, m_folder.path());
    const std::unique_ptr<QWidget> root(scene.build(model));
    root->show();
    // The texts are read once the window is exposed, so those set on showing are in place too.
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    QStringList texts = everyText(*root);
    // The label in the menu bar is not part of the scene's widget, so its tool tip is added by
    // hand.
    texts.append(MenuBarLabel(model).toolTip());
    // The tool tip above always adds one entry, even an empty one. More than one therefore means
    // that the walk itself found a text, and an empty scene cannot pass unnoticed.
    QVERIFY(texts.size() > 1);
    const QStringList found = otherSystemsWords(texts);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n"))));
}

// Widgets need a full QApplication, which this macro sets up before the tests run.
QTEST_MAIN(TestShownWords)
#include "tst_shownwords.moc"
