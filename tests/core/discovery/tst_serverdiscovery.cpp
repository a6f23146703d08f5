#include "FileChecks.h"
#include "TestPaths.h"
#include "core/discovery/ServerDiscovery.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;
using tw::test::writeFile;

using MaybeServer = std::optional<ServerConfig>;
Q_DECLARE_METATYPE(MaybeServer)
Q_DECLARE_METATYPE(tw::ServerConfig)
Q_DECLARE_METATYPE(tw::DiscoverySource)

namespace {

ServerConfig stdio(const QString& command, const QStringList& args = {},
                   std::optional<StringMap> env = std::nullopt) {
    ServerConfig config;
    config.transport = Transport::stdio;
    config.command = command;
    config.args = args;
    config.env = std::move(env);
    return config;
}

ServerConfig inFolder(ServerConfig config, const QString& cwd) {
    config.cwd = cwd;
    return config;
}

ServerConfig remote(Transport transport, const QString& url,
                    std::optional<StringMap> headers = std::nullopt) {
    ServerConfig config;
    config.transport = transport;
    config.url = url;
    config.headers = std::move(headers);
    return config;
}

ServerConfig titled(ServerConfig config, const QString& title) {
    config.title = title;
    return config;
}

JSONValue parsedJson(const QByteArray& text) {
    const std::optional<JSONValue> value = JSONValue::parse(text);
    if (!value)
        qFatal("bad JSON in test: %s", text.constData());
    return *value;
}

BridgeConfig configWith(const QMap<QString, ServerConfig>& servers) {
    BridgeConfig config;
    config.machine = QStringLiteral("mac");
    config.servers = servers;
    return config;
}

// The fixture home's paths, relative to the home folder, in location order.
const QStringList relativePaths = {
    QStringLiteral(".claude.json"),
    QStringLiteral(".config/Claude/claude_desktop_config.json"),
    QStringLiteral(".cursor/mcp.json"),
    QStringLiteral(".codeium/windsurf/mcp_config.json"),
    QStringLiteral(".config/Code/User/mcp.json"),
    QStringLiteral(".codex/config.toml"),
};

QString pathIn(const QTemporaryDir& home, DiscoverySource source) {
    return home.filePath(relativePaths[int(source)]);
}

QString describe(const DiscoveryResult& result) {
    QStringList lines;
    for (const DiscoveredServer& server : result.servers)
        lines << QStringLiteral("server %1 %2 [%3] %4")
                     .arg(server.key, server.proposedName, server.sourceList(), server.summary);
    for (const RemoteServerNote& note : result.alreadyRemote) {
        QStringList sources;
        for (const DiscoverySource source : note.sources)
            sources << displayName(source);
        lines << QStringLiteral("note %1 [%2]").arg(note.id(), sources.join(u", "));
    }
    lines << QStringLiteral("alreadyAdded %1").arg(result.alreadyAdded);
    for (const DiscoverySource source : result.unreadable)
        lines << QStringLiteral("unreadable ") + rawValue(source);
    return lines.join(u'\n');
}

} // namespace

class TestServerDiscovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sources();
    void locationsUnderHome();
    void discoversTheFixtureHome();
    void existingEntriesAreCountedOnce();
    void emptyHomeGivesTheEmptyResult();
    void unreadableSources_data();
    void unreadableSources();
    void heavyUsersClaudeFileIsRead();
    void sameKeyInTwoFilesGetsNumberedName();
    void workingFolderIsKeptAndTellsServersApart();
    void remoteNotesOnOneHostShareAnId();
    void definitions_data();
    void definitions();
    void serverConfig_data();
    void serverConfig();
    void tokens_data();
    void tokens();
    void title_data();
    void title();
    void name_data();
    void name();
    void uniqueName();
    void summary_data();
    void summary();
    void isLocalURL_data();
    void isLocalURL();
    void signature();
};

void TestServerDiscovery::sources() {
    QStringList names;
    for (const DiscoverySource source : allDiscoverySources) {
        names << displayName(source);
        QCOMPARE(discoverySource(rawValue(source)), std::optional(source));
    }
    QCOMPARE(names, QStringList({"Claude Code", "Claude Desktop", "Cursor", "Windsurf", "VS Code",
                                 "Codex"}));
    QCOMPARE(discoverySource(QStringLiteral("ClaudeCode")), std::nullopt);
    QCOMPARE(discoverySource(QStringLiteral("vscode")), std::nullopt);
    QCOMPARE(discoverySource(QString()), std::nullopt);

    DiscoveredServer server;
    server.sources = {DiscoverySource::claudeDesktop, DiscoverySource::vsCode};
    QCOMPARE(server.sourceList(), QStringLiteral("Claude Desktop, VS Code"));
}

