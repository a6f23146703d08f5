// The tool trial sheet: the form built from a schema, input errors, the write confirmation,
// the result area, and real runs against server-everything.
#include "ChildChecks.h"
#include "ModelFixture.h"
#include "TestServers.h"
#include "WidgetTexts.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/ElidedLabel.h"
#include "views/common/GroupedForm.h"
#include "views/common/LimitedTextEdit.h"
#include "views/common/Presentation.h"
#include "views/common/SwitchButton.h"
#include "views/common/TextLimit.h"
#include "views/common/ViewStyle.h"
#include "views/sheets/ToolResultView.h"
#include "views/sheets/TryToolSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest/QTest>

using namespace tw;
using test::labelTexts;

// Each test builds a sheet from a TryTarget, drives its controls as a user would, and reads the
// effect back through the sheet's accessors, its visible labels and the arguments a run would
// send. Tests that need no process work on one shared preview model, where a run only ever fails
// with a fixed message; those that need a server start a fixture of their own. The table functions
// pass schemas and outcomes as whole values, which is why both types are declared as metatypes
// here. The tests share no sheet, so none depends on what another typed or ran.
Q_DECLARE_METATYPE(std::optional<tw::JSONValue>)
Q_DECLARE_METATYPE(tw::ToolRunOutcome)

