/*
 * Exercises the bridge configuration model from three sides: the lookups and edits on servers and
 * tools, the move to another backend, and the JSON reader and writer. Configurations are either
 * built in memory from a minimal stdio server or parsed from literal bytes. Failures come back
 * through small helpers that turn a thrown error into a value, so table rows can compare it with
 * an expected message or path. The tests share no mutable state, only a constant endpoint id, so
 * they can run in any order. Taken together they fix a division of work: reading keeps text as
 * stored, normalizing cleans it, and writing yields one stable layout.
 */
#include "core/account/AccountProtocol.h"
#include "core/config/BridgeConfig.h"
#include "core/config/ConfigError.h"
#include "core/config/Validation.h"

#include <QtTest/QTest>

using namespace tw;

namespace {

// A lowercase UUID whose third group starts with 4 (the version) and whose fourth starts with 9 (a
// valid variant). The rejection rows below each spoil one of these properties, so a replacement
// must keep them all.
const QString docsId = QStringLiteral("0f8e5a3c-1b2d-4c6e-9a7b-3d5f7e9a1c2b");

// Sets only the transport and the command, leaving everything else at its default. Tests that look
// at defaults, such as an absent env or title, depend on that.
ServerConfig stdioServer(QString command = QStringLiteral("npx")) {
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = std::move(command);
    return server;
}

// Takes the server by value, so the caller's object stays as it was and the call can be nested
// inside an insert. Passing nullopt clears a title.
ServerConfig withTitle(ServerConfig server, std::optional<QString> title) {
    server.title = std::move(title);
    return server;
}

// The structure message of reading the bytes, or empty when they read.
QString readFailure(const QByteArray& bytes) {
    // Only ConfigError is turned into text. Any other exception leaves the helper and fails the
    // test instead of being taken for a reader message.
    try {
        // The parsed config is dropped on purpose, since the outcome of interest is whether the
        // call throws.
        BridgeConfig::fromData(bytes);
    } catch (const ConfigError& error) {
        // An error of another kind yields a marker that equals none of the expected messages, so
        // the row fails even if the wording of the error was right.
        if (error.kind() != ConfigError::Kind::structure)
            return QStringLiteral("<wrong kind>");
        return error.message();
    }
    // Empty means the bytes were read. Every row of the table expects a non-empty message, so
    // input that is wrongly accepted shows up as a mismatch.
    return QString();
}

// For input that must parse: a ConfigError is not caught here, so it ends the calling test as an
// unexpected exception.
BridgeConfig read(const QByteArray& bytes) {
    return BridgeConfig::fromData(bytes);
}

// Runs the switch only for its error. The switch throws a single ValidationIssue rather than
// collecting several, so with two bad arguments the returned issue tells which one was checked
// first.
std::optional<ValidationIssue> switchFailure(const BridgeConfig& config, const QString& base,
                                             const QString& endpoint) {
    try {
        config.switchingBackend(base, endpoint);
    } catch (const ValidationIssue& issue) {
        return issue;
    }
    // The arguments were accepted, which the rejecting test treats as a failure.
    return std::nullopt;
}

} // namespace

// Qt Test calls each private slot as a test and takes its rows from the slot of the same name
// ending in _data. Renaming one of such a pair without the other leaves the test with no rows to
// fetch.
class TestBridgeConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawValues();
    void suggestedAccess_data();
    void suggestedAccess();
    void serverNamesByTitle();
    void effectivePublicBase();
    void publicBaseLosesEveryBlank_data();
    void publicBaseLosesEveryBlank();
    void connectorURL();
    void endpointIDs();
    void normalization();
    void toolSwitches();
    void toolSwitchWithANameFromTheLists_data();
    void toolSwitchWithANameFromTheLists();
    void invocationText();
    void switchingBackendUnchanged();
    void switchingBackendToNewBackend();
    void switchingBackendRejects_data();
    void switchingBackendRejects();

    void readerMessages_data();
    void readerMessages();
    void readsAllFields();
    void otherTransportKeysStayExtra();
    void emptyObjectRoundTrip();
    void unknownKeysSurviveByteExact();
    void writtenLayout();
    void inspectJSON();
};

void TestBridgeConfig::rawValues() {
    // Going out to text and back over the whole list catches a transport that was added to one
    // direction of the mapping but not to the other.
    for (const Transport transport : allTransports)
        QCOMPARE(transportFromRawValue(rawValue(transport)), transport);
    QCOMPARE(rawValue(Transport::sse), QStringLiteral("sse"));
    // Matching is case-sensitive, and unknown text gives nullopt rather than a default. The
    // reader's message for a transport in capitals rests on the same rule.
    QCOMPARE(transportFromRawValue("SSE"), std::nullopt);
    QVERIFY(isRemote(Transport::http) && isRemote(Transport::sse) && !isRemote(Transport::stdio));
    QCOMPARE(toolAccessFromRawValue("write"), ToolAccess::write);
    QCOMPARE(toolAccessFromRawValue("Read"), std::nullopt);
    QCOMPARE(rawValue(ToolAccess::read), QStringLiteral("read"));
}