void TestServerDiscovery::locationsUnderHome() {
    const ServerDiscovery standard(QStringLiteral("/home/u"), Environment());
    QList<ServerDiscovery::Location> expected;
    for (const DiscoverySource source : allDiscoverySources)
        expected.append({source, QStringLiteral("/home/u/") + relativePaths[int(source)]});
    QCOMPARE(standard.locations, expected);

    const ServerDiscovery moved(QStringLiteral("/home/u"),
                                {{QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/cfg")}});
    QCOMPARE(moved.locations[1].url, QStringLiteral("/cfg/Claude/claude_desktop_config.json"));
    QCOMPARE(moved.locations[4].url, QStringLiteral("/cfg/Code/User/mcp.json"));
    QCOMPARE(moved.locations[0], expected[0]);
    QCOMPARE(moved.locations[5], expected[5]);

    // A relative XDG_CONFIG_HOME is not a valid setting.
    const ServerDiscovery relative(QStringLiteral("/home/u"),
                                   {{QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("cfg")}});
    QCOMPARE(relative.locations, expected);
}

void TestServerDiscovery::discoversTheFixtureHome() {
    const ServerDiscovery discovery(test::fixture(QStringLiteral("discovery/home")), Environment());
    const DiscoveryResult result = discovery.discover(std::nullopt);

    using S = DiscoverySource;
    const ServerConfig github =
        titled(stdio("npx", {"-y", "@modelcontextprotocol/server-github"},
                     StringMap{{"GITHUB_PERSONAL_ACCESS_TOKEN", "ghp_example"}}),
               "Github");
    const ServerConfig filesystem = titled(
        stdio("npx", {"-y", "@modelcontextprotocol/server-filesystem", "/home/user/Documents"}),
        "Filesystem");
    DiscoveryResult expected;
    expected.servers = {
        {"github",
         {S::claudeCode, S::codex},
         "Github",
         "github",
         github,
         "npx -y @modelcontextprotocol/server-github"},
        {"shared",
         {S::claudeCode},
         "Shared",
         "shared",
         titled(stdio("/opt/alpha/bin/shared", {"--port", "7000"}), "Shared"),
         "shared --port 7000"},
        {"apple-notes",
         {S::claudeDesktop},
         "Apple Notes",
         "notes",
         titled(stdio("node", {"/opt/tools/velloran/dist/index.js"}), "Apple Notes"),
         "node …/velloran/dist/index.js"},
        {"filesystem",
         {S::claudeDesktop, S::cursor, S::windsurf},
         "Filesystem",
         "filesystem",
         filesystem,
         "npx -y @modelcontextprotocol/server-filesystem /home/user/Documents"},
        {"local-http",
         {S::cursor},
         "Local Http",
         "localhttp",
         titled(remote(Transport::http, "http://localhost:3000/mcp"), "Local Http"),
         "http://localhost:3000/mcp"},
        {"weather",
         {S::vsCode},
         "Weather",
         "weather",
         titled(stdio("uvx", {"weather-mcp", "--api-key", "abc123"}), "Weather"),
         "uvx weather-mcp --api-key •••"},
        {"home.assistant",
         {S::codex},
         "Home Assistant",
         "ha",
         titled(remote(Transport::sse, "http://homeassistant.local:8123/mcp_server/sse"),
                "Home Assistant"),
         "http://homeassistant.local:8123/mcp_server/sse"},
    };
    expected.alreadyRemote = {
        {"Linear", "mcp.linear.example", {S::claudeCode, S::windsurf}},
        {"Remote Api", "api.example.com", {S::vsCode}},
    };
    QCOMPARE(describe(result), describe(expected));
    QVERIFY(result == expected);
}

void TestServerDiscovery::existingEntriesAreCountedOnce() {
    ServerConfig files =
        stdio("npx", {"-y", "@modelcontextprotocol/server-filesystem", "/home/user/Documents"},
              StringMap{{"OTHER", "env"}});
    files.enabled = false;
    files.title = QStringLiteral("My files");
    const BridgeConfig existing =
        configWith({{"files", files}, {"weather", stdio("something-else")}});

    const ServerDiscovery discovery(test::fixture(QStringLiteral("discovery/home")), Environment());
    const DiscoveryResult result = discovery.discover(existing);

    // Three applications define the filesystem server; it is counted once and not proposed.
    QCOMPARE(result.alreadyAdded, 1);
    QStringList names;
    for (const DiscoveredServer& server : result.servers)
        names << server.proposedName;
    QCOMPARE(names, QStringList({"github", "shared", "notes", "localhttp", "weather2", "ha"}));
    QCOMPARE(result.alreadyRemote.size(), 2);
}

void TestServerDiscovery::emptyHomeGivesTheEmptyResult() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const ServerDiscovery discovery(home.path(), Environment());
    QVERIFY(discovery.discover(std::nullopt) == DiscoveryResult());
    QVERIFY(discovery.discover(configWith({{"a", stdio("x")}})) == DiscoveryResult());
}

void TestServerDiscovery::unreadableSources_data() {
    QTest::addColumn<DiscoverySource>("source");
    QTest::addColumn<QString>("kind"); // file, folder, fifo, device, huge, dangling
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("unreadable");

    using S = DiscoverySource;
    QTest::newRow("folder in place of the file")
        << S::claudeCode << "folder" << QByteArray() << true;
    QTest::newRow("named pipe") << S::cursor << "fifo" << QByteArray() << true;
    QTest::newRow("device file") << S::vsCode << "device" << QByteArray() << true;
    QTest::newRow("file over the size cap") << S::windsurf << "huge" << QByteArray() << true;
    QTest::newRow("dangling link counts as missing")
        << S::claudeDesktop << "dangling" << QByteArray() << false;
    QTest::newRow("top-level array") << S::claudeDesktop << "file" << QByteArray("[1, 2]") << true;
    QTest::newRow("top-level number") << S::cursor << "file" << QByteArray("42") << true;
    QTest::newRow("top-level string") << S::windsurf << "file" << QByteArray("\"x\"") << true;
    QTest::newRow("not JSON") << S::vsCode << "file" << QByteArray("{servers:}") << true;
    QTest::newRow("empty file") << S::claudeCode << "file" << QByteArray() << true;
    QTest::newRow("empty object") << S::claudeCode << "file" << QByteArray("{}") << false;
    QTest::newRow("map that is not an object")
        << S::cursor << "file" << QByteArray(R"({"mcpServers": [1]})") << false;
    QTest::newRow("invalid UTF-8 in TOML")
        << S::codex << "file" << QByteArray("a = \"\xff\"\n") << true;
    QTest::newRow("TOML the reader rejects")
        << S::codex << "file" << QByteArray("[mcp_servers.a]\ncommand\n") << true;
    QTest::newRow("TOML without servers")
        << S::codex << "file" << QByteArray("model = \"o3\"\n") << false;
}

void TestServerDiscovery::unreadableSources() {
    QFETCH(DiscoverySource, source);
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(bool, unreadable);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = pathIn(home, source);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (kind == u"file") {
        writeFile(path, contents);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"device") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == u"dangling") {
        QVERIFY(QFile::link(home.filePath(QStringLiteral("nowhere")), path));
    } else if (kind == u"huge") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(ServerDiscovery::maximumFileSize + 1)); // sparse
    }
    // A readable neighbour shows that the other locations are still read.
    const DiscoverySource neighbour =
        source == DiscoverySource::codex ? DiscoverySource::cursor : DiscoverySource::codex;
    writeFile(pathIn(home, neighbour),
              neighbour == DiscoverySource::codex
                  ? QByteArray("[mcp_servers.probe]\ncommand = \"probe\"\n")
                  : QByteArray(R"({"mcpServers": {"probe": {"command": "probe"}}})"));

    const DiscoveryResult result =
        ServerDiscovery(home.path(), Environment()).discover(std::nullopt);
    QCOMPARE(result.unreadable,
             unreadable ? QList<DiscoverySource>{source} : QList<DiscoverySource>{});
    QCOMPARE(result.servers.size(), 1);
    QCOMPARE(result.servers[0].key, QStringLiteral("probe"));
}

