/*
 * Checks the rules of ConfigValidator, first the tests for single values such as names, URLs and
 * character counts, then validate on a whole BridgeConfig or on one ServerConfig. Many cases start
 * from a helper that returns a valid value and change what is under test, so an issue can be
 * traced to that change. Issues are compared as a list of text lines, which fixes their wording,
 * number and order together. For a single server the caller passes the prefix of the issue paths;
 * for a whole configuration it is "servers." and the server's name.
 */
#include "core/config/BridgeConfig.h"
#include "core/config/Validation.h"

#include <QtTest/QTest>

using namespace tw;
using ConfigValidator::isHTTPURL;
using ConfigValidator::isValidEndpoint;
using ConfigValidator::isValidName;
using ConfigValidator::validate;

namespace {

// Leaves the transport at its default, which is held to the rules for a local server: a command is
// required and a URL is not.
ServerConfig validStdioServer() {
    ServerConfig server;
    server.command = QStringLiteral("npx");
    return server;
}

// publicBase and account stay absent, which is not the same as empty: an absent account is
// accepted, an empty one is an issue.
BridgeConfig validConfig() {
    BridgeConfig config;
    config.machine = QStringLiteral("mac");
    config.endpoint = QStringLiteral("wss://relay.example");
    return config;
}

// Keeps the order of the issues and turns each into "path: message", so a failed comparison shows
// readable text.
QStringList lines(const QList<ValidationIssue>& issues) {
    QStringList result;
    for (const ValidationIssue& issue : issues)
        result.append(issue.description());
    return result;
}

} // namespace

class TestValidation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void names_data();
    void names();
    void proposedNames_data();
    void proposedNames();
    void httpURLs_data();
    void httpURLs();
    void endpoints_data();
    void endpoints();

    void validConfigurationHasNoIssues();
    void topLevelIssuesInOrder();
    void serverCountComesBeforeServerIssues();
    void serverIssuesInOrder();
    void toolListLimits();
    void titleCountsCharactersNotBytes();
    void characterCount_data();
    void characterCount();
    void rangeLimits_data();
    void rangeLimits();
    void remoteAndLocalFieldsAreTestedApart();
    void namesAProcessOrRequestCanCarry_data();
    void namesAProcessOrRequestCanCarry();
};

void TestValidation::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("lowercase") << "mac" << true;
    QTest::newRow("16 letters and digits") << "abcdefghij012345" << true;
    QTest::newRow("17 letters") << "abcdefghijklmnopq" << false;
    QTest::newRow("capital") << "Mac" << false;
    QTest::newRow("hyphen") << "my-mac" << false;
    QTest::newRow("blank") << "my mac" << false;
    // The last letter is lowercase in Unicode, so a check with QChar::isLower would accept it.
    // Only a to z count as letters in a name.
    QTest::newRow("accented") << QString::fromUtf8("caf\u00e9") << false;
    QTest::newRow("digits only") << "42" << true;
}

void TestValidation::names() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidName(name), valid);
}

void TestValidation::proposedNames_data() {
    QTest::addColumn<bool>("fromHost");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Lowercasing and dropping blanks and brackets leaves 7 + 5 + 4 = 16 letters, exactly the
    // limit, so nothing is cut here.
    QTest::newRow("title to 16 letters") << false << "Weather Tools (beta)"
                                         << "weathertoolsbeta";
    // A title without any usable character gives an empty proposal. Unlike the machine name, the
    // server name has no fallback.
    QTest::newRow("title of punctuation") << false << "(-!-)"
                                          << "";
    // The accented letter is removed and not replaced by a plain u.
    QTest::newRow("accented letter dropped")
        << false << QString::fromUtf8("\u00dcber Files") << "berfiles";
    QTest::newRow("title cut at 16") << false << "abcdefghijklmnopqrstuvwxyz"
                                     << "abcdefghijklmnop";
    // Only the label before the first full stop is used: Studio-Mac-02 loses its hyphens and
    // capitals and becomes studiomac02.
    QTest::newRow("host first label") << true << "Studio-Mac-02.local"
                                      << "studiomac02";
    // The empty label before the first full stop is skipped, so Box is used and not the fallback.
    QTest::newRow("host with leading full stop") << true << ".Box.lan"
                                                 << "box";
    // The fallback mac applies when no label is left, as here and in the next row, and also when
    // the label holds no name character, as in the last row.
    QTest::newRow("empty host") << true << ""
                                << "mac";
    QTest::newRow("only full stops") << true << "..."
                                     << "mac";
    QTest::newRow("label without name characters") << true << "---.local"
                                                   << "mac";
}

