/*
 * Checks the JSON reader and writer against each other and against exact bytes. Reading is strict:
 * malformed text, numbers too large for a double and too deep nesting give no value at all, and
 * parseMembers() applies the same rules to parts it does not build. Integers and doubles are
 * separate types, and many rows fix which of the two a number becomes. Writing sorts keys and
 * gives the same bytes whatever the insertion order or locale, so the tests can compare whole
 * documents.
 */
#include "core/base/JSONValue.h"

#include <QtTest/QTest>
#include <cmath>
#include <limits>

using tw::JSONValue;

// Lets the tables below carry JSONValue as a column type.
Q_DECLARE_METATYPE(tw::JSONValue)

class TestJSONValue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void numbers_data();
    void numbers();
    void topLevelFragments_data();
    void topLevelFragments();
    void malformed_data();
    void malformed();
    void parseMembers_data();
    void parseMembers();
    void stringEscapesRead_data();
    void stringEscapesRead();
    void keysKeepALeadingByteOrderMark();
    void nestingDepthIsBounded();
    void accessorsNeverConvert();
    void equality();
    void compactAndPrettyLayouts();
    void emptyContainersStayOnOneLine();
    void quoting();
    void doublesWriteShortestRoundTrip_data();
    void doublesWriteShortestRoundTrip();
    void nonFiniteDoublesWriteNull();
    void keyOrder_data();
    void keyOrder();
    void writerIgnoresLocale();
    void roundTrip();
};

// Digits without a fraction or exponent become an integer if they fit a qint64. With a fraction or
// exponent, a whole value becomes an integer only when its size is below 9e15, and anything else
// is a double.
void TestJSONValue::numbers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<JSONValue>("expected");

    QTest::newRow("plain integer") << QByteArray("5") << JSONValue(5);
    QTest::newRow("whole with fraction") << QByteArray("5.0") << JSONValue(5);
    QTest::newRow("whole with exponent") << QByteArray("5e0") << JSONValue(5);
    QTest::newRow("thousand by exponent") << QByteArray("1e3") << JSONValue(1000);
    QTest::newRow("capital exponent with sign") << QByteArray("2E+2") << JSONValue(200);
    // An integer has no negative zero, so the sign is lost on reading.
    QTest::newRow("negative zero") << QByteArray("-0.0") << JSONValue(0);
    QTest::newRow("negative integer") << QByteArray("-42") << JSONValue(-42);
    QTest::newRow("fraction") << QByteArray("5.5") << JSONValue(5.5);
    QTest::newRow("negative exponent") << QByteArray("25e-2") << JSONValue(0.25);
    // Above 9e15 and still an integer, because that limit applies only to numbers written with a
    // fraction or an exponent.
    QTest::newRow("sixteen digits without fraction")
        << QByteArray("9999999999999999") << JSONValue(qint64(9999999999999999));
    QTest::newRow("int64 max") << QByteArray("9223372036854775807")
                               << JSONValue(std::numeric_limits<qint64>::max());
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808")
                               << JSONValue(std::numeric_limits<qint64>::min());
    // The largest whole number below the limit. Doubles of this size still hold it exactly, so
    // nothing is lost in making it an integer.
    QTest::newRow("just below limit")
        << QByteArray("8999999999999999.0") << JSONValue(qint64(8999999999999999));
    // The limit itself is excluded: 9e15 stays a double, while 8999999999999999.0 one row above
    // becomes an integer.
    QTest::newRow("limit itself") << QByteArray("9e15") << JSONValue(9e15);
    QTest::newRow("negative limit") << QByteArray("-9e15") << JSONValue(-9e15);
    QTest::newRow("far above limit") << QByteArray("1e20") << JSONValue(1e20);
    // One more than the largest qint64. It falls back to a double, which holds 2^63 exactly, and
    // does not wrap round to a negative number.
    QTest::newRow("beyond int64 without fraction")
        << QByteArray("9223372036854775808") << JSONValue(9223372036854775808.0);
    // Too small for a double is accepted as zero, and zero is whole, so it becomes an integer. Too
    // large, as with 1e400, is malformed instead.
    QTest::newRow("underflow") << QByteArray("1e-400") << JSONValue(0);
    QTest::newRow("underflow without exponent")
        << QByteArray("0." + QByteArray(400, '0') + "1") << JSONValue(0);
}