void TestServerDiscovery::heavyUsersClaudeFileIsRead() {
    // Project histories make real files reach tens of megabytes; the servers sit on both
    // sides of them.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QByteArray history;
    const QByteArray prompt = R"({"display":"fix the \"parser\" \u00e9\n","pastedContents":{}},)";
    while (history.size() < 24 * 1024 * 1024)
        history += prompt;
    history += "{}";
    const QByteArray text =
        R"({"mcpServers":{"top":{"command":"top-server"}},"projects":{"/home/u/a":{"history":[)" +
        history + R"(],"mcpServers":{"inner":{"command":"inner-server","args":["-v"]}}}}})";
    QVERIFY(text.size() > 16 * 1024 * 1024);
    writeFile(pathIn(home, DiscoverySource::claudeCode), text);

    const DiscoveryResult result =
        ServerDiscovery(home.path(), Environment()).discover(std::nullopt);
    QVERIFY(result.unreadable.isEmpty());
    QCOMPARE(describe(result), QStringLiteral("server inner inner [Claude Code] inner-server -v\n"
                                              "server top top [Claude Code] top-server\n"
                                              "alreadyAdded 0"));
}

void TestServerDiscovery::sameKeyInTwoFilesGetsNumberedName() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    writeFile(pathIn(home, DiscoverySource::cursor),
              R"({"mcpServers": {"tools": {"command": "one"}}})");
    writeFile(pathIn(home, DiscoverySource::windsurf),
              R"({"mcpServers": {"tools": {"command": "two"}}})");
    const DiscoveryResult result =
        ServerDiscovery(home.path(), Environment()).discover(configWith({{"tools2", stdio("x")}}));
    QCOMPARE(result.servers.size(), 2);
    QCOMPARE(result.servers[0].proposedTitle, QStringLiteral("Tools"));
    QCOMPARE(result.servers[1].proposedTitle, QStringLiteral("Tools"));
    QCOMPARE(result.servers[0].proposedName, QStringLiteral("tools"));
    QCOMPARE(result.servers[1].proposedName, QStringLiteral("tools3"));
}

