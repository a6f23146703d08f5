// The server detail pane: its rules as tables, its states on preview models, its actions on a
// real model, and Refresh Tools end to end with the stand-in agent and a real MCP server.
#include "AppModelTestAccess.h"
#include "ModelFixture.h"
#include "ToolEntries.h"
#include "core/base/JSONValue.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/Appearance.h"
#include "views/common/ElidedLabel.h"
#include "views/common/GroupedForm.h"
#include "views/common/Spinner.h"
#include "views/common/StatusIndicator.h"
#include "views/common/SwitchButton.h"
#include "views/detail/ArgumentsEditor.h"
#include "views/detail/KeyValueEditor.h"
#include "views/detail/ServerDetailView.h"
#include "views/detail/ToolRowView.h"
#include "views/detail/ToolsSections.h"
#include "views/detail/TransportFields.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace tw;
using tw::test::ModelFixture;
using tw::test::tool;

// Checks what the server pane shows and does, from its text and rule functions up to real server
// processes. The table-driven tests of wording and folding call static functions of
// ServerDetailView and need no window. The others build a model, show the view through Pane, click
// or type in its widgets, then compare those widgets with the model's draft, its saved
// configuration or the file. An edit goes from widget to draft at once and reaches the saved
// configuration only through a save, so "Edited" and isDirty() speak of the difference between the
// two. The model has to exist before its pane and outlive it.
Q_DECLARE_METATYPE(ServerRunState)
Q_DECLARE_METATYPE(ToolGroups)
Q_DECLARE_METATYPE(std::optional<ConnectorApp>)
Q_DECLARE_METATYPE(std::optional<AccountIdentity>)