void TestJSONValue::numbers() {
    QFETCH(QByteArray, text);
    QFETCH(JSONValue, expected);
    const auto parsed = JSONValue::parse(text);
    QVERIFY(parsed);
    // Compared before the value so that an integer in place of a double is reported as a wrong
    // type and not just as a failed equality.
    QCOMPARE(parsed->type(), expected.type());
    QVERIFY(*parsed == expected);
}

// A document may be any JSON value, not just an object or array, with blanks allowed on both
// sides.
void TestJSONValue::topLevelFragments_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<JSONValue>("expected");
    QTest::newRow("true") << QByteArray("true") << JSONValue(true);
    QTest::newRow("false with blanks") << QByteArray(" \n\tfalse\r\n") << JSONValue(false);
    QTest::newRow("null") << QByteArray("null") << JSONValue();
    QTest::newRow("string") << QByteArray("\"hi\"") << JSONValue("hi");
    QTest::newRow("number") << QByteArray("12") << JSONValue(12);
    QTest::newRow("array") << QByteArray("[1, \"a\"]") << JSONValue(JSONValue::Array{1, "a"});
}

void TestJSONValue::topLevelFragments() {
    QFETCH(QByteArray, text);
    QFETCH(JSONValue, expected);
    const auto parsed = JSONValue::parse(text);
    QVERIFY(parsed);
    QVERIFY(*parsed == expected);
    // The overload for QString must give the same result as the one for UTF-8 bytes.
    QVERIFY(JSONValue::parse(QString::fromUtf8(text)) == parsed);
}

// Texts that a lenient parser might let through. Each is tried alone and as a member's value
// inside a larger object.
void TestJSONValue::malformed_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only blanks") << QByteArray("  \n");
    QTest::newRow("lone bracket") << QByteArray("[");
    QTest::newRow("trailing comma in array") << QByteArray("[1,]");
    QTest::newRow("trailing comma in object") << QByteArray("{\"a\":1,}");
    QTest::newRow("unquoted key") << QByteArray("{a:1}");
    QTest::newRow("single quotes") << QByteArray("'a'");
    QTest::newRow("comment") << QByteArray("[1 /* two */]");
    QTest::newRow("two values") << QByteArray("1 2");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("plus sign") << QByteArray("+1");
    QTest::newRow("bare point") << QByteArray("1.");
    QTest::newRow("point first") << QByteArray(".5");
    QTest::newRow("empty exponent") << QByteArray("1e");
    QTest::newRow("NaN") << QByteArray("NaN");
    QTest::newRow("Infinity") << QByteArray("-Infinity");
    // Reading this as infinity would give a value that JSON cannot write back, so the whole text
    // is refused.
    QTest::newRow("overflowing double") << QByteArray("1e400");
    QTest::newRow("overflowing negative double") << QByteArray("-12.5e999");
    QTest::newRow("capital literal") << QByteArray("True");
    QTest::newRow("truncated literal") << QByteArray("nul");
    QTest::newRow("unterminated string") << QByteArray("\"abc");
    QTest::newRow("raw control character") << QByteArray("\"a\tb\"");
    QTest::newRow("unknown escape") << QByteArray("\"\\x41\"");
    QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
    // Half of a surrogate pair is no character, so the escape is refused though its four digits
    // are valid.
    QTest::newRow("lone high surrogate") << QByteArray("\"\\ud83d\"");
    QTest::newRow("lone low surrogate") << QByteArray("\"\\ude00\"");
    QTest::newRow("invalid UTF-8 byte") << QByteArray("\"\xff\"");
    QTest::newRow("truncated UTF-8") << QByteArray("\"\xc3\"");
    // Two bytes for a slash, which fits in one. UTF-8 allows just the shortest form.
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xc0\xaf\"");
    QTest::newRow("UTF-8 encoded surrogate") << QByteArray("\"\xed\xa0\x80\"");
    QTest::newRow("missing colon") << QByteArray("{\"a\" 1}");
    // The length is given because the constructor would otherwise stop at the NUL and leave a
    // valid 1.
    QTest::newRow("NUL after value") << QByteArray("1\0", 2);
    // Refused before the document, though the same three bytes inside a string are kept as a
    // character.
    QTest::newRow("byte order mark before the document") << QByteArray("\xef\xbb\xbf{}");
}