void TestServerDiscovery::workingFolderIsKeptAndTellsServersApart() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    writeFile(pathIn(home, DiscoverySource::claudeCode),
              R"({"projects": {"/p/one": {"mcpServers": {"one": {"command": "node",
                                  "args": ["dist/index.js"], "cwd": "/p/one"}}},
                               "/p/two": {"mcpServers": {"two": {"command": "node",
                                  "args": ["dist/index.js"], "cwd": "/p/two"}}}}})");
    writeFile(pathIn(home, DiscoverySource::codex), "[mcp_servers.three]\n"
                                                    "command = \"node\"\n"
                                                    "args = [\"dist/index.js\"]\n"
                                                    "cwd = \"/p/three\"\n");
    // Already added: the same command in the first project's folder, and without a folder.
    const BridgeConfig existing =
        configWith({{"one", inFolder(stdio("node", {"dist/index.js"}), "/p/one")},
                    {"bare", stdio("node", {"dist/index.js"})}});
    const DiscoveryResult result = ServerDiscovery(home.path(), Environment()).discover(existing);
    QCOMPARE(result.alreadyAdded, 1);
    QCOMPARE(result.servers.size(), 2);
    QCOMPARE(result.servers[0].key, QStringLiteral("two"));
    QCOMPARE(result.servers[0].config.cwd, std::optional(QStringLiteral("/p/two")));
    QCOMPARE(result.servers[1].key, QStringLiteral("three"));
    QCOMPARE(result.servers[1].config.cwd, std::optional(QStringLiteral("/p/three")));
    // The folder survives into the entry the import writes.
    QCOMPARE(result.servers[1].config.json().objectRef()->value(u"cwd"_qs),
             JSONValue(QStringLiteral("/p/three")));
}

void TestServerDiscovery::remoteNotesOnOneHostShareAnId() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    writeFile(pathIn(home, DiscoverySource::cursor),
              R"({"mcpServers": {"docs": {"url": "https://mcp.example.com/a"},
                                 "docs-mcp": {"url": "https://mcp.example.com/b"}}})");
    const DiscoveryResult result =
        ServerDiscovery(home.path(), Environment()).discover(std::nullopt);
    QCOMPARE(result.alreadyRemote.size(), 2);
    QCOMPARE(result.alreadyRemote[0].id(), QStringLiteral("Docs|mcp.example.com"));
    QCOMPARE(result.alreadyRemote[1].id(), result.alreadyRemote[0].id());
    QVERIFY(result.servers.isEmpty());
}

void TestServerDiscovery::definitions_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DiscoverySource>("source");
    QTest::addColumn<QString>("expected"); // key=command pairs, or "nothing"

    using S = DiscoverySource;
    QTest::newRow("top level wins over projects, first project by name")
        << QByteArray(R"({"mcpServers": {"a": {"command": "top"}},
                          "projects": {"/z": {"mcpServers": {"a": {"command": "z"},
                                                             "b": {"command": "z"}}},
                                       "/m": {"mcpServers": {"b": {"command": "m"}}},
                                       "/e": {}, "/n": 3}})")
        << S::claudeCode << "a=top b=m";
    QTest::newRow("projects that is not an object")
        << QByteArray(R"({"projects": [1], "mcpServers": {"a": {"command": "x"}}})")
        << S::claudeCode << "a=x";
    QTest::newRow("projects are not read for other sources")
        << QByteArray(R"({"projects": {"/p": {"mcpServers": {"a": {"command": "x"}}}}})")
        << S::cursor << "";
    QTest::newRow("VS Code servers before mcpServers")
        << QByteArray(R"({"servers": {"a": {"command": "s"}},
                          "mcpServers": {"a": {"command": "m"}, "b": {"command": "m"}}})")
        << S::vsCode << "a=s b=m";
    QTest::newRow("servers is only read for VS Code")
        << QByteArray(R"({"servers": {"a": {"command": "s"}}})") << S::claudeDesktop << "";
    QTest::newRow("definitions that do not convert are kept here")
        << QByteArray(R"({"mcpServers": {"a": 1, "b": {}}})") << S::windsurf << "a=? b=?";
    QTest::newRow("top-level null") << QByteArray("null") << S::cursor << "nothing";
    QTest::newRow("Codex tables") << QByteArray(
                                         "[mcp_servers.a]\ncommand = \"x\"\n[mcp_servers.b]\n")
                                  << S::codex << "a=x b=?";
    QTest::newRow("Codex invalid UTF-8") << QByteArray("\xc3(") << S::codex << "nothing";
    QTest::newRow("JSON for Codex") << QByteArray(R"({"mcpServers": {}})") << S::codex << "";
}