namespace {

// Dereferences the parse result unchecked, so it is meant only for literals that are valid JSON.
JSONValue parsed(const char* json) {
    return *JSONValue::parse(QByteArray(json));
}

// Without a schema the sheet falls back to its raw JSON editor. Access defaults to read because a
// read tool runs as soon as Run is pressed, while a write tool first opens a question.
TryTarget target(const std::optional<JSONValue>& schema, ToolAccess access = ToolAccess::read,
                 const QString& server = QStringLiteral("notes")) {
    ToolEntry tool;
    tool.name = QStringLiteral("search_notes");
    tool.description = QStringLiteral("Finds notes.");
    tool.access = access;
    tool.inputSchema = schema;
    return {server, tool};
}

// Returns an empty string both when the section has no footer and when the footer is hidden.
// isVisibleTo() asks whether the label would show if the sheet did, so this also works for sheets
// that are never shown.
QString inputFooter(const TryToolSheet& sheet) {
    const QLabel* footer = sheet.inputSection()->footer();
    return footer && footer->isVisibleTo(&sheet) ? footer->text() : QString();
}

// Takes only a visible box, since one that has been answered can remain a child of the sheet until
// it is deleted. Null means that no question is open.
QMessageBox* openQuestion(const QWidget* sheet) {
    for (QMessageBox* box : sheet->findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

// Matches the exact text, including any mnemonic ampersand, and returns null when no button
// carries it.
QAbstractButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* candidate : box->buttons())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// Builds the outcome of a call that was answered, including one where the tool itself reported an
// error. An empty content list is valid and stands for a tool that returned nothing.
ToolRunOutcome finished(QList<ToolCallResult::Content> content, bool isError, qint64 ms) {
    ToolCallResult result;
    result.content = std::move(content);
    result.isError = isError;
    result.milliseconds = ms;
    return ToolRunOutcome::finished(result);
}

// Starts the fixture's model on the real agent with server-everything in the draft; false
// when Node or the server is missing.
bool startWithEverything(test::ModelFixture& fixture) {
    // The real agent has to be chosen before start(), so this check comes first and the model is
    // not started when either part is absent.
    if (!fixture.useRealAgent() || !QFileInfo::exists(test::everythingServerScript()))
        return false;
    AppModel& model = fixture.start(std::nullopt);
    // Node can only be asked about once the model exists, so a false from here leaves the fixture
    // already started. The resolved path is also what the server's configuration below is built
    // from.
    if (!model.resolvedNode())
        return false;
    // Tests that run these tools must name this server "everything" in their target.
    model.addServer(u"everything"_qs, test::everythingServer(*model.resolvedNode()));
    return true;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase once before the
// rest. A slot ending in _data fills the table for the test of the same name, which then runs once
// per row.
class TestTryToolSheet : public QObject {
    Q_OBJECT

private:
    // Declared before the model that is given its path. Members are destroyed in reverse order, so
    // the model is gone before the directory is removed.
    QTemporaryDir m_dir;
    // A run on this model starts no tool and ends as failed with "Not available in a preview.", so
    // tests can press Run here without Node.
    std::unique_ptr<AppModel> m_preview;

private Q_SLOTS:
    void initTestCase();
    void schemaChoosesTheInput_data();
    void schemaChoosesTheInput();
    void controlsFollowTheFieldKinds();
    void typingStartsInTheFirstInput_data();
    void typingStartsInTheFirstInput();
    void inputErrorsRunNothing_data();
    void inputErrorsRunNothing();
    void problemStaysUntilTheNextRun();
    void optionalSwitchSendsNothingUntilSwitched();
    void largePasteIsRefusedAtOnce_data();
    void largePasteIsRefusedAtOnce();
    void defaultOverTheLimitIsSentWhole();
    void longDescriptionShowsItsStart();
    void longNameShowsItsEnds();
    void wrongFieldShowsItsMessage();
    void jsonFieldRowFitsItsEditor();
    void writeToolAsksOnEveryPress();
    void resultStates_data();
    void resultStates();
    void largeResultShowsItsStartAndCopiesWhole_data();
    void largeResultShowsItsStartAndCopiesWhole();
    void runningDisablesRunUntilTheAnswer();
    // End to end
    void runsRealTools();
    void closingDuringARunChangesNothing();
};

void TestTryToolSheet::initTestCase() {
    m_preview = std::make_unique<AppModel>(SampleData::populated(std::nullopt), m_dir.path());
}

void TestTryToolSheet::schemaChoosesTheInput_data() {
    // Qt Test checks each streamed value against the column's type and aborts on a mismatch. That
    // is why the rows wrap a schema in std::optional instead of passing a plain JSONValue.
    QTest::addColumn<std::optional<JSONValue>>("schema");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no schema") << std::optional<JSONValue>() << true << u"Arguments (JSON)"_qs;
    QTest::newRow("object without properties")
        << std::optional(parsed(R"({"type":"object"})")) << true << u"Arguments (JSON)"_qs;
    QTest::newRow("not an object")
        << std::optional(parsed("[1]")) << true << u"Arguments (JSON)"_qs;
    // Differs from the second row only in having "properties", though an empty one. That is enough
    // for the sheet to treat the schema as a form with no fields instead of asking for raw JSON.
    QTest::newRow("empty properties")
        << std::optional(parsed(R"({"type":"object","properties":{}})")) << false
        << u"This tool takes no input."_qs;
}

void TestTryToolSheet::schemaChoosesTheInput() {
    QFETCH(std::optional<JSONValue>, schema);
    QFETCH(bool, raw);
    QFETCH(QString, shown);
    TryToolSheet sheet(*m_preview, nullptr, target(schema));
    QCOMPARE(sheet.isRawInput(), raw);
    QCOMPARE(sheet.rawEditor() != nullptr, raw);
    QVERIFY2(labelTexts(sheet).contains(shown), qPrintable(labelTexts(sheet).join(u" | ")));
    QCOMPARE(inputFooter(sheet), QString()); // nothing required
    // Left empty, either sends an empty object.
    QCOMPARE(std::get<JSONValue>(
                 TryToolSheet::arguments(raw, sheet.fields(), sheet.values(), QString())),
             JSONValue(JSONValue::Object()));
    // No earlier outcome was passed in and nothing has run, so the result area has nothing to show
    // yet.
    QVERIFY(!sheet.resultSection()->isVisibleTo(&sheet));
}

void TestTryToolSheet::controlsFollowTheFieldKinds() {
    // Covers each kind of control, and pairs the cases whose starting state differs: a number with
    // and without a default, a switch with and without one, and a choice that is required beside
    // one that is optional.
    const JSONValue schema = parsed(R"({
        "type": "object",
        "required": ["query", "folder"],
        "properties": {
            "query": {"type": "string", "description": "What <b>to</b> look for"},
            "limit": {"type": "integer", "default": 10},
            "ratio": {"type": "number"},
            "exact": {"type": "boolean", "default": true},
            "archived": {"type": "boolean"},
            "folder": {"type": "string", "enum": ["inbox", "archive"]},
            "sort": {"type": "string", "enum": ["new", "old"]},
            "filter": {"type": "object"}
        }})");
    TryToolSheet sheet(*m_preview, nullptr, target(schema));
    QVERIFY(!sheet.isRawInput());
    QCOMPARE(inputFooter(sheet), u"Fields marked * are required."_qs);
    const QStringList labels = labelTexts(sheet);
    QVERIFY(labels.contains(u"query *"_qs));
    QVERIFY(labels.contains(u"limit"_qs));

    auto* query = qobject_cast<QLineEdit*>(sheet.control(u"query"_qs));
    QVERIFY(query);
    QCOMPARE(query->placeholderText(), QString());
    QVERIFY(query->toolTip().contains(u"&lt;b&gt;"_qs)); // shown as text, not markup
    auto* limit = qobject_cast<QLineEdit*>(sheet.control(u"limit"_qs));
    QCOMPARE(limit->text(), u"10"_qs);
    QCOMPARE(limit->placeholderText(), u"Whole number"_qs);
    QCOMPARE(qobject_cast<QLineEdit*>(sheet.control(u"ratio"_qs))->placeholderText(), u"Number"_qs);
    QVERIFY(qobject_cast<SwitchButton*>(sheet.control(u"exact"_qs))->isChecked());
    QVERIFY(!qobject_cast<SwitchButton*>(sheet.control(u"archived"_qs))->isChecked());
    auto* folder = qobject_cast<QComboBox*>(sheet.control(u"folder"_qs));
    // A required choice offers just its two schema values and starts at index -1, so nothing is
    // picked on the user's behalf.
    QCOMPARE(folder->count(), 2);
    QCOMPARE(folder->currentIndex(), -1);
    auto* sort = qobject_cast<QComboBox*>(sheet.control(u"sort"_qs));
    // An optional choice gets an extra first entry, selected at the start, so that the user can go
    // back to sending nothing.
    QCOMPARE(sort->itemText(0), u"Not set"_qs);
    QCOMPARE(sort->currentIndex(), 0);
    auto* filter = qobject_cast<QPlainTextEdit*>(sheet.control(u"filter"_qs));
    QCOMPARE(filter->placeholderText(), u"JSON"_qs);

    // Every edit lands in the values; switching off stores "false".
    QTest::keyClicks(query, u"milk"_qs);
    qobject_cast<SwitchButton*>(sheet.control(u"exact"_qs))->click();
    // QComboBox emits activated() only when a user picks an entry, not when setCurrentIndex() is
    // called, so the test emits it by hand. Index 1 is "archive", as a required choice has no "Not
    // set" entry to shift the list.
    folder->setCurrentIndex(1);
    Q_EMIT folder->activated(1);
    QCOMPARE(sheet.values().value(u"query"_qs), u"milk"_qs);
    QCOMPARE(sheet.values().value(u"exact"_qs), u"false"_qs);
    QCOMPARE(sheet.values().value(u"folder"_qs), u"archive"_qs);
    // arguments() returns a variant holding either the built JSON or an input error. std::get
    // throws if it holds the error, so a refused input fails the test here.
    const JSONValue arguments = std::get<JSONValue>(
        TryToolSheet::arguments(false, sheet.fields(), sheet.values(), QString()));
    const JSONValue::Object object = *arguments.objectValue();
    QCOMPARE(object.value(u"query"_qs), JSONValue(u"milk"_qs));
    // Nobody typed into limit, yet it is sent: its default was filled into the field as the text
    // "10" and goes out as the number 10. An untouched switch with a default behaves differently
    // and is left out, as optionalSwitchSendsNothingUntilSwitched() shows.
    QCOMPARE(object.value(u"limit"_qs), JSONValue(10));
    QVERIFY(!object.contains(u"sort"_qs)); // "Not set" leaves it out
}

void TestTryToolSheet::typingStartsInTheFirstInput_data() {
    QTest::addColumn<std::optional<JSONValue>>("schema");
    // The first field is an integer, and the test types "2", which is valid there as well as in
    // the raw editor.
    QTest::newRow("fields") << std::optional(
        parsed(R"({"type":"object","properties":{"a":{"type":"integer"},"b":{"type":"string"}}})"));
    QTest::newRow("raw JSON") << std::optional<JSONValue>();
}

// Opened, the sheet takes what the user types at once into its first input.
void TestTryToolSheet::typingStartsInTheFirstInput() {
    QFETCH(std::optional<JSONValue>, schema);
    TryToolSheet sheet(*m_preview, nullptr, target(schema));
    sheet.show();
    // Qt gives keyboard focus only within the active window, so the focus check would mean nothing
    // before this.
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QWidget* first =
        sheet.isRawInput() ? sheet.rawEditor() : sheet.control(sheet.fields().first().name);
    QTRY_COMPARE(QApplication::focusWidget(), first);
    // The key goes to whichever widget holds the focus, not to a control looked up by name, so the
    // text ends up in the right place only if the sheet set the focus itself.
    QTest::keyClicks(QApplication::focusWidget(), u"2"_qs);
    if (sheet.isRawInput())
        QCOMPARE(sheet.rawEditor()->toPlainText(), u"2"_qs);
    else
        QCOMPARE(sheet.values().value(sheet.fields().first().name), u"2"_qs);
}

void TestTryToolSheet::inputErrorsRunNothing_data() {
    QTest::addColumn<std::optional<JSONValue>>("schema");
    QTest::addColumn<QString>("field"); // empty: the raw editor
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");
    const auto required = parsed(
        R"({"type":"object","required":["query"],"properties":{"query":{"type":"string"}}})");
    // Leaves both the field and the typed text empty. The sheet is a form here and has no raw
    // editor, so the test types nothing and presses Run on an empty required field.
    QTest::newRow("required empty")
        << std::optional(required) << QString() << QString() << u"query is required."_qs;
    const auto integer = parsed(R"({"type":"object","properties":{"limit":{"type":"integer"}}})");
    QTest::newRow("not a whole number")
        << std::optional(integer) << u"limit"_qs << u"x"_qs << u"limit must be a whole number."_qs;
    QTest::newRow("raw array")
        << std::optional<JSONValue>() << QString() << u"[1]"_qs
        << u"The arguments must be a JSON object, for example {\"query\": \"milk\"}."_qs;
}

void TestTryToolSheet::inputErrorsRunNothing() {
    QFETCH(std::optional<JSONValue>, schema);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    const ToolRunOutcome earlier =
        finished({ToolCallResult::Content::text(u"before"_qs)}, false, 5);
    // The fourth argument would prefill the fields, and nullopt leaves them as the schema has
    // them. The fifth puts an earlier answer on screen, so the test can tell whether a refused run
    // clears it.
    TryToolSheet sheet(*m_preview, nullptr, target(schema), std::nullopt, earlier);
    if (!field.isEmpty())
        QTest::keyClicks(sheet.control(field), typed);
    else if (sheet.rawEditor())
        QTest::keyClicks(sheet.rawEditor(), typed);
    sheet.runButton()->click();
    QCOMPARE(sheet.problem(), std::optional(problem));
    QCOMPARE(inputFooter(sheet), problem);
    // The same footer carries the note about required fields, so the colour is what marks its text
    // as an error.
    QCOMPARE(sheet.inputSection()->footer()->palette().color(QPalette::WindowText),
             Appearance::color(SystemColor::red, sheet.palette()));
    QVERIFY(!sheet.isRunning());
    // The earlier answer stays on screen until a run starts.
    QCOMPARE(sheet.outcome(), std::optional(earlier));
    QVERIFY(sheet.resultText());
    QCOMPARE(sheet.resultText()->toPlainText(), u"before"_qs);
    // The sheet is never shown, so isVisible() would be false for every part of it; isHidden()
    // tells whether the section itself was hidden.
    QVERIFY(!sheet.resultSection()->isHidden());
}

// A JSON field's row is as tall as its editor, and the editor lines up with the other fields.
void TestTryToolSheet::jsonFieldRowFitsItsEditor() {
    const auto schema = parsed(R"({"type":"object","properties":{"query":{"type":"string"},
        "entities":{"type":"array"}}})");
    TryToolSheet sheet(*m_preview, nullptr, target(schema));
    sheet.show();
    // Positions and sizes are settled by the layout only once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QWidget* line = sheet.control(u"query"_qs);
    QWidget* json = sheet.control(u"entities"_qs);
    QVERIFY(line && json);
    qobject_cast<QPlainTextEdit*>(json)->setPlainText(u"[1,\n2,\n3]"_qs);
    // x() is relative to a widget's own parent, so both positions are mapped to the sheet before
    // they are compared.
    const auto left = [&sheet](QWidget* widget) { return widget->mapTo(&sheet, QPoint()).x(); };
    QCOMPARE(left(json), left(line));
    QCOMPARE(json->width(), line->width());
    QWidget* row = json->parentWidget();
    // The row must hold the editor plus one item spacing above it and one below. It is polled
    // because the layout may still be reacting to the three lines set above.
    QTRY_VERIFY2(row->height() >= json->height() + 2 * Spacing::item,
                 qPrintable(u"row %1, editor %2"_qs.arg(row->height()).arg(json->height())));
    // The row is the editor's parent, so the top of its geometry is the gap between the two.
    QVERIFY(json->geometry().top() >= Spacing::item);
}