void TestValidation::proposedNames() {
    QFETCH(bool, fromHost);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString proposed = fromHost ? ConfigValidator::proposedMachineName(input)
                                      : ConfigValidator::proposedServerName(input);
    QCOMPARE(proposed, expected);
    // A proposal has to pass the validator's own name rule. The empty one is left out because
    // isValidName refuses it.
    if (!proposed.isEmpty())
        QVERIFY(isValidName(proposed));
}

void TestValidation::httpURLs_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("httpsOnly");
    QTest::addColumn<bool>("valid");
    QTest::newRow("https") << "https://mcp.example/path?q=1" << true << true;
    QTest::newRow("uppercase scheme") << "HTTPS://mcp.example" << true << true;
    QTest::newRow("http allowed") << "http://localhost:3000/mcp" << false << true;
    QTest::newRow("http refused when https only") << "http://mcp.example" << true << false;
    // From here to the row with the blank inside, httpsOnly is false, so a refusal cannot come
    // from the flag and must come from the text itself.
    QTest::newRow("empty host") << "https://" << false << false;
    QTest::newRow("empty host with path") << "https:///path" << false << false;
    QTest::newRow("ftp") << "ftp://files.example" << false << false;
    QTest::newRow("no scheme") << "mcp.example" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("blank inside") << "https://mcp example.com" << false << false;
    // The scheme satisfies the flag, so the blank at the end is the reason for the refusal; the
    // text is not trimmed first.
    QTest::newRow("trailing blank") << "https://mcp.example " << true << false;
}

void TestValidation::httpURLs() {
    QFETCH(QString, text);
    QFETCH(bool, httpsOnly);
    QFETCH(bool, valid);
    QCOMPARE(isHTTPURL(text, httpsOnly), valid);
}

void TestValidation::endpoints_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("wss any host") << "wss://relay.example/device" << true;
    QTest::newRow("uppercase wss") << "WSS://relay.example" << true;
    QTest::newRow("ws localhost") << "ws://localhost" << true;
    QTest::newRow("ws localhost with port") << "ws://LocalHost:8787/ws" << true;
    QTest::newRow("ws loopback v4") << "ws://127.0.0.1:9000" << true;
    QTest::newRow("ws loopback v6") << "ws://[::1]" << true;
    QTest::newRow("ws loopback v6 with port") << "ws://[::1]:9000" << true;
    QTest::newRow("ws other host") << "ws://relay.example" << false;
    QTest::newRow("ws other loopback address") << "ws://127.0.0.2" << false;
    // The host counts as written, not as the URL library would rewrite it.
    QTest::newRow("ws loopback in hexadecimal") << "ws://0x7f.0.0.1" << false;
    QTest::newRow("ws loopback as one number") << "ws://2130706433" << false;
    // Octal 0177 is 127, so this is again the loopback address in another spelling.
    QTest::newRow("ws loopback in octal") << "ws://0177.0.0.1:9000" << false;
    QTest::newRow("ws loopback v6 written out") << "ws://[0:0:0:0:0:0:0:1]" << false;
    QTest::newRow("ws loopback v6 with zeros") << "ws://[0::1]:9000" << false;
    // %68 stands for h, so the host would read localhost after decoding. It is compared before
    // that.
    QTest::newRow("ws percent-encoded localhost") << "ws://local%68ost" << false;
    QTest::newRow("ws localhost with a user") << "ws://me@localhost:8787" << true;
    // The host ends at the question mark even though no slash comes before it.
    QTest::newRow("ws localhost with a query") << "ws://localhost?x=1" << true;
    QTest::newRow("ws user named after localhost") << "ws://localhost@relay.example" << false;
    QTest::newRow("wss without host") << "wss://" << false;
    QTest::newRow("https") << "https://relay.example" << false;
    QTest::newRow("empty") << "" << false;
}

void TestValidation::endpoints() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidEndpoint(text), valid);
}