namespace {

// The key of the server in most of these tests. It also turns up in what they expect: a server
// without a title shows this name, and a refused save names the place as "servers.files.env".
const QString server = QStringLiteral("files");

// Five tools, three of them on; or one tool, on.
ToolGroups threeOfFive() {
    // The first list is the read group, the second the write group. The tools that are on are a, b
    // and d, so a count of 3 has to span both groups.
    return {{tool("a", ToolAccess::read, true), tool("b", ToolAccess::read, true),
             tool("c", ToolAccess::read, false)},
            {tool("d", ToolAccess::write, true), tool("e", ToolAccess::write, false)}};
}
ToolGroups oneOfOne() {
    return {{tool("a", ToolAccess::read, true)}, {}};
}
ToolGroups noneOn() {
    // The tool is known but off, so the text for an uninspected server has to say 0: it counts
    // tools that are on, not tools that exist.
    return {{tool("a", ToolAccess::read, false)}, {}};
}

ServerConfig localServer() {
    // `enabled`, `title` and `headers` stay unset on purpose of the tests below: they tell an
    // absent value from one that is set, and an added title, header or switch state has to show as
    // a change from nothing.
    ServerConfig entry;
    entry.command = QStringLiteral("/usr/bin/true");
    entry.args = {QStringLiteral("--serve")};
    entry.env = StringMap{{QStringLiteral("TOKEN"), QStringLiteral("keychain:files")}};
    entry.read = {QStringLiteral("read_file")};
    return entry;
}

QPushButton* buttonOf(QMessageBox* box, const QString& text) {
    // Compares the whole label, so a button is found by the words the user reads. The result is
    // null when no button carries exactly that text, or when the one that does is not a
    // QPushButton.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// One detail view in a window of its own, shown for as long as the struct lives. Declare the
// fixture or preview folder and the model before it: locals are destroyed in reverse order, so the
// view goes while the model it points to is still there.
struct Pane {
    // Tests that write a status, run the agent or deliver calls pass the fixture's clock instead
    // of the default, so that the pane does not judge times by a different clock than the test
    // does.
    Pane(AppModel& model, const QString& name, const Clock& clock = SystemClock::shared())
        : view(&model, name, clock) {
        view.resize(720, 1000);
        // A widget reports isVisible() only once its window is shown, so the visibility checks
        // rest on this call. The events handled after it let the first layout happen before a test
        // looks at sizes or texts.
        view.show();
        QApplication::processEvents();
    }
    ServerDetailView view;
};

// The user types into a line field from its end.
void type(QLineEdit* field, const QString& text) {
    // end(false) puts the cursor after the last character and drops any selection; with text
    // selected, the first key would replace it. The keys then arrive one by one, so the model and
    // the pane can react between two characters, as they do for a user.
    field->setFocus();
    field->end(false);
    QTest::keyClicks(field, text);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data first, to fill the table for
// the slot of the same name without that ending. A helper must therefore stay out of the slots
// section, or it would be taken for a test.
class TestServerDetailView : public QObject {
    Q_OBJECT

private:
    AppModel& startFiles(ModelFixture& fixture) {
        // Draft and saved configuration start out equal, so a test can take the first "Edited" or
        // isDirty() as the result of its own action.
        return fixture.start(ModelFixture::configWith({{server, localServer()}}));
    }

private Q_SLOTS:
    void statusText_data();
    void statusText();
    void connectHint_data();
    void connectHint();
    void expanded_data();
    void expanded();

    void unsavedServerAsksToBeSaved();
    void savedInspectedServerShowsItsState();
    void copyPutsTheURLOnTheClipboardForAMoment();
    void addToChatGPTOpensTheAppAndChangesTheHint();
    void enabledOffAndOnLeavesEnabledTrue();
    void toolOffAndOnIsNotAnEdit();
    void titleEditsAndEmptyRemovesIt();
    void typeSwapsEnvironmentForHeadersAtOnce();
    void valueWithoutANameKeepsTheSaveWaiting();
    void invalidFileDisablesTheEditingControls();
    void writeToolAlertCancelAndTurnOn();
    void bulkWriteAlertCancelAndTurnAllOn();
    void alertClosesWhenTheModelClearsIt();
    void collapsedSectionStaysCollapsedWhileTheStateChanges();
    void longStatusIsCutWithinThePane();
    void connectorURLKeepsItsIdentifierWhole_data();
    void connectorURLKeepsItsIdentifierWhole();
    void longCommandShowsItsStart();
    void newGenerationStartsAfresh();
    void refreshToolsEndToEnd();
    void firstStartThroughARunnerSaysItDownloads();
    void callsChangeOnlyTheUsageRowWhileShown();
    void bulkQuestionNamesAtMostTwenty_data();
    void bulkQuestionNamesAtMostTwenty();
    void questionsCutLongToolNames();
};

void TestServerDetailView::statusText_data() {
    QTest::addColumn<ServerRunState>("state");
    QTest::addColumn<ToolGroups>("groups");
    QTest::addColumn<bool>("inspected");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("runner"); // empty: none
    QTest::addColumn<QString>("text");
    // The state reports 9 tools while the groups hold 5. Both numbers in the text come from the
    // groups, 3 on out of 5, and the 9 must not appear.
    QTest::newRow("up, inspected") << ServerRunState::up(9) << threeOfFive() << true << false
                                   << QString() << "Running, 3 of 5 tools on";
    QTest::newRow("up, inspected, one") << ServerRunState::up(1) << oneOfOne() << true << false
                                        << QString() << "Running, 1 of 1 tools on";
    // Without an inspection the text gives no total. The plain count has a singular, "1 tool on",
    // while the form with a total says "tools" even for 1 of 1; zero takes the plural in the next
    // rows.
    QTest::newRow("up, not inspected, one") << ServerRunState::up(1) << oneOfOne() << false << false
                                            << QString() << "Running, 1 tool on";
    QTest::newRow("up, not inspected, none") << ServerRunState::up(1) << noneOn() << false << false
                                             << QString() << "Running, 0 tools on";
    QTest::newRow("up, no tools") << ServerRunState::up(0) << ToolGroups() << false << false
                                  << QString() << "Running, 0 tools on";
    // A 403 in the error is told as a refused sign-in, with the code but without the server's own
    // wording. Any other error in this table is quoted as it came, after "Not responding: ".
    QTest::newRow("down, 403") << ServerRunState::down("HTTP 403 Forbidden") << oneOfOne() << true
                               << false << QString() << "Sign-in refused by the server (HTTP 403)";
    QTest::newRow("down") << ServerRunState::down("spawn ENOENT") << oneOfOne() << true << false
                          << QString() << "Not responding: spawn ENOENT";
    QTest::newRow("off") << ServerRunState::off() << oneOfOne() << true << false << QString()
                         << "Off";
    QTest::newRow("unsaved") << ServerRunState::unsaved() << ToolGroups() << false << false
                             << QString() << "Not saved yet";
    // An unknown state has two readings, and the paused flag alone picks between them: these two
    // rows differ in nothing else.
    QTest::newRow("unknown, paused")
        << ServerRunState::unknown() << oneOfOne() << true << true << QString() << "Bridge paused";
    QTest::newRow("unknown") << ServerRunState::unknown() << oneOfOne() << true << false
                             << QString() << "Bridge not running";
    QTest::newRow("starting") << ServerRunState::starting() << oneOfOne() << true << false
                              << QString() << "Starting…";
    // The runner's name is put into the sentence only while the server is starting. The row after
    // this one passes the same runner with a server that is up and expects the usual text.
    QTest::newRow("starting through a package runner")
        << ServerRunState::starting() << ToolGroups() << false << false << "npx"
        << "Starting… On its first start npx downloads the server.";
    QTest::newRow("up through a package runner")
        << ServerRunState::up(1) << oneOfOne() << true << false << "npx"
        << "Running, 1 of 1 tools on";
}

void TestServerDetailView::statusText() {
    QFETCH(ServerRunState, state);
    QFETCH(ToolGroups, groups);
    QFETCH(bool, inspected);
    QFETCH(bool, paused);
    QFETCH(QString, runner);
    QFETCH(QString, text);
    // The column cannot hold "no runner" as such, so an empty string stands for it and becomes
    // nullopt here. Passed on as it is, it would be a runner with an empty name.
    const std::optional<QString> runBy = runner.isEmpty() ? std::nullopt : std::optional(runner);
    QCOMPARE(ServerDetailView::statusText(state, groups, inspected, paused, runBy), text);
}

// The hint is made of two independent choices: the app opened last picks the instructions, and the
// identity picks how the sentence ends. With no identity the ending names no address and says "the
// email you use here".
void TestServerDetailView::connectHint_data() {
    QTest::addColumn<std::optional<ConnectorApp>>("opened");
    QTest::addColumn<std::optional<AccountIdentity>>("identity");
    QTest::addColumn<QString>("hint");
    const std::optional<AccountIdentity> someone = AccountIdentity{"ann@example.com", "u1"};
    const std::optional<AccountIdentity> nobody;
    // Ends in "sign in " with its space, so that each row only adds the part that depends on the
    // identity, beginning with "with".
    const QString before = QStringLiteral(
        "Each button copies the URL and opens that app’s connector settings. Paste it there and "
        "sign in ");
    QTest::newRow("none, identity")
        << std::optional<ConnectorApp>() << someone << before + "with ann@example.com.";
    QTest::newRow("none, no identity")
        << std::optional<ConnectorApp>() << nobody << before + "with the email you use here.";
    QTest::newRow("Claude") << std::optional<ConnectorApp>(ConnectorApp::claude) << someone
                            << "The URL is copied. In Claude, add a custom connector, paste the "
                               "URL, and sign in with ann@example.com.";
    QTest::newRow("ChatGPT, no identity")
        << std::optional<ConnectorApp>(ConnectorApp::chatGPT) << nobody
        << "The URL is copied. In ChatGPT, add a custom connector, paste the URL, and sign in "
           "with the email you use here.";
}

void TestServerDetailView::connectHint() {
    QFETCH(std::optional<ConnectorApp>, opened);
    QFETCH(std::optional<AccountIdentity>, identity);
    QFETCH(QString, hint);
    QCOMPARE(ServerDetailView::connectHint(opened, identity), hint);
}

// Crosses six states, two inspection flags and three choices into 36 rows, so a change to the rule
// for one state cannot slip past unnoticed in a combination nobody listed.
void TestServerDetailView::expanded_data() {
    QTest::addColumn<std::optional<bool>>("choice");
    QTest::addColumn<ServerRunState>("state");
    QTest::addColumn<bool>("inspected");
    QTest::addColumn<bool>("expanded");
    // An empty optional means that the user has not folded or unfolded the section, which leaves
    // the decision to the state.
    const std::optional<bool> automatic;
    const QList<std::pair<const char*, ServerRunState>> states{
        {"up", ServerRunState::up(2)},          {"down", ServerRunState::down("x")},
        {"off", ServerRunState::off()},         {"unsaved", ServerRunState::unsaved()},
        {"unknown", ServerRunState::unknown()}, {"starting", ServerRunState::starting()},
    };
    for (const auto& [name, state] : states) {
        for (bool inspected : {false, true}) {
            // The rule for a section the user has not touched: a server that is up or starting
            // shows its configuration until its tools are inspected, one that is off keeps it
            // folded, and the rest keep it open. So "up" gives true, "up, inspected" false, and
            // "down, inspected" true again.
            const bool running = state.kind == ServerRunState::Kind::up ||
                                 state.kind == ServerRunState::Kind::starting;
            const bool rule = running                                   ? !inspected
                              : state.kind == ServerRunState::Kind::off ? false
                                                                        : true;
            // newRow copies the name it is given, so the joined QByteArray may be a temporary that
            // is gone after the statement.
            const QByteArray row = QByteArray(name) + (inspected ? ", inspected" : "");
            QTest::newRow((row + ", automatic").constData())
                << automatic << state << inspected << rule;
            // A choice beats the rule in each state, which is why the expected value here and in
            // the next row repeats the choice and leaves `rule` out.
            QTest::newRow((row + ", chose open").constData())
                << std::optional(true) << state << inspected << true;
            QTest::newRow((row + ", chose closed").constData())
                << std::optional(false) << state << inspected << false;
        }
    }
}

void TestServerDetailView::expanded() {
    QFETCH(std::optional<bool>, choice);
    QFETCH(ServerRunState, state);
    QFETCH(bool, inspected);
    QFETCH(bool, expanded);
    QCOMPARE(ServerDetailView::isExpanded(choice, state, inspected), expanded);
}

void TestServerDetailView::unsavedServerAsksToBeSaved() {
    QTemporaryDir folder;
    PreviewState state;
    state.saved = SampleData::config();
    // The server goes into the draft alone. Its absence from the saved configuration is what makes
    // it unsaved, and with it the pane has no connector URL to show or copy.
    BridgeConfig draft = SampleData::config();
    draft.servers.insert(server, localServer());
    state.draft = draft;
    AppModel model(state, folder.path());
    Pane pane(model, server);
    ServerDetailView& view = pane.view;

    QCOMPARE(view.subtitle(), QStringLiteral("Edited"));
    QCOMPARE(view.title(), server);
    QVERIFY(view.noURLLabel()->isVisible());
    QCOMPARE(view.noURLLabel()->text(),
             QStringLiteral("Save this server to get its connector URL."));
    QVERIFY(!view.copyButton()->isVisible());
    // A section without a footer and one with a hidden footer look the same to the user, so either
    // passes. What matters is that no hint speaks of a URL that does not exist yet.
    QVERIFY(!view.connectSection()->footer() || !view.connectSection()->footer()->isVisible());
    QCOMPARE(view.statusLabel()->fullText(), QStringLiteral("Not saved yet"));
    QVERIFY(view.statusIndicator()->isVisible());
    QCOMPARE(view.statusIndicator()->state(), ServerRunState::unsaved());
    QVERIFY(view.isConfigurationExpanded());
    QVERIFY(view.titleField()->isVisible());
    QCOMPARE(view.configurationSection()->footer()->text(),
             ServerDetailView::configurationFooter());
    // The summary stands in for the fields while the section is folded, so exactly one of the two
    // is visible. The button's accessible name tells what a press will do, hence "Hide" while the
    // section is open.
    QVERIFY(!view.summaryLabel()->isVisible());
    QCOMPARE(view.disclosureButton()->accessibleName(), QStringLiteral("Hide configuration"));
}

void TestServerDetailView::savedInspectedServerShowsItsState() {
    QTemporaryDir folder;
    const PreviewState state = SampleData::populated(SidebarItem::server(QStringLiteral("notes")));
    AppModel model(state, folder.path());
    Pane pane(model, QStringLiteral("notes"));
    ServerDetailView& view = pane.view;

    QVERIFY(view.copyButton()->isVisible());
    QCOMPARE(view.copyButton()->text(), QStringLiteral("Copy"));
    QCOMPARE(view.urlLabel()->fullText(),
             model.saved()->endpointURL(QStringLiteral("notes"))->toString());
    // Which monospaced font is found depends on the machine, and fixedPitch() does not have to be
    // set on the requested font, so the family name is accepted as the second sign.
    QVERIFY(view.urlLabel()->font().fixedPitch() ||
            view.urlLabel()->font().family().contains("Mono"));
    QVERIFY(!view.noURLLabel()->isVisible());
    QVERIFY(view.usageLabel()->text().contains(QStringLiteral("today")) ||
            view.usageLabel()->text().startsWith(QStringLiteral("Last used")));
    // The expected text comes from the same function, fed with the model's own values. This checks
    // that the pane passes the right state, groups and inspection flag; the wording itself is
    // checked by the table above.
    QCOMPARE(view.statusLabel()->fullText(),
             ServerDetailView::statusText(model.runState(QStringLiteral("notes")),
                                          model.toolGroups(QStringLiteral("notes")), true, false));
    QVERIFY(view.statusLabel()->fullText().startsWith(QStringLiteral("Running, ")));
    // A running server with inspected tools is folded by the rule, without a click. From here the
    // summary has to be visible and the title field hidden, the reverse of the unsaved server.
    QVERIFY(!view.isConfigurationExpanded());
    QVERIFY(view.summaryLabel()->isVisible());
    QCOMPARE(view.summaryLabel()->fullText(),
             ServerDiscovery::summary(model.draft().servers.value(QStringLiteral("notes"))));
    QVERIFY(!view.titleField()->isVisible());
    QCOMPARE(view.disclosureButton()->accessibleName(), QStringLiteral("Show configuration"));
    QVERIFY(view.refreshAction()->isEnabled());
    QCOMPARE(view.toolbarActions(), QList<QAction*>{view.refreshAction()});
    QCOMPARE(view.refreshAction()->text(), QStringLiteral("Refresh Tools"));

    // A switched-off server: "Off" alone, folded.
    Pane off(model, QStringLiteral("calendar"));
    // This second pane works on the same model as the first, so the two must not share what they
    // show. For a server that is off, the word alone is the status and the indicator is hidden.
    QCOMPARE(off.view.statusLabel()->fullText(), QStringLiteral("Off"));
    QVERIFY(!off.view.statusIndicator()->isVisible());
    QVERIFY(!off.view.isConfigurationExpanded());
    QVERIFY(!off.view.enabledSwitch()->isChecked());
}

void TestServerDetailView::copyPutsTheURLOnTheClipboardForAMoment() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server);
    // Long enough for the checks right after the click to still find "Copied", and short enough
    // for the wait at the end, which gives up after five seconds by default. It is set before the
    // click that starts the moment.
    pane.view.setCopiedResetDelay(std::chrono::milliseconds(100));
    const QString url = model.saved()->endpointURL(server)->toString();
    QVERIFY(pane.view.copyButton()->isVisible());
    QCOMPARE(pane.view.copyButton()->toolTip(), QStringLiteral("Copy the connector URL"));

    QTest::mouseClick(pane.view.copyButton(), Qt::LeftButton);
    // The fixture's clipboard keeps a list of the texts it was given. Comparing the whole list
    // shows that one click copied once, and copied nothing besides the URL.
    QCOMPARE(fixture.sandbox.clipboard->texts, QStringList{url});
    QCOMPARE(pane.view.copyButton()->text(), QStringLiteral("Copied"));
    // A model change meanwhile redraws without ending the moment.
    model.setPaused(true);
    QCOMPARE(pane.view.copyButton()->text(), QStringLiteral("Copied"));
    QTRY_COMPARE(pane.view.copyButton()->text(), QStringLiteral("Copy"));
}

void TestServerDetailView::addToChatGPTOpensTheAppAndChangesTheHint() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server);
    // The pointer is taken once and read after both clicks, so the view has to change the text of
    // this label and not put another label in its place.
    QLabel* hint = pane.view.connectSection()->footer();
    QCOMPARE(hint->text(), ServerDetailView::connectHint(std::nullopt, std::nullopt));
    QTest::mouseClick(pane.view.addToChatGPTButton(), Qt::LeftButton);
    QCOMPARE(hint->text(),
             QStringLiteral("The URL is copied. In ChatGPT, add a custom connector, paste the URL, "
                            "and sign in with the email you use here."));
    // Both records are compared as whole lists, before the second button is pressed: one click
    // opens one page and copies one text. A click on the other app first would add to them and
    // blur that.
    QCOMPARE(fixture.sandbox.urlOpener->opened,
             QList<QUrl>{ConnectorApp(ConnectorApp::chatGPT).settingsURL()});
    QCOMPARE(fixture.sandbox.clipboard->texts,
             QStringList{model.saved()->endpointURL(server)->toString()});
    QTest::mouseClick(pane.view.addToClaudeButton(), Qt::LeftButton);
    // The app pressed last decides the hint; the one opened before leaves no trace in it.
    QVERIFY(hint->text().startsWith(QStringLiteral("The URL is copied. In Claude,")));
}

