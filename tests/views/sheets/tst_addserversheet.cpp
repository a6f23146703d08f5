// The add-server sheet: the import page's content and footer, page switching, the manual
// form's name, problem and validation rules, and importing a real server end to end.
#include "ModelFixture.h"
#include "TestServers.h"
#include "WidgetTexts.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/EmptyStatePanel.h"
#include "views/common/GroupedForm.h"
#include "views/common/TextLimit.h"
#include "views/detail/KeyValueEditor.h"
#include "views/detail/TransportFields.h"
#include "views/sheets/AddServerImportPage.h"
#include "views/sheets/AddServerManualForm.h"
#include "views/sheets/AddServerSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace tw;
using test::labelTexts;

// Lets test columns carry these types. The macro specialises a template of Qt's, so it has to
// stand outside the namespace below and name the types in full.
Q_DECLARE_METATYPE(std::optional<tw::DiscoveryResult>)
Q_DECLARE_METATYPE(tw::ServerConfig)

namespace {

// Names run from s0 upwards, so draftOf(3) holds s0, s1 and s2. Tests rely on this when they need
// a name that is taken.
BridgeConfig draftOf(int servers) {
    BridgeConfig config = SampleData::emptyConfig();
    for (int i = 0; i < servers; ++i) {
        ServerConfig entry;
        entry.command = QStringLiteral("server-") + QString::number(i);
        config.servers.insert(QStringLiteral("s") + QString::number(i), entry);
    }
    return config;
}

// A null discovery stands for no result yet, which differs from a result without servers. The
// servers go into the saved configuration and no draft is set; footer() relies on the page
// counting them towards the limit.
PreviewState withDiscovery(const std::optional<DiscoveryResult>& discovery, int draftSize = 0) {
    PreviewState state;
    state.saved = draftOf(draftSize);
    state.discovery = discovery;
    return state;
}

QStringList sectionHeaders(const QWidget* content) {
    QStringList headers;
    // Content that is not a form, such as the empty state panel, gives an empty list, and the rows
    // for those states expect just that.
    auto* form = qobject_cast<const GroupedForm*>(content);
    if (!form)
        return headers;
    // A section without heading text still adds an empty string, so the list also tells how many
    // sections there are.
    for (const FormSection* section : form->sections())
        headers.append(section->header()->text());
    return headers;
}

// Anything with a title field and a stdio command that passes the validator.
ServerConfig localCommand(const QString& command) {
    ServerConfig server;
    server.command = command;
    return server;
}

QString footerOf(const AddServerManualForm* form) {
    const QLabel* footer = form->nameSection()->footer();
    // isVisibleTo() answers as if the form itself were shown. isVisible() would be false in the
    // tests that never show their sheet. A hidden footer and a missing one both read as empty.
    return footer && footer->isVisibleTo(form) ? footer->text() : QString();
}

} // namespace

// Tests that build an AppModel from a PreviewState work on fixed data and can check results at
// once. Those that use a ModelFixture start a model that really looks for servers, so they wait
// with timeouts.
class TestAddServerSheet : public QObject {
    Q_OBJECT

private:
    // Shared by the tests that build an AppModel directly, and deleted along with this object.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // The sheet and the import page
    void opensWithTheHostsInputs();
    void importContent_data();
    void importContent();
    void lookingStartsOneLook();
    void footer_data();
    void footer();
    void clearSelectionAndTicksSurviveTheManualForm();
    void addImportsTheChosenAndCloses();
    void reopeningShowsTheEarlierResultAndLooksAgain();
    void returnIsThePagesAction();
    // The manual form
    void nameFollowsTheTitle_data();
    void nameFollowsTheTitle();
    void typedNameWinsUntilEmptied();
    void problem_data();
    void problem();
    void invalidEntriesKeepAddOffWithoutText_data();
    void invalidEntriesKeepAddOffWithoutText();
    void addTrimsTheNameAndDropsABlankTitle();
    void changingTheTransportSwapsTheEditor();
    void addWaitsForAVariableItCannotCarry();
    void titleTakesAtMost64CharactersAsCounted();
    void longPasteIsRefusedWholeAndSaid();
    void refusedURLSaysWhyOnceLeft();
    void oneVariableRowGrowsTheSheetInsteadOfScrolling();
    void placeholdersAreNeutral();
    // End to end
    void importsAndInspectsARealServer();
};

void TestAddServerSheet::opensWithTheHostsInputs() {
    AppModel model(withDiscovery(SampleData::discovery()), m_dir.path());
    // The third argument picks the page shown first: true for the import page, false for the
    // manual form.
    AddServerSheet blank(model, nullptr, true);
    QCOMPARE(blank.state().showingFound, true);
    QCOMPARE(blank.header()->text(), u"Add Servers from This Computer"_qs);
    QCOMPARE(blank.state().name, QString());
    QVERIFY(!blank.state().nameEdited);
    QVERIFY(blank.state().selected.isEmpty());
    QCOMPARE(blank.windowModality(), Qt::WindowModal);
    // Since closing deletes the sheet, a test that closes one must create it with new. A sheet on
    // the stack must not be closed, or it would be destroyed twice.
    QVERIFY(blank.testAttribute(Qt::WA_DeleteOnClose));

    ServerConfig prefilled = localCommand(QStringLiteral("notes-mcp"));
    prefilled.title = QStringLiteral("Apple Notes");
    AddServerSheet named(model, nullptr, false, prefilled, QStringLiteral("notes"));
    QCOMPARE(named.header()->text(), u"Add Server"_qs);
    QCOMPARE(named.state().title, u"Apple Notes"_qs);
    QCOMPARE(named.state().name, u"notes"_qs);
    // The title "Apple Notes" would give the name "applenotes". The name passed in is another one,
    // so it counts as the user's own.
    QVERIFY(named.state().nameEdited); // differs from "applenotes"
    QCOMPARE(named.manualForm()->titleField()->text(), u"Apple Notes"_qs);

    // This name equals the one derived from the title, so it does not count as edited and may go
    // on following the title.
    AddServerSheet proposedName(model, nullptr, false, prefilled, QStringLiteral("applenotes"));
    QVERIFY(!proposedName.state().nameEdited);
}