void TestJSONValue::malformed() {
    QFETCH(QByteArray, text);
    QVERIFY(!JSONValue::parse(text));
    // The path names a member that these texts do not have, so the refusal must come from the
    // syntax and not from a missing value.
    QVERIFY(!JSONValue::parseMembers(text, {{"kept"}}));
    // A member that is not built is checked as strictly as one that is.
    QVERIFY(!JSONValue::parseMembers("{\"skipped\":" + text + ",\"kept\":1}", {{"kept"}}));
    // Here the bad text lies one level down, next to the path kept, x, so skipping is tested
    // inside an object that is itself built. The empty row, for instance, gives
    // {"kept":{"skipped":}}.
    QVERIFY(!JSONValue::parseMembers("{\"kept\":{\"skipped\":" + text + "}}", {{"kept", "x"}}));
}

// A path lists object keys from the top down, and "*" stands for any key. Only members on some
// path are built, and the last column is the result in compact form.
void TestJSONValue::parseMembers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QStringList>>("paths");
    QTest::addColumn<QByteArray>("built"); // compact

    QTest::newRow("one top-level member")
        << QByteArray(R"({"a":1,"b":{"c":[2,"x"]},"d":"e"})") << QList<QStringList>{{"b"}}
        << QByteArray(R"({"b":{"c":[2,"x"]}})");
    // p2 matches the "*" and is therefore built, but it has no mcpServers and ends up as an empty
    // object. The history members and other lie on no path and are left out.
    QTest::newRow("any project's servers")
        << QByteArray(R"({"projects":{"p1":{"mcpServers":{"x":1},"history":[{"t":"\u00e9"}]},)"
                      R"("p2":{"history":"h"}},"other":3})")
        << QList<QStringList>{{"projects", "*", "mcpServers"}}
        << QByteArray(R"({"projects":{"p1":{"mcpServers":{"x":1}},"p2":{}}})");
    // The result is sorted by key, so mcpServers comes first although its path is given second.
    QTest::newRow("two paths") << QByteArray(R"({"servers":{"s":1},"mcpServers":{"m":2},"x":0})")
                               << QList<QStringList>{{"servers"}, {"mcpServers"}}
                               << QByteArray(R"({"mcpServers":{"m":2},"servers":{"s":1}})");
    // The shorter path asks for all of a, which outweighs the longer one that asks only for b. The
    // order of the paths must not matter for this.
    QTest::newRow("a path ending early keeps the member whole")
        << QByteArray(R"({"a":{"b":1,"c":2}})") << QList<QStringList>{{"a", "b"}, {"a"}}
        << QByteArray(R"({"a":{"b":1,"c":2}})");
    // Paths name object keys, so they cannot lead into an array. It is kept whole, so the caller
    // can still see that the shape is not the expected one.
    QTest::newRow("an array on the way is built whole")
        << QByteArray(R"({"projects":[{"a":1}],"x":2})")
        << QList<QStringList>{{"projects", "*", "mcpServers"}}
        << QByteArray(R"({"projects":[{"a":1}]})");
    QTest::newRow("a scalar on the way is built")
        << QByteArray(R"({"projects":5})") << QList<QStringList>{{"projects", "*"}}
        << QByteArray(R"({"projects":5})");
    QTest::newRow("top level that is not an object")
        << QByteArray(R"([1,{"a":2}])") << QList<QStringList>{{"a"}}
        << QByteArray(R"([1,{"a":2}])");
    // The later a replaces the earlier 1 entirely, and the path still applies to it: k is kept and
    // s is not.
    QTest::newRow("repeated key: the last one wins")
        << QByteArray(R"({"a":1,"b":2,"a":{"k":3,"s":4}})") << QList<QStringList>{{"a", "k"}}
        << QByteArray(R"({"a":{"k":3}})");
    // An empty list of paths means no selection at all. The next row is the opposite case, a path
    // that matches nothing, which gives an empty object.
    QTest::newRow("no paths builds everything")
        << QByteArray(R"({"a":1,"b":[true]})") << QList<QStringList>{}
        << QByteArray(R"({"a":1,"b":[true]})");
    QTest::newRow("nothing named")
        << QByteArray(R"({"a":{"b":1}})") << QList<QStringList>{{"z"}} << QByteArray("{}");
}