void TestServerDetailView::enabledOffAndOnLeavesEnabledTrue() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server);
    // The file leaves `enabled` out, and the switch shows an absent value as on. The draft then
    // goes from absent to false to true: the second click stores a plain true and does not bring
    // back the absence.
    QCOMPARE(model.draft().servers.value(server).enabled, std::nullopt);
    SwitchButton* enabled = pane.view.enabledSwitch();
    QVERIFY(enabled->isChecked());
    QTest::mouseClick(enabled, Qt::LeftButton);
    QCOMPARE(model.draft().servers.value(server).enabled, std::optional(false));
    QVERIFY(!enabled->isChecked());
    QCOMPARE(pane.view.subtitle(), QStringLiteral("Edited"));
    QTest::mouseClick(enabled, Qt::LeftButton);
    QCOMPARE(model.draft().servers.value(server).enabled, std::optional(true));
    QVERIFY(enabled->isChecked());
    // True differs from absent: still an edit.
    QCOMPARE(pane.view.subtitle(), QStringLiteral("Edited"));
}

// A read tool switched off and on again is back where it was saved: nothing is edited.
void TestServerDetailView::toolOffAndOnIsNotAnEdit() {
    ModelFixture fixture;
    ServerConfig entry = localServer();
    // Three names are needed, and the first one is switched. If switching on simply appended the
    // name, the list would become read_b, read_c, read_a, which differs from the saved one
    // although the same tools are on.
    entry.read = {QStringLiteral("read_a"), QStringLiteral("read_b"), QStringLiteral("read_c")};
    AppModel& model = fixture.start(ModelFixture::configWith({{server, entry}}));
    Pane pane(model, server);
    SwitchButton* first = pane.view.toolsSections()->row(QStringLiteral("read_a"))->switchButton();
    QVERIFY(first->isChecked());
    QTest::mouseClick(first, Qt::LeftButton);
    QCOMPARE(pane.view.subtitle(), QStringLiteral("Edited"));
    // Looked up again, so the test does not depend on the row outliving the redraw that follows
    // the first click.
    first = pane.view.toolsSections()->row(QStringLiteral("read_a"))->switchButton();
    QTest::mouseClick(first, Qt::LeftButton);
    QVERIFY(first->isChecked());
    QCOMPARE(model.draft().servers.value(server).read, entry.read);
    // An empty subtitle is how the pane says that nothing is edited. It has to agree with
    // isDirty(), which looks at the whole draft and not only at this server.
    QCOMPARE(pane.view.subtitle(), QString());
    QVERIFY(!model.isDirty());
}

