// The transport fields and the arguments editor: how a text becomes the argument list, the
// Type and Protocol choices, and that only the user's own edits write the entry.
#include "views/common/GroupedForm.h"
#include "views/common/TextLimit.h"
#include "views/detail/ArgumentsEditor.h"
#include "views/detail/TransportFields.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

using namespace tw;

namespace {

// A host that holds its own entry, as the add-server sheet does.
class Host {
public:
    // The writer calls refresh through fields, which is still null until make_unique returns, so
    // nothing may be written while TransportFields is being built. The parameter hides the member
    // of the same name, which is why the lambdas say this->entry.
    explicit Host(const ServerConfig& entry)
        : entry(entry) {
        form.resize(640, 600);
        section = form.addSection();
        fields = std::make_unique<TransportFields>(
            section, ServerBinding{[this] { return this->entry; },
                                   [this](const ServerConfig& edited) {
                                       this->entry = edited;
                                       ++writes;
                                       // Reads the stored entry back after each write, in the
                                       // middle of the control's own change. Refresh must
                                       // therefore never write, or the two would call each other
                                       // without end.
                                       fields->refresh();
                                   }});
        form.show();
    }

    // Asks whether the control is hidden anywhere below the section, so the answer does not depend
    // on the window being on screen.
    bool shows(QWidget* control) const { return control->isVisibleTo(section); }

    // The one copy that both lambdas use. A test may also change it directly, and the fields hear
    // nothing of that until they read it again.
    ServerConfig entry;
    // Counts calls of the writer, not changed values: writing an equal entry counts too.
    int writes = 0;
    GroupedForm form;
    FormSection* section = nullptr;
    // Declared after form, so it is destroyed first, while the form it was built in is still
    // alive.
    std::unique_ptr<TransportFields> fields;
};

// Leaves transport at its default, which the fields show as a command on this computer. Each call
// returns a fresh entry, so tests compare against local() as the unedited original.
ServerConfig local() {
    ServerConfig entry;
    entry.command = QStringLiteral("/usr/local/bin/node");
    entry.args = {QStringLiteral("server.js"), QStringLiteral("--port"), QStringLiteral("8123")};
    entry.env = StringMap{{QStringLiteral("TOKEN"), QStringLiteral("x")}};
    return entry;
}

// The user picks an option of a choice, as with the keyboard.
void choose(QComboBox* choice, int index) {
    choice->setFocus();
    // The distance is taken once, before the keys move currentIndex. From option 0 to option 1 it
    // is 1, so one Down is sent; for the option already chosen no key is sent. Keys are used
    // because QComboBox reports them as the user's choice, unlike setCurrentIndex.
    const int steps = index - choice->currentIndex();
    for (int i = 0; i < std::abs(steps); ++i)
        QTest::keyClick(choice, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
}

} // namespace

// Qt Test runs each slot ending in _data first and then the slot it is named after, once per row.
// Tests that need the fields build their own Host, so no edit carries over from one to the next.
class TestTransportFields : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitting_data();
    void splitting();

    void localToRemoteAndBackKeepsEveryField();
    void sseShowsAsRemoteAndComesBackAsHttp();
    void urlAndCommandAreWrittenUntrimmed();
    void argumentsShowOnePerLineAndReturnAddsALine();
    void nothingIsWrittenWhenShownOrWhileDisabled();
    void largePasteIsRefusedAtOnce_data();
    void largePasteIsRefusedAtOnce();
};

// The rows fix three rules: each of these characters ends a line, an empty line gives no argument,
// and nothing is trimmed.
void TestTransportFields::splitting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("line feed") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("carriage return") << "a\rb" << QStringList{"a", "b"};
    QTest::newRow("CRLF is one break") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("vertical tab") << "a\vb" << QStringList{"a", "b"};
    QTest::newRow("form feed") << "a\fb" << QStringList{"a", "b"};
    QTest::newRow("next line") << QStringLiteral("a\u0085b") << QStringList{"a", "b"};
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringList{"a", "b"};
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b") << QStringList{"a", "b"};
    QTest::newRow("blank line and trailing break") << "a\n\nb\n" << QStringList{"a", "b"};
    QTest::newRow("leading breaks") << "\n\na" << QStringList{"a"};
    QTest::newRow("spaces kept") << "  word  " << QStringList{"  word  "};
    // The text splits into one blank and an empty rest. Only the empty rest is dropped, because a
    // blank is a legitimate argument.
    QTest::newRow("a line of one blank") << " \n" << QStringList{" "};
    QTest::newRow("tabs kept") << "\t-v\t\n--x" << QStringList{"\t-v\t", "--x"};
}