void TestBridgeConfig::suggestedAccess_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<bool>>("hint");
    QTest::addColumn<ToolAccess>("expected");
    // The first four rows pass no hint, so the name alone decides.
    QTest::newRow("get_ prefix") << "get_weather" << std::optional<bool>() << ToolAccess::read;
    QTest::newRow("find_ prefix") << "find_files" << std::optional<bool>() << ToolAccess::read;
    QTest::newRow("prefixes are case-sensitive")
        << "Get_weather" << std::optional<bool>() << ToolAccess::write;
    QTest::newRow("prefix needs its underscore")
        << "listing" << std::optional<bool>() << ToolAccess::write;
    // A true hint wins over a name that would otherwise suggest write.
    QTest::newRow("hint true") << "delete_item" << std::optional<bool>(true) << ToolAccess::read;
    QTest::newRow("hint false") << "delete_item" << std::optional<bool>(false) << ToolAccess::write;
    // A false hint does not force write, it only fails to settle the matter. "search_docs" is then
    // judged by its prefix and gets read, while "delete_item" in the row above has no such prefix
    // and gets write.
    QTest::newRow("hint false falls through to the name")
        << "search_docs" << std::optional<bool>(false) << ToolAccess::read;
}

void TestBridgeConfig::suggestedAccess() {
    QFETCH(QString, name);
    QFETCH(std::optional<bool>, hint);
    QFETCH(ToolAccess, expected);
    QCOMPARE(suggestedToolAccess(name, hint), expected);
}

// Inserts the servers out of order, so both results must come from sorting and not from the order
// of insertion.
void TestBridgeConfig::serverNamesByTitle() {
    BridgeConfig config;
    config.servers.insert("b", stdioServer());
    config.servers.insert("a", withTitle(stdioServer(), "B"));
    config.servers.insert("c", withTitle(stdioServer(), " Zed"));
    config.servers.insert("d", withTitle(stdioServer(), "apple"));
    config.servers.insert("Z", stdioServer());
    // Plain names sort by character code, which puts the capital Z ahead of the lowercase names.
    QCOMPARE(config.serverNames(), (QStringList{"Z", "a", "b", "c", "d"}));
    // The display name is lowercased, not trimmed: a leading blank sorts first.
    QCOMPARE(config.serverNamesByTitle(), (QStringList{"c", "d", "a", "b", "Z"}));
}

void TestBridgeConfig::effectivePublicBase() {
    BridgeConfig config;
    QCOMPARE(config.effectivePublicBase(), BridgeConfig::defaultPublicBase());
    QVERIFY(BridgeConfig::defaultPublicBase().startsWith("https://"));
    QVERIFY(BridgeConfig::defaultEndpoint().startsWith("wss://"));
    // A base made of blanks counts as absent, so the default applies just as it does for a config
    // that never had one.
    config.publicBase = " \t ";
    QCOMPARE(config.effectivePublicBase(), BridgeConfig::defaultPublicBase());
    // Trimming takes the tab in front and the space behind, then stops at the line feed, which is
    // not in the trimmed set. A general whitespace trim would remove it and break this
    // expectation.
    config.publicBase = "\thttps://relay.example\n ";
    QCOMPARE(config.effectivePublicBase(), QStringLiteral("https://relay.example\n"));
}

// Each row pairs a stored base with what remains after trimming. The blanks are Unicode space
// characters and tabs, of the sort that arrive with pasted text.
void TestBridgeConfig::publicBaseLosesEveryBlank_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<std::optional<QString>>("normalized"); // absent: nothing left

    const QString base = QStringLiteral("https://relay.example");
    QTest::newRow("no-break spaces") << u"\u00a0"_qs + base + u"\u00a0"_qs << std::optional(base);
    QTest::newRow("ideographic space") << u"\u3000"_qs + base << std::optional(base);
    QTest::newRow("en space, tab and blank") << base + u"\u2002\t "_qs << std::optional(base);
    QTest::newRow("narrow no-break space") << base + u"\u202f"_qs << std::optional(base);
    // The no-break space after the line feed goes, but the line feed itself stays and ends the
    // trimming. This is the one row whose result must then fail validation.
    QTest::newRow("line break kept") << base + u"\n\u00a0"_qs << std::optional(base + u"\n"_qs);
    QTest::newRow("only blanks") << u"\u00a0\u3000\t"_qs << std::optional<QString>();
}

// Checks three routes to the trimmed base against the same row, so that normalizing, the effective
// base and the account client cannot drift apart.
void TestBridgeConfig::publicBaseLosesEveryBlank() {
    QFETCH(QString, stored);
    QFETCH(std::optional<QString>, normalized);
    BridgeConfig config;
    config.publicBase = stored;
    QCOMPARE(config.normalized().publicBase, normalized);
    // When nothing is left, the effective base falls back to the default, whereas the normalized
    // field becomes absent.
    QCOMPARE(config.effectivePublicBase(), normalized.value_or(BridgeConfig::defaultPublicBase()));
    // The account client trims the same set.
    QCOMPARE(RelayProtocol::normalizeBase(stored), normalized.value_or(QString()));

    // What is left saves, unless it kept a line break.
    config.machine = QStringLiteral("mac");
    // Machine and endpoint are filled in so that they raise no issues of their own, and the public
    // base alone decides whether the list of issues is empty.
    config.endpoint = QStringLiteral("wss://relay.example");
    // An absent base is valid too, so the row with only blanks is expected to save.
    const bool saves = !normalized || !normalized->contains(u'\n');
    QCOMPARE(ConfigValidator::validate(config.normalized()).isEmpty(), saves);
}