void TestServerDetailView::titleEditsAndEmptyRemovesIt() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server);
    // A spy counts only what is emitted after it is made, so it comes before the typing. The check
    // below asks for at least one signal, since the number per typed text is left open.
    QSignalSpy titles(&pane.view, &ServerDetailView::titlesChanged);
    QLineEdit* title = pane.view.titleField();
    QCOMPARE(title->placeholderText(), server);
    // The space in front is deliberate: the draft must hold the text as typed, not trimmed. A
    // field that trimmed while the user types would swallow each space before the next word.
    type(title, QStringLiteral(" My Files"));
    QCOMPARE(model.draft().servers.value(server).title, std::optional<QString>(" My Files"));
    QCOMPARE(pane.view.title(), QStringLiteral(" My Files"));
    QVERIFY(titles.count() >= 1);
    // Each key changes the model, and the model's change redraws the pane. The field has to come
    // through that with its focus and its cursor, here after all 9 characters, or the next key
    // would land in the wrong place.
    QVERIFY(title->hasFocus());
    QCOMPARE(title->cursorPosition(), 9);
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Backspace);
    // An emptied field removes the title and does not store an empty string. An empty string would
    // differ from the absent value in the file and leave the server edited; with the title gone
    // the pane falls back to the server's name.
    QCOMPARE(model.draft().servers.value(server).title, std::nullopt);
    QCOMPARE(pane.view.title(), server);
    QVERIFY(!model.isDirty());
}

void TestServerDetailView::typeSwapsEnvironmentForHeadersAtOnce() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server);
    // A QPointer turns null when its object is deleted, which makes it possible to tell afterwards
    // that the old editor is gone. A plain pointer would only dangle.
    QPointer<KeyValueEditor> environment = pane.view.keyValueEditor();
    QCOMPARE(environment->rows().size(), 1);
    QComboBox* type = pane.view.transportFields()->typeChoice();
    type->setFocus();
    // A key press changes the choice as a user does. Setting the index from code would not emit
    // the signals that QComboBox keeps for user actions.
    QTest::keyClick(type, Qt::Key_Down);
    QCOMPARE(model.draft().servers.value(server).transport, Transport::http);
    KeyValueEditor* headers = pane.view.keyValueEditor();
    QVERIFY(!environment); // replaced, not reused
    QVERIFY(headers->rows().isEmpty());
    QVERIFY(headers->findChild<QPushButton*>()->text() == QStringLiteral("Add Header"));
    // The variables stay in the draft although their editor is gone, so changing the type by
    // mistake costs nothing. The same is checked again after a header has been typed.
    QCOMPARE(model.draft().servers.value(server).env, localServer().env);

    QTest::mouseClick(headers->findChild<QPushButton*>(), Qt::LeftButton);
    QLineEdit* key = nullptr;
    // The new editor had no rows before the click, so the only field called "Name" belongs to the
    // row just added.
    for (QLineEdit* field : headers->findChildren<QLineEdit*>()) {
        if (field->accessibleName() == QStringLiteral("Name"))
            key = field;
    }
    QTest::keyClicks(key, QStringLiteral("Accept"));
    // A name alone is already an entry, with an empty value: the draft follows the typing and does
    // not wait for the row to be complete.
    QCOMPARE(model.draft().servers.value(server).headers,
             std::optional(StringMap{{QStringLiteral("Accept"), QString()}}));
    QCOMPARE(model.draft().servers.value(server).env, localServer().env);
}

