/*
 * Tests the form built from a tool's input schema and the JSON arguments read back from it. A
 * schema becomes a list of fields, each with a kind; initialText() gives the text a field starts
 * with, and arguments() turns the entered texts into one JSON object. rawArguments() is the other
 * way in, for a whole object typed by hand. Failures arrive as ToolFormError, which the tests turn
 * into text starting with "error: ", so one column can expect either a result or a message.
 */
#include "core/agent/ToolForm.h"

#include <QtTest/QTest>

using namespace tw;
using Kind = ToolFormField::Kind;

// Lets the type be stored in a QVariant, which the test tables need. The macro has to stand at
// global scope, outside the namespace below.
Q_DECLARE_METATYPE(tw::ToolFormField::Kind)

namespace {

// A broken literal ends the whole run through qFatal, so the dereference at the end has a value.
JSONValue json(const char* text) {
    const auto value = JSONValue::parse(QByteArray(text));
    if (!value)
        qFatal("bad test JSON: %s", text);
    return *value;
}

// Shorthand for a field without a description, optional and without a default unless told
// otherwise.
ToolFormField field(const QString& name, Kind kind, bool required = false,
                    std::optional<JSONValue> defaultValue = std::nullopt) {
    return ToolFormField{name, QString(), kind, required, defaultValue};
}

// The arguments' compact text, or the error's message.
QString outcome(const QList<ToolFormField>& fields, const QMap<QString, QString>& values) {
    // Only ToolFormError becomes text. Another exception is not caught here and so cannot pass for
    // an expected message.
    try {
        return ToolForm::arguments(fields, values).compactString();
    } catch (const ToolFormError& error) {
        return QStringLiteral("error: ") + error.message();
    }
}

} // namespace

// The slots share no state; each builds its own fields and values, so one can be run alone.
class TestToolForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fieldOrderAndDetails();
    void fieldsFromUnusableSchemas_data();
    void fieldsFromUnusableSchemas();
    void kinds_data();
    void kinds();
    void initialTexts_data();
    void initialTexts();
    void arguments_data();
    void arguments();
    void firstBadFieldWins();
    void unknownValuesAreIgnored();
    void rawArguments_data();
    void rawArguments();
    void errorDescribesItself();
};

void TestToolForm::fieldOrderAndDetails() {
    // Beta's property is not an object, and the required list holds a name without a property, a
    // number and a repeated name. None of these may make the whole schema fail.
    const auto fields = ToolForm::fields(json(R"({
        "type": "object",
        "properties": {
            "zeta": {"type": "integer", "default": 3},
            "alpha": {"description": "First", "type": "boolean"},
            "query": {"type": "string", "description": "What to look for"},
            "Beta": 7,
            "\uD83D\uDE00": {},
            "\uE000": {}
        },
        "required": ["query", "missing", 4, "query"]
    })"));
    // The last two names tell code point order from UTF-16 order. U+E000 comes before U+1F600, but
    // the latter is stored as D83D DE00, and D83D is less than E000, so a plain QString comparison
    // would swap them. Capital letters sort before small ones, which puts Beta ahead of alpha.
    QStringList names;
    for (const auto& f : fields)
        names.append(f.name);
    // Required first in their order (twice listed, twice shown), then the rest by code point.
    QCOMPARE(names, (QStringList{"query", "query", "Beta", "alpha", "zeta", QString(QChar(0xE000)),
                                 QString::fromUtf8("\xF0\x9F\x98\x80")}));
    QCOMPARE(fields[0], (ToolFormField{"query", "What to look for", Kind::string(), true, {}}));
    // A property that is not an object still gets a field, of the JSON kind, so the user can fill
    // it in.
    QCOMPARE(fields[2], (ToolFormField{"Beta", "", Kind::json(), false, {}}));
    QCOMPARE(fields[3], (ToolFormField{"alpha", "First", Kind::boolean(), false, {}}));
    QCOMPARE(fields[4], (ToolFormField{"zeta", "", Kind::integer(), false, JSONValue(3)}));
}