void TestJSONValue::parseMembers() {
    QFETCH(QByteArray, text);
    QFETCH(QList<QStringList>, paths);
    QFETCH(QByteArray, built);
    const auto parsed = JSONValue::parseMembers(text, paths);
    QVERIFY(parsed);
    QCOMPARE(parsed->text(false), built);
}

void TestJSONValue::stringEscapesRead_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    // The slash may be escaped in JSON but does not have to be, and it reads as a plain slash.
    QTest::newRow("simple escapes")
        << QByteArray(R"("\"\\\/\b\f\n\r\t")") << QStringLiteral("\"\\/\b\f\n\r\t");
    QTest::newRow("unicode escape")
        << QByteArray(R"("\u00e9\u001F")") << QString::fromUtf8("\u00e9\u001f");
    // Two escapes make one character: d83d and de00 together are U+1F600.
    QTest::newRow("surrogate pair")
        << QByteArray(R"("\ud83d\ude00")") << QString::fromUtf8("\U0001F600");
    QTest::newRow("raw UTF-8") << QByteArray("\"\xc3\xa9\xe2\x80\xa6\xf0\x9f\x98\x80\"")
                               << QString::fromUtf8("é…\U0001F600");
    QTest::newRow("mixed") << QByteArray("\"a\\nb\xc3\xa9\"") << QString::fromUtf8("a\nbé");
    // A byte order mark inside a string is a character like any other.
    const QString bom(QChar(0xFEFF));
    QTest::newRow("escaped byte order mark") << QByteArray(R"("\ufeff")") << bom;
    QTest::newRow("raw byte order mark") << QByteArray("\"\xef\xbb\xbf\"") << bom;
    QTest::newRow("byte order mark before text") << QByteArray("\"\xef\xbb\xbf"
                                                               "a\xc3\xa9\"")
                                                 << bom + QString::fromUtf8("aé");
    // Neither mark may go missing, so dropping a single leading one would be noticed here too.
    QTest::newRow("two byte order marks")
        << QByteArray(R"("\ufeff\ufeffa")") << bom + bom + QStringLiteral("a");
}

void TestJSONValue::stringEscapesRead() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const auto parsed = JSONValue::parse(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->stringValue(), expected);
}

// The two keys differ just in the leading mark. If it were dropped while decoding, both would
// become "a" and one member would overwrite the other. The escaped and the raw spelling are both
// tried.
void TestJSONValue::keysKeepALeadingByteOrderMark() {
    const QString bom(QChar(0xFEFF));
    for (const QByteArray& text :
         {QByteArray(R"({"\ufeffa":1,"a":2})"), QByteArray("{\"\xef\xbb\xbf"
                                                           "a\":1,\"a\":2}")}) {
        const auto parsed = JSONValue::parse(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->objectValue(),
                 (JSONValue::Object{{bom + QStringLiteral("a"), 1}, {QStringLiteral("a"), 2}}));
        // The mark must survive being written and read again as well.
        QCOMPARE(JSONValue::parse(parsed->text(false)), parsed);
    }
}