void TestAddServerSheet::importContent_data() {
    QTest::addColumn<std::optional<DiscoveryResult>>("discovery");
    // The enum travels as an int, which a failed comparison can print.
    QTest::addColumn<int>("content");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("text"); // shown somewhere on the page
    // Tells whether Add is on after each box on the page is ticked, so rows without servers to
    // tick expect false.
    QTest::addColumn<bool>("canAddWithAllTicked");

    using Content = AddServerImportPage::Content;
    QTest::newRow("no result") << std::optional<DiscoveryResult>() << int(Content::looking)
                               << QStringList() << AddServerImportPage::lookingText << false;
    // A source that could not be read does not make a list by itself: without servers the page
    // still says that nothing was found.
    DiscoveryResult empty;
    empty.unreadable = {DiscoverySource::cursor};
    QTest::newRow("unreadable only, none added")
        << std::optional(empty) << int(Content::nothingFound) << QStringList()
        << u"No MCP servers are set up in Claude Code, Claude Desktop, Cursor, Windsurf, VS Code "
           u"or Codex on this computer."_qs
        << false;
    // One server already added is enough to change the text from "none are set up" to "every one
    // is already here".
    DiscoveryResult alreadyHere;
    alreadyHere.alreadyAdded = 1;
    QTest::newRow("nothing, one already added")
        << std::optional(alreadyHere) << int(Content::nothingFound) << QStringList()
        << u"Every server set up in Claude, Cursor and other apps on this computer is already "
           u"here."_qs
        << false;
    // Remote servers are listed for information only. The page shows its list, but there is
    // nothing to tick and Add stays off.
    DiscoveryResult remoteOnly;
    remoteOnly.alreadyRemote = SampleData::discovery().alreadyRemote;
    QTest::newRow("remote only") << std::optional(remoteOnly) << int(Content::list)
                                 << QStringList{u"Already Remote — Not Needed"_qs}
                                 << u"mcp.larkspur.example"_qs << false;
    // The third, empty heading belongs to the section that names the unreadable sources, joined by
    // commas in the order given here.
    DiscoveryResult full = SampleData::discovery();
    full.unreadable = {DiscoverySource::cursor, DiscoverySource::codex};
    QTest::newRow("full") << std::optional(full) << int(Content::list)
                          << QStringList{u"Found on This Computer"_qs,
                                         u"Already Remote — Not Needed"_qs, QString()}
                          << u"Could not read the settings of Cursor, Codex."_qs << true;
}

void TestAddServerSheet::importContent() {
    QFETCH(std::optional<DiscoveryResult>, discovery);
    QFETCH(int, content);
    QFETCH(QStringList, headers);
    QFETCH(QString, text);
    QFETCH(bool, canAddWithAllTicked);

    AppModel model(withDiscovery(discovery), m_dir.path());
    AddServerSheet sheet(model, nullptr, true);
    AddServerImportPage* page = sheet.importPage();
    QCOMPARE(int(page->shownContent()), content);
    QCOMPARE(sectionHeaders(page->contentWidget()), headers);
    const QStringList texts = labelTexts(*page->contentWidget());
    // The empty state has a title and a description that can be compared exactly. Elsewhere the
    // text has only to appear among the labels.
    if (auto* panel = qobject_cast<EmptyStatePanel*>(page->contentWidget())) {
        QCOMPARE(panel->title(), u"No Servers Found"_qs);
        QCOMPARE(panel->description(), text);
        // Unreadable sources are not mentioned in this state.
        QVERIFY(!texts.join(u' ').contains(u"Could not read"_qs));
    } else {
        QVERIFY2(texts.contains(text), qPrintable(texts.join(u" | ")));
    }
    // The guard matters for the row without a result, where there is nothing to dereference. Boxes
    // are found by a server's proposed name, not by position.
    if (discovery) {
        for (const DiscoveredServer& server : discovery->servers)
            page->checkBox(server.proposedName)->click();
    }
    QCOMPARE(page->addButton()->isEnabled(), canAddWithAllTicked);
}