void TestTryToolSheet::problemStaysUntilTheNextRun() {
    const auto schema = parsed(
        R"({"type":"object","required":["query"],"properties":{"query":{"type":"string"}}})");
    TryToolSheet sheet(*m_preview, nullptr, target(schema));
    sheet.runButton()->click();
    QCOMPARE(inputFooter(sheet), u"query is required."_qs);
    // Filling the field in does not clear the message. Only the next press of Run checks the input
    // again, and the footer then returns to its usual note.
    QTest::keyClicks(sheet.control(u"query"_qs), u"milk"_qs);
    QCOMPARE(inputFooter(sheet), u"query is required."_qs);
    sheet.runButton()->click();
    QCOMPARE(inputFooter(sheet), u"Fields marked * are required."_qs);
    // The preview's answer, shown verbatim.
    QTRY_VERIFY(sheet.outcome());
    QCOMPARE(sheet.outcome()->message, u"Not available in a preview."_qs);
    QVERIFY(labelTexts(sheet).contains(u"Not available in a preview."_qs));
}

// An optional on/off field without a default of its own reads "Not set" and sends nothing until
// it is switched; then it sends what it shows, off included. One with a default shows it.
void TestTryToolSheet::optionalSwitchSendsNothingUntilSwitched() {
    const auto schema = parsed(R"({"type":"object","properties":{
        "symbols": {"type": "boolean", "description": "Symbols"},
        "digits": {"type": "boolean", "default": true}}})");
    TryToolSheet sheet(*m_preview, nullptr, target(schema));
    sheet.show();
    // Builds what a run would send at this moment. The object is returned by value, so it does not
    // depend on the temporary variant it was read from.
    const auto sent = [&sheet] {
        return *std::get<JSONValue>(
                    TryToolSheet::arguments(false, sheet.fields(), sheet.values(), QString()))
                    .objectValue();
    };
    auto* symbols = qobject_cast<SwitchButton*>(sheet.control(u"symbols"_qs));
    auto* digits = qobject_cast<SwitchButton*>(sheet.control(u"digits"_qs));
    QVERIFY(symbols && digits);
    QVERIFY(!symbols->isChecked());
    QVERIFY(digits->isChecked());
    // Exactly one, because digits has a default and shows that instead.
    QCOMPARE(labelTexts(&sheet).count(TryToolSheet::unsetText()), 1);
    QCOMPARE(symbols->accessibleDescription(), TryToolSheet::unsetDescription(u"Symbols"_qs));
    QVERIFY(sent().isEmpty());

    // By keyboard: on, then off, which is sent too.
    symbols->setFocus();
    QTest::keyClick(symbols, Qt::Key_Space);
    QVERIFY(symbols->isChecked());
    QVERIFY(!labelTexts(&sheet).contains(TryToolSheet::unsetText()));
    QCOMPARE(symbols->accessibleDescription(), u"Symbols"_qs);
    QCOMPARE(sent().value(u"symbols"_qs), JSONValue(true));
    // Two presses bring the switch back to off, but the field is now present with false. Before
    // the first press it looked the same and was left out, so the sheet has to remember that it
    // was touched.
    QTest::mouseClick(symbols, Qt::LeftButton);
    QCOMPARE(sent().value(u"symbols"_qs), JSONValue(false));
    // A field with a default sends only a change from it.
    QVERIFY(!sent().contains(u"digits"_qs));
    // Moves digits away from its default of true, and with that it appears among the arguments.
    QTest::mouseClick(digits, Qt::LeftButton);
    QCOMPARE(sent().value(u"digits"_qs), JSONValue(false));
}