void TestServerDiscovery::definitions() {
    QFETCH(QByteArray, bytes);
    QFETCH(DiscoverySource, source);
    QFETCH(QString, expected);
    const std::optional<JSONValue::Object> found = ServerDiscovery::definitions(bytes, source);
    if (expected == u"nothing") {
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    QStringList pairs;
    for (auto it = found->cbegin(); it != found->cend(); ++it) {
        const std::optional<JSONValue::Object> definition = it.value().objectValue();
        const QString command =
            definition ? definition->value("command").stringValue().value_or("?") : "?";
        pairs << it.key() + u'=' + command;
    }
    QCOMPARE(pairs.join(u' '), expected);
}

void TestServerDiscovery::serverConfig_data() {
    QTest::addColumn<QByteArray>("definition");
    QTest::addColumn<MaybeServer>("expected");

    const MaybeServer nothing;
    QTest::newRow("not an object") << QByteArray(R"("npx")") << nothing;
    QTest::newRow("empty object") << QByteArray("{}") << nothing;
    QTest::newRow("neither command nor URL") << QByteArray(R"({"args": ["x"]})") << nothing;
    QTest::newRow("command with mixed args and env")
        << QByteArray(R"({"command": "npx", "args": ["-y", 3, "pkg", null, true],
                          "env": {"A": "1", "B": 2}, "cwd": "/tmp", "disabled": true})")
        << MaybeServer(inFolder(stdio("npx", {"-y", "pkg"}, StringMap{{"A", "1"}}), "/tmp"));
    QTest::newRow("empty cwd is absent")
        << QByteArray(R"({"command": "x", "cwd": ""})") << MaybeServer(stdio("x"));
    QTest::newRow("non-string cwd is absent")
        << QByteArray(R"({"command": "x", "cwd": ["/tmp"]})") << MaybeServer(stdio("x"));
    QTest::newRow("cwd of a remote server is not read")
        << QByteArray(R"({"url": "https://h/mcp", "cwd": "/tmp"})")
        << MaybeServer(remote(Transport::http, "https://h/mcp"));
    QTest::newRow("env without string members is absent")
        << QByteArray(R"({"command": "x", "env": {"N": 1}, "args": "not-a-list"})")
        << MaybeServer(stdio("x"));
    QTest::newRow("command and URL: a local command")
        << QByteArray(R"({"command": "x", "url": "https://h/sse", "headers": {"A": "b"}})")
        << MaybeServer(stdio("x"));
    QTest::newRow("empty command falls to the URL")
        << QByteArray(R"({"command": "", "url": "https://h/mcp"})")
        << MaybeServer(remote(Transport::http, "https://h/mcp"));
    QTest::newRow("URL ending in /sse") << QByteArray(R"({"url": "https://h/sse"})")
                                        << MaybeServer(remote(Transport::sse, "https://h/sse"));
    QTest::newRow("streamable-http type")
        << QByteArray(R"({"url": "https://h/sse", "type": "streamable-http"})")
        << MaybeServer(remote(Transport::http, "https://h/sse"));
    QTest::newRow("upper-case /SSE is not sse")
        << QByteArray(R"({"url": "https://h/SSE"})")
        << MaybeServer(remote(Transport::http, "https://h/SSE"));
    QTest::newRow("transport SSE") << QByteArray(R"({"url": "https://h/x", "transport": "SSE"})")
                                   << MaybeServer(remote(Transport::sse, "https://h/x"));
    QTest::newRow("numeric type, transport sse")
        << QByteArray(R"({"url": "https://h/x", "type": 5, "transport": "sse"})")
        << MaybeServer(remote(Transport::sse, "https://h/x"));
    QTest::newRow("empty type falls to the URL ending, not to transport")
        << QByteArray(R"({"url": "https://h/x", "type": "", "transport": "sse"})")
        << MaybeServer(remote(Transport::http, "https://h/x"));
    QTest::newRow("serverUrl with headers")
        << QByteArray(R"({"serverUrl": "https://h/mcp", "headers": {"Authorization": "Bearer t",
                          "N": 1}})")
        << MaybeServer(
               remote(Transport::http, "https://h/mcp", StringMap{{"Authorization", "Bearer t"}}));
    QTest::newRow("url that is not a string yields to serverUrl")
        << QByteArray(R"({"url": 5, "serverUrl": "https://h/sse"})")
        << MaybeServer(remote(Transport::sse, "https://h/sse"));
    QTest::newRow("empty url is not replaced by serverUrl")
        << QByteArray(R"({"url": "", "serverUrl": "https://h/sse"})") << nothing;
    QTest::newRow("headers without string members are absent")
        << QByteArray(R"({"url": "https://h/mcp", "headers": {"N": 1}})")
        << MaybeServer(remote(Transport::http, "https://h/mcp"));
}

void TestServerDiscovery::serverConfig() {
    QFETCH(QByteArray, definition);
    QFETCH(MaybeServer, expected);
    const MaybeServer actual = ServerDiscovery::serverConfig(parsedJson(definition));
    QCOMPARE(actual.has_value(), expected.has_value());
    if (actual) {
        QCOMPARE(actual->json().compactString(), expected->json().compactString());
        QVERIFY(*actual == *expected);
    }
}

void TestServerDiscovery::tokens_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("punctuation and case")
        << "Home-Assistant_MCP 2" << QStringList({"home", "assistant", "mcp", "2"});
    QTest::newRow("nothing but punctuation") << "__--" << QStringList();
    QTest::newRow("non-Latin letters")
        << QStringLiteral("Grüße/日本")
        << QStringList({QStringLiteral("grüße"), QStringLiteral("日本")});
    QTest::newRow("combining mark stays with its letter")
        << QStringLiteral("Cafe\u0301 bar") << QStringList({QStringLiteral("cafe\u0301"), "bar"});
}

void TestServerDiscovery::tokens() {
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QCOMPARE(ServerDiscovery::tokens(text), words);
}

void TestServerDiscovery::title_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");

    QTest::newRow("github") << "github"
                            << "Github";
    QTest::newRow("left-out words") << "mcp-server-github"
                                    << "Github";
    QTest::newRow("only left-out words") << "mcp"
                                         << "Mcp";
    QTest::newRow("no words") << "___"
                              << "___";
    QTest::newRow("home assistant words") << "my.home.assistant"
                                          << "Home Assistant";
    QTest::newRow("hass") << "hass"
                          << "Home Assistant";
    QTest::newRow("ical") << "ical-sync"
                          << "Calendar";
    QTest::newRow("row order decides") << "mail-calendar"
                                       << "Calendar";
    QTest::newRow("singular message") << "message-bus"
                                      << "Message Bus";
    QTest::newRow("notes") << "apple_notes_server"
                           << "Apple Notes";
    QTest::newRow("upper-casing may lengthen") << QStringLiteral("ßtool") << "SStool";
    QTest::newRow("rest of a word unchanged") << "weather_API"
                                              << "Weather Api";
    QTest::newRow("100 letters") << QString(100, u'a') << u'A' + QString(63, u'a');
}

void TestServerDiscovery::title() {
    QFETCH(QString, key);
    QFETCH(QString, title);
    QCOMPARE(ServerDiscovery::title(key), title);
}

void TestServerDiscovery::name_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");

    QTest::newRow("Home Assistant") << "Home Assistant"
                                    << "ha";
    QTest::newRow("Apple Notes") << "Apple Notes"
                                 << "notes";
    QTest::newRow("known titles match exactly") << "apple notes"
                                                << "applenotes";
    QTest::newRow("GitHub Tools") << "GitHub Tools"
                                  << "githubtools";
    QTest::newRow("accented letters only") << QStringLiteral("Éàü") << "server";
    QTest::newRow("non-Latin letters only") << QStringLiteral("日本語") << "server";
    QTest::newRow("punctuation only") << "!?-"
                                      << "server";
    QTest::newRow("30 letters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD"
                                << "abcdefghijklmnop";
}

void TestServerDiscovery::name() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(ServerDiscovery::name(title, QStringLiteral("ignored")), name);
}

void TestServerDiscovery::uniqueName() {
    QCOMPARE(ServerDiscovery::uniqueName("server", {}), QStringLiteral("server"));
    QCOMPARE(ServerDiscovery::uniqueName("server", {"server"}), QStringLiteral("server2"));
    QCOMPARE(ServerDiscovery::uniqueName("server", {"server", "server2"}),
             QStringLiteral("server3"));

    const QString full = QStringLiteral("abcdefghijklmnop");
    QSet<QString> taken = {full};
    QCOMPARE(ServerDiscovery::uniqueName(full, taken), QStringLiteral("abcdefghijklmno2"));
    for (int n = 2; n <= 9; ++n)
        taken.insert(full.left(15) + QString::number(n));
    QCOMPARE(ServerDiscovery::uniqueName(full, taken), QStringLiteral("abcdefghijklmn10"));
    for (int n = 10; n <= 99; ++n)
        taken.insert(full.left(14) + QString::number(n));
    QCOMPARE(taken.size(), 99);
    const QString random = ServerDiscovery::uniqueName(full, taken);
    QVERIFY2(QRegularExpression(QStringLiteral("^abcdefghij[0-9a-f]{6}$")).match(random).hasMatch(),
             qPrintable(random));
}

void TestServerDiscovery::summary_data() {
    QTest::addColumn<ServerConfig>("config");
    QTest::addColumn<QString>("summary");

    QTest::newRow("long path is shortened")
        << stdio("/usr/local/bin/node", {"/opt/apps/tools/server/index.js"})
        << "node …/tools/server/index.js";
    QTest::newRow("three pieces stay whole")
        << stdio("node", {"/opt/x/y.js"}) << "node /opt/x/y.js";
    QTest::newRow("home-relative path") << stdio("node", {"~/a/b/c/d.js"}) << "node …/b/c/d.js";
    QTest::newRow("six arguments")
        << stdio("run", {"a", "b", "c", "d", "e", "f"}) << "run a b c d …";
    QTest::newRow("value after a token flag")
        << stdio("x", {"--token", "abc", "--verbose"}) << "x --token ••• --verbose";
    QTest::newRow("secret flag with its value")
        << stdio("x", {"--api-key=abc", "--port=80"}) << "x --api-key=••• --port=80";
    QTest::newRow("environment-style password")
        << stdio("env", {"DB_PASSWORD=hunter2", "PORT=1"}) << "env DB_PASSWORD=••• PORT=1";
    QTest::newRow("words inside other words look secret")
        << stdio("x", {"monkey=banana", "--author", "me"}) << "x monkey=••• --author •••";
    QTest::newRow("header value after a flag")
        << stdio("npx", {"mcp-remote", "https://h/mcp", "--header", "Authorization: Bearer X"})
        << "npx mcp-remote https://h/mcp --header Authorization: •••";
    QTest::newRow("header value without a blank")
        << stdio("curl", {"-H", "X-Api-Key:abc"}) << "curl -H X-Api-Key: •••";
    QTest::newRow("header inside a flag")
        << stdio("x", {"--header=Authorization: Bearer a=b"}) << "x --header=Authorization: •••";
    QTest::newRow("header glued to its flag")
        << stdio("curl", {"-HAuthorization: Bearer X", "next"}) << "curl -HAuthorization: ••• next";
    QTest::newRow("harmless header stays")
        << stdio("x", {"-H", "Accept: text/plain"}) << "x -H Accept: text/plain";
    QTest::newRow("secret in a URL query")
        << stdio("x", {"https://h.example/?token=abc"}) << "x https://h.example/?token=•••";
    QTest::newRow("URL with a password")
        << stdio("npx", {"-y", "mcp-postgres", "postgresql://app:Sup3rS3cret@localhost:5432/db"})
        << "npx -y mcp-postgres postgresql://localhost:5432/db";
    QTest::newRow("URL with a user only")
        << stdio("x", {"https://ghp_token123@git.example/repo"}) << "x https://git.example/repo";
    QTest::newRow("URL with credentials and a query")
        << stdio("x", {"https://u:pw@h.example/p?token=abc#f"}) << "x https://h.example/p";
    QTest::newRow("URL with credentials after a name")
        << stdio("x", {"DATABASE_URL=postgres://app:pw@db.example/app", "--db=mysql://r:pw@h/d"})
        << "x DATABASE_URL=postgres://db.example/app --db=mysql://h/d";
    QTest::newRow("address that is not a URL stays")
        << stdio("x", {"user@example.com", "git@git.example:org/repo.git"})
        << "x user@example.com git@git.example:org/repo.git";
    QTest::newRow("long flag shown whole")
        << stdio("x", {"--" + QString(70, u'v')}) << "x --" + QString(70, u'v');
    QTest::newRow("relative argument cut to 60")
        << stdio("x", {QString(80, u'r')}) << "x " + QString(60, u'r');
    QTest::newRow("no arguments") << stdio("/usr/bin/uvx") << "uvx";
    QTest::newRow("trailing slash on the command") << stdio("/opt/tool/") << "tool";
    QTest::newRow("remote without credentials, query or fragment")
        << remote(Transport::http, "https://user:pw@example.com:8443/mcp/v1?key=1#frag")
        << "https://example.com:8443/mcp/v1";
    QTest::newRow("remote that does not parse")
        << remote(Transport::sse, "http://exa mple.com") << "URL";
}

void TestServerDiscovery::summary() {
    QFETCH(ServerConfig, config);
    QFETCH(QString, summary);
    QCOMPARE(ServerDiscovery::summary(config), summary);
}

void TestServerDiscovery::isLocalURL_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("local");

    QTest::newRow("localhost") << "http://localhost:3000/mcp" << true;
    QTest::newRow("LOCALHOST") << "http://LocalHost/mcp" << true;
    QTest::newRow("::1") << "http://[::1]:8080/" << true;
    QTest::newRow(".local") << "http://printer.local/" << true;
    QTest::newRow(".lan") << "http://nas.lan:9000" << true;
    QTest::newRow(".internal") << "https://svc.corp.internal/mcp" << true;
    QTest::newRow("10.") << "http://10.1.2.3/" << true;
    QTest::newRow("127.") << "http://127.0.0.1:8000/sse" << true;
    QTest::newRow("169.254") << "http://169.254.1.1/" << true;
    QTest::newRow("172.16") << "http://172.16.0.1/" << true;
    QTest::newRow("172.31") << "http://172.31.255.255/" << true;
    QTest::newRow("192.168") << "http://192.168.1.10/" << true;
    QTest::newRow("fe80::1") << "http://[fe80::1]/" << true;
    QTest::newRow("fd12::1") << "http://[fd12::1]/" << true;
    QTest::newRow("single label") << "http://homeserver:8123/" << true;
    QTest::newRow("172.32") << "http://172.32.0.1/" << false;
    QTest::newRow("192.169") << "http://192.169.1.1/" << false;
    QTest::newRow("8.8.8.8") << "https://8.8.8.8/" << false;
    QTest::newRow("2001:db8::1") << "http://[2001:db8::1]/" << false;
    QTest::newRow("fdserver") << "http://fdserver.example.com/" << false;
    QTest::newRow("public name") << "https://mcp.example.com/sse" << false;
    QTest::newRow("no host") << "/just/a/path" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("does not parse") << "http://exa mple.com/" << false;
}

void TestServerDiscovery::isLocalURL() {
    QFETCH(QString, url);
    QFETCH(bool, local);
    QCOMPARE(ServerDiscovery::isLocalURL(url), local);
}

void TestServerDiscovery::signature() {
    const QString plain = ServerDiscovery::signature(stdio("npx", {"-y", "pkg"}));
    QCOMPARE(ServerDiscovery::signature(stdio("npx", {"-y", "pkg"}, StringMap{{"A", "1"}})), plain);
    ServerConfig dressed = stdio("npx", {"-y", "pkg"});
    dressed.title = QStringLiteral("T");
    dressed.read = {QStringLiteral("get_x")};
    QCOMPARE(ServerDiscovery::signature(dressed), plain);
    dressed.cwd = QString();
    QCOMPARE(ServerDiscovery::signature(dressed), plain);
    // The working folder takes part: one command in two projects is two servers.
    const QString inTmp = ServerDiscovery::signature(inFolder(stdio("npx", {"-y", "pkg"}), "/tmp"));
    QVERIFY(inTmp != plain);
    QVERIFY(inTmp != ServerDiscovery::signature(inFolder(stdio("npx", {"-y", "pkg"}), "/srv")));
    QCOMPARE(ServerDiscovery::signature(inFolder(stdio("npx", {"-y", "pkg"}), "/tmp")), inTmp);
    QVERIFY(ServerDiscovery::signature(stdio("x", {"a b"})) !=
            ServerDiscovery::signature(stdio("x", {"a", "b"})));
    QVERIFY(ServerDiscovery::signature(stdio("x", {"a"})) !=
            ServerDiscovery::signature(stdio("x a")));
    QCOMPARE(ServerDiscovery::signature(remote(Transport::sse, "https://h/sse")),
             ServerDiscovery::signature(
                 remote(Transport::http, "https://h/sse", StringMap{{"Authorization", "x"}})));
    QVERIFY(ServerDiscovery::signature(remote(Transport::http, "https://h/mcp")) !=
            ServerDiscovery::signature(remote(Transport::http, "https://h/mcp/")));
}

QTEST_GUILESS_MAIN(TestServerDiscovery)
#include "tst_serverdiscovery.moc"