void TestValidation::validConfigurationHasNoIssues() {
    BridgeConfig config = validConfig();
    config.publicBase = "https://relay.example";
    config.account = "acct";
    config.servers.insert("docs", validStdioServer());
    ServerConfig remote;
    remote.transport = Transport::http;
    // Plain http is enough for a server URL, whereas publicBase above has to be https.
    remote.url = "http://127.0.0.1:3000/mcp";
    config.servers.insert("web", remote);
    QCOMPARE(lines(validate(config)), QStringList());
}

// All four fields are wrong at once, and all four issues are expected, so validation must not stop
// at the first one.
void TestValidation::topLevelIssuesInOrder() {
    BridgeConfig config;
    config.machine = "My Mac";
    config.endpoint = "ws://relay.example";
    // The blank at the end is the only thing wrong with this address.
    config.publicBase = "https://relay.example ";
    config.account = "";
    QCOMPARE(lines(validate(config)),
             (QStringList{"machine: must be 1 to 16 lowercase letters or digits",
                          "endpoint: must be a wss:// URL (ws:// is accepted for localhost only)",
                          "publicBase: must be an https:// URL", "account: must not be empty"}));
    // Ties the literal message above to the nameRule constant and checks that the path is kept
    // apart from the message.
    QCOMPARE(validate(config).first(), ValidationIssue("machine", ConfigValidator::nameRule));
}

void TestValidation::serverCountComesBeforeServerIssues() {
    BridgeConfig config = validConfig();
    // Adds 33 valid servers, s00 to s32. The number is padded to two digits, so the first one can
    // be removed as s00 below.
    for (int i = 0; i < 33; ++i)
        config.servers.insert(QStringLiteral("s%1").arg(i, 2, 10, QChar(u'0')), validStdioServer());
    // These two make 35 servers and lack a command. b1 is inserted first but a2 is reported first,
    // so the issues follow the sorted names and not the order of insertion.
    config.servers.insert("b1", ServerConfig());
    config.servers.insert("a2", ServerConfig());
    QCOMPARE(lines(validate(config)),
             (QStringList{"servers: at most 32 servers", "servers.a2.command: is required",
                          "servers.b1.command: is required"}));
    // Taking out three of the 35 leaves 32, exactly the limit, and no server with an issue.
    config.servers.remove("a2");
    config.servers.remove("b1");
    config.servers.remove("s00");
    QCOMPARE(lines(validate(config)), QStringList());
}

// Breaks nearly every field of one local server to fix the order of the issues. The fields are
// assigned in a different order from the expected one, for example write before read.
void TestValidation::serverIssuesInOrder() {
    BridgeConfig config = validConfig();
    ServerConfig bad;
    bad.title = "";
    bad.cwd = "";
    bad.write = {""};
    // The first name is fine and the second is one character over the limit of 128. The empty name
    // in write covers the lower limit.
    bad.read = {"ok", QString(129, u'x')};
    bad.concurrency = 0;
    bad.callTimeoutMs = 0;
    // Both names are wrong, but the expected list holds a single env issue for the server.
    bad.env = StringMap{{"KEY=WITH=EQ", "x"}, {"", "y"}};
    config.servers.insert("Bad-Name", bad);
    // A valid server beside the bad one must add no line.
    config.servers.insert("aaa", validStdioServer());
    QCOMPARE(lines(validate(config)),
             (QStringList{
                 "servers.Bad-Name: server name must be 1 to 16 lowercase letters or digits",
                 "servers.Bad-Name.title: must be 1 to 64 characters",
                 "servers.Bad-Name.command: is required", "servers.Bad-Name.cwd: must not be empty",
                 "servers.Bad-Name.read: tool names must be 1 to 128 characters",
                 "servers.Bad-Name.write: tool names must be 1 to 128 characters",
                 "servers.Bad-Name.concurrency: must be 1 to 4",
                 "servers.Bad-Name.callTimeoutMs: must be 1 to 600000",
                 "servers.Bad-Name.env: variable names must not be empty or hold = or a NUL "
                 "character"}));
}

void TestValidation::toolListLimits() {
    ServerConfig server = validStdioServer();
    // Fills the list with t0 to t499, exactly the 500 that are allowed.
    for (int i = 0; i < 500; ++i)
        server.read.append(QStringLiteral("t%1").arg(i));
    QCOMPARE(lines(validate(server, "P")), QStringList());
    // Two empty names bring the list to 502. They still give one issue for the size and one for
    // the names, not one for each name.
    server.read.append("");
    server.read.append("");
    // The same list in write must give the same pair of issues, after both of those for read.
    server.write = server.read;
    QCOMPARE(lines(validate(server, "P")),
             (QStringList{
                 "P.read: at most 500 tools", "P.read: tool names must be 1 to 128 characters",
                 "P.write: at most 500 tools", "P.write: tool names must be 1 to 128 characters"}));
}