void TestTryToolSheet::largePasteIsRefusedAtOnce_data() {
    QTest::addColumn<QString>("field"); // empty: the free JSON editor
    QTest::newRow("free JSON") << QString();
    QTest::newRow("JSON field") << u"entities"_qs;
    QTest::newRow("text field") << u"query"_qs;
}

// A paste past a field's limit is refused whole, with the limit said under the field; one at
// the limit is taken. Either way the sheet answers at once.
void TestTryToolSheet::largePasteIsRefusedAtOnce() {
    QFETCH(QString, field);
    const auto schema = parsed(R"({"type":"object","properties":{"query":{"type":"string"},
        "entities":{"type":"array"}}})");
    TryToolSheet sheet(*m_preview, nullptr,
                       target(field.isEmpty() ? std::optional<JSONValue>() : schema));
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QWidget* input = field.isEmpty() ? sheet.rawEditor() : sheet.control(field);
    // The raw editor and the JSON field are plain text edits while the text field is a line edit,
    // so the text is read according to the widget's type.
    const auto text = [input] {
        if (auto* line = qobject_cast<QLineEdit*>(input))
            return line->text();
        return qobject_cast<QPlainTextEdit*>(input)->toPlainText();
    };
    const QString refusal = TextLimit::refusal(TextLimit::characters);
    input->setFocus();
    // Leaves something in the field, so that a refused paste can be told from one that replaced or
    // emptied the text.
    QTest::keyClicks(input, u"[1]"_qs);

    QApplication::clipboard()->setText(QString(5'000'000, u'7'));
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    // Checked without waiting: the old text and the refusal must both be in place by the time the
    // key press returns.
    QCOMPARE(text(), u"[1]"_qs);
    QVERIFY(labelTexts(&sheet).contains(refusal));
    QVERIFY(!sheet.isRunning());

    // The next edit takes the note away; a paste that fills the field to its limit is taken.
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    // The field has to be empty before the second paste. With "[1]" still in it, text of exactly
    // the limit would come to three characters too many and be refused.
    QTest::keyClick(input, Qt::Key_Delete);
    QVERIFY(!labelTexts(&sheet).contains(refusal));
    QApplication::clipboard()->setText(QString(TextLimit::characters, u'7'));
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(text().size(), TextLimit::characters);
    QVERIFY(!labelTexts(&sheet).contains(refusal));
    // The value stored for the field must be complete too, not just the text on show. The free
    // JSON editor has no field name to look up, so it is left out.
    if (!field.isEmpty())
        QCOMPARE(sheet.values().value(field).size(), TextLimit::characters);
}