void TestAddServerSheet::lookingStartsOneLook() {
    test::ModelFixture fixture;
    AppModel& model = fixture.start(std::nullopt);
    // Must be created before the sheet is shown, or the change that switches looking on would be
    // missed and the count below would come out as 1.
    QSignalSpy changes(&model, &AppModel::changed);
    auto* sheet = new AddServerSheet(model, nullptr, true);
    sheet->show();
    // Showing the sheet is enough to start the look; no button was pressed.
    QVERIFY(model.isDiscovering());
    // Going to the manual form and back while looking starts no second look.
    sheet->manualForm()->foundButton()->click();
    sheet->importPage()->manualButton()->click();
    sheet->manualForm()->foundButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(model.discovery().has_value(), 10000);
    int looks = 0;
    // Each comparison adds 0 or 1. One look changes the field twice, so a second look would bring
    // the sum to 4.
    for (const QList<QVariant>& change : changes)
        looks += change.at(0).value<AppModel::Field>() == AppModel::Field::isDiscovering;
    QCOMPARE(looks, 2); // on, then off
    // The page follows the result as it arrives: the empty home has nothing to offer.
    QCOMPARE(sheet->importPage()->shownContent(), AddServerImportPage::Content::nothingFound);
    // Nothing else owns this sheet, so closing it is what frees it.
    sheet->close();
}

void TestAddServerSheet::footer_data() {
    QTest::addColumn<int>("draftSize");
    QTest::addColumn<int>("ticked");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("enabled");
    // The limit is 32 servers: with 30 present, 2 more fit. Ticking 3 brings the note and switches
    // Add off, while the label still counts what is ticked.
    QTest::newRow("30, 3") << 30 << 3 << u"Choose up to 2 more."_qs << u"Add 3 Servers"_qs << false;
    // Filling the last free places exactly is allowed and needs no note.
    QTest::newRow("30, 2") << 30 << 2 << QString() << u"Add 2 Servers"_qs << true;
    // The label names a number only from two upwards; one ticked server reads the same as none.
    QTest::newRow("32, 1") << 32 << 1 << u"Choose up to 0 more."_qs << u"Add Selected"_qs << false;
    QTest::newRow("0, 1") << 0 << 1 << QString() << u"Add Selected"_qs << true;
    QTest::newRow("0, 0") << 0 << 0 << QString() << u"Add Selected"_qs << false;
    // Ticks the sample's servers 0 to 4, so the sample discovery has to hold at least five.
    QTest::newRow("0, 5") << 0 << 5 << QString() << u"Add 5 Servers"_qs << true;
}

void TestAddServerSheet::footer() {
    QFETCH(int, draftSize);
    QFETCH(int, ticked);
    QFETCH(QString, note);
    QFETCH(QString, label);
    QFETCH(bool, enabled);

    const DiscoveryResult discovery = SampleData::discovery();
    AppModel model(withDiscovery(discovery, draftSize), m_dir.path());
    AddServerSheet sheet(model, nullptr, true);
    AddServerImportPage* page = sheet.importPage();
    for (int i = 0; i < ticked; ++i)
        page->checkBox(discovery.servers[i].proposedName)->click();
    // A hidden note reads as empty, whatever text the label may still hold.
    QCOMPARE(page->limitLabel()->isVisibleTo(page) ? page->limitLabel()->text() : QString(), note);
    QCOMPARE(page->addButton()->text(), label);
    QCOMPARE(page->addButton()->isEnabled(), enabled);

    // The rules alone, as the page reads them.
    const int remaining = AddServerImportPage::remaining(draftSize);
    QCOMPARE(AddServerImportPage::limitNote(ticked, remaining), note);
    QCOMPARE(AddServerImportPage::canAdd(ticked, remaining), enabled);
}

void TestAddServerSheet::clearSelectionAndTicksSurviveTheManualForm() {
    const DiscoveryResult discovery = SampleData::discovery();
    AppModel model(withDiscovery(discovery), m_dir.path());
    AddServerSheet sheet(model, nullptr, true);
    AddServerImportPage* page = sheet.importPage();
    // With nothing ticked there is nothing to clear, so the button is hidden rather than disabled.
    QVERIFY(!page->clearSelectionButton()->isVisibleTo(page));
    page->checkBox(discovery.servers[0].proposedName)->click();
    page->checkBox(discovery.servers[2].proposedName)->click();
    QVERIFY(page->clearSelectionButton()->isVisibleTo(page));

    page->manualButton()->click();
    QCOMPARE(sheet.state().showingFound, false);
    QCOMPARE(sheet.header()->text(), u"Add Server"_qs);
    // Typed before going back, so that one round trip checks both pages: the ticks on one and the
    // text on the other.
    sheet.manualForm()->titleField()->setText(QStringLiteral("Kept"));
    sheet.manualForm()->foundButton()->click();
    QCOMPARE(sheet.header()->text(), u"Add Servers from This Computer"_qs);
    // The page pointer taken before the switch is still in use here: changing pages must not
    // destroy the import page.
    QVERIFY(page->checkBox(discovery.servers[0].proposedName)->isChecked());
    QVERIFY(page->checkBox(discovery.servers[2].proposedName)->isChecked());
    QCOMPARE(page->addButton()->text(), u"Add 2 Servers"_qs);
    QCOMPARE(sheet.manualForm()->titleField()->text(), u"Kept"_qs);

    page->clearSelectionButton()->click();
    // Clearing has to reach the sheet's state, the boxes and both buttons; each is checked by
    // itself.
    QVERIFY(sheet.state().selected.isEmpty());
    QVERIFY(!page->checkBox(discovery.servers[0].proposedName)->isChecked());
    QVERIFY(!page->clearSelectionButton()->isVisibleTo(page));
    QVERIFY(!page->addButton()->isEnabled());
}

