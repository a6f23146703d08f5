// The stand-in bridge agent end to end: real Node, real MCP servers from npm.
#include "ChildChecks.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "core/agent/BridgeStatus.h"
#include "core/base/JSONValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <signal.h>
#include <sys/stat.h>

using namespace tw;

namespace {

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The last standard-output line that is a JSON object, as the application reads answers.
JSONValue::Object answerObject(const QByteArray& out) {
    const QList<QByteArray> lines = out.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const auto value = JSONValue::parse(*line);
        if (value && value->objectRef())
            return *value->objectRef();
    }
    return {};
}

JSONValue stdioEverything() {
    return JSONValue::Object{
        {"transport", "stdio"},
        {"command", "node"},
        {"args", JSONValue::Array{tw::test::everythingServerScript(), "stdio"}},
        {"read", JSONValue::Array{}},
        {"write", JSONValue::Array{}},
    };
}

// server-everything run by the fixture that stands in for npx, whose first start "downloads"
// it for `fetchSeconds` into the home's ~/.npm, or into `cache`.
JSONValue everythingThroughNpx(int fetchSeconds, const QString& cache = {}) {
    JSONValue::Object env{{"NPX_FETCH_SECONDS", QString::number(fetchSeconds)}};
    if (!cache.isEmpty())
        env.insert("NPX_CACHE", cache);
    return JSONValue::Object{
        {"transport", "stdio"},
        {"command", tw::test::fixture(QStringLiteral("package-runner/npx"))},
        {"args", JSONValue::Array{"-y", "@example/everything", "--", "node",
                                  tw::test::everythingServerScript(), "stdio"}},
        {"env", env},
    };
}

JSONValue configWith(const QString& name, const JSONValue& server) {
    return JSONValue::Object{
        {"machine", "testbox"}, {"endpoint", ""}, {"servers", JSONValue::Object{{name, server}}}};
}

// A configuration with server-everything as its one server.
JSONValue everythingAlone() {
    return JSONValue::Object{{"machine", "testbox"},
                             {"endpoint", ""},
                             {"servers", JSONValue::Object{{"everything", stdioEverything()}}}};
}

// server-everything with extra variables in its environment.
JSONValue stdioEverything(const JSONValue::Object& env) {
    JSONValue::Object entry = *stdioEverything().objectRef();
    entry.insert("env", env);
    return entry;
}

// Stores a Secret Service item as `secret-tool store --label=… service <item>` does.
bool storeKeyringItem(const QString& item, const QByteArray& secret) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=Tarn Wick test"),
                QStringLiteral("service"), item});
    if (!tool.waitForStarted(10000))
        return false;
    tool.write(secret);
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

void clearKeyringItem(const QString& item) {
    QProcess::execute(QStringLiteral("secret-tool"),
                      {QStringLiteral("clear"), QStringLiteral("service"), item});
}

// The agent's standard-output lines that are JSON objects with that "event".
QList<JSONValue::Object> eventLines(const QByteArray& out, const QString& event) {
    QList<JSONValue::Object> found;
    for (const QByteArray& line : out.split('\n')) {
        const auto value = JSONValue::parse(line);
        if (value && value->objectRef() && value->objectRef()->value("event") == JSONValue(event))
            found.append(*value->objectRef());
    }
    return found;
}

// A loopback HTTP server of the fixtures, started as `script` and its arguments: it prints its
// port first, then whatever it logs.
class LoopbackServer {
public:
    LoopbackServer(const QString& node, const QString& script, const QStringList& arguments = {}) {
        m_process.start(node, QStringList{tw::test::fixture(script)} + arguments);
        if (m_process.waitForStarted(30000) && m_process.waitForReadyRead(30000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~LoopbackServer() {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    int port() const { return m_port; }
    // The lines it logged so far that begin with `word`.
    int count(const QByteArray& word) {
        m_log += m_process.readAllStandardOutput();
        return int(m_log.count(word + ' '));
    }

private:
    QProcess m_process;
    QByteArray m_log;
    int m_port = 0;
};

// A server that answers every request with one status.
LoopbackServer statusServer(const QString& node, int status,
                            const QString& script = QStringLiteral("http-status-server.mjs")) {
    return LoopbackServer(node, script, {QString::number(status)});
}

JSONValue remoteEntry(const QString& transport, int port) {
    return JSONValue::Object{{"transport", transport},
                             {"url", QStringLiteral("http://127.0.0.1:%1/mcp").arg(port)}};
}

// A server of the fixtures over standard input and output, run by `node`.
JSONValue nodeServer(const QString& script, const JSONValue::Array& args = {},
                     const JSONValue::Object& env = {}) {
    JSONValue::Object entry{{"transport", "stdio"},
                            {"command", "node"},
                            {"args", JSONValue::Array{tw::test::fixture(script)} + args}};
    if (!env.isEmpty())
        entry.insert("env", env);
    return entry;
}

// A server that is /bin/sh running `script`.
JSONValue shellServer(const QString& script, const JSONValue::Object& env = {}) {
    return JSONValue::Object{{"transport", "stdio"},
                             {"command", "/bin/sh"},
                             {"args", JSONValue::Array{"-c", script}},
                             {"env", env}};
}

// A copy of the build's agent in `folder`: its files whose names match `patterns`, or all.
bool copyOfAgent(const QString& folder, const QStringList& patterns = {}) {
    const QDir built(tw::test::agentDir());
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& name : built.entryList(patterns, QDir::Files)) {
        if (!QFile::copy(built.filePath(name), folder + u'/' + name))
            return false;
    }
    return true;
}

QDateTime stampOf(const JSONValue::Object& line) {
    return QDateTime::fromString(line.value("ts").stringValue().value_or(QString()),
                                 Qt::ISODateWithMs);
}

} // namespace

using tw::test::processEnded;

class TestStandInAgent : public QObject {
    Q_OBJECT

private:
    QString m_node;
    QTemporaryDir m_home;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("TARN_WICK_STATE_DIR"), m_home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("TARN_WICK_CONFIG"),
                   m_home.filePath(QStringLiteral("config.json")));
        return env;
    }