void TestBridgeConfig::connectorURL() {
    BridgeConfig config;
    // Two trailing slashes, because removing just one would leave a double slash before "mcp" in
    // the address.
    config.publicBase = "https://relay.example//";
    ServerConfig server = stdioServer();
    // Parsed from capitals on purpose: the id is held as a QUuid, so the address shows the
    // lowercase form whatever the spelling of the source.
    server.endpointId = QUuid::fromString(docsId.toUpper());
    config.servers.insert("docs", server);
    config.servers.insert("bare", stdioServer());
    QCOMPARE(config.endpointURL("docs"), QUrl("https://relay.example/mcp/" + docsId));
    // A server without an endpoint id and a name that is not configured both give nullopt, so a
    // caller cannot tell the two cases apart from this result.
    QCOMPARE(config.endpointURL("bare"), std::nullopt);
    QCOMPARE(config.endpointURL("missing"), std::nullopt);
}

// Filling in ids must leave existing ones alone, since the id is part of the address under which a
// server is reached.
void TestBridgeConfig::endpointIDs() {
    BridgeConfig config;
    ServerConfig kept = stdioServer();
    kept.endpointId = QUuid::fromString(docsId);
    config.servers.insert("kept", kept);
    config.servers.insert("one", stdioServer());
    config.servers.insert("two", stdioServer());
    const BridgeConfig assigned = config.withEndpointIDs();
    QCOMPARE(assigned.servers["kept"].endpointId, kept.endpointId);
    const auto one = assigned.servers["one"].endpointId;
    const auto two = assigned.servers["two"].endpointId;
    // Both ids must exist before they are dereferenced, and they must differ, or two servers would
    // end up with the same address.
    QVERIFY(one && two && *one != *two);
    // QUuid::Random is version 4, the version that the reader insists on when the file is loaded
    // again.
    QCOMPARE(one->version(), QUuid::Random);
    // The ids go into a returned copy. A caller that drops the result has assigned nothing.
    QVERIFY(!config.servers["one"].endpointId);
}

void TestBridgeConfig::normalization() {
    ServerConfig server = stdioServer(" npx ");
    // "b" is in both lists and "a" and "c" are doubled, so a single pass has to show both the
    // removal of duplicates and the precedence between the lists.
    server.write = {"a", "a", "b"};
    server.read = {"b", "c", "c"};
    // An empty map, in contrast to the filled headers below: the first normalizes to absent, the
    // second is kept unchanged.
    server.env = StringMap();
    server.headers = StringMap{{"X", "1"}};
    server.title = "  \n";
    server.args = {" x "};
    const ServerConfig normal = server.normalized();
    QCOMPARE(normal.write, (QStringList{"a", "b"}));
    // Write wins: "b" leaves the read list because it is also in write, and the doubled "c" is
    // reduced to one.
    QCOMPARE(normal.read, (QStringList{"c"}));
    QCOMPARE(normal.env, std::nullopt);
    QCOMPARE(normal.headers, server.headers);
    QCOMPARE(normal.title, std::nullopt);
    // Command and arguments keep their blanks, since in them a space can be a real part of a path
    // or argument.
    QCOMPARE(normal.command, QStringLiteral(" npx "));
    QCOMPARE(normal.args, server.args);
    QCOMPARE(stdioServer().normalized().env, std::nullopt);
    // Titles lose line feeds as well as blanks, unlike the public base, where a line feed
    // survives.
    QCOMPARE(withTitle(stdioServer(), "\t Docs \n").normalized().title, QStringLiteral("Docs"));

    BridgeConfig config;
    config.machine = " mac ";
    config.publicBase = " \t";
    config.servers.insert("s", server);
    BridgeConfig normalConfig = config.normalized();
    QCOMPARE(normalConfig.publicBase, std::nullopt);
    // The machine name is not trimmed either. Only the public base and the servers change here.
    QCOMPARE(normalConfig.machine, QStringLiteral(" mac "));
    QCOMPARE(normalConfig.servers["s"], normal);
    config.publicBase = " https://r.example\t";
    QCOMPARE(config.normalized().publicBase, QStringLiteral("https://r.example"));
}

// Walks one server through a series of switches. Each step starts from the lists the previous one
// left, so the steps cannot be reordered.
void TestBridgeConfig::toolSwitches() {
    ServerConfig server = stdioServer();
    server.read = {"x", "shared", "x"};
    server.write = {"shared", "y"};
    // A tool in both lists is reported as write, the same precedence that normalizing applies.
    QCOMPARE(server.access("shared"), ToolAccess::write);
    QCOMPARE(server.access("x"), ToolAccess::read);
    QCOMPARE(server.access("none"), std::nullopt);
    // Counts distinct names over both lists: x, shared and y make 3, although the lists hold five
    // entries.
    QCOMPARE(server.exposedToolCount(), 3);

    // Switching off removes every occurrence, so both copies of "x" go. With the access still
    // given as read, it is the false flag that decides.
    server.setTool("x", false, ToolAccess::read);
    QCOMPARE(server.read, (QStringList{"shared"}));
    // Switching on moves the tool: "y" leaves write and is appended to read. "shared" stays in
    // both lists, because a switch touches only the tool it names and does not normalize the rest.
    server.setTool("y", true, ToolAccess::read);
    QCOMPARE(server.read, (QStringList{"shared", "y"}));
    QCOMPARE(server.write, (QStringList{"shared"}));
    server.setTool("new", true, ToolAccess::write);
    QCOMPARE(server.write, (QStringList{"shared", "new"}));

    // The helper sets no enabled value, and the server still counts as enabled.
    QVERIFY(server.isEnabled());
    server.setEnabled(true);
    // Enabling stores an explicit true instead of clearing the field, so the written file gains an
    // "enabled" key.
    QCOMPARE(server.enabled, std::optional<bool>(true));
    QVERIFY(!(server == stdioServer()));
}

