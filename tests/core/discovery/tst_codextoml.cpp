#include "core/discovery/CodexTOML.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <clocale>
#include <cmath>

using namespace tw;

namespace {

// Expected results are written as JSON; an empty text means "unreadable".
JSONValue json(const char* text) {
    const std::optional<JSONValue> value = JSONValue::parse(QByteArray(text));
    if (!value)
        qFatal("bad expected JSON in test: %s", text);
    return *value;
}

QString shown(const std::optional<JSONValue::Object>& result) {
    return result ? JSONValue(*result).compactString() : QStringLiteral("<unreadable>");
}

} // namespace

class TestCodexTOML : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsServers_data();
    void readsServers();
    void valueForms_data();
    void valueForms();
    void unreadableInsideServerTables_data();
    void unreadableInsideServerTables();
    void notANumberAndInfinity();
    void numbersIgnoreTheUserLocale();
    void deepNestingIsUnreadable();
};

void TestCodexTOML::readsServers_data() {
    QTest::addColumn<QString>("toml");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no server table") << "model = \"o3\"\n[profiles.x]\nname = 1\n"
                                     << R"({})";
    QTest::newRow("header without keys") << "[mcp_servers.github]\n"
                                         << R"({"github":{}})";
    QTest::newRow("command, args and env inline")
        << "[mcp_servers.files]\n"
           "command = \"npx\"\n"
           "args = [\"-y\", \"@scope/server-files\", \"/home/u\"]\n"
           "env = { ROOT = \"/home/u\", \"DEBUG\" = '1' }\n"
        << R"({"files":{"command":"npx","args":["-y","@scope/server-files","/home/u"],)"
           R"("env":{"ROOT":"/home/u","DEBUG":"1"}}})";
    QTest::newRow("sub-table merges into inline env")
        << "[mcp_servers.a]\ncommand = \"run\"\nenv = { A = \"1\" }\n"
           "[mcp_servers.a.env]\nB = \"2\"\nA = \"3\"\n"
        << R"({"a":{"command":"run","env":{"A":"3","B":"2"}}})";
    QTest::newRow("sub-table replaces a non-object member")
        << "[mcp_servers.a]\nenv = \"x\"\n[mcp_servers.a.env]\nK = \"v\"\n"
        << R"({"a":{"env":{"K":"v"}}})";
    QTest::newRow("sub-table header alone creates the server") << "[mcp_servers.a.env]\n"
                                                               << R"({"a":{}})";
    QTest::newRow("path parts after the third are ignored")
        << "[mcp_servers.a.env.deeper]\nK = \"v\"\n"
        << R"({"a":{"env":{"K":"v"}}})";
    QTest::newRow("multi-line array with comments and trailing comma")
        << "[mcp_servers.a]\n"
           "args = [\n"
           "  \"--root\", # the folder\n"
           "  \"#not-a-comment\",\n"
           "  '/tmp',\n"
           "]\n"
           "command = \"x\"\n"
        << R"({"a":{"args":["--root","#not-a-comment","/tmp"],"command":"x"}})";
    QTest::newRow("header forms address the same table")
        << "[ mcp_servers . a ]\nx = 1\n[[mcp_servers.a]]\ny = 2\n"
        << R"({"a":{"x":1,"y":2}})";
    QTest::newRow("quoted server name with a dot")
        << "[mcp_servers.\"my.server\"]\ncommand = \"x\"\n"
        << R"({"my.server":{"command":"x"}})";
    QTest::newRow("dotted key stays whole") << "[mcp_servers.a]\nenv.PATH = \"/bin\"\n"
                                            << R"({"a":{"env.PATH":"/bin"}})";
    QTest::newRow("junk outside server tables is skipped")
        << "not a key line\nbad = 1979-05-27\n[other]\nnope\nx = [1,,2]\n[unclosed\n"
           "[mcp_servers.a]\nk = 1\n[tools]\nstill junk\n"
        << R"({"a":{"k":1}})";
    QTest::newRow("mcp_servers alone leaves the server tables")
        << "[mcp_servers.a]\nk = 1\n[mcp_servers]\njunk line\n"
        << R"({"a":{"k":1}})";
    QTest::newRow("repeated key keeps the last value") << "[mcp_servers.a]\nk = 1\nk = \"two\"\n"
                                                       << R"({"a":{"k":"two"}})";
    QTest::newRow("two servers, header repeated later")
        << "[mcp_servers.b]\nk = 1\n[mcp_servers.a]\nk = 2\n[mcp_servers.b]\nj = 3\n"
        << R"({"a":{"k":2},"b":{"k":1,"j":3}})";
    QTest::newRow("every kind of line break")
        << QStringLiteral("[mcp_servers.a]\r\nb = 1\rc = 2\u000Bd = 3\u000Ce = 4\u0085f = 5"
                          "\u2028g = 6\u2029h = 7")
        << R"({"a":{"b":1,"c":2,"d":3,"e":4,"f":5,"g":6,"h":7}})";
    QTest::newRow("unicode blanks are trimmed")
        << QStringLiteral("[mcp_servers.a]\n\u00A0k\u2003=\t\"v\"\u3000\n") << R"({"a":{"k":"v"}})";
    QTest::newRow("escaped quotes, two of them") << "[mcp_servers.a]\nk = \"say \\\"hi\\\" now\"\n"
                                                 << R"({"a":{"k":"say \"hi\" now"}})";
    QTest::newRow("one escaped quote collects the next lines")
        << "[mcp_servers.a]\nk = \"a\\\"b\"\nc\"\n"
        << R"({"a":{"k":"a\"b\" c"}})";
}