void TestAddServerSheet::addImportsTheChosenAndCloses() {
    const DiscoveryResult discovery = SampleData::discovery();
    AppModel model(withDiscovery(discovery), m_dir.path());
    // The sheet deletes itself after adding. QPointer turns null at that moment, where a plain
    // pointer would dangle.
    QPointer<AddServerSheet> sheet = new AddServerSheet(model, nullptr, true);
    sheet->show();
    // Ticked against the order of the result, so that the selection checked below cannot simply
    // come from the first tick.
    sheet->importPage()->checkBox(discovery.servers[3].proposedName)->click();
    sheet->importPage()->checkBox(discovery.servers[1].proposedName)->click();
    sheet->importPage()->addButton()->click();
    QCOMPARE(model.draft().serverNames(),
             (QStringList{discovery.servers[3].proposedName, discovery.servers[1].proposedName}));
    // The first in the result's order is selected.
    QCOMPARE(model.selection(), SidebarItem::server(discovery.servers[1].proposedName));
    // Adding uses up the result. A sheet opened afterwards cannot offer the same servers from it
    // again.
    QVERIFY(!model.discovery());
    // The deletion happens in the event loop after the close, so it has to be waited for.
    QTRY_VERIFY(!sheet);
}

void TestAddServerSheet::reopeningShowsTheEarlierResultAndLooksAgain() {
    test::ModelFixture fixture;
    AppModel& model = fixture.start(std::nullopt);
    {
        auto* first = new AddServerSheet(model, nullptr, true);
        first->show();
        QTRY_VERIFY_WITH_TIMEOUT(model.discovery().has_value(), 10000);
        // Cancelling closes the sheet but keeps the result, unlike adding, which drops it.
        first->importPage()->cancelButton()->click();
    }
    QVERIFY(model.discovery());
    // Created after the first look has ended, so it records only what the second one changes.
    QSignalSpy changes(&model, &AppModel::changed);
    AddServerSheet second(model, nullptr, true);
    second.show();
    // The earlier result at once, never the looking state, while the new look runs.
    QCOMPARE(second.importPage()->shownContent(), AddServerImportPage::Content::nothingFound);
    // A result at hand does not prevent a new look when a sheet is shown.
    QVERIFY(model.isDiscovering());
    QTRY_VERIFY_WITH_TIMEOUT(!model.isDiscovering(), 10000);
    QCOMPARE(second.importPage()->shownContent(), AddServerImportPage::Content::nothingFound);
    // The second look finds the same as the first, and an equal result must not be announced as a
    // change of discovery.
    for (const QList<QVariant>& change : changes)
        QVERIFY(change.at(0).value<AppModel::Field>() != AppModel::Field::discovery);
}

void TestAddServerSheet::returnIsThePagesAction() {
    AppModel model(withDiscovery(SampleData::discovery()), m_dir.path());
    AddServerSheet sheet(model, nullptr, true);
    sheet.show();
    // Buttons in a dialog are autoDefault unless told otherwise, and a focused one of that kind
    // would take Return for itself. Hence the default belongs to Add, and autoDefault must be off
    // on each button.
    QVERIFY(sheet.importPage()->addButton()->isDefault());
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        QVERIFY2(!button->autoDefault(), qPrintable(button->text()));
    sheet.importPage()->manualButton()->click();
    QVERIFY(sheet.manualForm()->addButton()->isDefault());
    // The default moves with the page. Left behind, it would let Return press a button on the page
    // that is hidden.
    QVERIFY(!sheet.importPage()->addButton()->isDefault());
    // Buttons added later (an editor's rows) leave Return alone too.
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        QVERIFY2(!button->autoDefault(), qPrintable(button->text()));

    // Return on a focused "Add Manually…" adds the ticked server instead.
    const DiscoveredServer first = SampleData::discovery().servers.first();
    QPointer<AddServerSheet> other = new AddServerSheet(model, nullptr, true);
    other->show();
    other->importPage()->checkBox(first.proposedName)->click();
    // The key goes to the button that would switch pages, which is the case where autoDefault
    // would make a difference.
    QTest::keyClick(other->importPage()->manualButton(), Qt::Key_Return);
    // Had Return pressed the focused button, the manual form would have opened and the draft would
    // lack this server.
    QVERIFY(model.draft().servers.contains(first.proposedName));
    QTRY_VERIFY(!other);
}

void TestAddServerSheet::nameFollowsTheTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    // Letters become lowercase and the space is dropped.
    QTest::newRow("words") << u"Home Assistant"_qs << u"homeassistant"_qs;
    // No character is left over, so the name is empty.
    QTest::newRow("punctuation only") << u"!!!"_qs << QString();
    // Without the cut the name would be "averylongservertitle", 20 characters; the first 16 end
    // with the t of "title".
    QTest::newRow("cut to 16") << u"A Very Long Server Title"_qs << u"averylongservert"_qs;
}