// Each row picks an element by list and position and gives both lists as they must look
// afterwards. The expected order matters, because a switched name goes to the end of its new list.
void TestBridgeConfig::toolSwitchWithANameFromTheLists_data() {
    QTest::addColumn<QString>("list"); // which list the name is taken from
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("exposed");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QStringList>("write");

    // The server starts with read [x, y] and write [z, w].
    QTest::newRow("first read name to write")
        << "read" << 0 << true << QStringList{"y"} << QStringList{"z", "w", "x"};
    QTest::newRow("first read name off")
        << "read" << 0 << false << QStringList{"y"} << QStringList{"z", "w"};
    // Removing "w" and appending it again gives the same list. If the name were lost between those
    // two steps, the last entry would be wrong or missing.
    QTest::newRow("last write name moves to its end")
        << "write" << 1 << true << QStringList{"x", "y"} << QStringList{"z", "w"};
    QTest::newRow("first write name off")
        << "write" << 0 << false << QStringList{"x", "y"} << QStringList{"w"};
}

void TestBridgeConfig::toolSwitchWithANameFromTheLists() {
    QFETCH(QString, list);
    QFETCH(int, index);
    QFETCH(bool, exposed);
    QFETCH(QStringList, read);
    QFETCH(QStringList, write);
    ServerConfig server = stdioServer();
    server.read = {"x", "y"};
    server.write = {"z", "w"};
    // The name is the list's own element, as a view hands it over.
    const QString& name = list == u"read" ? server.read.at(index) : server.write.at(index);
    // Here the name refers to an element that this very call removes. setTool has to hold on to
    // its text until the append is done: after "x" leaves [x, y], that position may hold "y" or
    // nothing.
    server.setTool(name, exposed, ToolAccess::write);
    QCOMPARE(server.read, read);
    QCOMPARE(server.write, write);
}

void TestBridgeConfig::invocationText() {
    ServerConfig server = stdioServer();
    server.args = {"-y", "", "pkg"};
    // Arguments are joined by single spaces without quoting, so the empty one shows as two spaces
    // in a row. The text is fit for display but cannot be split back into arguments.
    QCOMPARE(server.invocationText(), QStringLiteral("npx -y  pkg"));
    server.transport = Transport::http;
    server.url = "https://mcp.example/mcp";
    // For a remote transport the address replaces the command, even though the command is still
    // set on this server.
    QCOMPARE(server.invocationText(), server.url);
}

// Switching to the backend already in use must change nothing, because a real switch drops the
// account and disables the servers.
void TestBridgeConfig::switchingBackendUnchanged() {
    BridgeConfig config;
    config.publicBase = "https://relay.example";
    config.endpoint = "wss://relay.example/device";
    config.account = "acct";
    config.servers.insert("s", stdioServer());
    // The arguments are cleaned before the comparison: outer whitespace and the final slash go,
    // and scheme and host become lowercase. What is left equals the stored pair.
    const BridgeConfig same =
        config.switchingBackend(" https://Relay.Example/ \n", "WSS://relay.example/device");
    QVERIFY(same == config);

    BridgeConfig hosted;
    hosted.endpoint = BridgeConfig::defaultEndpoint();
    // The default base with an added slash still means the default, so the field stays absent
    // instead of being filled with the default's text.
    const BridgeConfig stillHosted =
        hosted.switchingBackend(BridgeConfig::defaultPublicBase() + "/", hosted.endpoint + "/");
    QCOMPARE(stillHosted.publicBase, std::nullopt);
    QVERIFY(stillHosted == hosted);

    // The current values are compared as stored.
    config.publicBase = "https://Relay.example";
    const BridgeConfig changed =
        config.switchingBackend("https://relay.example", "wss://relay.example/device");
    QCOMPARE(changed.publicBase, QStringLiteral("https://relay.example"));
    QCOMPARE(changed.account, std::nullopt);
}

// The account belongs to the old backend and is dropped, and all servers are disabled. Machine
// name, endpoint ids and tool lists carry over, so servers can be enabled again without being set
// up anew.
void TestBridgeConfig::switchingBackendToNewBackend() {
    BridgeConfig config;
    config.machine = "mac";
    config.endpoint = "wss://old.example";
    config.account = "acct";
    ServerConfig server = stdioServer();
    server.endpointId = QUuid::fromString(docsId);
    server.read = {"get_x"};
    config.servers.insert("a", server);
    config.servers.insert("b", stdioServer());
    // The port is kept while the host is lowercased and the final slash removed. Plain ws is
    // accepted here because the host is localhost; the rejection table shows it refused for
    // another host.
    const BridgeConfig switched =
        config.switchingBackend("https://New.Example:8443/", "ws://LOCALHOST:9000/");
    QCOMPARE(switched.publicBase, QStringLiteral("https://new.example:8443"));
    QCOMPARE(switched.endpoint, QStringLiteral("ws://localhost:9000"));
    QCOMPARE(switched.account, std::nullopt);
    QCOMPARE(switched.machine, QStringLiteral("mac"));
    // The flag becomes an explicit false even for servers that had none, since an absent flag
    // would count as enabled.
    QCOMPARE(switched.servers["a"].enabled, std::optional<bool>(false));
    QCOMPARE(switched.servers["b"].enabled, std::optional<bool>(false));
    QCOMPARE(switched.servers["a"].endpointId, server.endpointId);
    QCOMPARE(switched.servers["a"].read, server.read);

    // An endpoint may carry a path, which a public base may not.
    const BridgeConfig withPath =
        config.switchingBackend("https://relay.example", "wss://relay.example/v1/device");
    QCOMPARE(withPath.endpoint, QStringLiteral("wss://relay.example/v1/device"));
}