void TestJSONValue::nestingDepthIsBounded() {
    const int limit = JSONValue::maximumDepth;
    // The limit is inclusive: exactly maximumDepth open brackets are accepted and one more is
    // refused.
    const QByteArray atLimit = QByteArray(limit, '[') + QByteArray(limit, ']');
    QVERIFY(JSONValue::parse(atLimit));
    const QByteArray beyond = QByteArray(limit + 1, '[') + QByteArray(limit + 1, ']');
    QVERIFY(!JSONValue::parse(beyond));

    // Objects count toward the same limit. The loop runs up to and including limit, so it opens
    // limit + 1 of them.
    QByteArray objects;
    for (int i = 0; i <= limit; ++i)
        objects += "{\"a\":";
    objects += "1" + QByteArray(limit + 1, '}');
    QVERIFY(!JSONValue::parse(objects));

    // Far deeper input must fail cleanly rather than exhaust the stack.
    QVERIFY(!JSONValue::parse(QByteArray(1'000'000, '[')));

    // The bound holds in members that are not built.
    const QByteArray inside =
        "{\"skipped\":" + QByteArray(limit - 1, '[') + QByteArray(limit - 1, ']') + ",\"kept\":1}";
    // The outer object uses up one level, so limit - 1 arrays inside it reach the limit exactly
    // and pass.
    QCOMPARE(JSONValue::parseMembers(inside, {{"kept"}}),
             JSONValue::parse(QByteArray(R"({"kept":1})")));
    const QByteArray deeper = "{\"skipped\":" + beyond + ",\"kept\":1}";
    QVERIFY(!JSONValue::parseMembers(deeper, {{"kept"}}));
    // Skipping a member must also stop at the limit and not follow a million open brackets.
    QVERIFY(!JSONValue::parseMembers("{\"s\":" + QByteArray(1'000'000, '['), {{"kept"}}));
}

// An accessor gives a value only for its own type. A double made in code stays a double even when
// it is whole, so JSONValue(2.0) has no intValue(), whereas the text 2.0 would be read as an
// integer.
void TestJSONValue::accessorsNeverConvert() {
    QCOMPARE(JSONValue(2.0).intValue(), std::nullopt);
    QCOMPARE(JSONValue(2).intValue(), std::optional<qint64>(2));
    QCOMPARE(JSONValue(2).doubleValue(), std::nullopt);
    QCOMPARE(JSONValue("true").boolValue(), std::nullopt);
    QCOMPARE(JSONValue(true).stringValue(), std::nullopt);
    QVERIFY(!JSONValue().objectValue());
    QVERIFY(!JSONValue(JSONValue::Object()).arrayValue());
    // An empty array still counts as an array: the optional is filled and its contents are empty.
    QVERIFY(JSONValue(JSONValue::Array()).arrayValue());
    QVERIFY(JSONValue().isNull());
}

// Types must match, so 1 and 1.0 differ although they are numerically equal. Order matters in
// arrays but not among the keys of an object.
void TestJSONValue::equality() {
    QVERIFY(!(JSONValue(1) == JSONValue(1.0)));
    QVERIFY(JSONValue(1.0) == JSONValue(1.0));
    QVERIFY(!(JSONValue() == JSONValue(false)));
    QVERIFY(!(JSONValue(JSONValue::Array{1, 2}) == JSONValue(JSONValue::Array{2, 1})));

    const auto first = JSONValue::parse(QByteArray(R"({"a":1,"b":[true,null],"c":{"d":"x"}})"));
    const auto second = JSONValue::parse(QByteArray(R"({"c":{"d":"x"},"b":[true,null],"a":1})"));
    QVERIFY(first && second);
    QVERIFY(*first == *second);
    QVERIFY(!(*first == *JSONValue::parse(QByteArray(R"({"a":1.5,"b":[true,null]})"))));
}

// Keys go in as b, then a, so the expected texts also show that the writer sorts them. The nullptr
// becomes a JSON null.
static JSONValue sampleObject() {
    JSONValue::Object object;
    object.insert("b", 1);
    object.insert("a", JSONValue::Array{true, nullptr});
    return object;
}

// text() and serialized() agree in compact form. In the pretty form serialized() adds a final
// newline, as a text file would have, and text() does not.
void TestJSONValue::compactAndPrettyLayouts() {
    const JSONValue value = sampleObject();
    QCOMPARE(value.serialized(false), QByteArray(R"({"a":[true,null],"b":1})"));
    QCOMPARE(value.text(false), value.serialized(false));
    QCOMPARE(value.compactString(), QStringLiteral(R"({"a":[true,null],"b":1})"));

    const QByteArray pretty = "{\n"
                              "  \"a\": [\n"
                              "    true,\n"
                              "    null\n"
                              "  ],\n"
                              "  \"b\": 1\n"
                              "}";
    QCOMPARE(value.text(true), pretty);
    QCOMPARE(value.serialized(true), pretty + '\n');
    // Six line breaks separate seven lines. A trailing newline would make the count eight.
    QCOMPARE(value.text(true).count('\n') + 1, 7);
}