// All of these give an empty form and no error. In the last row a is required, but a name without
// a property makes no field.
void TestToolForm::fieldsFromUnusableSchemas_data() {
    QTest::addColumn<QString>("schema");
    QTest::newRow("absent") << QString();
    QTest::newRow("array") << "[1]";
    QTest::newRow("no properties") << R"({"type":"object"})";
    QTest::newRow("properties not an object") << R"({"properties":["a"]})";
    QTest::newRow("empty properties") << R"({"properties":{},"required":["a"]})";
}

void TestToolForm::fieldsFromUnusableSchemas() {
    QFETCH(QString, schema);
    // The empty text stands for having no schema, which is different from a schema of the wrong
    // type.
    const auto value = schema.isEmpty() ? std::nullopt : JSONValue::parse(schema);
    QVERIFY(ToolForm::fields(value).isEmpty());
}

// An enum that is an array decides first; otherwise the type does. Whatever neither of them
// settles becomes the JSON kind.
void TestToolForm::kinds_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("empty") << "{}" << Kind::json();
    QTest::newRow("string") << R"({"type":"string"})" << Kind::string();
    QTest::newRow("integer") << R"({"type":"integer"})" << Kind::integer();
    QTest::newRow("number") << R"({"type":"number"})" << Kind::number();
    QTest::newRow("boolean") << R"({"type":"boolean"})" << Kind::boolean();
    QTest::newRow("object") << R"({"type":"object"})" << Kind::json();
    QTest::newRow("array") << R"({"type":"array"})" << Kind::json();
    QTest::newRow("case matters") << R"({"type":"String"})" << Kind::json();
    QTest::newRow("no type") << R"({"description":"x"})" << Kind::json();
    // The enum outranks the type: the choices are b and a in the schema's order, although the type
    // says integer.
    QTest::newRow("enum of strings")
        << R"({"enum":["b","a"],"type":"integer"})" << Kind::choice({"b", "a"});
    // One member that is not a string spoils the choice. The result is JSON, not the string kind
    // that the type names, and the same goes for an empty enum.
    QTest::newRow("enum with a number")
        << R"({"enum":["a","b",3],"type":"string"})" << Kind::json();
    QTest::newRow("empty enum") << R"({"enum":[],"type":"string"})" << Kind::json();
    // Not being an array, the enum is passed over and the type decides.
    QTest::newRow("enum not an array") << R"({"enum":"a","type":"integer"})" << Kind::integer();
    QTest::newRow("null and number") << R"({"type":["null","number"]})" << Kind::number();
    QTest::newRow("only null") << R"({"type":["null"]})" << Kind::json();
    // In a list of types the first string other than "null" wins. Here 1 and "null" are skipped,
    // "boolean" is taken and "string" is not reached.
    QTest::newRow("non-strings passed over")
        << R"({"type":[1,"null","boolean","string"]})" << Kind::boolean();
}

void TestToolForm::kinds() {
    QFETCH(QString, property);
    QFETCH(Kind, kind);
    // Both dereferences rely on each row holding a valid JSON object.
    QCOMPARE(ToolForm::kind(*JSONValue::parse(property)->objectValue()), kind);
}

// A string default appears without quotes and with its blanks kept. Other values appear as compact
// JSON, with object keys sorted.
void TestToolForm::initialTexts_data() {
    QTest::addColumn<QString>("defaultValue"); // empty: absent
    QTest::addColumn<QString>("text");
    QTest::newRow("absent") << QString() << QString();
    QTest::newRow("null") << "null" << QString();
    QTest::newRow("true") << "true"
                          << "true";
    QTest::newRow("false") << "false"
                           << "false";
    QTest::newRow("integer") << "10"
                             << "10";
    QTest::newRow("negative") << "-42"
                              << "-42";
    QTest::newRow("fraction") << "2.5"
                              << "2.5";
    QTest::newRow("tenth") << "0.1"
                           << "0.1";
    QTest::newRow("string") << R"(" a b ")"
                            << " a b ";
    QTest::newRow("array") << "[ 1, 2 ]"
                           << "[1,2]";
    QTest::newRow("object") << R"({ "b": 1, "a": [] })"
                            << R"({"a":[],"b":1})";
}