void TestAddServerSheet::nameFollowsTheTitle() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    // The command is valid from the start, so whether Add is on depends on the name alone.
    AddServerSheet sheet(model, nullptr, false, localCommand(QStringLiteral("thing")));
    AddServerManualForm* form = sheet.manualForm();
    // Typed key by key as a user would do it, so the name is derived again while the title grows.
    QTest::keyClicks(form->titleField(), title);
    QCOMPARE(form->nameField()->text(), name);
    QCOMPARE(sheet.state().name, name);
    QVERIFY(!sheet.state().nameEdited);
    QCOMPARE(form->addButton()->isEnabled(), !name.isEmpty());
    // An empty name keeps Add off but is not reported as a mistake: the footer shows its usual
    // note.
    if (name.isEmpty())
        QCOMPARE(footerOf(form), AddServerManualForm::connectorNote);
}

void TestAddServerSheet::typedNameWinsUntilEmptied() {
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    AddServerSheet sheet(model, nullptr, false, localCommand(QStringLiteral("thing")));
    AddServerManualForm* form = sheet.manualForm();
    QTest::keyClicks(form->titleField(), QStringLiteral("Notes"));
    QCOMPARE(form->nameField()->text(), u"notes"_qs);
    // Makes room for a name of the user's own; it is the typing that follows which must mark the
    // name as edited.
    form->nameField()->clear();
    QTest::keyClicks(form->nameField(), QStringLiteral("mine"));
    QVERIFY(sheet.state().nameEdited);
    QTest::keyClicks(form->titleField(), QStringLiteral(" App"));
    // Following the title, the name would now be "notesapp".
    QCOMPARE(form->nameField()->text(), u"mine"_qs);

    form->nameField()->selectAll();
    QTest::keyClick(form->nameField(), Qt::Key_Backspace);
    // Emptying the field by hand gives the name back to the title, but does not refill it on the
    // spot, so the user can type another one.
    QVERIFY(!sheet.state().nameEdited);
    QCOMPARE(form->nameField()->text(), QString()); // until the title changes
    QTest::keyClicks(form->titleField(), QStringLiteral("s"));
    // The title is now "Notes Apps", and the name is derived from all of it, not only from the
    // letter just typed.
    QCOMPARE(form->nameField()->text(), u"notesapps"_qs);
}

void TestAddServerSheet::problem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("draftSize");
    QTest::addColumn<QString>("problem");
    const QString rule = u"The name must be 1 to 16 lowercase letters or digits."_qs;
    const QString limit = u"A computer can have at most 32 servers."_qs;
    // A name that is empty or only blanks is unfinished rather than wrong, so there is no problem
    // to report.
    QTest::newRow("empty") << QString() << 0 << QString();
    QTest::newRow("blanks only") << u"  \t"_qs << 0 << QString();
    QTest::newRow("capital") << u"Notes"_qs << 0 << rule;
    // One letter over the limit of 16.
    QTest::newRow("17 letters") << u"abcdefghijklmnopq"_qs << 0 << rule;
    // A draft of 3 holds s0 to s2, so s1 is taken.
    QTest::newRow("draft name") << u"s1"_qs << 3 << u"There is already a server with that name."_qs;
    // Blanks around the name are ignored before it is compared; otherwise this would pass as a new
    // name or break the rule on letters.
    QTest::newRow("draft name, blanks")
        << u" s1 "_qs << 3 << u"There is already a server with that name."_qs;
    QTest::newRow("valid, 32 servers") << u"fresh"_qs << 32 << limit;
    // With two problems at once, the one about the name is reported before the one about the
    // limit.
    QTest::newRow("invalid, 32 servers") << u"Fresh"_qs << 32 << rule;
    // The 32nd server still fits.
    QTest::newRow("valid") << u"fresh"_qs << 31 << QString();
}

void TestAddServerSheet::problem() {
    QFETCH(QString, name);
    QFETCH(int, draftSize);
    QFETCH(QString, problem);
    const std::optional<QString> found = AddServerManualForm::problem(name, draftOf(draftSize));
    QCOMPARE(found.value_or(QString()), problem);
    // value_or() makes a missing problem and an empty one look alike, so this checks that no
    // problem really means no value.
    QCOMPARE(found.has_value(), !problem.isEmpty());

    // An unsaved draft entry counts: the form reads the draft.
    PreviewState state;
    // The saved configuration is empty, so a form that read it instead of the draft would find
    // neither the taken name nor the full computer.
    state.saved = SampleData::emptyConfig();
    state.draft = draftOf(draftSize);
    AppModel model(state, m_dir.path());
    AddServerSheet sheet(model, nullptr, false, localCommand(QStringLiteral("thing")), name);
    const QString shown = footerOf(sheet.manualForm());
    QCOMPARE(shown, problem.isEmpty() ? AddServerManualForm::connectorNote : problem);
}

void TestAddServerSheet::invalidEntriesKeepAddOffWithoutText_data() {
    QTest::addColumn<ServerConfig>("server");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty command") << localCommand(QString()) << QString();
    // One character more than a title may have.
    QTest::newRow("65-character title")
        << localCommand(QStringLiteral("thing")) << QString(65, u'a');
    ServerConfig hostless;
    hostless.transport = Transport::http;
    // The scheme is fine, but no host follows it.
    hostless.url = QStringLiteral("https://");
    QTest::newRow("URL without host") << hostless << QString();
}