void TestTransportFields::splitting() {
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QCOMPARE(ArgumentsEditor::split(text), arguments);
}

// The entry keeps the values of both types at once, and switching the type changes only which of
// them are shown and the transport. That is what lets a user switch back without loss.
void TestTransportFields::localToRemoteAndBackKeepsEveryField() {
    Host host(local());
    TransportFields& fields = *host.fields;
    QCOMPARE(fields.typeChoice()->currentText(), QStringLiteral("Runs a command on this computer"));
    QVERIFY(host.shows(fields.commandField()));
    QVERIFY(host.shows(fields.argumentsEditor()));
    QVERIFY(!host.shows(fields.urlField()));
    QVERIFY(!host.shows(fields.protocolChoice()));

    choose(fields.typeChoice(), 1);
    QCOMPARE(host.entry.transport, Transport::http);
    QCOMPARE(fields.typeChoice()->currentText(), QStringLiteral("Connects to a URL"));
    QVERIFY(host.shows(fields.urlField()));
    // The example address is only a placeholder. Were it put in the field as text, it could end up
    // in the entry, which the comparison of the whole entry below would show.
    QVERIFY(fields.urlField()->text().isEmpty());
    QCOMPARE(fields.urlField()->placeholderText(), QStringLiteral("http://127.0.0.1:8123/mcp"));
    QCOMPARE(fields.protocolChoice()->currentText(), QStringLiteral("Streamable HTTP"));
    QVERIFY(!host.shows(fields.commandField()));
    // Only the transport changed.
    ServerConfig expected = local();
    expected.transport = Transport::http;
    QCOMPARE(host.entry, expected);

    QTest::keyClicks(fields.urlField(), QStringLiteral("http://h/mcp"));
    // Set behind the fields' back, without a refresh. The next edit must start from the entry as
    // it is then; starting from an older copy would write the headers away.
    host.entry.headers = StringMap{{QStringLiteral("A"), QStringLiteral("b")}};
    choose(fields.typeChoice(), 0);
    QCOMPARE(host.entry.transport, Transport::stdio);
    QCOMPARE(host.entry.command, local().command);
    QCOMPARE(host.entry.args, local().args);
    QCOMPARE(host.entry.url, QStringLiteral("http://h/mcp"));
    QCOMPARE(host.entry.headers, (StringMap{{QStringLiteral("A"), QStringLiteral("b")}}));
    QCOMPARE(fields.commandField()->text(), local().command);
    QCOMPARE(fields.argumentsEditor()->toPlainText(), local().args.join(u'\n'));

    choose(fields.typeChoice(), 1);
    QCOMPARE(fields.urlField()->text(), QStringLiteral("http://h/mcp"));
}

// Type has two options for three transports: http and sse both show as the URL option, and
// Protocol tells them apart.
void TestTransportFields::sseShowsAsRemoteAndComesBackAsHttp() {
    ServerConfig entry;
    entry.transport = Transport::sse;
    entry.url = QStringLiteral("http://h/sse");
    Host host(entry);
    TransportFields& fields = *host.fields;
    QCOMPARE(fields.typeChoice()->currentText(), QStringLiteral("Connects to a URL"));
    QCOMPARE(fields.protocolChoice()->currentText(), QStringLiteral("Server-sent events (SSE)"));

    choose(fields.protocolChoice(), 0);
    QCOMPARE(host.entry.transport, Transport::http);
    choose(fields.protocolChoice(), 1);
    QCOMPARE(host.entry.transport, Transport::sse);

    // Going local overwrites sse with stdio in the single transport value, so nothing in the entry
    // remembers it and the way back leads to http.
    choose(fields.typeChoice(), 0);
    choose(fields.typeChoice(), 1);
    QCOMPARE(host.entry.transport, Transport::http);
    QCOMPARE(fields.protocolChoice()->currentText(), QStringLiteral("Streamable HTTP"));
}

void TestTransportFields::urlAndCommandAreWrittenUntrimmed() {
    Host host(ServerConfig{});
    QTest::keyClicks(host.fields->commandField(), QStringLiteral(" node "));
    // Checked while the field still has the focus, so the text has to be written as it is typed,
    // not when editing ends.
    QCOMPARE(host.entry.command, QStringLiteral(" node "));
    host.fields->commandField()->selectAll();
    QTest::keyClick(host.fields->commandField(), Qt::Key_Backspace);
    QCOMPARE(host.entry.command, QString());
    // Without a model to follow, the example is the program's name.
    QCOMPARE(host.fields->commandField()->placeholderText(), QStringLiteral("node"));
}