void TestToolForm::initialTexts() {
    QFETCH(QString, defaultValue);
    QFETCH(QString, text);
    std::optional<JSONValue> value;
    // Keeps an absent default apart from a JSON null. Both give an empty text, but they reach
    // initialText() as different values.
    if (!defaultValue.isEmpty())
        value = *JSONValue::parse(defaultValue);
    QCOMPARE(ToolForm::initialText(field("x", Kind::json(), false, value)), text);
}

// Each row builds a form with the single field x. The outcome {} means that x was left out. Only
// the boolean rows have defaults; the others test the text alone.
void TestToolForm::arguments_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("defaultValue"); // empty: absent
    QTest::addColumn<QString>("text");         // "<none>": no value in the map
    QTest::addColumn<QString>("outcome");

    const Kind boolean = Kind::boolean();
    // With a boolean default, an optional switch is sent only when it differs from it: true turned
    // to false is sent, while true left at true is not.
    QTest::newRow("bool default true, false sent") << boolean << false << "true"
                                                   << "false"
                                                   << R"({"x":false})";
    QTest::newRow("bool default true, true left out") << boolean << false << "true"
                                                      << "true"
                                                      << "{}";
    // The text is trimmed before it is compared, so the blank and the newline do no harm.
    QTest::newRow("bool default false, true sent") << boolean << false << "false"
                                                   << " true\n"
                                                   << R"({"x":true})";
    // Without a boolean default the switch is not set until switched; then its value is sent,
    // false as well as true, so that the server does not apply a default of its own.
    QTest::newRow("bool no default, not set left out") << boolean << false << ""
                                                       << ""
                                                       << "{}";
    QTest::newRow("bool no default, switched off sent") << boolean << false << ""
                                                        << "false"
                                                        << R"({"x":false})";
    QTest::newRow("bool no default, true sent") << boolean << false << ""
                                                << "true"
                                                << R"({"x":true})";
    // This default is the JSON string "true", not a boolean. The switched-off value must be sent
    // all the same.
    QTest::newRow("bool string default, switched off sent") << boolean << false << R"("true")"
                                                            << "false"
                                                            << R"({"x":false})";
    // A required switch gives no error: a text other than true is sent as false, and so is a
    // missing value.
    QTest::newRow("bool required, yes is false") << boolean << true << ""
                                                 << "yes"
                                                 << R"({"x":false})";
    QTest::newRow("bool required, missing is false") << boolean << true << ""
                                                     << "<none>"
                                                     << R"({"x":false})";
    // An optional switch with a text that is neither true nor false counts as not set and is left
    // out.
    QTest::newRow("bool is case-sensitive") << boolean << false << ""
                                            << "True"
                                            << "{}";

    const Kind integer = Kind::integer();
    // An integer is trimmed, may have one sign and must otherwise be ASCII digits within the
    // signed 64-bit range.
    QTest::newRow("integer") << integer << false << ""
                             << " 12 "
                             << R"({"x":12})";
    QTest::newRow("integer plus") << integer << false << ""
                                  << "+7"
                                  << R"({"x":7})";
    QTest::newRow("integer minus") << integer << false << ""
                                   << "-7"
                                   << R"({"x":-7})";
    // The ends of the range must come through exactly. Passing through a double would turn this
    // value into 9223372036854775808.
    QTest::newRow("integer max") << integer << false << ""
                                 << "9223372036854775807"
                                 << R"({"x":9223372036854775807})";
    QTest::newRow("integer min") << integer << false << ""
                                 << "-9223372036854775808"
                                 << R"({"x":-9223372036854775808})";
    // One more than the maximum is refused, neither wrapped round nor clamped.
    QTest::newRow("integer too large") << integer << false << ""
                                       << "9223372036854775808"
                                       << "error: x must be a whole number.";
    // The text decides, not the value: 12.0 is whole but has a fraction part.
    QTest::newRow("integer with fraction") << integer << false << ""
                                           << "12.0"
                                           << "error: x must be a whole number.";
    // Dropping only the plus would leave -7, which is a valid integer, so the second sign has to
    // be caught separately.
    QTest::newRow("integer two signs") << integer << false << ""
                                       << "+-7"
                                       << "error: x must be a whole number.";
    QTest::newRow("integer sign only") << integer << false << ""
                                       << "-"
                                       << "error: x must be a whole number.";
    // U+0661 is a decimal digit to Unicode, and QChar::isDigit() accepts it. The form does not.
    QTest::newRow("integer arabic digits") << integer << false << ""
                                           << "\u0661"
                                           << "error: x must be a whole number.";
    // Blanks count as no entry, so an optional field is left out, while a required one gives the
    // "is required" message below instead of the whole number message.
    QTest::newRow("integer empty optional") << integer << false << ""
                                            << "  "
                                            << "{}";
    QTest::newRow("integer empty required") << integer << true << ""
                                            << " \n "
                                            << "error: x is required.";
    QTest::newRow("integer missing required") << integer << true << ""
                                              << "<none>"
                                              << "error: x is required.";

    const Kind number = Kind::number();
    // A whole value is written without a fraction, so 3.0 becomes 3.
    QTest::newRow("number whole") << number << false << ""
                                  << "3.0"
                                  << R"({"x":3})";
    QTest::newRow("number fraction") << number << false << ""
                                     << "2.5"
                                     << R"({"x":2.5})";
    QTest::newRow("number exponent") << number << false << ""
                                     << "-1.5e2"
                                     << R"({"x":-150})";
    // This is a whole value too, but it lies beyond the 64-bit integer range and keeps its
    // exponent.
    QTest::newRow("number large") << number << false << ""
                                  << "1e20"
                                  << R"({"x":1e+20})";
    // Whole values are written as plain digits below 9e15 and with an exponent from there on, as
    // this row and the next show. The limit lies just under 2^53, 9007199254740992, up to which a
    // double holds every whole number exactly.
    QTest::newRow("number just below limit") << number << false << ""
                                             << "8999999999999999"
                                             << R"({"x":8999999999999999})";
    QTest::newRow("number at limit") << number << false << ""
                                     << "9e15"
                                     << R"({"x":9e+15})";
    QTest::newRow("number plus") << number << false << ""
                                 << "+0.5"
                                 << R"({"x":0.5})";
    // Hexadecimal floating point is accepted: 0x1.8 is 1.5, and p1 multiplies it by 2, giving 3.
    QTest::newRow("number hex") << number << false << ""
                                << "0x1.8p1"
                                << R"({"x":3})";
    // C's strtod reads inf and nan as numbers, but JSON has no way to write them, so both are
    // refused.
    QTest::newRow("number inf") << number << false << ""
                                << "inf"
                                << "error: x must be a number.";
    QTest::newRow("number nan") << number << false << ""
                                << "nan"
                                << "error: x must be a number.";
    // Too large for a double, whose maximum is about 1.8e308. It gets the same message as a text
    // that is no number.
    QTest::newRow("number overflow") << number << false << ""
                                     << "1e400"
                                     << "error: x must be a number.";
    QTest::newRow("number word") << number << false << ""
                                 << "five"
                                 << "error: x must be a number.";
    QTest::newRow("number two signs") << number << false << ""
                                      << "--1"
                                      << "error: x must be a number.";
    // The whole text has to be a number; a valid beginning such as 1.5 is not enough.
    QTest::newRow("number trailing text") << number << false << ""
                                          << "1.5x"
                                          << "error: x must be a number.";

    const Kind json = Kind::json();
    // A JSON field takes any kind of value, not just objects and arrays.
    QTest::newRow("json integer") << json << false << ""
                                  << "42"
                                  << R"({"x":42})";
    // A typed null is a value and is sent, not treated as an empty field.
    QTest::newRow("json null") << json << false << ""
                               << "null"
                               << R"({"x":null})";
    // The value is parsed and written again, so the surrounding blanks disappear.
    QTest::newRow("json object") << json << false << ""
                                 << R"( {"b":[1]} )"
                                 << R"({"x":{"b":[1]}})";
    QTest::newRow("json bad") << json << false << ""
                              << "{x"
                              << "error: x must be valid JSON.";

    // Unlike numbers and switches, strings are sent untrimmed.
    QTest::newRow("string keeps blanks") << Kind::string() << false << ""
                                         << "  milk "
                                         << R"({"x":"  milk "})";
    // Trimming is still used to decide whether anything was entered: blanks alone leave an
    // optional string out and fail a required one.
    QTest::newRow("string only blanks") << Kind::string() << false << ""
                                        << "   "
                                        << "{}";
    QTest::newRow("string only blanks required") << Kind::string() << true << ""
                                                 << "\t "
                                                 << "error: x is required.";
    // The text c is not among the choices a and b, yet it is sent as it stands: arguments() does
    // not compare it with them.
    QTest::newRow("choice not checked") << Kind::choice({"a", "b"}) << false << ""
                                        << "c"
                                        << R"({"x":"c"})";
}