void TestAddServerSheet::invalidEntriesKeepAddOffWithoutText() {
    QFETCH(ServerConfig, server);
    QFETCH(QString, title);
    // An empty column means no title at all, so that the other rows fail only for the reason they
    // name.
    server.title = title.isEmpty() ? std::nullopt : std::optional(title);
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    AddServerSheet sheet(model, nullptr, false, server, QStringLiteral("fresh"));
    // The name "fresh" is valid and free, so the entry itself must be what keeps Add off, and the
    // footer does not say so.
    QVERIFY(!sheet.manualForm()->addButton()->isEnabled());
    QCOMPARE(footerOf(sheet.manualForm()), AddServerManualForm::connectorNote);

    // The same name with a valid entry, to show that nothing else in this setup holds Add back.
    AddServerSheet valid(model, nullptr, false, localCommand(QStringLiteral("thing")),
                         QStringLiteral("fresh"));
    QVERIFY(valid.manualForm()->addButton()->isEnabled());
}

void TestAddServerSheet::addTrimsTheNameAndDropsABlankTitle() {
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    QPointer<AddServerSheet> sheet =
        new AddServerSheet(model, nullptr, false, localCommand(QStringLiteral("notes-mcp")));
    sheet->show();
    // Blanks give no name, so the name field is still empty when typing in it begins.
    QTest::keyClicks(sheet->manualForm()->titleField(), QStringLiteral("   "));
    QTest::keyClicks(sheet->manualForm()->nameField(), QStringLiteral(" notes "));
    // Blanks around a valid name do not keep Add off; they are removed when the server is added.
    QVERIFY(sheet->manualForm()->addButton()->isEnabled());
    sheet->manualForm()->addButton()->click();
    QVERIFY(model.draft().servers.contains(u"notes"_qs));
    // A blank title is stored as no title rather than as an empty string.
    QCOMPARE(model.draft().servers.value(u"notes"_qs).title, std::nullopt);
    QCOMPARE(model.draft().servers.value(u"notes"_qs).command, u"notes-mcp"_qs);
    QCOMPARE(model.selection(), SidebarItem::server(u"notes"_qs));
    QTRY_VERIFY(!sheet);

    // The counterpart: a title with text among the blanks is kept.
    QVERIFY(AddServerManualForm::configured(localCommand(u"x"_qs), u" Notes "_qs).title);
}

void TestAddServerSheet::changingTheTransportSwapsTheEditor() {
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    // The entry carries both variables and headers, so each transport has a row of its own to show
    // and the two cannot be confused.
    ServerConfig server = localCommand(QStringLiteral("thing"));
    server.env = StringMap{{u"TOKEN"_qs, u"abc"_qs}};
    server.headers = StringMap{{u"Authorization"_qs, u"Bearer x"_qs}};
    AddServerSheet sheet(model, nullptr, false, server, QStringLiteral("thing"));
    AddServerManualForm* form = sheet.manualForm();
    QVERIFY(labelTexts(*form->keyValueEditor()).contains(u"Environment"_qs));
    QCOMPARE(form->keyValueEditor()->rows().size(), 1);
    QCOMPARE(form->keyValueEditor()->rows().first().key, u"TOKEN"_qs);

    QComboBox* type = form->transportFields()->typeChoice();
    type->setCurrentIndex(type->findText(TransportFields::typeText(true)));
    // Changing the index from code does not emit activated, which Qt sends only when a user
    // chooses, so the test has to emit it.
    Q_EMIT type->activated(type->currentIndex());
    QCOMPARE(sheet.state().server.transport, Transport::http);
    QVERIFY(labelTexts(*form->keyValueEditor()).contains(u"Headers"_qs));
    // The editor is asked for again rather than held in a variable, because the change of
    // transport may replace it.
    QCOMPARE(form->keyValueEditor()->rows().first().key, u"Authorization"_qs);
}