// Empty containers are written as [] and {} even within a pretty layout, also when they are items
// of an array that itself spans several lines.
void TestJSONValue::emptyContainersStayOnOneLine() {
    JSONValue::Object object;
    object.insert("list", JSONValue::Array());
    object.insert("map", JSONValue::Object());
    object.insert("nested", JSONValue::Array{JSONValue::Object(), JSONValue::Array()});
    QCOMPARE(JSONValue(object).text(true), QByteArray("{\n"
                                                      "  \"list\": [],\n"
                                                      "  \"map\": {},\n"
                                                      "  \"nested\": [\n"
                                                      "    {},\n"
                                                      "    []\n"
                                                      "  ]\n"
                                                      "}"));
    QCOMPARE(JSONValue(JSONValue::Object()).serialized(true), QByteArray("{}\n"));
    QCOMPARE(JSONValue(JSONValue::Array()).serialized(false), QByteArray("[]"));
}

void TestJSONValue::quoting() {
    const QString text = QString::fromUtf8("\t\n\x01/é\"\\\r\b\f\x1f\x7f\U0001F600");
    // Tab, newline and carriage return get their short escapes, while other control characters,
    // backspace and form feed among them, get four hex digits. The slash, DEL and characters
    // beyond ASCII are written as they are.
    QCOMPARE(JSONValue(text).serialized(false),
             QByteArray("\"\\t\\n\\u0001/\xc3\xa9\\\"\\\\\\r\\u0008\\u000c\\u001f\x7f"
                        "\xf0\x9f\x98\x80\""));
    const auto back = JSONValue::parse(JSONValue(text).serialized(false));
    QVERIFY(back);
    QCOMPARE(back->stringValue(), text);

    // A lone surrogate held in memory still gives valid UTF-8.
    const QString lone(QChar(0xD800));
    // UTF-8 cannot hold half a surrogate pair, so U+FFFD is written in its place. Such a string
    // does not come back the same.
    QCOMPARE(JSONValue(lone).serialized(false), QByteArray("\"\xef\xbf\xbd\""));
}

// A double is written with the fewest digits that read back as the same value. The sum of tenths
// needs seventeen of them because it is not the double nearest to 0.3.
void TestJSONValue::doublesWriteShortestRoundTrip_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("quarter") << 0.25 << QByteArray("0.25");
    // Without the .0 the text would be the same as for the integer 1.
    QTest::newRow("whole keeps fraction") << 1.0 << QByteArray("1.0");
    QTest::newRow("negative") << -3.5 << QByteArray("-3.5");
    QTest::newRow("tenth") << 0.1 << QByteArray("0.1");
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    QTest::newRow("small") << 1e-05 << QByteArray("1e-05");
    QTest::newRow("large") << 1.5e300 << QByteArray("1.5e+300");
    // From this size a whole double takes an exponent and no .0, which matches the limit at which
    // the reader keeps it a double.
    QTest::newRow("limit") << 9e15 << QByteArray("9e+15");
    QTest::newRow("whole below limit") << 123456789.0 << QByteArray("123456789.0");
    QTest::newRow("big whole") << 1e20 << QByteArray("1e+20");
    // The writer keeps the sign. The reader gives the integer 0, which still compares equal to
    // -0.0.
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
}

void TestJSONValue::doublesWriteShortestRoundTrip() {
    QFETCH(double, value);
    QFETCH(QByteArray, expected);
    const QByteArray written = JSONValue(value).serialized(false);
    QCOMPARE(written, expected);
    const auto back = JSONValue::parse(written);
    QVERIFY(back);
    // The number is the same after the round trip, but its type may not be: 1.0 is written as
    // "1.0" and comes back as the integer 1.
    if (const auto asDouble = back->doubleValue())
        QCOMPARE(*asDouble, value);
    else
        QCOMPARE(double(*back->intValue()), value); // whole values below the limit read as int
}