// A value typed without its variable's name is kept in the draft and said under its row; a
// save is refused with the configuration's own words until the name is there.
void TestServerDetailView::valueWithoutANameKeepsTheSaveWaiting() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server);
    KeyValueEditor* environment = pane.view.keyValueEditor();
    QVERIFY(environment->isVisible());
    // Finds the field of the newest row. TOKEN has fields with the same names, and a value may be
    // called "Value of TOKEN", so both forms are accepted and the field lowest in the editor wins.
    // Positions are mapped to the editor because a field's own position is relative to its parent.
    const auto lastField = [environment](const QString& name) {
        QLineEdit* found = nullptr;
        for (QLineEdit* field : environment->findChildren<QLineEdit*>()) {
            const QString said = field->accessibleName();
            if ((said == name || said.startsWith(name + QStringLiteral(" of "))) &&
                (!found ||
                 field->mapTo(environment, QPoint()).y() > found->mapTo(environment, QPoint()).y()))
                found = field;
        }
        return found;
    };
    QTest::mouseClick(environment->findChild<QPushButton*>(), Qt::LeftButton);
    QTest::keyClicks(lastField(QStringLiteral("Value")), QStringLiteral("abc"));
    // The incomplete row counts as an edit and as a problem at the same time. If it were left out
    // of the draft until it had a name, the save below would succeed and the typed value would be
    // lost silently.
    QVERIFY(model.isDirty());
    QVERIFY(environment->hasProblems());
    QFile file(fixture.sandbox.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes are kept to show that a refused save does not touch the file at all, not even to
    // write the same content in another form.
    const QByteArray before = file.readAll();
    file.close();

    model.save();
    QCOMPARE(
        model.saveError(),
        std::optional(QStringLiteral(
            "servers.files.env: variable names must not be empty or hold = or a NUL character")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    // Searched anew rather than kept from before, as the refused save may have redrawn the rows.
    // The value typed earlier must still belong to the same row as this name.
    QTest::keyClicks(lastField(QStringLiteral("Name")), QStringLiteral("MORE"));
    model.save();
    // A save that succeeds also clears the error of the one before, so the old message does not
    // stay on the screen.
    QCOMPARE(model.saveError(), std::nullopt);
    QCOMPARE(model.saved()->servers.value(server).env->value(QStringLiteral("MORE")),
             QStringLiteral("abc"));
}

void TestServerDetailView::invalidFileDisablesTheEditingControls() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    // The file is spoiled after the model has started on a good one and before the pane is built,
    // so the pane has a server to show but must not let it be edited.
    fixture.breakConfigFile({{server, localServer()}});
    Pane pane(model, server);
    ServerDetailView& view = pane.view;
    QVERIFY(view.isConfigurationExpanded());
    // isEnabled() is also false for a child of a disabled widget, so this holds whether the pane
    // disables the controls one by one or a container around them. On failure the message gives
    // the control's accessible name.
    for (QWidget* control : std::initializer_list<QWidget*>{
             static_cast<QWidget*>(view.enabledSwitch()), view.titleField(),
             view.transportFields()->typeChoice(), view.transportFields()->commandField(),
             view.transportFields()->argumentsEditor(),
             static_cast<QWidget*>(view.keyValueEditor()), view.removeButton()})
        QVERIFY2(!control->isEnabled(), qPrintable(control->accessibleName()));
    // Folding and asking for tools do not write the configuration, so both stay available.
    QVERIFY(view.disclosureButton()->isEnabled());
    QVERIFY(view.refreshAction()->isEnabled());

    // Looking disabled is not enough: the clicks and keys below must have no effect. The draft is
    // compared as a whole, which would also catch a change in a field that is not listed here.
    const BridgeConfig before = model.draft();
    QSignalSpy removals(&view, &ServerDetailView::removeRequested);
    QTest::mouseClick(view.enabledSwitch(), Qt::LeftButton);
    type(view.titleField(), QStringLiteral("x"));
    QTest::mouseClick(view.removeButton(), Qt::LeftButton);
    QCOMPARE(model.draft(), before);
    QCOMPARE(removals.count(), 0);
    // Folding still works.
    QTest::mouseClick(view.disclosureButton(), Qt::LeftButton);
    QVERIFY(!view.isConfigurationExpanded());
}

void TestServerDetailView::writeToolAlertCancelAndTurnOn() {
    ModelFixture fixture;
    ServerConfig entry = localServer();
    entry.read.clear();
    // The stored inspection is written before the model starts. It is the only source of this
    // tool, as the configuration names it in neither list, and its suggested access puts it in the
    // write group, switched off.
    fixture.writeInspections([] {
        InspectCache cache;
        InspectedTool write;
        write.name = QStringLiteral("write_file");
        write.suggestedAccess = ToolAccess::write;
        cache.servers.insert(server, {{write}, QDateTime::currentDateTimeUtc(), std::nullopt});
        return cache;
    }());
    AppModel& model = fixture.start(ModelFixture::configWith({{server, entry}}));
    Pane pane(model, server);
    ToolRowView* row = pane.view.toolsSections()->row(QStringLiteral("write_file"));
    QTest::mouseClick(row->switchButton(), Qt::LeftButton);
    QMessageBox* alert = pane.view.writeToolAlert();
    // The click has only asked so far. The tool reaches the draft through "Turn On"; after Cancel
    // the switch must stand at off, although the user has just clicked it.
    QVERIFY(alert && alert->isVisible());
    QCOMPARE(alert->text(), QStringLiteral("Let agents use “write_file”?"));
    QCOMPARE(alert->informativeText(),
             QStringLiteral("This tool can make changes on this computer. Once you save, any agent "
                            "using this connector URL can call it."));
    // The tool's name comes from the server. With the default format a message box guesses whether
    // its text is markup, and a name holding tags would be drawn formatted instead of as written.
    QCOMPARE(alert->textFormat(), Qt::PlainText);

    QTest::mouseClick(alert->button(QMessageBox::Cancel), Qt::LeftButton);
    QCOMPARE(model.pendingWriteTool(), std::nullopt);
    QVERIFY(!row->switchButton()->isChecked());
    // The box is allowed to go away in a later turn of the event loop, so its end is awaited.
    // Waiting here also makes sure that the next click opens a new question.
    QTRY_VERIFY(!pane.view.writeToolAlert());

    QTest::mouseClick(row->switchButton(), Qt::LeftButton);
    alert = pane.view.writeToolAlert();
    QVERIFY(alert);
    QTest::mouseClick(buttonOf(alert, QStringLiteral("Turn On")), Qt::LeftButton);
    QCOMPARE(model.pendingWriteTool(), std::nullopt);
    QVERIFY(row->switchButton()->isChecked());
    QCOMPARE(model.draft().servers.value(server).write, QStringList{QStringLiteral("write_file")});

    // Switching off asks nothing.
    QTest::mouseClick(row->switchButton(), Qt::LeftButton);
    // The answer is read straight after the click: removing access needs no confirmation, and no
    // box may be left behind that could switch the tool on again.
    QVERIFY(!row->switchButton()->isChecked());
    model.confirmPendingWriteTool(); // nothing pending: the switch-off was immediate
    QVERIFY(!pane.view.writeToolAlert());
}

void TestServerDetailView::bulkWriteAlertCancelAndTurnAllOn() {
    ModelFixture fixture;
    ServerConfig entry = localServer();
    entry.read.clear();
    fixture.writeInspections([] {
        InspectCache cache;
        // The names are given in an order that is not alphabetical. Question and draft both have
        // to keep the order of the inspection, and a sorted list would show up as delete_file
        // first.
        QList<InspectedTool> tools;
        for (const char* name : {"write_file", "delete_file"}) {
            InspectedTool write;
            write.name = QString::fromLatin1(name);
            write.suggestedAccess = ToolAccess::write;
            tools.append(write);
        }
        cache.servers.insert(server, {tools, QDateTime::currentDateTimeUtc(), std::nullopt});
        return cache;
    }());
    AppModel& model = fixture.start(ModelFixture::configWith({{server, entry}}));
    Pane pane(model, server);
    QPushButton* switchAll = pane.view.toolsSections()->switchAllButton(ToolAccess::write);
    QTest::mouseClick(switchAll, Qt::LeftButton);
    QMessageBox* alert = pane.view.bulkWriteAlert();
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("Turn on every tool that can make changes?"));
    QCOMPARE(alert->informativeText(),
             QStringLiteral("Once you save, any agent using this connector URL can call: "
                            "write_file, delete_file."));
    // Escape has to count as Cancel: the pending question ends and none of the tools is on, not
    // even the first.
    QTest::keyClick(alert, Qt::Key_Escape);
    QCOMPARE(model.pendingBulkWrite(), std::nullopt);
    QCOMPARE(model.draft().servers.value(server).write, QStringList());

    QTest::mouseClick(switchAll, Qt::LeftButton);
    alert = pane.view.bulkWriteAlert();
    QTest::mouseClick(buttonOf(alert, QStringLiteral("Turn All On")), Qt::LeftButton);
    QCOMPARE(model.pendingBulkWrite(), std::nullopt);
    // One answer puts the whole group into the draft. With all of its tools on, the same button
    // offers the opposite.
    QCOMPARE(model.draft().servers.value(server).write,
             (QStringList{QStringLiteral("write_file"), QStringLiteral("delete_file")}));
    QCOMPARE(switchAll->text(), QStringLiteral("Turn All Off"));
}