void TestToolForm::arguments() {
    QFETCH(Kind, kind);
    QFETCH(bool, required);
    QFETCH(QString, defaultValue);
    QFETCH(QString, text);
    QFETCH(QString, outcome);
    std::optional<JSONValue> value;
    if (!defaultValue.isEmpty())
        value = *JSONValue::parse(defaultValue);
    QMap<QString, QString> values;
    if (text != u"<none>")
        values.insert("x", text);
    // The leading :: is needed because the fetched local variable of the same name hides the
    // helper function.
    QCOMPARE(::outcome({field("x", kind, required, value)}, values), outcome);
}

void TestToolForm::firstBadFieldWins() {
    // Fields are handled in form order, and the first error ends the work, so the user sees one
    // message at a time.
    const QList<ToolFormField> fields{field("count", Kind::integer()),
                                      field("ratio", Kind::number(), true),
                                      field("ok", Kind::boolean(), true)};
    // Both texts are bad, but count comes first and only its message appears.
    QCOMPARE(outcome(fields, {{"count", "1.5"}, {"ratio", "x"}}),
             "error: count must be a whole number.");
    // The required switch is missing as well, but that would only give false. The missing ratio is
    // the error.
    QCOMPARE(outcome(fields, {{"count", "2"}}), "error: ratio is required.");
    // The object's keys come out sorted, so ok stands before ratio although the form has them the
    // other way round.
    QCOMPARE(outcome(fields, {{"count", "2"}, {"ratio", "0.25"}, {"ok", "true"}}),
             R"({"count":2,"ok":true,"ratio":0.25})");
}