// A tool's default longer than a field takes is shown by its start, refused for editing in
// words that fit, and sent whole.
void TestTryToolSheet::defaultOverTheLimitIsSentWhole() {
    // One character over the limit, the smallest default that cannot be edited in the field.
    const QString long_(TextLimit::characters + 1, u'd');
    JSONValue::Object query{{u"type"_qs, JSONValue(u"string"_qs)},
                            {u"default"_qs, JSONValue(long_)}};
    JSONValue::Object properties{{u"query"_qs, JSONValue(query)}};
    const JSONValue schema(JSONValue::Object{{u"type"_qs, JSONValue(u"object"_qs)},
                                             {u"properties"_qs, JSONValue(properties)}});
    TryToolSheet sheet(*m_preview, nullptr, target(schema));
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    auto* field = qobject_cast<QLineEdit*>(sheet.control(u"query"_qs));
    QVERIFY(field);
    QVERIFY(field->QLineEdit::text().size() < TextLimit::characters);
    const QString said = TextLimit::said(TextLimit::Refusal::overLimit, TextLimit::characters,
                                         u"It is sent unchanged."_qs);
    QVERIFY(labelTexts(sheet).contains(said));
    // In an editable field these two keys would remove the last character. The value must stay the
    // full default, since an edit of the shortened text would otherwise replace what is sent.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(sheet.values().value(u"query"_qs), long_);
    const TryToolSheet::Arguments built =
        TryToolSheet::arguments(false, sheet.fields(), sheet.values(), QString());
    QCOMPARE(std::get<JSONValue>(built).objectRef()->value(u"query"_qs), JSONValue(long_));
}

// A name as long as a server may give its tool, with nowhere to wrap, stays within the sheet:
// its two ends are shown and its tooltip has it whole.
void TestTryToolSheet::longNameShowsItsEnds() {
    TryTarget named = target(std::nullopt);
    // 6 + 117 + 4 = 127 characters without a space, and different at each end, so the test can see
    // that both ends survive the shortening.
    named.tool.name = u"begin_"_qs + QString(117, u'n') + u"_end"_qs;
    TryToolSheet sheet(*m_preview, nullptr, named);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    auto* title = sheet.findChild<ElidedLabel*>(u"toolTitle"_qs);
    QVERIFY(title);
    QVERIFY(title->width() <= sheet.width());
    // The title puts "Try " in front of the name and drops characters from the middle, while the
    // tooltip carries the name alone.
    QVERIFY2(title->text().startsWith(u"Try begin_") && title->text().contains(u'\u2026') &&
                 title->text().endsWith(u"_end"),
             qPrintable(title->text()));
    QCOMPARE(title->toolTip(), named.tool.name);
}