void TestValidation::titleCountsCharactersNotBytes() {
    ServerConfig server = validStdioServer();
    // 64 characters, each several UTF-16 units or bytes.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QString title;
    // One family is three emoji of two UTF-16 units and two joiners of one, 8 units in all. The
    // title therefore has 64 * 8 = 512 units but 64 characters.
    for (int i = 0; i < 64; ++i)
        title += family;
    server.title = title;
    QCOMPARE(lines(validate(server, "s")), QStringList());
    // The letter does not join the emoji before it, so it is character 65.
    server.title = title + u'e';
    QCOMPARE(lines(validate(server, "s")), QStringList{"s.title: must be 1 to 64 characters"});

    QString tool;
    // Each round adds a letter and a combining mark, so the name has 256 UTF-16 units and 128
    // characters, the most a tool name may have.
    for (int i = 0; i < 128; ++i)
        tool += QString::fromUtf8("e\u0301");
    // The title is still one character too long here and would add its own issue to the results
    // below.
    server.title.reset();
    server.write = {tool};
    QCOMPARE(lines(validate(server, "s")), QStringList());
    server.write = {tool + u'x'};
    QCOMPARE(lines(validate(server, "s")),
             QStringList{"s.write: tool names must be 1 to 128 characters"});
}

void TestValidation::characterCount_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    // The counts are wrapped in qsizetype because the type of a streamed value has to match the
    // type of its column; a plain int would not.
    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("ascii") << QStringLiteral("read_file") << qsizetype(9);
    // A CR LF pair is one character, whether or not the text is ASCII.
    QTest::newRow("ascii with CR LF") << QStringLiteral("a\r\nb\r\r\n\n") << qsizetype(6);
    QTest::newRow("ascii of 129") << QString(129, u'x') << qsizetype(129);
    QTest::newRow("combining mark") << QString::fromUtf8("e\u0301e") << qsizetype(2);
    // The mark cannot attach to a line break, so it counts as a character of its own after the CR
    // LF pair.
    QTest::newRow("CR LF beside a mark") << QString::fromUtf8("\r\n\u0301") << qsizetype(2);
    QTest::newRow("family") << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467")
                            << qsizetype(1);
}

void TestValidation::characterCount() {
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QCOMPARE(ConfigValidator::characterCount(text), count);
}

void TestValidation::rangeLimits_data() {
    QTest::addColumn<std::optional<qint64>>("concurrency");
    QTest::addColumn<std::optional<qint64>>("timeout");
    QTest::addColumn<QStringList>("expected");
    using O = std::optional<qint64>;
    // Neither value is set, and an absent limit is not an issue.
    QTest::newRow("absent") << O() << O() << QStringList();
    QTest::newRow("lowest") << O(1) << O(1) << QStringList();
    QTest::newRow("highest") << O(4) << O(600000) << QStringList();
    QTest::newRow("zero") << O(0) << O(0)
                          << QStringList{"s.concurrency: must be 1 to 4",
                                         "s.callTimeoutMs: must be 1 to 600000"};
    QTest::newRow("one more") << O(5) << O(600001)
                              << QStringList{"s.concurrency: must be 1 to 4",
                                             "s.callTimeoutMs: must be 1 to 600000"};
    // Only the concurrency is out of range, which shows that the two values are judged separately.
    QTest::newRow("negative") << O(-1) << O(600000) << QStringList{"s.concurrency: must be 1 to 4"};
}

void TestValidation::rangeLimits() {
    QFETCH(std::optional<qint64>, concurrency);
    QFETCH(std::optional<qint64>, timeout);
    QFETCH(QStringList, expected);
    ServerConfig server = validStdioServer();
    server.concurrency = concurrency;
    server.callTimeoutMs = timeout;
    QCOMPARE(lines(validate(server, "s")), expected);
}