void TestServerDetailView::alertClosesWhenTheModelClearsIt() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server);
    // The question is set on the model without a click, because the pane follows the model: it
    // shows a box for whatever is pending. Neither a nor b is a tool named in the configuration,
    // and the question needs none.
    model.setPendingWriteTool(PendingWriteTool{server, QStringLiteral("a")});
    QPointer<QMessageBox> first = pane.view.writeToolAlert();
    QVERIFY(first);
    // Another pending tool replaces the question; closing the old one leaves the new one.
    model.setPendingWriteTool(PendingWriteTool{server, QStringLiteral("b")});
    QTRY_VERIFY(!first);
    // Closing a box normally answers its question with Cancel. If the replaced box did that too,
    // the pending value would be nullopt here and the question about b would vanish unanswered.
    QCOMPARE(model.pendingWriteTool(),
             std::optional(PendingWriteTool{server, QStringLiteral("b")}));
    QVERIFY(pane.view.writeToolAlert());
    QVERIFY(pane.view.writeToolAlert()->text().contains(QStringLiteral("“b”")));
    model.setPendingWriteTool(std::nullopt);
    QTRY_VERIFY(!pane.view.writeToolAlert());
}

void TestServerDetailView::collapsedSectionStaysCollapsedWhileTheStateChanges() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server, fixture.sandbox.clock);
    // No status has been written yet, so the state is unknown and the section open by the rule.
    // The click that follows turns this into the user's choice.
    QCOMPARE(model.runState(server), ServerRunState::unknown());
    QVERIFY(pane.view.isConfigurationExpanded());
    QTest::mouseClick(pane.view.disclosureButton(), Qt::LeftButton);
    QVERIFY(!pane.view.isConfigurationExpanded());
    QVERIFY(!pane.view.titleField()->isVisible());
    QVERIFY(pane.view.summaryLabel()->isVisible());

    fixture.writeStatus({{server, QStringLiteral("error"), QStringLiteral("spawn ENOENT")}});
    // The model picks the status up in its own time, hence the generous wait. A server that is
    // down would be open by the rule, so finding the section folded below shows that the earlier
    // choice still holds.
    QTRY_COMPARE_WITH_TIMEOUT(model.runState(server).kind, ServerRunState::Kind::down, 10000);
    QCOMPARE(pane.view.statusLabel()->fullText(), QStringLiteral("Not responding: spawn ENOENT"));
    QVERIFY(!pane.view.isConfigurationExpanded());
    fixture.writeStatus({{server, QStringLiteral("up"), QString()}});
    QTRY_COMPARE_WITH_TIMEOUT(model.runState(server).kind, ServerRunState::Kind::up, 10000);
    QVERIFY(!pane.view.isConfigurationExpanded());
    QTest::mouseClick(pane.view.disclosureButton(), Qt::LeftButton);
    // The choice is not final: a second click after two changes of state opens the section as
    // usual.
    QVERIFY(pane.view.isConfigurationExpanded());
}

// An unbroken error as long as a server's can be: the pane keeps its width and the text
// says that it was cut.
void TestServerDetailView::longStatusIsCutWithinThePane() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server, fixture.sandbox.clock);
    QWidget* content = pane.view.widget();
    // Measured before the error arrives, to be compared with the width afterwards. A label that
    // asked for room for its whole text would raise this minimum and push the pane wider.
    const int narrowest = content->minimumSizeHint().width();
    // The 300 characters at the end hold no space, so wrapping between words finds nowhere to
    // break them. An ordinary sentence would wrap and pass without any cutting.
    const QString error = QStringLiteral("Connection closed (Error: the configuration directory "
                                         "/home/someone/") +
                          QString(300, u'x');
    fixture.writeStatus({{server, QStringLiteral("error"), error}});
    QTRY_COMPARE_WITH_TIMEOUT(model.runState(server).kind, ServerRunState::Kind::down, 10000);
    ElidedLabel* status = pane.view.statusLabel();
    // What the label cuts off is not lost: the tooltip carries the error in full, with the same
    // words before it.
    QCOMPARE(status->toolTip(), QStringLiteral("Not responding: ") + error);
    QCOMPARE(content->minimumSizeHint().width(), narrowest);
    // The cut depends on the width the layout gives the label, so the text may settle a moment
    // later. One line break at most means two lines at most.
    QTRY_VERIFY2(status->text().endsWith(u'\u2026'), qPrintable(status->text()));
    QVERIFY(status->text().count(u'\n') <= 1);
    QVERIFY(content->width() <= pane.view.viewport()->width());
    // The right edge of the switch in the view's coordinates. It has to lie within the viewport,
    // or a long error would have pushed the switch out of reach.
    const QPoint switchEnd =
        pane.view.enabledSwitch()->mapTo(&pane.view, QPoint(pane.view.enabledSwitch()->width(), 0));
    QVERIFY(switchEnd.x() <= pane.view.viewport()->width());
}

void TestServerDetailView::connectorURLKeepsItsIdentifierWhole_data() {
    QTest::addColumn<QString>("publicBase"); // empty: the hosted relay
    QTest::addColumn<bool>("narrowest");
    QTest::newRow("hosted, default size") << QString() << false;
    QTest::newRow("hosted, narrowest") << QString() << true;
    // A long host leaves less room before the identifier, so more has to be cut. Both bases are
    // tried at both widths, because a URL that fits at the default size may not fit at the
    // narrowest.
    const QString longBase =
        QStringLiteral("https://bridge-relay.departement-informatique.universite-exemple.fr");
    QTest::newRow("long base, default size") << longBase << false;
    QTest::newRow("long base, narrowest") << longBase << true;
}

// The URL takes at most two lines. The endpoint identifier, the part that tells two servers'
// URLs apart, is whole on the last line, and never the part cut out of the middle; the tooltip
// and Copy have the whole URL.
void TestServerDetailView::connectorURLKeepsItsIdentifierWhole() {
    QFETCH(QString, publicBase);
    QFETCH(bool, narrowest);
    ModelFixture fixture;
    BridgeConfig config = ModelFixture::configWith({{server, localServer()}});
    // An empty column leaves the configuration's own base in place; it is not written as an empty
    // base.
    if (!publicBase.isEmpty())
        config.publicBase = publicBase;
    AppModel& model = fixture.start(config);
    Pane pane(model, server);
    const QString url = model.connectorURL(server)->toString();
    // Section -1 is what follows the last slash: "x/y/id" gives "id".
    const QString identifier = url.section(u'/', -1);
    // The minimum width of the content is the narrowest the pane can be without cutting its
    // controls. The events handled next let the label adapt to it before its text is read.
    if (narrowest)
        pane.view.resize(pane.view.widget()->minimumSizeHint().width(), 1000);
    QApplication::processEvents();
    ElidedLabel* label = pane.view.urlLabel();
    const QStringList lines = label->text().split(u'\n');
    QVERIFY2(lines.size() <= 2, qPrintable(label->text()));
    QVERIFY2(lines.last().endsWith(identifier), qPrintable(label->text()));
    // Once a second line is needed it holds the identifier and nothing else, so two servers can be
    // compared at a glance.
    if (lines.size() == 2)
        QCOMPARE(lines.last(), identifier);
    // Takes the line break out and splits at the ellipsis. A whole URL gives one piece, one cut
    // gives two, and a third would mean a second cut. "abcdef" shown as "ab…ef" gives "ab" and
    // "ef", and the URL must begin with the first and end with the last.
    const QStringList ends = lines.join(QString()).split(u'\u2026');
    QVERIFY(ends.size() <= 2);
    QVERIFY(url.startsWith(ends.first()) && url.endsWith(ends.last()));
    // The text alone does not prove that it can be read: a line wider than the label would be
    // clipped when drawn. Each line is measured in the label's own font against the room inside
    // it.
    for (const QString& line : lines)
        QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width());
    QCOMPARE(label->toolTip(), url);
    QTest::mouseClick(pane.view.copyButton(), Qt::LeftButton);
    QCOMPARE(fixture.sandbox.clipboard->texts, QStringList{url});
}