void TestCodexTOML::readsServers() {
    QFETCH(QString, toml);
    QFETCH(QString, expected);
    const std::optional<JSONValue::Object> result = CodexTOML::servers(toml);
    QVERIFY2(result, qPrintable(shown(result)));
    QCOMPARE(shown(result), JSONValue(json(expected.toUtf8().constData())).compactString());
}

void TestCodexTOML::valueForms_data() {
    QTest::addColumn<QString>("value");
    // JSON, or "double:" and a number, or empty when the value is not readable.
    QTest::addColumn<QString>("expected");

    QTest::newRow("true") << "true"
                          << "true";
    QTest::newRow("false") << "false"
                           << "false";
    QTest::newRow("True is not a value") << "True"
                                         << "";
    QTest::newRow("basic string") << R"("a b")"
                                  << R"("a b")";
    QTest::newRow("empty basic string") << R"("")"
                                        << R"("")";
    QTest::newRow("double backslash") << R"("C:\\dir")"
                                      << R"("C:\\dir")";
    QTest::newRow("other escapes stay as written") << R"("a\nb\u0041")"
                                                   << R"("a\\nb\\u0041")";
    QTest::newRow("lone double quote") << R"(")"
                                       << "";
    QTest::newRow("literal string keeps backslashes") << R"('C:\dir\"x')"
                                                      << R"("C:\\dir\\\"x")";
    QTest::newRow("triple-quoted string is ordinary") << R"("""x""")"
                                                      << R"("\"\"x\"\"")";
    QTest::newRow("integer") << "42"
                             << "42";
    QTest::newRow("negative integer") << "-7"
                                      << "-7";
    QTest::newRow("plus integer") << "+7"
                                  << "7";
    QTest::newRow("largest integer") << "9223372036854775807"
                                     << "9223372036854775807";
    QTest::newRow("integer past the range is a double") << "9223372036854775808"
                                                        << "double:9223372036854775808";
    QTest::newRow("fraction") << "1.5"
                              << "double:1.5";
    QTest::newRow("exponent") << "-2.5e3"
                              << "double:-2500";
    QTest::newRow("hexadecimal is a double") << "0x1A"
                                             << "double:26";
    QTest::newRow("underscores") << "1_000"
                                 << "";
    QTest::newRow("octal") << "0o17"
                           << "";
    QTest::newRow("binary") << "0b101"
                            << "";
    QTest::newRow("date") << "1979-05-27"
                          << "";
    QTest::newRow("date and time") << "1979-05-27T07:32:00Z"
                                   << "";
    QTest::newRow("bare word") << "npx"
                               << "";
    QTest::newRow("sign alone") << "-"
                                << "";
    QTest::newRow("empty array") << "[]"
                                 << "[]";
    QTest::newRow("array of blanks") << "[   ]"
                                     << "[]";
    QTest::newRow("mixed nested array") << R"([1, "a", [true, {x = 2}], 'b',])"
                                        << R"([1,"a",[true,{"x":2}],"b"])";
    QTest::newRow("comma inside a string element") << R"(["a,b", "c"])"
                                                   << R"(["a,b","c"])";
    QTest::newRow("empty element") << "[1,,2]"
                                   << "";
    QTest::newRow("leading comma") << "[,1]"
                                   << "";
    QTest::newRow("bad element") << "[1, nope]"
                                 << "";
    QTest::newRow("empty inline table") << "{}"
                                        << "{}";
    QTest::newRow("inline table") << R"({ a = 1, "b c" = 'x', a = 2 })"
                                  << R"({"a":2,"b c":"x"})";
    QTest::newRow("nested inline table") << R"({ h = { k = [1] } })"
                                         << R"({"h":{"k":[1]}})";
    QTest::newRow("inline table part without equals") << "{ a }"
                                                      << "";
    QTest::newRow("inline table with bad value") << "{ a = b }"
                                                 << "";
}

void TestCodexTOML::valueForms() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const std::optional<JSONValue::Object> result =
        CodexTOML::servers(QStringLiteral("[mcp_servers.s]\nv = ") + value + u'\n');
    if (expected.isEmpty()) {
        QVERIFY2(!result, qPrintable(shown(result)));
        return;
    }
    QVERIFY2(result, "unreadable");
    const JSONValue actual = result->value(QStringLiteral("s")).objectValue()->value("v");
    if (expected.startsWith(u"double:")) {
        QCOMPARE(actual.type(), JSONValue::Type::Double);
        QCOMPARE(*actual.doubleValue(), expected.mid(7).toDouble());
        return;
    }
    const JSONValue wanted = json(expected.toUtf8().constData());
    QCOMPARE(actual.type(), wanted.type());
    QCOMPARE(actual.compactString(), wanted.compactString());
}

void TestCodexTOML::unreadableInsideServerTables_data() {
    QTest::addColumn<QString>("toml");

    QTest::newRow("key line without equals") << "[mcp_servers.a]\ncommand\n";
    QTest::newRow("key line without equals in a sub-table") << "[mcp_servers.a.env]\nPATH\n";
    QTest::newRow("unreadable value") << "[mcp_servers.a]\nwhen = 1979-05-27\n";
    QTest::newRow("header not closed") << "[mcp_servers.a]\n[mcp_servers.b\n";
    QTest::newRow("value open at the end") << "[mcp_servers.a]\nargs = [\"x\",\n\"y\"\n";
    QTest::newRow("one escaped quote runs to the end") << "[mcp_servers.a]\nk = \"a\\\"b\"\n";
    QTest::newRow("multi-line value that reads badly") << "[mcp_servers.a]\nargs = [\nx,\n]\n";
    QTest::newRow("closing bracket alone") << "[mcp_servers.a]\nk = ]\n";
    QTest::newRow("empty value") << "[mcp_servers.a]\nk =\n";
}

void TestCodexTOML::unreadableInsideServerTables() {
    QFETCH(QString, toml);
    const std::optional<JSONValue::Object> result = CodexTOML::servers(toml);
    QVERIFY2(!result, qPrintable(shown(result)));
}

void TestCodexTOML::notANumberAndInfinity() {
    const std::optional<JSONValue::Object> result = CodexTOML::servers(
        QStringLiteral("[mcp_servers.s]\na = nan\nb = -Infinity\nc = INF\nd = inf_x\n"));
    QVERIFY(!result); // inf_x is not a number

    const std::optional<JSONValue::Object> ok =
        CodexTOML::servers(QStringLiteral("[mcp_servers.s]\na = NaN\nb = -Infinity\nc = inf\n"));
    QVERIFY(ok);
    const JSONValue::Object server = *ok->value(QStringLiteral("s")).objectValue();
    QVERIFY(std::isnan(*server.value("a").doubleValue()));
    QCOMPARE(*server.value("b").doubleValue(), -HUGE_VAL);
    QCOMPARE(*server.value("c").doubleValue(), HUGE_VAL);
}

// A locale whose decimal separator is a comma; built into a temporary folder when the system
// has none installed.
static bool useCommaLocale(QTemporaryDir& folder) {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    if (!folder.isValid())
        return false;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), folder.filePath(QStringLiteral("de_DE.UTF-8"))});
    if (!localedef.waitForFinished(120000) || localedef.exitCode() != 0)
        return false;
    qputenv("LOCPATH", QFile::encodeName(folder.path()));
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

void TestCodexTOML::numbersIgnoreTheUserLocale() {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
    QTemporaryDir folder;
    if (!useCommaLocale(folder))
        QSKIP("no locale with a decimal comma could be made");
    QCOMPARE(std::localeconv()->decimal_point[0], ',');
    const std::optional<JSONValue::Object> comma =
        CodexTOML::servers(QStringLiteral("[mcp_servers.s]\nb = 1,5\n"));
    const std::optional<JSONValue::Object> dot =
        CodexTOML::servers(QStringLiteral("[mcp_servers.s]\na = 1.5\n"));
    std::setlocale(LC_NUMERIC, saved.constData());
    qunsetenv("LOCPATH");
    QVERIFY(!comma);
    QVERIFY(dot);
    QCOMPARE(*dot->value(QStringLiteral("s")).objectValue()->value("a").doubleValue(), 1.5);
}

void TestCodexTOML::deepNestingIsUnreadable() {
    const QString shallow = QString(10, u'[') + QString(10, u']');
    QVERIFY(CodexTOML::servers(QStringLiteral("[mcp_servers.s]\nv = ") + shallow));
    const QString deep = QString(100000, u'[') + QString(100000, u']');
    QVERIFY(!CodexTOML::servers(QStringLiteral("[mcp_servers.s]\nv = ") + deep));
}

QTEST_GUILESS_MAIN(TestCodexTOML)
#include "tst_codextoml.moc"