// Each row breaks one argument and keeps the other good, apart from the last. The path column
// names the field that must be blamed.
void TestBridgeConfig::switchingBackendRejects_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("path");
    const QString good = "wss://relay.example";
    const QString goodBase = "https://relay.example";
    QTest::newRow("base with a path") << "https://relay.example/api" << good << "publicBase";
    QTest::newRow("base over http") << "http://relay.example" << good << "publicBase";
    QTest::newRow("base with a query") << "https://relay.example?x=1" << good << "publicBase";
    QTest::newRow("base with a fragment") << "https://relay.example#x" << good << "publicBase";
    QTest::newRow("base with a user") << "https://me@relay.example" << good << "publicBase";
    // Neither name nor password is present, only their separators. That still counts as
    // credentials, so testing for a non-empty user name would not be enough.
    QTest::newRow("base with empty credentials")
        << "https://:@relay.example" << good << "publicBase";
    QTest::newRow("base not a URL") << "relay example" << good << "publicBase";
    QTest::newRow("empty base") << "  " << good << "publicBase";
    QTest::newRow("ws to another host") << goodBase << "ws://relay.example"
                                        << "endpoint";
    // Loopback has to be spelled in a form the check recognizes. This hexadecimal spelling is
    // refused for plain ws.
    QTest::newRow("ws to loopback written in hexadecimal") << goodBase << "ws://0x7f.0.0.1:8787"
                                                           << "endpoint";
    QTest::newRow("endpoint with a query") << goodBase << "wss://relay.example?t=1"
                                           << "endpoint";
    QTest::newRow("endpoint with credentials") << goodBase << "wss://me:pw@relay.example"
                                               << "endpoint";
    QTest::newRow("endpoint with an empty user") << goodBase << "wss://@relay.example"
                                                 << "endpoint";
    QTest::newRow("endpoint over https") << goodBase << "https://relay.example"
                                         << "endpoint";
    // With both arguments wrong, the base is reported, which fixes the order of the two checks.
    QTest::newRow("both bad: base first") << "ftp://x"
                                          << "ws://x"
                                          << "publicBase";
}

void TestBridgeConfig::switchingBackendRejects() {
    QFETCH(QString, base);
    QFETCH(QString, endpoint);
    QFETCH(QString, path);
    // An empty config will do, because the arguments are judged whatever is stored.
    const auto issue = switchFailure(BridgeConfig(), base, endpoint);
    // Must come before the dereferences below: if the switch was accepted there is no issue to
    // look into.
    QVERIFY(issue);
    QCOMPARE(issue->path, path);
    // There is one message per field, whatever the exact fault, so the rows differ only in the
    // path they expect.
    QCOMPARE(issue->message,
             path == u"publicBase"
                 ? QStringLiteral("Enter an HTTPS origin without a path, credentials, or query.")
                 : QStringLiteral("Enter a WSS URL without credentials or a query."));
}