void TestTransportFields::argumentsShowOnePerLineAndReturnAddsALine() {
    Host host(local());
    ArgumentsEditor* editor = host.fields->argumentsEditor();
    QCOMPARE(editor->document()->blockCount(), 3);
    QCOMPARE(host.writes, 0);

    editor->setFocus();
    // The caret has to stand after the last argument, so that Return opens an empty fourth line.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    // A trailing break adds no argument, but the list is written on every change.
    QCOMPARE(host.writes, 1);
    QCOMPARE(host.entry.args, local().args);
    // This relies on the refresh after Return leaving the editor's text alone. Set again from the
    // three stored arguments, the text would lose its empty fourth line and these words would not
    // become an argument of their own.
    QTest::keyClicks(editor, QStringLiteral("  --verbose "));
    QCOMPARE(host.entry.args, local().args + QStringList{QStringLiteral("  --verbose ")});
    QCOMPARE(editor->document()->blockCount(), 4);
}

void TestTransportFields::nothingIsWrittenWhenShownOrWhileDisabled() {
    Host host(local());
    // Lets work queued by showing the form run first, so that a late write would be counted too.
    QApplication::processEvents();
    QCOMPARE(host.writes, 0);
    host.fields->refresh();
    QCOMPARE(host.writes, 0);

    host.fields->setDisabled(true);
    TransportFields& fields = *host.fields;
    for (QWidget* control : std::initializer_list<QWidget*>{
             fields.typeChoice(), fields.commandField(), fields.argumentsEditor()})
        QVERIFY(!control->isEnabled());
    // Qt does not pass key events on to a disabled widget, so neither the choice nor the typed
    // text may reach the entry.
    choose(fields.typeChoice(), 1);
    QTest::keyClicks(fields.commandField(), QStringLiteral("x"));
    QTest::keyClicks(fields.argumentsEditor(), QStringLiteral("y"));
    QCOMPARE(host.writes, 0);
    QCOMPARE(host.entry, local());
}

void TestTransportFields::largePasteIsRefusedAtOnce_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("Arguments") << QStringLiteral("Arguments");
    QTest::newRow("Command") << QStringLiteral("Command");
}

// Past the limit a paste is refused whole and the limit is said under the field; a paste to
// the limit is taken and written.
void TestTransportFields::largePasteIsRefusedAtOnce() {
    QFETCH(QString, field);
    ServerConfig entry = local();
    // Both fields start empty, so the length checked later is that of the pasted text alone.
    entry.args.clear();
    entry.command.clear();
    Host host(entry);
    QWidget* input = field == u"Arguments" ? static_cast<QWidget*>(host.fields->argumentsEditor())
                                           : host.fields->commandField();
    const QString refusal = TextLimit::refusal(TextLimit::characters);
    // Looks through the whole form for a visible label with exactly these words; a hidden label
    // that still holds an old notice does not count.
    const auto notedAs = [&host](const QString& words) {
        for (QLabel* label : host.form.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == words)
                return true;
        }
        return false;
    };
    const auto noted = [&notedAs, &refusal] { return notedAs(refusal); };
    // The pasted text has no line break and makes one argument, so joining without a separator
    // gives its exact length.
    const auto written = [&host, &field] {
        return field == u"Arguments" ? host.entry.args.join(QString()) : host.entry.command;
    };
    input->setFocus();
    // Has to stay above TextLimit::characters, or the paste would be taken.
    QApplication::clipboard()->setText(QString(5'000'000, u'a'));
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(noted());
    QCOMPARE(host.writes, 0);

    // An accepted edit takes the notice away. The Backspace after it empties the field again,
    // since a paste of exactly the limit fits only into an empty field.
    QTest::keyClicks(input, QStringLiteral("b"));
    QVERIFY(!noted());
    QTest::keyClick(input, Qt::Key_Backspace);
    QApplication::clipboard()->setText(QString(TextLimit::characters, u'a'));
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(!noted());
    QCOMPARE(written().size(), TextLimit::characters);
    // One more character is one too many, told in words for typing.
    QTest::keyClicks(input, QStringLiteral("c"));
    QVERIFY(notedAs(TextLimit::said(TextLimit::Refusal::typing, TextLimit::characters,
                                    TextLimit::fileAdvice())));
    // The refused character is left out and the text before it stays whole.
    QCOMPARE(written().size(), TextLimit::characters);
}

// The moc output is included after this because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTransportFields)
#include "tst_transportfields.moc"