// JSON has no form for infinity or NaN. Writing null keeps the document readable, at the cost of
// the value.
void TestJSONValue::nonFiniteDoublesWriteNull() {
    for (const double value : {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::nan("")}) {
        const QByteArray written = JSONValue(JSONValue::Array{value}).serialized(false);
        QCOMPARE(written, QByteArray("[null]"));
        const auto back = JSONValue::parse(written);
        QVERIFY(back);
        QVERIFY(back->arrayValue()->first().isNull());
    }
}

// Keys are sorted by Unicode scalar value in composed form, not by plain QString comparison, which
// goes by UTF-16 units.
void TestJSONValue::keyOrder_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("ASCII: capitals first, prefix before longer")
        << QStringList{"aa", "a", "Z"} << QStringList{"Z", "a", "aa"};
    // In UTF-16 the surrogates of U+1F600 sort before U+FF01; by scalar value it is after.
    QTest::newRow("beyond U+FFFF after U+E000 to U+FFFF")
        << QStringList{QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uFF01"),
                       QString::fromUtf8("\uE000")}
        << QStringList{QString::fromUtf8("\uE000"), QString::fromUtf8("\uFF01"),
                       QString::fromUtf8("\U0001F600")};
    // Decomposed e + U+0301 sorts as the composed U+00E9, so after "f".
    QTest::newRow("compared in composed form")
        << QStringList{QString::fromUtf8("e\u0301"), "f", "e"}
        << QStringList{"e", "f", QString::fromUtf8("e\u0301")};
}

void TestJSONValue::keyOrder() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, expected);
    JSONValue::Object object;
    for (const QString& key : keys)
        object.insert(key, 0);
    // The expected text is built with the writer's own quoting, so the test depends on the order
    // of the keys and not on how they are escaped.
    QByteArray compact = "{";
    for (const QString& key : expected)
        compact += JSONValue(key).serialized(false) + ":0,";
    // Removes the comma after the last member.
    compact.chop(1);
    compact += "}";
    QCOMPARE(JSONValue(object).serialized(false), compact);
}

void TestJSONValue::writerIgnoresLocale() {
    // Copied into a QByteArray because a later setlocale() may overwrite the string that this call
    // returns.
    const QByteArray previous = setlocale(LC_ALL, nullptr);
    // German writes a decimal comma. Number formatting that followed the locale would turn 1.5
    // into 1,5, which in an array reads as two numbers.
    setlocale(LC_ALL, "de_DE.UTF-8");
    const QByteArray written = JSONValue(JSONValue::Array{1.5, 1234567}).serialized(false);
    const auto parsed = JSONValue::parse(QByteArray("[2.75]"));
    // Restored before any check, because a failing check returns from the function at once and
    // would leave the other tests with the German locale.
    setlocale(LC_ALL, previous.constData());
    QCOMPARE(written, QByteArray("[1.5,1234567]"));
    QVERIFY(parsed);
    QCOMPARE(parsed->arrayValue()->first().doubleValue(), std::optional<double>(2.75));
}

void TestJSONValue::roundTrip() {
    // Already in the writer's own layout, with sorted keys, two-space indents and exponents such
    // as 1e+300, so the output can be compared byte for byte.
    const QByteArray text = R"({
  "args": [
    "-y",
    "server"
  ],
  "big": 1e+300,
  "emoji": "\ud83d\ude00",
  "limit": 9e+15,
  "n": -7,
  "nothing": null,
  "ratio": 0.5,
  "x": {
    "y": {
      "z": false
    }
  }
})";
    const auto parsed = JSONValue::parse(text);
    QVERIFY(parsed);
    const QByteArray written = parsed->text(true);
    // The one expected difference: the escaped surrogate pair is written as the four UTF-8 bytes
    // of the character.
    QCOMPARE(written, QByteArray(text).replace("\\ud83d\\ude00", "\xf0\x9f\x98\x80"));
    QVERIFY(JSONValue::parse(written) == parsed);
}

QTEST_GUILESS_MAIN(TestJSONValue)
#include "tst_jsonvalue.moc"