// The rows go from broken text, through top-level fields, to the fields of a server. Messages name
// the full path of the field, so an error can be found in a large file.
void TestBridgeConfig::readerMessages_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    // Wraps the members in a server named docs and closes all three objects, so each row shows
    // only what matters to it.
    auto entry = [](const QByteArray& members) {
        return QByteArray(R"({"servers":{"docs":{)") + members + "}}}";
    };
    // Ends in a comma so that a further member can follow directly. A row using it must add one,
    // or the text fails as invalid JSON before any field is looked at.
    const QByteArray stdio = R"("transport":"stdio",)";
    const QByteArray http = R"("transport":"http",)";

    // The place the reader stopped: lines from 1, columns in characters from 1.
    QTest::newRow("empty file") << QByteArray() << "The file is not valid JSON (line 1, column 1).";
    // The column is that of the closing brace, 16, where another key should start, not that of the
    // comma at 15.
    QTest::newRow("trailing comma")
        << QByteArray("{\"machine\":\"m\",}") << "The file is not valid JSON (line 1, column 16).";
    // On the third line the comma after "transport" stands in column 35, where a colon is needed.
    // Counting starts afresh on each line.
    QTest::newRow("stray comma in a hand-edited file")
        << QByteArray("{\n  \"machine\": \"m\",\n  \"servers\": {\"docs\": {\"transport\", "
                      "\"stdio\"}}\n}\n")
        << "The file is not valid JSON (line 3, column 35).";
    // The third line has 14 characters, so the end of the input is reported one past them, in
    // column 15.
    QTest::newRow("truncated") << QByteArray("{\n  \"machine\": \"m\",\n  \"servers\": {")
                               << "The file is not valid JSON (line 3, column 15).";
    // The accented letter takes two bytes but counts as one column: x is character 18, though it
    // is byte 19.
    QTest::newRow("columns count characters") << QByteArray("{\"title\": \"Caf\xc3\xa9\" x}")
                                              << "The file is not valid JSON (line 1, column 18).";
    // Broken encoding has its own message. The lone byte comes after 15 characters on its line,
    // which gives column 16.
    QTest::newRow("invalid UTF-8 in a string")
        << QByteArray("{\n  \"machine\": \"m\",\n  \"title\": \"caf\xe9\"\n}")
        << "The file is not valid UTF-8 (line 3, column 16).";
    QTest::newRow("invalid UTF-8 outside a string")
        << QByteArray("{\"machine\": \xff}") << "The file is not valid UTF-8 (line 1, column 13).";
    // The same position as in the row above, but these two bytes form a proper character, so the
    // fault is one of JSON and not of encoding.
    QTest::newRow("valid UTF-8 where no value can be")
        << QByteArray("{\"machine\": \xc3\xa9}")
        << "The file is not valid JSON (line 1, column 13).";
    QTest::newRow("bare string") << QByteArray("\"config\"") << "The config must be a JSON object";
    QTest::newRow("bare number") << QByteArray("3") << "The config must be a JSON object";
    QTest::newRow("array") << QByteArray("[]") << "The config must be a JSON object";
    QTest::newRow("machine number") << QByteArray(R"({"machine":1})") << "machine must be a string";
    QTest::newRow("endpoint false")
        << QByteArray(R"({"endpoint":false})") << "endpoint must be a string";
    QTest::newRow("null publicBase")
        << QByteArray(R"({"publicBase":null})") << "publicBase must be a string";
    QTest::newRow("account object")
        << QByteArray(R"({"account":{}})") << "account must be a string";
    // Both fields are wrong and servers comes first in the text. Expecting the machine message
    // shows that fields are checked in a fixed order, not in file order.
    QTest::newRow("machine before servers")
        << QByteArray(R"({"servers":3,"machine":1})") << "machine must be a string";
    QTest::newRow("null servers") << QByteArray(R"({"servers":null})")
                                  << "servers must be an object";
    QTest::newRow("servers array")
        << QByteArray(R"({"servers":[]})") << "servers must be an object";
    QTest::newRow("entry not an object")
        << QByteArray(R"({"servers":{"docs":"x"}})") << "servers.docs must be an object";
    QTest::newRow("transport missing")
        << entry(R"("command":"x")") << "servers.docs.transport is missing";
    QTest::newRow("transport number")
        << entry(R"("transport":1)") << "servers.docs.transport must be a string";
    QTest::newRow("transport null")
        << entry(R"("transport":null)") << "servers.docs.transport must be a string";
    QTest::newRow("transport in capitals")
        << entry(R"("transport":"SSE")") << "servers.docs.transport must be stdio, sse or http";
    // The same holds within a server. The transport is checked first, and it also decides which of
    // the other keys are checked at all.
    QTest::newRow("transport before title") << entry(R"("title":1,"transport":"x")")
                                            << "servers.docs.transport must be stdio, sse or http";
    QTest::newRow("title number") << entry(stdio + R"("title":2)")
                                  << "servers.docs.title must be a string";
    QTest::newRow("uppercase endpoint id")
        << entry(stdio + R"("endpointId":")" + docsId.toUpper().toUtf8() + "\"")
        << "servers.docs.endpointId must be a lowercase UUIDv4";
    QTest::newRow("version 1 endpoint id")
        << entry(stdio + R"("endpointId":"0f8e5a3c-1b2d-1c6e-9a7b-3d5f7e9a1c2b")")
        << "servers.docs.endpointId must be a lowercase UUIDv4";
    // The fourth group starts with 7, while the standard variant needs 8, 9, a or b there.
    QTest::newRow("wrong variant endpoint id")
        << entry(stdio + R"("endpointId":"0f8e5a3c-1b2d-4c6e-7a7b-3d5f7e9a1c2b")")
        << "servers.docs.endpointId must be a lowercase UUIDv4";
    // QUuid can parse the braced form, so accepting whatever it parses would let this through.
    QTest::newRow("braced endpoint id")
        << entry(stdio + R"("endpointId":"{)" + docsId.toUtf8() + "}\"")
        << "servers.docs.endpointId must be a lowercase UUIDv4";
    // The raw string holds a backslash and an n, which JSON decodes to a line feed after the id. A
    // regular expression ending in $ would match just before it, so the check must cover the whole
    // string.
    QTest::newRow("endpoint id with a final line feed")
        << entry(stdio + R"("endpointId":")" + docsId.toUtf8() + R"(\n")")
        << "servers.docs.endpointId must be a lowercase UUIDv4";
    QTest::newRow("endpoint id number")
        << entry(stdio + R"("endpointId":7)") << "servers.docs.endpointId must be a string";
    QTest::newRow("null enabled") << entry(stdio + R"("enabled":null)")
                                  << "servers.docs.enabled must be true or false";
    QTest::newRow("enabled text") << entry(stdio + R"("enabled":"yes")")
                                  << "servers.docs.enabled must be true or false";
    QTest::newRow("command array")
        << entry(stdio + R"("command":["npx"])") << "servers.docs.command must be a string";
    QTest::newRow("args with a number")
        << entry(stdio + R"("args":["a",1])") << "servers.docs.args must be a list of strings";
    QTest::newRow("args a string")
        << entry(stdio + R"("args":"a")") << "servers.docs.args must be a list of strings";
    QTest::newRow("env with a number") << entry(stdio + R"("env":{"A":"1","B":2})")
                                       << "servers.docs.env must be an object of strings";
    QTest::newRow("null cwd") << entry(stdio + R"("cwd":null)")
                              << "servers.docs.cwd must be a string";
    QTest::newRow("url number") << entry(http + R"("url":5)")
                                << "servers.docs.url must be a string";
    QTest::newRow("headers list") << entry(http + R"("headers":["a"])")
                                  << "servers.docs.headers must be an object of strings";
    QTest::newRow("read with null")
        << entry(stdio + R"("read":[null])") << "servers.docs.read must be a list of strings";
    QTest::newRow("write object") << entry(stdio + R"("write":{})")
                                  << "servers.docs.write must be a list of strings";
    // A fraction is refused, not rounded. A whole value written as 2.0 is accepted, as the test
    // that reads all fields shows.
    QTest::newRow("fractional concurrency") << entry(stdio + R"("concurrency":2.5)")
                                            << "servers.docs.concurrency must be a whole number";
    QTest::newRow("concurrency text") << entry(stdio + R"("concurrency":"2")")
                                      << "servers.docs.concurrency must be a whole number";
    // A whole number, but beyond the roughly 9.2e18 that a qint64 can hold. It is reported like a
    // fraction instead of being cut to fit.
    QTest::newRow("huge timeout") << entry(stdio + R"("callTimeoutMs":1e20)")
                                  << "servers.docs.callTimeoutMs must be a whole number";
}