// A command longer than its field shows where it starts, not its last characters.
void TestServerDetailView::longCommandShowsItsStart() {
    Appearance::apply(ColorScheme::light); // the application's style, as at start-up
    ModelFixture fixture;
    ServerConfig entry = localServer();
    entry.command = QStringLiteral("/home/someone/servers/node_modules/.bin/mcp-server-memory");
    AppModel& model = fixture.start(ModelFixture::configWith({{server, entry}}));
    Pane pane(model, server);
    QLineEdit* command = nullptr;
    for (QLineEdit* field : pane.view.findChildren<QLineEdit*>()) {
        if (field->accessibleName() == u"Command")
            command = field;
    }
    QVERIFY(command && command->isVisible());
    QCOMPARE(command->text(), entry.command);
    // Makes sure that the case is real. If the command fitted into the field, its start would be
    // visible wherever the cursor stood, and the next check would prove nothing.
    QVERIFY(command->fontMetrics().horizontalAdvance(entry.command) > command->width());
    // A line field scrolls so that its cursor is visible, and setting a text leaves the cursor at
    // the end. Only a cursor moved back to 0 brings the start into view.
    QCOMPARE(command->cursorPosition(), 0);
}

void TestServerDetailView::newGenerationStartsAfresh() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    // Held by pointer so that it can be replaced in the middle of the test.
    auto pane = std::make_unique<Pane>(model, server);
    // Leaves three traces: a folded section and an opened app, which belong to the pane, and a
    // title, which belongs to the draft. The revert has to undo the last, and a new pane must not
    // know the first two.
    QTest::mouseClick(pane->view.disclosureButton(), Qt::LeftButton);
    QTest::mouseClick(pane->view.addToClaudeButton(), Qt::LeftButton);
    type(pane->view.titleField(), QStringLiteral("Files"));
    const int generation = model.draftGeneration();
    model.revert();
    QCOMPARE(model.draftGeneration(), generation + 1);
    // The host replaces the pane on a new generation; the old one wrote nothing meanwhile.
    QCOMPARE(model.draft().servers.value(server).title, std::nullopt);
    // The new pane is built before the old one is destroyed, so for a moment both are attached to
    // the same model. The old one must not write its title back while it goes.
    pane = std::make_unique<Pane>(model, server);
    QVERIFY(pane->view.isConfigurationExpanded());
    QCOMPARE(pane->view.connectSection()->footer()->text(),
             ServerDetailView::connectHint(std::nullopt, std::nullopt));
    QCOMPARE(pane->view.titleField()->text(), QString());
    QCOMPARE(pane->view.copyButton()->text(), QStringLiteral("Copy"));
    QVERIFY(!model.isDirty());
}