void TestValidation::remoteAndLocalFieldsAreTestedApart() {
    // The empty cwd would be an issue on a local server, and no command is set, yet only the URL
    // is reported. The fields of a local server are not tested on a remote one.
    ServerConfig remote;
    remote.transport = Transport::sse;
    remote.url = "ftp://x";
    remote.cwd = "";
    QCOMPARE(lines(validate(remote, "r")), QStringList{"r.url: must be an http(s) URL"});
    remote.url = "https://x.example/sse";
    QCOMPARE(lines(validate(remote, "r")), QStringList());

    ServerConfig local;
    // A single blank passes as a command, since the value is not trimmed. The malformed URL is
    // ignored because the server is local.
    local.command = " ";
    local.url = "not a url";
    QCOMPARE(lines(validate(local, "l")), QStringList());
}

void TestValidation::namesAProcessOrRequestCanCarry_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<StringMap>("values");
    QTest::addColumn<QStringList>("expected");
    const QString env =
        QStringLiteral("s.env: variable names must not be empty or hold = or a NUL character");
    const QString headers = QStringLiteral("s.headers: header names must not be empty and may "
                                           "hold only ASCII letters, digits and !#$%&'*+-.^_`|~");
    // The process would see KEY with the value WITH=EQ=x.
    QTest::newRow("= in a variable name")
        << false << StringMap{{"KEY=WITH=EQ", "x"}} << QStringList{env};
    QTest::newRow("empty variable name") << false << StringMap{{"", "x"}} << QStringList{env};
    // Entries in a process environment are C strings, so the name would end at the NUL and the B
    // would be lost.
    QTest::newRow("NUL in a variable name")
        << false << StringMap{{QStringLiteral("A") + QChar(u'\0') + u'B', "x"}} << QStringList{env};
    QTest::newRow("several wrong names, one issue")
        << false << StringMap{{"=", "x"}, {"B=", "y"}, {"OK", "z"}} << QStringList{env};
    // Lowercase letters, full stops, hyphens, blanks and letters outside ASCII are all accepted in
    // a variable name. Header names are held to a much narrower set.
    QTest::newRow("anything else a process carries")
        << false << StringMap{{"lower.case-name", "x"}, {QStringLiteral("CAF\u00c9 X"), "y"}}
        << QStringList();
    QTest::newRow("= in a value is fine") << false << StringMap{{"KEY", "a=b"}} << QStringList();
    QTest::newRow("header name with a colon")
        << true << StringMap{{"X-Key:", "x"}} << QStringList{headers};
    QTest::newRow("header name with a blank")
        << true << StringMap{{"X Key", "x"}} << QStringList{headers};
    // Written into an HTTP/1.1 request, the CR LF would end this header line and begin another
    // one.
    QTest::newRow("header name with a control character")
        << true << StringMap{{"X-Key\r\nInjected", "x"}} << QStringList{headers};
    QTest::newRow("empty header name") << true << StringMap{{"", "x"}} << QStringList{headers};
    QTest::newRow("non-ASCII header name")
        << true << StringMap{{QStringLiteral("X-Caf\u00e9"), "x"}} << QStringList{headers};
    // The second name holds each punctuation mark the rule allows and both ends of the digit and
    // letter ranges. The Authorization value has a colon and blanks, which are refused in names
    // but not in values.
    QTest::newRow("every token character")
        << true << StringMap{{"Authorization", "Bearer a:b c"}, {"x!#$%&'*+-.^_`|~09AZaz", "x"}}
        << QStringList();
}

// A name that the agent cannot hand on as written: the server would not get what the file says.
void TestValidation::namesAProcessOrRequestCanCarry() {
    QFETCH(bool, remote);
    QFETCH(StringMap, values);
    QFETCH(QStringList, expected);
    ServerConfig server = validStdioServer();
    if (remote) {
        server.transport = Transport::http;
        server.url = QStringLiteral("https://x.example/mcp");
        server.headers = values;
        // The other transport's dictionary is not what this server uses.
        server.env = StringMap{{"A=B", "x"}};
    } else {
        server.env = values;
        // A blank is refused in a header name, so this entry would add a line to each local row if
        // the headers were looked at. The env entry in the other branch does the same for remote
        // rows.
        server.headers = StringMap{{"A B", "x"}};
    }
    QCOMPARE(lines(validate(server, "s")), expected);
}

QTEST_GUILESS_MAIN(TestValidation)
#include "tst_validation.moc"