// A variable's value without its name, or a second row of a name, keeps Add off until mended;
// then the entry is added with the value typed.
void TestAddServerSheet::addWaitsForAVariableItCannotCarry() {
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    QPointer<AddServerSheet> sheet =
        new AddServerSheet(model, nullptr, false, localCommand(QStringLiteral("notes-mcp")));
    sheet->show();
    AddServerManualForm* form = sheet->manualForm();
    QTest::keyClicks(form->nameField(), QStringLiteral("notes"));
    QVERIFY(form->addButton()->isEnabled());
    // Looks the fields up anew on each call, since rows come and go, and takes only visible ones,
    // which is why the sheet was shown. Callers use last() for the row added last.
    const auto lineEdits = [form](const QString& name) {
        QList<QLineEdit*> found;
        for (QLineEdit* field : form->keyValueEditor()->findChildren<QLineEdit*>()) {
            // A row's value is named by its variable too.
            const QString said = field->accessibleName();
            // A value field is called "Value" until its row has a name, and then for example
            // "Value of TOKEN"; both forms must match.
            if ((said == name || said.startsWith(name + QStringLiteral(" of "))) &&
                field->isVisible())
                found.append(field);
        }
        return found;
    };
    QPushButton* addVariable = nullptr;
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        if (button->text() == u"Add Variable")
            addVariable = button;
    }
    // Stops the test here if the button's text has changed, before the null pointer is clicked.
    QVERIFY(addVariable);

    QTest::mouseClick(addVariable, Qt::LeftButton);
    QTest::keyClicks(lineEdits(u"Value"_qs).last(), QStringLiteral("s3cret"));
    // The value has no name to be stored under. Adding now would lose it without a word.
    QVERIFY(!form->addButton()->isEnabled());
    QTest::keyClick(lineEdits(u"Value"_qs).last(), Qt::Key_Return); // nor does Return add
    QVERIFY(model.draft().servers.isEmpty());
    QVERIFY(sheet);
    QTest::keyClicks(lineEdits(u"Name"_qs).last(), QStringLiteral("TOKEN"));
    // With its name the row is complete, and the value typed before is still there.
    QVERIFY(form->addButton()->isEnabled());

    QTest::mouseClick(addVariable, Qt::LeftButton);
    QTest::keyClicks(lineEdits(u"Name"_qs).last(), QStringLiteral("TOKEN"));
    // Two rows called TOKEN cannot both go into one map, so Add waits again.
    QVERIFY(!form->addButton()->isEnabled());
    // Typed at the end of the name already there, which makes TOKEN_2 and resolves the clash.
    QTest::keyClicks(lineEdits(u"Name"_qs).last(), QStringLiteral("_2"));
    QTest::keyClicks(lineEdits(u"Value"_qs).last(), QStringLiteral("more"));
    QVERIFY(form->addButton()->isEnabled());
    form->addButton()->click();
    // The whole map is compared: both rows arrive, each with its own value, and no half-typed name
    // is left behind.
    QCOMPARE(model.draft().servers.value(u"notes"_qs).env,
             std::optional(StringMap{{u"TOKEN"_qs, u"s3cret"_qs}, {u"TOKEN_2"_qs, u"more"_qs}}));
    QTRY_VERIFY(!sheet);
}

void TestAddServerSheet::importsAndInspectsARealServer() {
    test::ModelFixture fixture;
    // The test needs Node.js and the server's script, as it runs a real server instead of sample
    // data.
    TW_REQUIRE_SERVICE(fixture.useRealAgent(), QStringLiteral("Node.js"));
    TW_REQUIRE_SERVICE(QFileInfo::exists(test::everythingServerScript()),
                       QStringLiteral("server-everything in tests/servers"));
    // The home folder's Claude Code file names the server.
    const ServerConfig everything = test::everythingServer(tw::test::nodeExecutable());
    // Builds {"mcpServers": {"everything": …}}, the shape in which Claude Code's file lists its
    // servers. It is written before start(), so the look finds it.
    const JSONValue claudeCode(
        JSONValue::Object{{"mcpServers", JSONValue::Object{{"everything", everything.json()}}}});
    fixture.sandbox.writeFile(fixture.sandbox.path(QStringLiteral(".claude.json")),
                              claudeCode.serialized(true));
    AppModel& model = fixture.start(std::nullopt);

    QPointer<AddServerSheet> sheet = new AddServerSheet(model, nullptr, true);
    sheet->show();
    QTRY_VERIFY_WITH_TIMEOUT(model.discovery().has_value(), 10000);
    QCOMPARE(model.discovery()->servers.size(), 1);
    // A copy, because adding drops the model's discovery and this entry is still needed
    // afterwards.
    const DiscoveredServer found = model.discovery()->servers.first();
    QVERIFY(labelTexts(*sheet->importPage()->contentWidget()).contains(found.proposedTitle));
    sheet->importPage()->checkBox(found.proposedName)->click();
    sheet->importPage()->addButton()->click();
    QTRY_VERIFY(!sheet);
    QVERIFY(model.draft().servers.contains(found.proposedName));
    // Nothing here asks for an inspection: adding the server has to lead to it. The long timeout
    // leaves time for the server process to start and answer.
    QTRY_VERIFY_WITH_TIMEOUT(model.hasBeenInspected(found.proposedName), 30000);
    // Being inspected does not by itself say how it went, so a missing error and at least one tool
    // are checked separately.
    QVERIFY(!model.inspectError(found.proposedName));
    QVERIFY(model.inspections().servers.value(found.proposedName).tools.size() > 0);
}

// Characters as the validator counts them: a skin-toned thumb is one, though four UTF-16 units.
void TestAddServerSheet::titleTakesAtMost64CharactersAsCounted() {
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    AddServerSheet sheet(model, nullptr, false, localCommand(QStringLiteral("thing")));
    QLineEdit* title = sheet.manualForm()->titleField();
    const QString thumb = QString::fromUcs4(U"\U0001F44D\U0001F3FD");
    // 63 letters and the thumb make 64 characters but 67 UTF-16 units, so a field that limited
    // units to 64 would cut the thumb.
    QTest::keyClicks(title, QString(63, u'a'));
    title->insert(thumb);
    QCOMPARE(title->text(), QString(63, u'a') + thumb);
    // The title is full, so both letters are refused and the text stays as it was.
    QTest::keyClicks(title, u"bc"_qs);
    QCOMPARE(title->text(), QString(63, u'a') + thumb);
    // The validator must count the same way: if it counted units, Add would be off for a title the
    // field accepted.
    QVERIFY(sheet.manualForm()->addButton()->isEnabled());
}