void TestServerDetailView::refreshToolsEndToEnd() {
    ModelFixture fixture;
    // The agent has to be chosen before the model starts. Both requirements are checked first, so
    // a machine without Node.js or the server package does not get as far as the long waits.
    TW_REQUIRE_SERVICE(fixture.useRealAgent(), QStringLiteral("Node.js"));
    const QString everything =
        tw::test::testServersDir() +
        QStringLiteral("/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
    TW_REQUIRE_SERVICE(QFile::exists(everything), QStringLiteral("server-everything"));
    // Built from nothing instead of from localServer(): with no tools listed, whatever the pane
    // shows later comes from the server's answer.
    ServerConfig entry;
    entry.command = QStringLiteral("node");
    entry.args = {everything, QStringLiteral("stdio")};
    const QString name = QStringLiteral("everything");
    AppModel& model = fixture.start(ModelFixture::configWith({{name, entry}}));
    QVERIFY(model.resolvedNode());
    Pane pane(model, name, fixture.sandbox.clock);
    ServerDetailView& view = pane.view;
    ToolsSections& sections = *view.toolsSections();
    QVERIFY(sections.toolsSection()->isVisible());

    view.refreshAction()->trigger();
    // Checked without letting events run: the model marks the server as being asked within the
    // trigger itself, and the action is disabled at once, so a second press cannot start a second
    // inspection.
    QVERIFY(model.inspecting().contains(name));
    QVERIFY(!view.refreshAction()->isEnabled());
    QVERIFY(sections.toolsSection()->findChild<Spinner*>()->isVisible());
    QVERIFY(sections.toolsSection()->findChild<QLabel*>(QString())); // the section is drawn
    // The section holds several labels, so all of them are searched for a visible one with this
    // text; a hidden label with the right words does not count.
    bool asking = false;
    for (QLabel* label : sections.toolsSection()->findChildren<QLabel*>())
        asking |= label->isVisible() && label->text() == u"Asking the server what it offers…";
    QVERIFY(asking);

    QTRY_VERIFY_WITH_TIMEOUT(!model.inspecting().contains(name), 60000);
    QCOMPARE(model.inspectError(name), std::nullopt);
    QVERIFY(view.refreshAction()->isEnabled());
    // The section with the notice gives way to the two groups once there is something to list; it
    // is not shown next to them.
    QVERIFY(!sections.toolsSection()->isVisible());
    QVERIFY(sections.readSection()->isVisible());
    QVERIFY(sections.writeSection()->footer()->text().contains(QStringLiteral(" Last checked ")));
    const ToolGroups groups = model.toolGroups(name);
    QVERIFY(!groups.read.isEmpty());
    QVERIFY(!groups.write.isEmpty());
    // A row that exists is not enough, it must stand in the section of its own group. A read tool
    // listed among the write tools would mislead the user about what it can do.
    for (const ToolEntry& read : groups.read)
        QVERIFY(sections.readSection()->isAncestorOf(sections.row(read.name)));

    // A write tool asks first; Turn On puts it in the draft, and saving writes it.
    const QString writeTool = groups.write.first().name;
    ToolRowView* row = sections.row(writeTool);
    QVERIFY(!row->switchButton()->isChecked());
    QTest::mouseClick(row->switchButton(), Qt::LeftButton);
    QVERIFY(view.writeToolAlert());
    QTest::mouseClick(buttonOf(view.writeToolAlert(), QStringLiteral("Turn On")), Qt::LeftButton);
    QVERIFY(model.draft().servers.value(name).write.contains(writeTool));
    QVERIFY(row->switchButton()->isChecked());
    model.save();
    QCOMPARE(model.saveError(), std::nullopt);
    QFile file(fixture.sandbox.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is read back and parsed apart from the model, so this shows what reached the disk
    // and not what the model believes it saved.
    const std::optional<JSONValue> written = JSONValue::parse(file.readAll());
    QVERIFY(written);
    QVERIFY(BridgeConfig::fromJSON(*written).servers.value(name).write.contains(writeTool));
}

// Calls change the usage row of the pane's own server, a batch at a time and not while the
// pane is hidden; shown again, the row is current at once.
void TestServerDetailView::callsChangeOnlyTheUsageRowWhileShown() {
    ModelFixture fixture;
    AppModel& model = startFiles(fixture);
    Pane pane(model, server, fixture.sandbox.clock);
    QLabel* usage = pane.view.usageLabel();
    QVERIFY(usage->isVisible());
    QCOMPARE(usage->text(), QStringLiteral("Not used yet"));
    // Hands the model a line as the daemon would print it, without a process. The time comes from
    // the clock that the pane also uses, so that "today" means the same day to both.
    const auto call = [&](const QString& to) {
        const JSONValue line(
            JSONValue::Object{{"event", "call"},
                              {"server", to},
                              {"tool", "read_file"},
                              {"outcome", "ok"},
                              {"ms", 12},
                              {"ts", fixture.sandbox.clock.now().toString(Qt::ISODateWithMs)}});
        AppModelTestAccess::deliver(model,
                                    DaemonSupervisor::Event::stdoutLine(line.compactString()));
    };
    // The call to another server comes first and arrives in the same batch. If it were counted
    // here, the row would go on to say 2 calls.
    call(QStringLiteral("other"));
    call(server);
    QCOMPARE(usage->text(), QStringLiteral("Not used yet")); // the batch is not over yet
    QTRY_VERIFY(usage->text().startsWith(QStringLiteral("1 call today")));

    pane.view.hide();
    call(server);
    call(server);
    QApplication::processEvents();
    QVERIFY(usage->text().startsWith(QStringLiteral("1 call today")));
    pane.view.show();
    // Read directly after show(), with no wait: the two calls made while the pane was hidden are
    // added to the first, 1 + 2 = 3. The comparison stops after "today", as more text may follow.
    QVERIFY(usage->text().startsWith(QStringLiteral("3 calls today")));
}

void TestServerDetailView::bulkQuestionNamesAtMostTwenty_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("offNote");
    QTest::addColumn<QString>("message");
    const QString start =
        QStringLiteral("Once you save, any agent using this connector URL can call");
    // Up to 20 tools are named after a colon, without a number. From 21 on the text gives the
    // total, the first 20 names and the rest: 21 leaves 1, 500 leaves 480 and 5000 leaves 4980.
    QTest::newRow("one") << 1 << QString() << start + QStringLiteral(": t0.");
    QTest::newRow("twenty")
        << 20 << QString()
        << start + QStringLiteral(": t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, "
                                  "t14, t15, t16, t17, t18, t19.");
    QTest::newRow("twenty-one")
        << 21 << QString()
        << start + QStringLiteral(" these 21 tools: t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, "
                                  "t11, t12, t13, t14, t15, t16, t17, t18, t19 and 1 more.");
    QTest::newRow("5,000") << 5000 << QString()
                           << start + QStringLiteral(
                                          " these 5000 tools: t0, t1, t2, t3, t4, t5, t6, t7, t8, "
                                          "t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19 "
                                          "and 4980 more.");
    // The pending question holds the 500 tools that can go on, not the 501 of the group. The note
    // about the one left over is a text of its own, added at the end after a space.
    QTest::newRow("500 of 501, at the limit")
        << 500 << ToolsSections::stayOffText(1)
        << start + QStringLiteral(" these 500 tools: t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, "
                                  "t11, t12, t13, t14, t15, t16, t17, t18, t19 and 480 more. At "
                                  "most 500 tools can be on in this group, so 1 stays off.");
}

void TestServerDetailView::bulkQuestionNamesAtMostTwenty() {
    QFETCH(int, count);
    QFETCH(QString, offNote);
    QFETCH(QString, message);
    PendingBulkWrite pending{server, {}};
    // Names count from t0, so the twentieth and last one shown is t19.
    for (int i = 0; i < count; ++i)
        pending.tools.append(QStringLiteral("t%1").arg(i));
    QCOMPARE(ServerDetailView::bulkWriteQuestion(pending, offNote).message, message);
}

// A server that npx has to fetch first is "starting" for as long as the download takes: its
// status says why, and once it is up its tools show without a refresh.
void TestServerDetailView::firstStartThroughARunnerSaysItDownloads() {
    ModelFixture fixture;
    TW_REQUIRE_SERVICE(fixture.useRealAgent(), QStringLiteral("Node.js"));
    TW_REQUIRE_SERVICE(QFile::exists(tw::test::everythingServerScript()),
                       QStringLiteral("server-everything"));
    const QString name = QStringLiteral("fetched");
    AppModel& model =
        fixture.start(ModelFixture::configWith({{name, tw::test::everythingThroughNpx(3)}}));
    Pane pane(model, name, fixture.sandbox.clock);
    ServerDetailView& view = pane.view;

    // The starting state is awaited first, because its text can only be checked while it lasts.
    // Waiting for the running server alone would pass even if the notice never appeared.
    QTRY_COMPARE_WITH_TIMEOUT(model.runState(name).kind, ServerRunState::Kind::starting, 60000);
    QCOMPARE(view.statusLabel()->fullText(),
             QStringLiteral("Starting… On its first start npx downloads the server."));
    QTRY_VERIFY_WITH_TIMEOUT(view.statusLabel()->fullText().startsWith(u"Running, "), 60000);
    // Nothing in this test triggers the refresh action, so the tools can only have come from an
    // inspection that the model began by itself.
    QTRY_VERIFY_WITH_TIMEOUT(view.toolsSections()->readSection()->isVisible(), 60000);
    QVERIFY(!view.toolsSections()->toolsSection()->isVisible());
    QCOMPARE(model.inspectError(name), std::nullopt);
}

// A message box wraps only between words: a name as long as the file allows would run past its
// edge, so the questions show its two ends.
void TestServerDetailView::questionsCutLongToolNames() {
    // 128 characters without a space, with a different letter at each end so that the cut form
    // shows whether both ends survived.
    const QString name = QStringLiteral("a") + QString(126, u'x') + QStringLiteral("z");
    // 24 characters from the start, the ellipsis and 23 from the end make 48. Keeping the end
    // matters for long names that begin alike.
    const QString shown = QStringLiteral("a") + QString(23, u'x') + QChar(0x2026) +
                          QString(22, u'x') + QStringLiteral("z");
    QCOMPARE(shown.size(), 48);
    QCOMPARE(ServerDetailView::writeToolQuestion({server, name}).title,
             QStringLiteral("Let agents use “") + shown + QStringLiteral("”?"));
    // The short name behind the long one has to appear untouched: each name is cut by itself, not
    // the list as a whole.
    const QString message =
        ServerDetailView::bulkWriteMessage({server, {name, QStringLiteral("short")}});
    QVERIFY2(message.endsWith(shown + QStringLiteral(", short.")), qPrintable(message));
    // Names that fit are shown whole.
    const QString fits(48, u'y');
    // 48 characters is exactly the length of a cut name, so this is the edge: a name of that
    // length still appears whole.
    QVERIFY(ServerDetailView::bulkWriteMessage({server, {fits}}).contains(fits));
}

// The class is declared in a source file and not in a header, so the code that moc generates for
// it is included right here. Without that line the slots could not be found and the program would
// not link.
QTEST_MAIN(TestServerDetailView)
#include "tst_serverdetailview.moc"