// A description of 200 KB: two lines that end in "…", a tooltip of a screenful, and as much, in
// the tooltip's words, for a screen reader.
void TestTryToolSheet::longDescriptionShowsItsStart() {
    TryTarget long_ = target(std::nullopt);
    // The sentence and its trailing space are 52 characters, so 4,000 copies make 208,000.
    long_.tool.description =
        u"Finds notes whose title or text contains the query. "_qs.repeated(4'000);
    TryToolSheet sheet(*m_preview, nullptr, long_);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    auto* description = sheet.findChild<ElidedLabel*>(u"toolDescription"_qs);
    QVERIFY(description);
    QCOMPARE(description->fullText(), long_.tool.description);
    QVERIFY(description->text().endsWith(u'\u2026'));
    // The line break is part of the label's text, so one newline means two lines.
    QCOMPARE(description->text().count(u'\n'), 1);
    // The description comes from the server, so the tooltip escapes it. The normal white space
    // mode lets it wrap instead of running on as one long line.
    QCOMPARE(description->toolTip(),
             Qt::convertFromPlainText(ElidedLabel::toolTipText(long_.tool.description),
                                      Qt::WhiteSpaceNormal));
    QCOMPARE(description->accessibleDescription(), ElidedLabel::heardText(long_.tool.description));
}

// Run with a wrong field far above the message: the field takes the focus, and the message, in
// its place under the last field, scrolls into view.
void TestTryToolSheet::wrongFieldShowsItsMessage() {
    JSONValue::Object properties;
    properties.insert(u"a_count"_qs,
                      JSONValue(JSONValue::Object{{u"type"_qs, JSONValue(u"integer"_qs)}}));
    // Thirty more fields, field00 to field29, make the form taller than its window and put the
    // message far from a_count.
    for (int i = 0; i < 30; ++i)
        properties.insert(u"field%1"_qs.arg(i, 2, 10, QLatin1Char('0')),
                          JSONValue(JSONValue::Object{{u"type"_qs, JSONValue(u"string"_qs)}}));
    const JSONValue schema(JSONValue::Object{{u"type"_qs, JSONValue(u"object"_qs)},
                                             {u"properties"_qs, JSONValue(properties)}});
    TryToolSheet sheet(*m_preview, nullptr, target(schema));
    sheet.show();
    sheet.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    auto* form = sheet.findChild<GroupedForm*>();
    QWidget* count = sheet.control(u"a_count"_qs);
    QVERIFY(form && count);
    count->setFocus();
    QTest::keyClicks(count, u"x"_qs);
    // Takes the focus away from the wrong field, so finding it there after the run proves that the
    // run moved it back.
    sheet.runButton()->setFocus();
    // Without anything to scroll, the message would be in view from the start and the last check
    // would prove nothing.
    QVERIFY(form->verticalScrollBar()->maximum() > 0);
    QTest::keyClick(sheet.runButton(), Qt::Key_Space);

    QLabel* footer = sheet.inputSection()->footer();
    QCOMPARE(inputFooter(sheet), u"a_count must be a whole number."_qs);
    QCOMPARE(QApplication::focusWidget(), count);
    // Maps the footer into the viewport's coordinates and asks for all of it to be inside, so a
    // message that is only partly scrolled in does not count.
    const auto inView = [form, footer] {
        const QRect place(footer->mapTo(form->viewport(), QPoint()), footer->size());
        return form->viewport()->rect().contains(place);
    };
    QTRY_VERIFY(inView());
}

void TestTryToolSheet::writeToolAsksOnEveryPress() {
    const ToolRunOutcome earlier =
        finished({ToolCallResult::Content::text(u"before"_qs)}, false, 5);
    TryToolSheet sheet(*m_preview, nullptr, target(std::nullopt, ToolAccess::write), std::nullopt,
                       earlier);
    sheet.show();
    // Two rounds show that declining once is not remembered. click() also has to return while the
    // question is open, since the test answers it only afterwards.
    for (int press = 0; press < 2; ++press) {
        sheet.runButton()->click();
        QMessageBox* question = openQuestion(&sheet);
        QVERIFY(question);
        QCOMPARE(question->text(), u"Run search_notes for real?"_qs);
        QCOMPARE(question->informativeText(),
                 u"This will run search_notes on this computer for real. It can make changes."_qs);
        // The tool's name is part of the text and comes from the server, so it must not be read as
        // markup.
        QCOMPARE(question->textFormat(), Qt::PlainText);
        button(question, u"Cancel"_qs)->click();
        // The box has to be gone before the next round, or openQuestion() could find the old one
        // and take it for a new question.
        QTRY_VERIFY(!openQuestion(&sheet));
        QCOMPARE(sheet.outcome(), std::optional(earlier));
        QVERIFY(!sheet.isRunning());
    }
    sheet.runButton()->click();
    button(openQuestion(&sheet), u"Run"_qs)->click();
    // An outcome was there from the start, so its presence alone shows nothing. The earlier one is
    // finished and the preview's answer is failed, so the kind tells them apart.
    QTRY_VERIFY(sheet.outcome() && sheet.outcome()->kind == ToolRunOutcome::Kind::failed);
}

void TestTryToolSheet::resultStates_data() {
    QTest::addColumn<ToolRunOutcome>("outcome");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text"); // of the scroll area; empty: none
    // A failed run has no tool output: its message is the label itself and there is no scroll
    // area.
    QTest::newRow("failed") << ToolRunOutcome::failed(
                                   u"The tool did not answer within 65 seconds."_qs)
                            << u"The tool did not answer within 65 seconds."_qs << QString();
    QTest::newRow("succeeded") << finished({ToolCallResult::Content::text(u"Echo: hi"_qs)}, false,
                                           1240)
                               << u"Succeeded"_qs << u"Echo: hi"_qs;
    QTest::newRow("tool error") << finished({ToolCallResult::Content::text(u"no such note"_qs)},
                                            true, 850)
                                << u"The tool reported an error"_qs << u"no such note"_qs;
    // An empty answer still counts as a success, and a sentence takes the place of the missing
    // text.
    QTest::newRow("no content") << finished({}, false, 3) << u"Succeeded"_qs
                                << u"The tool returned nothing."_qs;
}

void TestTryToolSheet::resultStates() {
    QFETCH(ToolRunOutcome, outcome);
    QFETCH(QString, label);
    QFETCH(QString, text);
    TryToolSheet sheet(*m_preview, nullptr, target(std::nullopt), std::nullopt, outcome);
    QVERIFY(sheet.resultSection()->isVisibleTo(&sheet));
    QVERIFY2(labelTexts(*sheet.resultSection()).contains(label),
             qPrintable(labelTexts(*sheet.resultSection()).join(u" | ")));
    // resultText() is null after a failed run. Reading that as an empty string lets one comparison
    // serve every row.
    QCOMPARE(sheet.resultText() ? sheet.resultText()->toPlainText() : QString(), text);
    if (outcome.kind == ToolRunOutcome::Kind::finished)
        QVERIFY(labelTexts(*sheet.resultSection())
                    .contains(Presentation::duration(outcome.result.milliseconds)));
    // A short answer fits its box: no scroll bar.
    if (sheet.resultText()) {
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(!sheet.resultText()->verticalScrollBar()->isVisible());
    }
}

void TestTryToolSheet::largeResultShowsItsStartAndCopiesWhole_data() {
    QTest::addColumn<QString>("text");
    QString oneLine;
    // Running numbers make the text differ from place to place, so a copy from the wrong position
    // would not match. The loop can overshoot by part of a number, which truncate() cuts off.
    for (int i = 0; oneLine.size() < 5'000'000; ++i)
        oneLine += QString::number(i) + u' ';
    oneLine.truncate(5'000'000);
    QTest::newRow("5 MB in one line") << oneLine;
    QString lines;
    // From 10,000 on, ten copies of the number are at least 50 characters, cut to 49 plus the
    // newline. Smaller numbers give shorter lines, such as 0, which gives ten zeros.
    for (int i = 0; lines.size() < 5'000'000; ++i)
        lines += QString::number(i).repeated(10).left(49) + u'\n';
    lines.truncate(5'000'000);
    QTest::newRow("5 MB in lines of 50") << lines;
    // 5 + 2,500 + 3 = 2,508 characters, few enough to be shown whole, so this row tests the
    // splitting of a long line without anything being left out. It also has an empty line and ends
    // in a newline.
    QTest::newRow("short lines, a long one, short lines")
        << u"a\n\nb\n"_qs + QString(2'500, u'c') + u"\nd\n"_qs;
}

// However long its lines, the answer shows no line longer than a piece and at most the stated
// amount, says how much is not shown, and copies as it is.
void TestTryToolSheet::largeResultShowsItsStartAndCopiesWhole() {
    QFETCH(QString, text);
    TryToolSheet sheet(*m_preview, nullptr, target(std::nullopt), std::nullopt,
                       finished({ToolCallResult::Content::text(text)}, false, 5));
    sheet.show();
    sheet.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    ToolResultView* view = sheet.resultText();
    QVERIFY(view);
    const qsizetype shown = std::min(text.size(), ToolResultView::shownCharacters);
    qsizetype characters = 0;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        // A block's length counts its closing separator, which is not part of the text.
        QVERIFY(block.length() - 1 <= ToolResultView::pieceCharacters);
        characters += block.length() - 1;
    }
    // Leaving out the separators makes the count independent of breaks added for display, so the
    // answer's own newlines are taken off too. In the third row 2,508 characters hold 5 newlines,
    // and the blocks must add up to 2,503.
    QCOMPARE(characters, shown - text.left(shown).count(u'\n'));
    const QString more = ToolResultView::hiddenText(text.size() - shown);
    // The note must appear exactly when something is hidden, so the row that fits checks that it
    // is absent.
    QCOMPARE(labelTexts(*sheet.resultSection()).contains(more), text.size() > shown);
    // With 5,000,000 characters, this wording means that 100,000 are shown.
    if (text.size() == 5'000'000)
        QCOMPARE(more, u"… 4,900,000 more characters not shown"_qs);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    // Compared with the whole answer, so selecting all must also copy the part that is not on
    // screen.
    QCOMPARE(QApplication::clipboard()->text(), text);
    // A selection across the breaks made for showing gives the answer's own characters.
    QTextCursor cursor(view->document());
    // Position 3 comes before any added break, so it is also index 3 in the answer. In the third
    // row that is the "b".
    cursor.setPosition(3);
    // The last valid position is one less than characterCount(), which counts the final separator.
    // The limit matters for the third row, whose text ends before 2,700.
    cursor.setPosition(int(std::min<qsizetype>(2'700, view->document()->characterCount() - 1)),
                       QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(text.mid(3).startsWith(copied));
    // startsWith() would also accept a copy that is too short, or empty, so the length is checked
    // as well. Line breaks are left out on both sides because selectedText() has a paragraph
    // separator for the added breaks too, and the copy does not.
    QCOMPARE(copied.size() - copied.count(u'\n'),
             cursor.selectedText().size() - cursor.selectedText().count(QChar::ParagraphSeparator));
}

void TestTryToolSheet::runningDisablesRunUntilTheAnswer() {
    // The sandbox's stand-in Node never answers, so the run waits for its time-out.
    test::ModelFixture fixture;
    // Short limits let the call fail after about a second and a half; the wait below allows ten
    // seconds for it.
    fixture.setup.timings.callTimeout = std::chrono::milliseconds(1500);
    fixture.setup.timings.inspectTimeout = std::chrono::milliseconds(1500);
    AppModel& model = fixture.start(std::nullopt);
    QVERIFY(model.resolvedNode());
    // The name must match the default server in target(), as the sheet finds the server to run by
    // it.
    model.addServer(u"notes"_qs, [] {
        ServerConfig server;
        server.command = u"notes-mcp"_qs;
        return server;
    }());
    TryToolSheet sheet(model, nullptr, target(std::nullopt));
    sheet.show();
    sheet.runButton()->click();
    QVERIFY(sheet.isRunning());
    QVERIFY(!sheet.runButton()->isEnabled());
    QVERIFY(labelTexts(*sheet.resultSection()).contains(u"Running…"_qs));
    // Done stays usable during a run, so the user is not held in the sheet until the call ends.
    QVERIFY(sheet.doneButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.isRunning(), 10000);
    QVERIFY(sheet.runButton()->isEnabled());
    QCOMPARE(sheet.outcome()->kind, ToolRunOutcome::Kind::failed);
    QVERIFY(labelTexts(*sheet.resultSection()).contains(sheet.outcome()->message));
}

void TestTryToolSheet::runsRealTools() {
    test::ModelFixture fixture;
    TW_REQUIRE_SERVICE(startWithEverything(fixture),
                       QStringLiteral("Node.js and server-everything in tests/servers"));
    AppModel& model = *fixture.model;

    ToolEntry echo;
    echo.name = u"echo"_qs;
    echo.access = ToolAccess::read;
    // The schema is written out here, so the sheet can be opened without waiting for the model to
    // inspect the server.
    echo.inputSchema = parsed(
        R"({"type":"object","required":["message"],"properties":{"message":{"type":"string"}}})");
    TryToolSheet sheet(model, nullptr, {u"everything"_qs, echo});
    QTest::keyClicks(sheet.control(u"message"_qs), u"hi"_qs);
    sheet.runButton()->click();
    // Checked before the wait, because an input error starts no run and isRunning() would then be
    // false at once.
    QVERIFY2(!sheet.problem(), qPrintable(sheet.problem().value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.isRunning(), 60000);
    QVERIFY(sheet.outcome());
    QVERIFY2(sheet.outcome()->kind == ToolRunOutcome::Kind::finished,
             qPrintable(sheet.outcome()->message));
    QVERIFY2(labelTexts(*sheet.resultSection()).contains(u"Succeeded"_qs),
             qPrintable(labelTexts(*sheet.resultSection()).join(u" | ") + u" | "_qs +
                        (sheet.resultText() ? sheet.resultText()->toPlainText() : QString())));
    QCOMPARE(sheet.resultText()->toPlainText(), u"Echo: hi"_qs);

    ToolEntry image;
    image.name = u"get-tiny-image"_qs;
    image.access = ToolAccess::read;
    image.inputSchema = parsed(R"({"type":"object","properties":{}})");
    TryToolSheet imageSheet(model, nullptr, {u"everything"_qs, image});
    imageSheet.runButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!imageSheet.isRunning(), 60000);
    // A failed call leaves no result text, so this check comes before the text is read and prints
    // the failure's message.
    QVERIFY2(imageSheet.resultText(), qPrintable(imageSheet.outcome()->message));
    // The picture itself is not drawn; a line of text stands in its place.
    QVERIFY2(imageSheet.resultText()->toPlainText().contains(u"[image content, not shown]"_qs),
             qPrintable(imageSheet.resultText()->toPlainText()));
}

void TestTryToolSheet::closingDuringARunChangesNothing() {
    test::ModelFixture fixture;
    TW_REQUIRE_SERVICE(startWithEverything(fixture),
                       QStringLiteral("Node.js and server-everything in tests/servers"));
    AppModel& model = *fixture.model;
    // Adding the server starts an inspection, which runs child processes too. Waiting for it to
    // end and for its processes to exit means that the count checked after Run can only come from
    // the call.
    QTRY_VERIFY_WITH_TIMEOUT(model.hasBeenInspected(u"everything"_qs), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(test::childProcessCount(), 0, 10000);
    // Taken once the inspection is over, so that a later difference could only come from the run.
    const BridgeConfig draftBefore = model.draft();

    ToolEntry longRunning;
    longRunning.name = u"trigger-long-running-operation"_qs;
    longRunning.access = ToolAccess::read;
    longRunning.inputSchema = parsed(
        R"({"type":"object","properties":{"duration":{"type":"number"},"steps":{"type":"number"}}})");
    // The sheet is on the heap without a parent and deletes itself when closed. QPointer turns
    // null when that happens, which is how the test sees it.
    QPointer<TryToolSheet> sheet =
        new TryToolSheet(model, nullptr, {u"everything"_qs, longRunning},
                         TryToolSheet::Values{{u"duration"_qs, u"2"_qs}, {u"steps"_qs, u"2"_qs}});
    sheet->show();
    sheet->runButton()->click();
    QVERIFY(sheet->isRunning());
    // Without this the sheet might close before the call had started a process, and the wait for
    // the count to reach zero would pass at once.
    QTRY_VERIFY_WITH_TIMEOUT(test::childProcessCount() > 0, 10000); // the call has started
    sheet->doneButton()->click();
    QTRY_VERIFY(!sheet);
    // The call goes on until it answers; its answer then finds no sheet.
    QTRY_COMPARE_WITH_TIMEOUT(test::childProcessCount(), 0, 30000);
    // Delivers anything the finished call has left in the event queue, so that a late effect would
    // happen before the checks and not after them.
    QCoreApplication::processEvents();
    QCOMPARE(model.draft(), draftBefore);
    // The run must leave no entry in the activity list either.
    QCOMPARE(model.activity().entries().size(), 0);
}

// Supplies main() with a QApplication, which the widgets and the clipboard need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTryToolSheet)
#include "tst_trytoolsheet.moc"