    // The build's agent, or the one in `folder`; in this test's home, or in `home`.
    Finished runAgent(const QStringList& arguments, const QByteArray& input = {},
                      const QString& folder = tw::test::agentDir(), const QString& home = {}) {
        QProcess process;
        QProcessEnvironment env = environment();
        if (!home.isEmpty()) {
            env.insert(QStringLiteral("HOME"), home);
            env.remove(QStringLiteral("XDG_CACHE_HOME"));
        }
        process.setProcessEnvironment(env);
        process.start(m_node, QStringList{folder + QStringLiteral("/cli.mjs")} + arguments);
        if (!process.waitForStarted(30000))
            return {};
        process.write(input);
        process.closeWriteChannel();
        // inspect and call answer well within the application's 25 s and 65 s limits.
        if (!process.waitForFinished(90000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Writes the configuration and starts "run" on it. With `ownerPipe` its standard input
    // is a pipe held by this test, as the application holds it; else the null device.
    bool startRun(const JSONValue& config, QProcess& agent, bool ownerPipe = false) {
        QFile file(m_home.filePath(QStringLiteral("config.json")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(config.serialized(true));
        file.close();
        agent.setProcessEnvironment(environment());
        if (!ownerPipe)
            agent.setStandardInputFile(QProcess::nullDevice());
        agent.start(m_node,
                    {tw::test::agentDir() + QStringLiteral("/cli.mjs"), QStringLiteral("run")});
        return agent.waitForStarted(30000);
    }

    // The named server as the status of that "run" lists it, once that agent has written one.
    std::optional<BridgeStatus::Server> serverOfRun(const QProcess& agent,
                                                    const QString& name) const {
        const StatusReader reader(m_home.filePath(QStringLiteral("state/status.json")));
        const std::optional<BridgeStatus> status = reader.read().status();
        if (!status || status->pid != qint32(agent.processId()))
            return std::nullopt;
        return status->server(name);
    }

    Finished call(const JSONValue& server, const QString& tool, const JSONValue& arguments) {
        const JSONValue input =
            JSONValue::Object{{"server", server}, {"tool", tool}, {"arguments", arguments}};
        return runAgent({QStringLiteral("call")}, input.text(false));
    }

    // The error that inspect and call answer for the server, and that "run" reports for it,
    // is `error`.
    void expectEveryCommandSays(const JSONValue& server, const QString& error,
                                bool alsoCall = true) {
        const Finished inspected = runAgent({QStringLiteral("inspect")}, server.text(false));
        QCOMPARE(answerObject(inspected.out).value("error"), JSONValue(error));
        if (alsoCall) {
            const Finished called = call(server, QStringLiteral("echo"), JSONValue::Object{});
            QCOMPARE(answerObject(called.out).value("error"), JSONValue(error));
        }
        QProcess agent;
        QVERIFY(startRun(configWith(QStringLiteral("said"), server), agent));
        const auto said = [&] { return serverOfRun(agent, QStringLiteral("said")); };
        QTRY_VERIFY_WITH_TIMEOUT(said() && said()->status == u"down", 30000);
        QCOMPARE(said()->error, std::optional(error));
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
    }

private Q_SLOTS:
    void initTestCase() {
        m_node = tw::test::nodeExecutable();
        TW_REQUIRE_SERVICE(!m_node.isEmpty(), QStringLiteral("Node.js"));
        TW_REQUIRE_SERVICE(QFileInfo::exists(tw::test::agentDir() + QStringLiteral("/cli.mjs")),
                           QStringLiteral("the agent's bundle (scripts/setup, then the build)"));
        TW_REQUIRE_SERVICE(QFileInfo::exists(tw::test::everythingServerScript()),
                           QStringLiteral("the test servers' npm packages (scripts/setup)"));
        QVERIFY(m_home.isValid());
    }

    void inspectListsToolsWithHints() {
        const Finished done = runAgent({QStringLiteral("inspect")}, stdioEverything().text(false));
        QCOMPARE(done.exitCode, 0);
        const JSONValue::Object answer = answerObject(done.out);
        QCOMPARE(answer.value("ok"), JSONValue(true));
        QMap<QString, JSONValue::Object> tools;
        const JSONValue listed = answer.value("tools");
        for (const JSONValue& tool : *listed.arrayRef())
            tools.insert(*tool.objectRef()->value("name").stringValue(), *tool.objectRef());
        QVERIFY(tools.contains("echo"));
        QVERIFY(tools.contains("get-sum"));
        QCOMPARE(tools["echo"].value("readOnlyHint"), JSONValue(true));
        QCOMPARE(tools["echo"].value("description").type(), JSONValue::Type::String);
        const JSONValue inputSchema = tools["get-sum"].value("inputSchema");
        const auto schema = inputSchema.objectRef();
        QVERIFY(schema);
        QVERIFY(schema->value("properties").objectRef()->contains("a"));
        // A tool the server marks as not read-only says so.
        bool sawWriteHint = false;
        for (const auto& tool : tools)
            sawWriteHint |= tool.value("readOnlyHint") == JSONValue(false);
        QVERIFY(sawWriteHint);
    }

    void inspectFailureIsAnAnswer() {
        const JSONValue server = JSONValue::Object{{"transport", "stdio"},
                                                   {"command", "/nonexistent/mcp-server"},
                                                   {"args", JSONValue::Array{}}};
        const Finished done = runAgent({QStringLiteral("inspect")}, server.text(false));
        QCOMPARE(done.exitCode, 0);
        const JSONValue::Object answer = answerObject(done.out);
        QCOMPARE(answer.value("ok"), JSONValue(false));
        QVERIFY(answer.value("error").stringValue().value_or(QString()).contains(
            QStringLiteral("/nonexistent/mcp-server")));

        const Finished garbage = runAgent({QStringLiteral("inspect")}, "not json");
        QCOMPARE(answerObject(garbage.out).value("ok"), JSONValue(false));
    }

    void callEchoAnswersItsText() {
        // U+2028 travels raw in the answer line; readers must not split there.
        const QString message = QStringLiteral("hello\u2028world");
        const Finished done = call(stdioEverything(), QStringLiteral("echo"),
                                   JSONValue::Object{{"message", message}});
        QCOMPARE(done.exitCode, 0);
        QCOMPARE(done.out.count('\n'), 1);
        const JSONValue::Object answer = answerObject(done.out);
        QCOMPARE(answer.value("ok"), JSONValue(true));
        const JSONValue::Object result = *answer.value("result").objectRef();
        QCOMPARE(result.value("isError"), JSONValue(false));
        const JSONValue::Object item = *result.value("content").arrayRef()->first().objectRef();
        QCOMPARE(item.value("type"), JSONValue("text"));
        QCOMPARE(item.value("text"), JSONValue(QStringLiteral("Echo: ") + message));
        QVERIFY(answer.value("ms").intValue().has_value());
    }

    // The protocol library's code cache only saves time: with none beside the bundle, a
    // damaged one, or a damaged one of the user's, the agent answers as ever and makes the
    // user's own cache, which the next run takes as it is; where it cannot make one, it
    // answers all the same. No cache holds a value of a run.
    void libraryCacheOnlySavesTime_data() {
        QTest::addColumn<QByteArray>("shipped"); // written over the bundle's cache; "-": none
        QTest::addColumn<QByteArray>("own");     // the user's cache before the first run
        QTest::newRow("none beside the bundle") << QByteArray("-") << QByteArray();
        QTest::newRow("a damaged one beside the bundle") << QByteArray(4096, 'x') << QByteArray();
        QTest::newRow("half of one beside the bundle") << QByteArray("half") << QByteArray();
        QTest::newRow("a damaged one of the user's") << QByteArray("-") << QByteArray(4096, 'y');
        // The user's cache folder cannot be made: ~/.cache is a file.
        QTest::newRow("none, and no folder for one") << QByteArray("-") << QByteArray("file");
    }

    void libraryCacheOnlySavesTime() {
        QFETCH(QByteArray, shipped);
        QFETCH(QByteArray, own);
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString folder = place.filePath(QStringLiteral("agent"));
        const QString home = place.filePath(QStringLiteral("home"));
        QVERIFY(copyOfAgent(folder) && QDir().mkpath(home));
        const QStringList scripts = QDir(folder).entryList({QStringLiteral("library-*.js")});
        QCOMPARE(scripts.size(), 1);
        const QStringList caches = QDir(folder).entryList({QStringLiteral("library-*.cache")});
        QCOMPARE(caches.size(), 1);
        // The cache for the Node that runs this test, which need not be the build's.
        QProcess version;
        version.start(
            m_node, {QStringLiteral("-p"), QStringLiteral("process.version + '-' + process.arch")});
        QVERIFY(version.waitForFinished(30000));
        const QString cacheName = scripts.first().chopped(3) + u'.' +
                                  QString::fromUtf8(version.readAllStandardOutput().trimmed()) +
                                  QStringLiteral(".cache");
        QFile buildsCache(folder + u'/' + caches.first());
        QVERIFY(buildsCache.open(QIODevice::ReadOnly));
        const QByteArray whole = buildsCache.readAll();
        buildsCache.close();
        QVERIFY(buildsCache.remove());
        if (shipped != "-") {
            QFile replaced(folder + u'/' + cacheName);
            QVERIFY(replaced.open(QIODevice::WriteOnly));
            replaced.write(shipped == "half" ? whole.left(whole.size() / 2) : shipped);
        }
        const QString ownFolder = home + QStringLiteral("/.cache/tarn-wick/agent");
        const QString ownCache = ownFolder + u'/' + cacheName;
        if (own == "file") {
            QFile file(home + QStringLiteral("/.cache"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (!own.isEmpty()) {
            // As the application keeps its folder: closed to others.
            QVERIFY(QDir().mkpath(ownFolder));
            for (const QString& made : {ownFolder, QFileInfo(ownFolder).path()})
                QVERIFY(QFile::setPermissions(made, QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner));
            QFile damaged(ownCache);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(own);
        }
        const QByteArray secret = "sk-cache-test-4f1d9a7c2b";
        const QByteArray entry =
            stdioEverything(JSONValue::Object{{"API_KEY", QString::fromUtf8(secret)}}).text(false);

        const Finished first = runAgent({QStringLiteral("inspect")}, entry, folder, home);
        QCOMPARE(answerObject(first.out).value("ok"), JSONValue(true));
        QCOMPARE(first.err, QByteArray());
        if (own == "file") {
            QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral(".cache")});
            QCOMPARE(QFileInfo(home + QStringLiteral("/.cache")).size(), 0);
            return;
        }
        QFile made(ownCache);
        QVERIFY(made.open(QIODevice::ReadOnly));
        const QByteArray madeBytes = made.readAll();
        made.close();
        QVERIFY(madeBytes != own);
        QVERIFY(!madeBytes.contains(secret));
        QCOMPARE(made.permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(home + QStringLiteral("/.cache/tarn-wick")).constData(),
                        &info),
                 0);
        QCOMPARE(info.st_mode & 077, 0u);
        QCOMPARE(QDir(ownFolder).entryList(QDir::Files), QStringList{cacheName});

        // Taken, not made again: a cache that did not fit would be written anew.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
        QVERIFY(made.open(QIODevice::ReadWrite));
        QVERIFY(made.setFileTime(old, QFileDevice::FileModificationTime));
        made.close();
        const Finished second = runAgent(
            {QStringLiteral("call")},
            JSONValue(JSONValue::Object{{"server", *JSONValue::parse(entry)},
                                        {"tool", "echo"},
                                        {"arguments", JSONValue::Object{{"message", "again"}}}})
                .text(false),
            folder, home);
        QCOMPARE(answerObject(second.out).value("ok"), JSONValue(true));
        QCOMPARE(QFileInfo(ownCache).lastModified().toUTC(), old);
    }

    // With a home that is no absolute path, no cache of the user's is made in the folder the
    // agent was started in.
    void libraryCacheNeedsAHome() {
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString folder = place.filePath(QStringLiteral("agent"));
        const QString work = place.filePath(QStringLiteral("work"));
        // The bundle without its cache, so that the user's would be made.
        QVERIFY(copyOfAgent(folder, {QStringLiteral("*.mjs"), QStringLiteral("*.js"),
                                     QStringLiteral("package.json")}));
        QVERIFY(QDir().mkpath(work));
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HOME"), QStringLiteral("home"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        QProcess agent;
        agent.setProcessEnvironment(env);
        agent.setWorkingDirectory(work);
        agent.start(m_node, {folder + QStringLiteral("/cli.mjs"), QStringLiteral("inspect")});
        QVERIFY(agent.waitForStarted(30000));
        agent.write(stdioEverything().text(false));
        agent.closeWriteChannel();
        QVERIFY(agent.waitForFinished(90000));
        QCOMPARE(answerObject(agent.readAllStandardOutput()).value("ok"), JSONValue(true));
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void callReportsTheToolsError() {
        const Finished done = call(stdioEverything(), QStringLiteral("get-sum"),
                                   JSONValue::Object{{"a", "one"}, {"b", 2}});
        const JSONValue::Object answer = answerObject(done.out);
        QCOMPARE(answer.value("ok"), JSONValue(true));
        QCOMPARE(answer.value("result").objectRef()->value("isError"), JSONValue(true));

        const Finished sum = call(stdioEverything(), QStringLiteral("get-sum"),
                                  JSONValue::Object{{"a", 2}, {"b", 3}});
        const JSONValue text =
            answerObject(sum.out).value("result").objectRef()->value("content").arrayRef()->first();
        QVERIFY(text.objectRef()->value("text").stringValue()->contains(u'5'));
    }

    void secretsAreNotPrinted() {
        // The server complains with its secret on standard error and quits.
        const QString secret = QStringLiteral("tw-secret-7f3a91");
        const JSONValue server = JSONValue::Object{
            {"transport", "stdio"},
            {"command", "/bin/sh"},
            {"args", JSONValue::Array{"-c", "echo \"bad token $API_TOKEN\" >&2; exit 3"}},
            {"env", JSONValue::Object{{"API_TOKEN", secret}}}};
        const Finished done = call(server, QStringLiteral("echo"), JSONValue::Object{});
        QCOMPARE(answerObject(done.out).value("ok"), JSONValue(false));
        QVERIFY2(!done.out.contains(secret.toUtf8()), done.out.constData());
        QVERIFY(!done.err.contains(secret.toUtf8()));
    }

    // A server's complaint shows every value but the secrets: header values and the token
    // after their scheme word, a URL's query values raw and decoded, and env values that look
    // secret by their name or scheme word.
    void complaintsHideSecretsOnly_data() {
        QTest::addColumn<int>("refusal");      // the HTTP status of the server, 0 for none
        QTest::addColumn<QByteArray>("entry"); // with PORT for the server's port
        QTest::addColumn<QString>("error");
        const JSONValue env = shellServer("echo \"$LOG_LEVEL: $ODD_NEED_ENV is not set (had "
                                          "$GITHUB_TOKEN, $HINT, ${HINT#Bearer }, "
                                          "$db_key, $MONKEY)\" >&2; exit 1",
                                          JSONValue::Object{{"LOG_LEVEL", "error"},
                                                            {"ODD_NEED_ENV", "MY_API_KEY"},
                                                            {"GITHUB_TOKEN", "ghp-tok-123456"},
                                                            {"HINT", "Bearer brr-77-secret"},
                                                            {"db_key", "dbk-4242"},
                                                            {"MONKEY", "banana"}});
        QTest::newRow("env: secret-looking values, not the others")
            << 0 << env.text(false)
            << "The server exited with status 1 before it answered: error: MY_API_KEY is not set "
               "(had [hidden], [hidden], [hidden], [hidden], banana)";
        const QString refused =
            "HTTP 401: The server refused the request: it wants credentials. This app does not "
            "sign in to servers; put the server's key or token in its Headers. The server said: ";
        QTest::newRow("http: the bearer token and the URL's key, raw and decoded")
            << 401
            << JSONValue(
                   JSONValue::Object{
                       {"transport", "http"},
                       {"url", "http://127.0.0.1:PORT/mcp?key=k%2Fv%3D1&lang=en"},
                       {"headers", JSONValue::Object{{"Authorization", "Bearer tok-abc-123456"}}}})
                   .text(false)
            << refused + "token [hidden] is not valid (key [hidden]; asked "
                         "/mcp?key=[hidden]&lang=en)";
        QTest::newRow("http: a Basic header's token")
            << 401
            << JSONValue(JSONValue::Object{{"transport", "http"},
                                           {"url", "http://127.0.0.1:PORT/mcp"},
                                           {"headers", JSONValue::Object{{"Authorization",
                                                                          "Basic dXNlcjpwYXNz"}}}})
                   .text(false)
            << refused + "token [hidden] is not valid (key null; asked /mcp)";
        // The library quotes the URL when it refuses it.
        QTest::newRow("http: a password in the URL")
            << 401
            << JSONValue(JSONValue::Object{{"transport", "http"},
                                           {"url", "http://me:p%40ss-w0rd@127.0.0.1:PORT/mcp"}})
                   .text(false)
            << "The server's URL holds a user name or password, which cannot be sent that way. "
               "Remove them from the URL and put them in the server's Headers instead (an "
               "Authorization header).";
    }

    void complaintsHideSecretsOnly() {
        QFETCH(int, refusal);
        QFETCH(QByteArray, entry);
        QFETCH(QString, error);
        std::optional<LoopbackServer> server;
        if (refusal != 0) {
            server.emplace(m_node, QStringLiteral("refusing-http-server.mjs"),
                           QStringList{QString::number(refusal)});
            QVERIFY(server->port() > 0);
            entry.replace("PORT", QByteArray::number(server->port()));
        }
        expectEveryCommandSays(*JSONValue::parse(entry), error);
    }

    // A server that could not be started is named with what is in the way and what to do.
    void startFailuresSayWhatToDo_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("error");
        const auto stdio = [](const QString& command, const JSONValue::Object& more = {}) {
            JSONValue::Object entry{{"transport", "stdio"}, {"command", command}};
            for (auto it = more.cbegin(); it != more.cend(); ++it)
                entry.insert(it.key(), it.value());
            return JSONValue(entry).text(false);
        };
        const QString missing = m_home.filePath(QStringLiteral("no-such-folder"));
        QTest::newRow("missing working folder")
            << stdio("node", {{"cwd", missing}})
            << "The working folder " + missing +
                   " does not exist. Create it, or change the server's cwd in the configuration "
                   "file.";
        const QString file = tw::test::fixture(QStringLiteral("proc-exit.sh"));
        QTest::newRow("a file as working folder")
            << stdio("node", {{"cwd", file}})
            << "The working folder " + file +
                   " is not a folder. Change the server's cwd in the configuration file.";
        const JSONValue::Object noRunners{{"PATH", m_home.path()}};
        QTest::newRow("npx not installed")
            << stdio("npx", {{"args", JSONValue::Array{"-y", "server"}}, {"env", noRunners}})
            << "The command npx was not found. It comes with npm: install Debian's npm package "
               "(sudo apt install npm), then try again.";
        QTest::newRow("uvx not installed")
            << stdio("uvx", {{"args", JSONValue::Array{"server"}}, {"env", noRunners}})
            << "The command uvx was not found. It comes with uv, which Debian does not package: "
               "install uv as its makers describe at docs.astral.sh/uv, then try again.";
        QTest::newRow("docker not installed")
            << stdio("docker",
                     {{"args", JSONValue::Array{"run", "-i", "mcp/time"}}, {"env", noRunners}})
            << "The command docker was not found. It comes with Docker: install Debian's "
               "docker.io package (sudo apt install docker.io), then try again.";
        QTest::newRow("another command") << stdio("/nonexistent/mcp-server")
                                         << "The command /nonexistent/mcp-server was not found.";
        QTest::newRow("an argument over the system's limit")
            << stdio("node", {{"args", JSONValue::Array{QString(200 * 1024, u'x')}}})
            << "The server could not be started: its arguments or env values are longer than "
               "the system allows (128 KB for any one of them). Shorten them in the "
               "configuration file.";
        const QString plain = m_home.filePath(QStringLiteral("plain-file"));
        QTest::newRow("a file that may not be run")
            << stdio(plain)
            << "The command " + plain +
                   " could not be run: permission denied. Check that it is a program and that you "
                   "may run it.";
    }

    void startFailuresSayWhatToDo() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, error);
        QFile plain(m_home.filePath(QStringLiteral("plain-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not run\n");
        plain.close();
        expectEveryCommandSays(*JSONValue::parse(entry), error);
    }

    // What a package runner or a server said it could not do, with what to do about it.
    void runnerAndFolderFailuresSayWhatToDo_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("error");
        JSONValue::Object absent = *everythingThroughNpx(0).objectRef();
        absent.insert("env", JSONValue::Object{{"NPX_MISSING", "@example/absent-server"}});
        QTest::newRow("a package the registry does not have")
            << JSONValue(absent).text(false)
            << "npx could not find the package @example/absent-server in the npm registry. Check "
               "the package name in the server's args.";
        QTest::newRow("a folder above the one to create is missing")
            << shellServer("echo 'npm error code ENOENT' >&2; echo 'npm error syscall mkdir' >&2; "
                           "echo \"npm error enoent ENOENT: no such file or directory, mkdir "
                           "'/gone/home/.npm'\" >&2; echo 'npm error enoent This is related to "
                           "npm not being able to find a file.' >&2; exit 254")
                   .text(false)
            << "The server could not create the folder /gone/home/.npm: the folder above it does "
               "not exist. Check that HOME names your home folder, or set HOME in the server's "
               "env to a folder that exists.";
        QTest::newRow("a read-only home")
            << shellServer("echo \"Error: EROFS: read-only file system, mkdir '/ro/.cache/uv'\" "
                           ">&2; exit 2")
                   .text(false)
            << "The server could not create the folder /ro/.cache/uv: the file system is "
               "read-only. Set HOME in the server's env to a folder you may write to.";
    }

    void runnerAndFolderFailuresSayWhatToDo() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, error);
        expectEveryCommandSays(*JSONValue::parse(entry), error);
    }

    // An answer over the protocol library's read buffer is refused, and said to be: the server
    // neither failed nor crashed.
    void answersTooLargeToTakeAreSaidSo() {
        const QString tooLarge =
            QStringLiteral("The server's answer was too large to take: more than 10 MB.");
        const JSONValue small = nodeServer(QStringLiteral("big-answer-server.mjs"));
        const Finished big = call(small, QStringLiteral("big"), JSONValue::Object{{"mb", 11}});
        QCOMPARE(answerObject(big.out).value("error"), JSONValue(tooLarge));
        // Below the limit an answer of that kind goes through whole.
        const Finished fits = call(small, QStringLiteral("big"), JSONValue::Object{{"mb", 9}});
        const JSONValue::Object answer = answerObject(fits.out);
        QCOMPARE(answer.value("ok"), JSONValue(true));
        const JSONValue text =
            answer.value("result").objectRef()->value("content").arrayRef()->first();
        QCOMPARE(text.objectRef()->value("text").stringValue()->size(), 9 * 1024 * 1024);

        const JSONValue bigList = nodeServer(QStringLiteral("big-answer-server.mjs"), {},
                                             JSONValue::Object{{"BIG_LIST_MB", "11"}});
        // A call lists no tools.
        expectEveryCommandSays(bigList, tooLarge, false);
    }

    void keyringValuesReachTheServer() {
        const QString item =
            QStringLiteral("tarnwick-test-%1").arg(QCoreApplication::applicationPid());
        // Stored from a pipe, as a script would: the line feed ending the input is not part
        // of the value.
        TW_REQUIRE_SERVICE(storeKeyringItem(item, "tw-keyring-5be1c2\n"),
                           QStringLiteral("the Secret Service (secret-tool)"));
        const JSONValue server = stdioEverything(
            JSONValue::Object{{"TW_FROM_KEYRING", "keychain:" + item}, {"TW_PLAIN", "keychain:"}});
        const Finished done = call(server, QStringLiteral("get-env"), JSONValue::Object{});
        clearKeyringItem(item);
        const JSONValue::Object answer = answerObject(done.out);
        QCOMPARE(answer.value("ok"), JSONValue(true));
        const QString text = *answer.value("result")
                                  .objectRef()
                                  ->value("content")
                                  .arrayRef()
                                  ->first()
                                  .objectRef()
                                  ->value("text")
                                  .stringValue();
        const auto environment = JSONValue::parse(text.toUtf8());
        QVERIFY(environment && environment->objectRef());
        QCOMPARE(environment->objectRef()->value("TW_FROM_KEYRING"),
                 JSONValue("tw-keyring-5be1c2"));
        // Only a named item is looked up.
        QCOMPARE(environment->objectRef()->value("TW_PLAIN"), JSONValue("keychain:"));
    }

    // A value read from the keyring is as secret as one written in the entry.
    void keyringValuesAreHiddenInComplaints() {
        const QString item =
            QStringLiteral("tarnwick-hidden-%1").arg(QCoreApplication::applicationPid());
        TW_REQUIRE_SERVICE(storeKeyringItem(item, "Bearer kr-token-5150"),
                           QStringLiteral("the Secret Service (secret-tool)"));
        const LoopbackServer server =
            statusServer(m_node, 401, QStringLiteral("refusing-http-server.mjs"));
        QVERIFY(server.port() > 0);
        const JSONValue entry =
            JSONValue::Object{{"transport", "http"},
                              {"url", QStringLiteral("http://127.0.0.1:%1/mcp").arg(server.port())},
                              {"headers", JSONValue::Object{{"Authorization", "keychain:" + item}}},
                              {"read", JSONValue::Array{}},
                              {"write", JSONValue::Array{}}};
        const Finished inspected = runAgent({QStringLiteral("inspect")}, entry.text(false));
        clearKeyringItem(item);
        const QString error =
            answerObject(inspected.out).value("error").stringValue().value_or(QString());
        QVERIFY2(error.startsWith(u"HTTP 401: "), qPrintable(error));
        // The server quotes the token without its scheme word.
        QVERIFY2(
            error.endsWith(u"The server said: token [hidden] is not valid (key null; asked /mcp)"),
            qPrintable(error));
    }

    void missingKeyringItemFailsTheServer() {
        const QString item =
            QStringLiteral("tarnwick-absent-%1").arg(QCoreApplication::applicationPid());
        const QString expected = QStringLiteral("No keyring item named %1.").arg(item);
        const JSONValue server =
            stdioEverything(JSONValue::Object{{"TW_FROM_KEYRING", "keychain:" + item}});

        const Finished inspected = runAgent({QStringLiteral("inspect")}, server.text(false));
        QCOMPARE(answerObject(inspected.out).value("ok"), JSONValue(false));
        QCOMPARE(answerObject(inspected.out).value("error"), JSONValue(expected));

        const Finished called = call(server, QStringLiteral("get-env"), JSONValue::Object{});
        QCOMPARE(answerObject(called.out).value("error"), JSONValue(expected));

        // A header of a remote server is read the same way; the server is never reached.
        const JSONValue remote = JSONValue::Object{
            {"transport", "http"},
            {"url", "http://127.0.0.1:9/mcp"},
            {"headers", JSONValue::Object{{"Authorization", "keychain:" + item}}}};
        const Finished remoteInspected = runAgent({QStringLiteral("inspect")}, remote.text(false));
        QCOMPARE(answerObject(remoteInspected.out).value("error"), JSONValue(expected));
    }

    void runMarksAServerWithAMissingItemDown() {
        const QString item =
            QStringLiteral("tarnwick-absent-%1").arg(QCoreApplication::applicationPid());
        const JSONValue entry =
            stdioEverything(JSONValue::Object{{"TW_FROM_KEYRING", "keychain:" + item}});
        const JSONValue config =
            JSONValue::Object{{"machine", "keyringbox"},
                              {"endpoint", ""},
                              {"servers", JSONValue::Object{{"locked", entry}}}};
        QProcess agent;
        QVERIFY(startRun(config, agent));
        const auto lockedServer = [&] { return serverOfRun(agent, QStringLiteral("locked")); };
        QTRY_VERIFY_WITH_TIMEOUT(lockedServer() && lockedServer()->status == u"down", 30000);
        QCOMPARE(lockedServer()->error, QStringLiteral("No keyring item named %1.").arg(item));
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
    }

    // A refusal names its HTTP status, whichever transport met it and whichever command.
    void remoteFailuresNameTheHttpStatus_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Credentials wanted or refused are said in plain words, with where they go.
        QTest::newRow("http 401")
            << "http" << 401
            << "HTTP 401: The server refused the request: it wants credentials. This app does not "
               "sign in to servers; put the server's key or token in its Headers. The server "
               "said: nope";
        QTest::newRow("http 403")
            << "http" << 403
            << "HTTP 403: The server refused the request with the credentials it was given. "
               "Check the key or token in the server's Headers; this app does not sign in to "
               "servers. The server said: nope";
        QTest::newRow("http 404") << "http" << 404
                                  << "HTTP 404: Streamable HTTP error: Error POSTing to endpoint: "
                                     "nope";
        QTest::newRow("sse 401")
            << "sse" << 401
            << "HTTP 401: The server refused the request: it wants credentials. This app does not "
               "sign in to servers; put the server's key or token in its Headers.";
    }

    void remoteFailuresNameTheHttpStatus() {
        QFETCH(QString, transport);
        QFETCH(int, status);
        QFETCH(QString, error);
        const LoopbackServer server = statusServer(m_node, status);
        QVERIFY(server.port() > 0);
        const JSONValue entry = remoteEntry(transport, server.port());

        const Finished inspected = runAgent({QStringLiteral("inspect")}, entry.text(false));
        QCOMPARE(answerObject(inspected.out).value("error"), JSONValue(error));
        const Finished called = call(entry, QStringLiteral("echo"), JSONValue::Object{});
        QCOMPARE(answerObject(called.out).value("error"), JSONValue(error));

        const JSONValue config =
            JSONValue::Object{{"machine", "testbox"},
                              {"endpoint", ""},
                              {"servers", JSONValue::Object{{"remote", entry}}}};
        QProcess agent;
        QVERIFY(startRun(config, agent));
        const auto remote = [&] { return serverOfRun(agent, QStringLiteral("remote")); };
        QTRY_VERIFY_WITH_TIMEOUT(remote() && remote()->status == u"down", 30000);
        QCOMPARE(remote()->error, std::optional(error));
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
    }

    // Until its first connection attempt has ended a server is starting, never down.
    void runReportsAServerStartingUntilItAnswers() {
        const QString gate = m_home.filePath(QStringLiteral("gate-open"));
        QFile::remove(gate);
        const JSONValue entry = JSONValue::Object{
            {"transport", "stdio"},
            {"command", "node"},
            {"args",
             JSONValue::Array{tw::test::fixture(QStringLiteral("gated-mcp-server.mjs")), gate}}};
        const JSONValue config =
            JSONValue::Object{{"machine", "testbox"},
                              {"endpoint", ""},
                              {"servers", JSONValue::Object{{"gated", entry}}}};
        QProcess agent;
        QVERIFY(startRun(config, agent));
        const auto gated = [&] { return serverOfRun(agent, QStringLiteral("gated")); };
        QTRY_VERIFY_WITH_TIMEOUT(gated().has_value(), 30000);
        QCOMPARE(gated()->status, std::optional(u"starting"_qs));
        QCOMPARE(gated()->error, std::nullopt);

        QFile open(gate);
        QVERIFY(open.open(QIODevice::WriteOnly));
        open.close();
        QTRY_VERIFY_WITH_TIMEOUT(gated() && gated()->status == u"up", 30000);
        QCOMPARE(gated()->tools->size(), 1);
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
    }

    void runWritesAFreshStatusAndStopsOnSigterm() {
        const QString stateDir = m_home.filePath(QStringLiteral("state"));
        const JSONValue config = JSONValue::Object{
            {"machine", "testbox"},
            {"endpoint", ""},
            {"servers",
             JSONValue::Object{{"everything", stdioEverything()},
                               {"off", JSONValue::Object{{"transport", "stdio"},
                                                         {"enabled", false},
                                                         {"command", "/nonexistent"}}}}}};
        QProcess agent;
        QVERIFY(startRun(config, agent));

        const StatusReader reader(stateDir + QStringLiteral("/status.json"));
        const auto serverUp = [&] {
            const StatusSnapshot snapshot = reader.read();
            const auto status = snapshot.status();
            if (!status)
                return false;
            const auto server = status->server(QStringLiteral("everything"));
            return server && server->status == u"up";
        };
        QTRY_VERIFY_WITH_TIMEOUT(serverUp(), 60000);

        const StatusSnapshot snapshot = reader.read();
        const BridgeStatus status = *snapshot.status();
        QCOMPARE(status.pid, qint32(agent.processId()));
        QCOMPARE(status.machine, QStringLiteral("testbox"));
        QCOMPARE(snapshot.connectionState(), ConnectionState::offline);
        QVERIFY(!snapshot.lastError().value_or(QString()).isEmpty());
        QVERIFY(!snapshot.needsRegistration());
        const auto server = *status.server(QStringLiteral("everything"));
        QVERIFY(server.tools && server.tools->size() >= 2);
        QCOMPARE(status.server(QStringLiteral("off")), std::nullopt);

        struct stat info {};
        QCOMPARE(
            ::stat(QFile::encodeName(stateDir + QStringLiteral("/status.json")).constData(), &info),
            0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));

        // The file is rewritten while the agent runs.
        const double firstWrite = *status.updatedAt;
        QTRY_VERIFY_WITH_TIMEOUT(
            reader.read().status() && *reader.read().status()->updatedAt > firstWrite, 30000);

        const QList<qint64> servers = tw::test::childrenOf(agent.processId());
        QVERIFY(!servers.isEmpty());
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 0);
        for (qint64 pid : servers)
            QTRY_VERIFY_WITH_TIMEOUT(processEnded(pid), 10000);
        // No temporary files left beside the status file.
        QCOMPARE(QDir(stateDir).entryList({QStringLiteral("*status*")}, QDir::Files | QDir::Hidden),
                 QStringList{"status.json"});
    }

    void runStopsWhenItsOwnersPipeEnds() {
        QProcess agent;
        QVERIFY(startRun(everythingAlone(), agent, true));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += agent.readAllStandardOutput()).contains(R"("event":"server_up")"), 60000);
        const QList<qint64> servers = tw::test::childrenOf(agent.processId());
        QVERIFY(!servers.isEmpty());

        // The owner is gone, however it ended: the agent stops as on SIGTERM.
        agent.closeWriteChannel();
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 0);
        for (qint64 pid : servers)
            QTRY_VERIFY_WITH_TIMEOUT(processEnded(pid), 10000);
    }

    void runRestartsAServerThatDies() {
        QProcess agent;
        QVERIFY(startRun(everythingAlone(), agent));
        QByteArray out;
        const auto ups = [&] {
            out += agent.readAllStandardOutput();
            return eventLines(out, QStringLiteral("server_up")).size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(ups(), 1, 60000);

        for (int death = 1; death <= 2; ++death) {
            const QList<qint64> before = tw::test::childrenOf(agent.processId());
            QCOMPARE(before.size(), 1);
            QCOMPARE(::kill(pid_t(before.first()), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(ups(), death + 1, 60000);
            const QList<qint64> after = tw::test::childrenOf(agent.processId());
            QCOMPARE(after.size(), 1);
            QVERIFY(after.first() != before.first());
        }

        // Reported down with the delay before each new start, the second twice the first.
        const QList<JSONValue::Object> downs = eventLines(out, QStringLiteral("server_down"));
        const QList<JSONValue::Object> upLines = eventLines(out, QStringLiteral("server_up"));
        QCOMPARE(downs.size(), 2);
        QCOMPARE(downs[0].value("restartInMs"), JSONValue(1000));
        QCOMPARE(downs[1].value("restartInMs"), JSONValue(2000));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(downs[i].value("server"), JSONValue("everything"));
            // Not started again before its delay was over (a timer may round by a few ms).
            const qint64 waited = stampOf(downs[i]).msecsTo(stampOf(upLines[i + 1]));
            QVERIFY2(waited >= *downs[i].value("restartInMs").intValue() - 20,
                     qPrintable(QString::number(waited)));
        }
        const StatusReader reader(m_home.filePath(QStringLiteral("state/status.json")));
        QTRY_VERIFY_WITH_TIMEOUT(reader.read().status() &&
                                     reader.read().status()->server("everything") &&
                                     reader.read().status()->server("everything")->status == u"up",
                                 30000);
        QCOMPARE(agent.readAllStandardError().count("everything: The server was ended by SIGKILL."),
                 2);
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
    }

    // The error a server dies of, not the runtime's footer below it; or, without one, its last
    // lines.
    void failingServerSaysWhy_data() {
        QTest::addColumn<QString>("script"); // run by /bin/sh as the server
        QTest::addColumn<QString>("error");
        QTest::newRow("a thrown error above the stack and the version footer")
            << R"js(node -e "throw new TypeError('no configuration at /etc/x')")js"
            << "The server exited with status 1 before it answered: TypeError: no configuration "
               "at /etc/x";
        QTest::newRow("an error with a code, its own fields after it")
            << R"js(node -e "throw Object.assign(new Error('Cannot find package zod'), {code: 'E1'})")js"
            << "The server exited with status 1 before it answered: Error: Cannot find package "
               "zod";
        QTest::newRow("plain lines, the last ones kept")
            << "echo 'usage: server [--port N]' >&2; echo 'missing --port' >&2; exit 2"
            << "The server exited with status 2 before it answered: usage: server [--port N] "
               "missing --port";
        QTest::newRow("silent") << "exit 4"
                                << "The server exited with status 4 before it answered.";
    }

    void failingServerSaysWhy() {
        QFETCH(QString, script);
        QFETCH(QString, error);
        const JSONValue server = JSONValue::Object{{"transport", "stdio"},
                                                   {"command", "/bin/sh"},
                                                   {"args", JSONValue::Array{"-c", script}}};
        const Finished inspected = runAgent({QStringLiteral("inspect")}, server.text(false));
        QCOMPARE(answerObject(inspected.out).value("error"), JSONValue(error));

        QProcess agent;
        QVERIFY(startRun(configWith(QStringLiteral("broken"), server), agent));
        const auto broken = [&] { return serverOfRun(agent, QStringLiteral("broken")); };
        QTRY_VERIFY_WITH_TIMEOUT(broken() && broken()->status == u"down", 30000);
        QCOMPARE(broken()->error, std::optional(*JSONValue(error).stringValue()));
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
    }

    // A package runner's first start fetches the server: neither the inspection (20 s for
    // other servers) nor the run (30 s) cuts it off, and the fetch completes.
    void packageRunnerFetchIsNotCutOff() {
        const QString runCache = m_home.filePath(QStringLiteral("npx-run"));
        const QString inspectCache = m_home.filePath(QStringLiteral("npx-inspect"));
        const QString copy = QStringLiteral("/_npx/5eed0123abcd4567/complete");
        QProcess agent;
        QVERIFY(startRun(configWith(QStringLiteral("fetched"), everythingThroughNpx(32, runCache)),
                         agent));
        const auto fetched = [&] { return serverOfRun(agent, QStringLiteral("fetched")); };

        const Finished inspected = runAgent({QStringLiteral("inspect")},
                                            everythingThroughNpx(22, inspectCache).text(false));
        QCOMPARE(answerObject(inspected.out).value("ok"), JSONValue(true));
        QVERIFY(QFileInfo::exists(inspectCache + copy));

        QTRY_VERIFY_WITH_TIMEOUT(fetched() && fetched()->status != u"starting", 60000);
        QCOMPARE(fetched()->status, std::optional(u"up"_qs));
        QVERIFY(QFileInfo::exists(runCache + copy));
        for (const QString& cache : {runCache, inspectCache})
            QVERIFY(!QFileInfo::exists(cache + QStringLiteral("/signals")));
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
    }

    // A call of a package runner's server waits for its fetch as the inspection does; the
    // call's own time-out counts once the server is there.
    void packageRunnerCallWaitsForTheFetch() {
        JSONValue::Object server =
            *everythingThroughNpx(3, m_home.filePath("npx-call")).objectRef();
        server.insert("callTimeoutMs", 1000);
        const Finished fetched =
            call(server, QStringLiteral("echo"), JSONValue::Object{{"message", "fetched"}});
        QCOMPARE(answerObject(fetched.out).value("ok"), JSONValue(true));

        // A call slower than its own time-out is still cut off.
        const Finished slow = call(server, QStringLiteral("trigger-long-running-operation"),
                                   JSONValue::Object{{"duration", 5}, {"steps", 1}});
        QCOMPARE(answerObject(slow.out).value("error"),
                 JSONValue("The server did not answer within 1 second."));
    }

    void packageRunnerStopsGentlyAndIsNamedAfter_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode"); // on SIGTERM
        QTest::newRow("run") << QStringLiteral("run") << 0;
        QTest::newRow("inspect") << QStringLiteral("inspect") << 143;
        QTest::newRow("call") << QStringLiteral("call") << 143;
    }

    // Stopped while it fetches, the runner's whole group gets SIGTERM; the copy it leaves
    // incomplete is named, with what to do, at the next start.
    void packageRunnerStopsGentlyAndIsNamedAfter() {
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        const QString cache = m_home.filePath(QStringLiteral(".npm"));
        QDir(cache).removeRecursively();
        const JSONValue server = everythingThroughNpx(600);
        QProcess agent;
        if (command == u"run") {
            QVERIFY(startRun(configWith(QStringLiteral("fetched"), server), agent));
        } else {
            const JSONValue request =
                command == u"inspect"
                    ? server
                    : JSONValue(JSONValue::Object{{"server", server}, {"tool", "echo"}});
            agent.setProcessEnvironment(environment());
            agent.start(m_node, {tw::test::agentDir() + QStringLiteral("/cli.mjs"), command});
            QVERIFY(agent.waitForStarted(30000));
            agent.write(request.text(false));
            agent.closeWriteChannel();
        }
        const QString fetchPid = cache + QStringLiteral("/fetch-pid");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fetchPid).size() > 0, 30000);
        QFile pidFile(fetchPid);
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 fetch = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(fetch > 0);

        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), exitCode);
        QFile signals(cache + QStringLiteral("/signals"));
        QVERIFY(signals.open(QIODevice::ReadOnly));
        QCOMPARE(signals.readAll(), QByteArray("TERM\n"));
        // The runner's child went with it: the signal reached the group.
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(fetch), 10000);

        const QString folder = cache + QStringLiteral("/_npx/5eed0123abcd4567");
        const QString advice =
            QStringLiteral(
                "The copy of this server that npx keeps in %1 is incomplete, most likely because a "
                "download was cut off. Delete that folder; the server is fetched again on its next "
                "start.")
                .arg(folder);
        const Finished inspected =
            runAgent({QStringLiteral("inspect")}, everythingThroughNpx(0).text(false));
        QCOMPARE(answerObject(inspected.out).value("error"), JSONValue(advice));
    }

    // Every session a streamable HTTP server hands out is ended once its command is done.
    void streamableSessionsAreEnded() {
        // It logs the sessions it opens and closes.
        LoopbackServer server(m_node, QStringLiteral("session-http-server.mjs"));
        QVERIFY(server.port() > 0);
        const JSONValue entry = remoteEntry(QStringLiteral("http"), server.port());
        const Finished inspected = runAgent({QStringLiteral("inspect")}, entry.text(false));
        QCOMPARE(answerObject(inspected.out).value("ok"), JSONValue(true));
        const Finished called = call(entry, QStringLiteral("echo"), JSONValue::Object{});
        QCOMPARE(answerObject(called.out).value("ok"), JSONValue(true));
        QTRY_COMPARE_WITH_TIMEOUT(server.count("opened"), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server.count("closed"), 2, 10000);

        QProcess agent;
        QVERIFY(startRun(configWith(QStringLiteral("remote"), entry), agent));
        const auto remote = [&] { return serverOfRun(agent, QStringLiteral("remote")); };
        QTRY_VERIFY_WITH_TIMEOUT(remote() && remote()->status == u"up", 30000);
        QTRY_COMPARE_WITH_TIMEOUT(server.count("opened"), 3, 10000);
        ::kill(pid_t(agent.processId()), SIGTERM);
        QVERIFY(agent.waitForFinished(30000));
        QTRY_COMPARE_WITH_TIMEOUT(server.count("closed"), 3, 10000);
    }

    void ownerGoneEndsTheCommandAndItsServer_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("inspect") << QStringLiteral("inspect");
        QTest::newRow("call") << QStringLiteral("call");
    }

    // The application that started an inspection or a call ends without a word (kill -9):
    // the command and its server go with it, long before their deadline.
    void ownerGoneEndsTheCommandAndItsServer() {
        QFETCH(QString, command);
        const QString gate = m_home.filePath(QStringLiteral("gate-never-opened"));
        const JSONValue server = nodeServer(QStringLiteral("gated-mcp-server.mjs"), {gate});
        const JSONValue request =
            command == u"inspect"
                ? server
                : JSONValue(JSONValue::Object{{"server", server}, {"tool", "echo"}});
        QFile input(m_home.filePath(QStringLiteral("request.json")));
        QVERIFY(input.open(QIODevice::WriteOnly | QIODevice::Truncate));
        input.write(request.text(false));
        input.close();
        // The owner: a shell that starts the agent and waits for it.
        QProcess owner;
        owner.setProcessEnvironment(environment());
        owner.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" \"$2\" < \"$3\" & wait"),
                     m_node, tw::test::agentDir() + QStringLiteral("/cli.mjs"), command,
                     input.fileName()});
        QVERIFY(owner.waitForStarted(30000));
        QList<qint64> agents;
        QList<qint64> servers;
        QTRY_VERIFY_WITH_TIMEOUT((agents = tw::test::childrenOf(owner.processId())).size() == 1 &&
                                     !(servers = tw::test::childrenOf(agents.first())).isEmpty(),
                                 30000);

        QCOMPARE(::kill(pid_t(owner.processId()), SIGKILL), 0);
        QVERIFY(owner.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(agents.first()) && processEnded(servers.first()),
                                 5000);
    }

    void pubkeyPrintsTheSameKeyAfterInit() {
        const Finished before = runAgent(
            {QStringLiteral("pubkey"), QStringLiteral("--machine"), QStringLiteral("keybox")});
        QVERIFY(!before.out.startsWith('{'));

        runAgent({QStringLiteral("init"), QStringLiteral("--machine"), QStringLiteral("keybox")});
        const Finished first = runAgent(
            {QStringLiteral("pubkey"), QStringLiteral("--machine"), QStringLiteral("keybox")});
        QVERIFY(first.out.startsWith('{'));
        const auto key = JSONValue::parse(first.out.trimmed());
        QVERIFY(key && key->objectRef());
        QCOMPARE(key->objectRef()->value("kty"), JSONValue("OKP"));
        QCOMPARE(key->objectRef()->value("crv"), JSONValue("Ed25519"));
        QVERIFY(!key->objectRef()->value("x").stringValue().value_or(QString()).isEmpty());

        // A second init keeps the key; every pubkey prints it again.
        runAgent({QStringLiteral("init"), QStringLiteral("--machine"), QStringLiteral("keybox")});
        const Finished second = runAgent(
            {QStringLiteral("pubkey"), QStringLiteral("--machine"), QStringLiteral("keybox")});
        QCOMPARE(second.out, first.out);

        const Finished other = runAgent(
            {QStringLiteral("init"), QStringLiteral("--machine"), QStringLiteral("otherbox")});
        QCOMPARE(other.exitCode, 0);
        const Finished otherKey = runAgent(
            {QStringLiteral("pubkey"), QStringLiteral("--machine"), QStringLiteral("otherbox")});
        QVERIFY(otherKey.out.startsWith('{'));
        QVERIFY(otherKey.out != first.out);

        const QStringList keys = QDir(m_home.filePath(QStringLiteral("state")))
                                     .entryList({QStringLiteral("device-key-*")}, QDir::Files);
        QCOMPARE(keys.size(), 2);
        for (const QString& name : keys)
            QCOMPARE(QFile::permissions(m_home.filePath(QStringLiteral("state/") + name)),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                         QFileDevice::WriteUser);
    }

    void machineNameMustFollowTheNameRule() {
        // The name becomes part of a file name in the state folder.
        const QDir state(m_home.filePath(QStringLiteral("state")));
        const QStringList before = state.entryList(QDir::AllEntries | QDir::Hidden);
        for (const QString& name :
             {QStringLiteral("x/../../../escape"), QStringLiteral("Upper"), QStringLiteral("")}) {
            const Finished done =
                runAgent({QStringLiteral("init"), QStringLiteral("--machine"), name});
            QCOMPARE(done.exitCode, 2);
        }
        QCOMPARE(state.entryList(QDir::AllEntries | QDir::Hidden), before);
        QVERIFY(!QFileInfo::exists(m_home.filePath(QStringLiteral("escape.pem"))));
    }
};

QTEST_GUILESS_MAIN(TestStandInAgent)
#include "tst_standinagent.moc"