void TestBridgeConfig::readerMessages() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QCOMPARE(readFailure(text), message);
}

// Nothing is cleaned on reading: the blanks around the public base and title and the doubled
// "get_a" must all arrive as written. Normalizing is a separate step that callers have to ask for.
void TestBridgeConfig::readsAllFields() {
    const BridgeConfig config = read(R"({
        "machine": "studio", "endpoint": "wss://relay.example", "publicBase": " https://x ",
        "account": "acct_1",
        "servers": {
            "docs": {"transport": "stdio", "title": " Docs ", "endpointId": ")" +
                                     docsId.toUtf8() + R"(",
                     "enabled": false, "command": "npx", "args": ["-y", "docs"],
                     "env": {"TOKEN": "t"}, "cwd": "/tmp", "read": ["get_a", "get_a"],
                     "write": ["put_b"], "concurrency": 2.0, "callTimeoutMs": 60000},
            "web": {"transport": "sse", "url": "https://mcp.example/sse",
                    "headers": {"Authorization": "Bearer x"}}
        }
    })");
    QCOMPARE(config.machine, QStringLiteral("studio"));
    QCOMPARE(config.publicBase, QStringLiteral(" https://x "));
    QCOMPARE(config.account, QStringLiteral("acct_1"));
    const ServerConfig docs = config.servers["docs"];
    QCOMPARE(docs.title, QStringLiteral(" Docs "));
    QCOMPARE(docs.endpointId, QUuid::fromString(docsId));
    QCOMPARE(docs.enabled, std::optional<bool>(false));
    QCOMPARE(docs.args, (QStringList{"-y", "docs"}));
    QCOMPARE(docs.env, (StringMap{{"TOKEN", "t"}}));
    QCOMPARE(docs.cwd, QStringLiteral("/tmp"));
    QCOMPARE(docs.read, (QStringList{"get_a", "get_a"}));
    // Written as 2.0 in the text. JSON does not separate integers from other numbers, so it is the
    // value that has to be whole.
    QCOMPARE(docs.concurrency, std::optional<qint64>(2));
    QCOMPARE(docs.callTimeoutMs, std::optional<qint64>(60000));
    // Every key of this server is known for its transport, so none may be left over. A field the
    // reader forgot to take would appear here.
    QVERIFY(docs.extra.isEmpty());
    const ServerConfig web = config.servers["web"];
    QCOMPARE(web.transport, Transport::sse);
    QCOMPARE(web.headers, (StringMap{{"Authorization", "Bearer x"}}));
    QCOMPARE(web.enabled, std::nullopt);
    QVERIFY(web.read.isEmpty() && web.args.isEmpty());
    QVERIFY(config.extra.isEmpty());

    // Written back and read again, nothing changes.
    QVERIFY(read(config.serialized()) == config);
}