void TestToolForm::unknownValuesAreIgnored() {
    // The result is built from the fields, not from the map. A value without a field, here b, is
    // dropped without an error.
    QCOMPARE(outcome({field("a", Kind::string())}, {{"a", "1"}, {"b", "2"}}), R"({"a":"1"})");
    QCOMPARE(outcome({}, {{"b", "2"}}), "{}");
}

// Blank text means no arguments and gives an empty object. Valid JSON of another type and text
// that is not JSON share one message.
void TestToolForm::rawArguments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outcome");
    const QString objectMessage = QStringLiteral(
        "error: The arguments must be a JSON object, for example {\"query\": \"milk\"}.");
    QTest::newRow("blanks") << " \n\t "
                            << "{}";
    QTest::newRow("object") << R"(  {"query": "milk", "n": 2} )"
                            << R"({"n":2,"query":"milk"})";
    QTest::newRow("array") << "[1]" << objectMessage;
    QTest::newRow("number") << "5" << objectMessage;
    QTest::newRow("not JSON") << "{query: milk}" << objectMessage;
}

void TestToolForm::rawArguments() {
    QFETCH(QString, text);
    QFETCH(QString, outcome);
    QString actual;
    // Uses the same error prefix as outcome(), which cannot serve here because it calls
    // arguments().
    try {
        actual = ToolForm::rawArguments(text).compactString();
    } catch (const ToolFormError& error) {
        actual = QStringLiteral("error: ") + error.message();
    }
    QCOMPARE(actual, outcome);
}

void TestToolForm::errorDescribesItself() {
    const ToolFormError error(QStringLiteral("n is required."));
    // Read through the base class, as a handler for UserFacingError would see it. Both message()
    // and what() must give the text, the latter as UTF-8.
    const UserFacingError& base = error;
    QCOMPARE(base.message(), "n is required.");
    QCOMPARE(QString::fromUtf8(base.what()), "n is required.");
    // Two errors built separately are equal when their messages are.
    QVERIFY(error == ToolFormError(QStringLiteral("n is required.")));
}

QTEST_GUILESS_MAIN(TestToolForm)
#include "tst_toolform.moc"