// Qt alone would cut a long paste without a word: the title refuses what it cannot hold, the
// name says its limit, and neither keeps a part of the paste.
void TestAddServerSheet::longPasteIsRefusedWholeAndSaid() {
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    AddServerSheet sheet(model, nullptr, false, localCommand(QStringLiteral("thing")));
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    AddServerManualForm* form = sheet.manualForm();
    // Searches the whole sheet for a visible label with the refusal's text, wherever it is placed.
    const auto said = [&sheet] {
        for (const QLabel* label : sheet.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&sheet) &&
                label->text() == TextLimit::refusal(TextLimit::characters))
                return true;
        }
        return false;
    };
    // One character over the limit is enough to have the paste refused.
    QApplication::clipboard()->setText(QString(TextLimit::characters + 1, u'a'));
    for (QLineEdit* field : {form->titleField(), form->nameField()}) {
        field->setFocus();
        // Typing in the title also puts "ab" into the name, so the name field already holds text
        // when its turn comes.
        QTest::keyClicks(field, u"ab"_qs);
        const QString typed = field->text();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        // The text must be exactly what it was before the paste; even a shortened part of the
        // paste would count as a failure.
        QCOMPARE(field->text(), typed);
    }
    QVERIFY(said());
    // The first "ab" followed from the title and the second was typed in the field itself.
    QCOMPARE(sheet.state().name, u"abab"_qs);

    // The next edit takes the note away.
    QTest::keyClick(form->nameField(), Qt::Key_Backspace);
    QVERIFY(!said());
}

// A URL the validator refuses keeps Add off; why is said under the field once it is left.
void TestAddServerSheet::refusedURLSaysWhyOnceLeft() {
    ServerConfig remote;
    remote.transport = Transport::http;
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    AddServerSheet sheet(model, nullptr, false, remote, QStringLiteral("fresh"));
    sheet.show();
    // Focus has to move between fields for this test, which needs a window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    AddServerManualForm* form = sheet.manualForm();
    QLineEdit* url = form->transportFields()->urlField();
    QLabel* why = form->transportFields()->urlProblemLabel();
    // The label holds its text from the start; only whether it is visible changes, so the checks
    // below look at that.
    QCOMPARE(why->text(), u"Enter an http:// or https:// URL with a host."_qs);
    url->setFocus();
    // The host is fine here; it is the scheme that is not accepted.
    QTest::keyClicks(url, u"ftp://files.example.org"_qs);
    QVERIFY(!form->addButton()->isEnabled());
    QVERIFY(!why->isVisibleTo(&sheet)); // not while typing
    // Leaving the field is what brings the explanation.
    form->titleField()->setFocus();
    QTRY_VERIFY(why->isVisibleTo(&sheet));
    url->setFocus();
    url->selectAll();
    QTest::keyClicks(url, u"https://files.example.org/mcp"_qs);
    // Once the URL is valid the explanation goes at once, without the field being left again.
    QVERIFY(!why->isVisibleTo(&sheet));
    QVERIFY(form->addButton()->isEnabled());
}

// The sheet grows for a new row while the screen has room; only then would it scroll.
void TestAddServerSheet::oneVariableRowGrowsTheSheetInsteadOfScrolling() {
    AppModel model(withDiscovery(std::nullopt), m_dir.path());
    AddServerSheet sheet(model, nullptr, false, localCommand(QStringLiteral("thing")));
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // Measured after the sheet is on screen, so that its first layout does not pass for growth.
    const int before = sheet.height();
    QPushButton* add = nullptr;
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        if (button->text() == u"Add Variable")
            add = button;
    }
    QVERIFY(add);
    QTest::mouseClick(add, Qt::LeftButton);
    GroupedForm* form = sheet.manualForm()->form();
    // The new height may come only with a later layout pass, so it is waited for, as is the scroll
    // bar's absence.
    QTRY_VERIFY(sheet.height() > before);
    QTRY_VERIFY(!form->verticalScrollBar()->isVisible());
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        if (button->text() != u"Add Variable")
            continue;
        // The button's rectangle in the viewport's coordinates. It must lie inside completely; a
        // button cut off at the edge would fail.
        const QRect shown(button->mapTo(form->viewport(), QPoint()), button->size());
        QVERIFY(form->viewport()->rect().contains(shown));
    }
}

// Examples name no other system's application; the Command's is the Node found here.
void TestAddServerSheet::placeholdersAreNeutral() {
    PreviewState state = withDiscovery(std::nullopt);
    // A path set by the test, so the placeholder has to come from the model's state and not from
    // the machine running the test.
    state.resolvedNode = u"/opt/node-22/bin/node"_qs;
    AppModel model(state, m_dir.path());
    // An empty entry leaves the fields blank, which is when their placeholders are seen.
    AddServerSheet sheet(model, nullptr, false, ServerConfig{});
    AddServerManualForm* form = sheet.manualForm();
    QCOMPARE(form->titleField()->placeholderText(), u"Project Files"_qs);
    // The two examples agree with each other: "Project Files" gives "projectfiles" under the same
    // rule that derives a name from a title.
    QCOMPARE(form->nameField()->placeholderText(), u"projectfiles"_qs);
    QCOMPARE(form->transportFields()->commandField()->placeholderText(),
             u"/opt/node-22/bin/node"_qs);
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code for a Q_OBJECT class declared in a source file.
QTEST_MAIN(TestAddServerSheet)
#include "tst_addserversheet.moc"