// Keys that belong to the other transport are kept as unknown data and their types are not
// checked. The env holding a number and the url of 5 would both be errors on the transport that
// uses them.
void TestBridgeConfig::otherTransportKeysStayExtra() {
    const BridgeConfig config = read(R"({"servers":{
        "remote": {"transport":"http","url":"https://a.example","command":"npx","env":{"A":1}},
        "local": {"transport":"stdio","command":"x","url":5,"headers":null}}})");
    const ServerConfig remote = config.servers["remote"];
    QVERIFY(remote.command.isEmpty());
    QCOMPARE(remote.extra.value("command"), JSONValue("npx"));
    QVERIFY(remote.extra.contains("env"));
    const ServerConfig local = config.servers["local"];
    QVERIFY(local.url.isEmpty());
    QCOMPARE(local.extra.value("url"), JSONValue(5));
    // A stored null has to stay distinct from a missing key, so its presence is checked as well as
    // its value.
    QVERIFY(local.extra.value("headers").isNull() && local.extra.contains("headers"));

    const QByteArray written = remote.json().serialized(false);
    // The kept keys are sorted in among the known ones. The read and write lists are written even
    // when empty, while args does not appear for a remote server.
    QCOMPARE(written, QByteArray(R"({"command":"npx","env":{"A":1},"read":[],)"
                                 R"("transport":"http","url":"https://a.example","write":[]})"));
}

void TestBridgeConfig::emptyObjectRoundTrip() {
    const BridgeConfig config = read("{}");
    QVERIFY(config.machine.isEmpty() && config.endpoint.isEmpty());
    QVERIFY(config.servers.isEmpty() && config.extra.isEmpty());
    QCOMPARE(config.publicBase, std::nullopt);
    // Endpoint, machine and servers are written even when empty, whereas the absent public base
    // and account leave no key. The output therefore has more text than the "{}" it came from.
    QCOMPARE(config.serialized(), QByteArray("{\n"
                                             "  \"endpoint\": \"\",\n"
                                             "  \"machine\": \"\",\n"
                                             "  \"servers\": {}\n"
                                             "}\n"));
}

void TestBridgeConfig::unknownKeysSurviveByteExact() {
    // The text is already in the writer's own form: two-space indent, sorted keys with capitals
    // first, and empty lists on one line. Only such a file can come back byte for byte.
    const QByteArray file = "{\n"
                            "  \"Zeta\": [\n"
                            "    1.5,\n"
                            "    null\n"
                            "  ],\n"
                            "  \"account\": \"acct\",\n"
                            "  \"endpoint\": \"wss://relay.example\",\n"
                            "  \"future\": {\n"
                            "    \"nested\": true\n"
                            "  },\n"
                            "  \"machine\": \"mac\",\n"
                            "  \"servers\": {\n"
                            "    \"docs\": {\n"
                            "      \"args\": [],\n"
                            "      \"command\": \"npx\",\n"
                            "      \"endpointId\": \"" +
                            docsId.toUtf8() +
                            "\",\n"
                            "      \"headers\": {\n"
                            "        \"X\": \"y\"\n"
                            "      },\n"
                            "      \"label\": \"kept\",\n"
                            "      \"read\": [],\n"
                            "      \"transport\": \"stdio\",\n"
                            "      \"write\": [\n"
                            "        \"put\"\n"
                            "      ]\n"
                            "    }\n"
                            "  }\n"
                            "}\n";
    const BridgeConfig config = read(file);
    QCOMPARE(config.extra.keys(), (QStringList{"Zeta", "future"}));
    // Headers is a known name but not for stdio, so it ends up beside the truly unknown label.
    QCOMPARE(config.servers["docs"].extra.keys(), (QStringList{"headers", "label"}));
    QCOMPARE(config.serialized(), file);
}

void TestBridgeConfig::writtenLayout() {
    BridgeConfig config;
    config.machine = "mac";
    ServerConfig server = stdioServer();
    // Set from capitals, yet it must be written in lowercase, as the reader refuses an id in any
    // other form.
    server.endpointId = QUuid::fromString(docsId.toUpper());
    server.enabled = true;
    server.concurrency = 3;
    config.servers.insert("a", server);
    const QByteArray text = config.serialized();
    // Exactly one line feed ends the file.
    QVERIFY(text.endsWith("}\n") && !text.endsWith("\n\n"));
    QVERIFY(text.contains("\n    \"a\": {\n      \"args\": [],\n"));
    QVERIFY(text.contains("\"endpointId\": \"" + docsId.toUtf8() + "\""));
    QVERIFY(text.contains("\"concurrency\": 3,"));
    QVERIFY(text.contains("\"enabled\": true,"));
}

// The inspect form differs from json() in that both tool lists are emptied. Title, command and
// unknown keys stay.
void TestBridgeConfig::inspectJSON() {
    ServerConfig server = stdioServer();
    server.read = {"get_a"};
    server.write = {"put_b"};
    server.extra.insert("custom", 1);
    server.title = "T";
    // The object is taken into a local within this statement, because the temporary JSONValue it
    // comes from is gone once the statement ends.
    const JSONValue::Object inspect = *server.inspectJSON().objectValue();
    // The key stays with an empty array as its value; it is not left out.
    QCOMPARE(inspect.value("read"), JSONValue(JSONValue::Array()));
    QCOMPARE(inspect.value("write"), JSONValue(JSONValue::Array()));
    QCOMPARE(inspect.value("custom"), JSONValue(1));
    QCOMPARE(inspect.value("title"), JSONValue("T"));
    QCOMPARE(inspect.value("command"), JSONValue("npx"));
    // The ordinary form still lists the tool, so the server itself was not changed by the call
    // above.
    QCOMPARE(server.json().objectValue()->value("read"), JSONValue(JSONValue::Array{"get_a"}));
}

// Runs on a QCoreApplication, so no display is needed. As the class with Q_OBJECT is defined in a
// source file, the moc include has to follow it.
QTEST_GUILESS_MAIN(TestBridgeConfig)
#include "tst_bridgeconfig.moc"
