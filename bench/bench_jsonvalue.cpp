// Parses and pretty-writes a configuration-sized document with JSONValue and with
// QJsonDocument in the same run, and prints the throughput of each and their ratio.

#include "core/base/JSONValue.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cstdio>
#include <functional>

using tw::JSONValue;

namespace {

// 32 servers with 20 tools each, shaped like the configuration file with kept extra keys.
QByteArray sampleDocument() {
    // The endpoint IDs are random, but each is 36 characters long, so the document has the same
    // size in every run and results stay comparable.
    JSONValue::Object servers;
    for (int s = 0; s < 32; ++s) {
        const QString name = QStringLiteral("server%1").arg(s);
        JSONValue::Object server;
        // The dash is outside ASCII, so each title holds a multi-byte UTF-8 character.
        server.insert("title", QStringLiteral("Server number %1 — tools").arg(s));
        server.insert("endpointId", QUuid::createUuid().toString(QUuid::WithoutBraces));
        server.insert("enabled", s % 3 != 0);
        server.insert("transport", "stdio");
        server.insert("command", "npx");
        server.insert("args", JSONValue::Array{"-y", QStringLiteral("@example/mcp-%1").arg(s)});
        server.insert("env", JSONValue::Object{{"API_TOKEN", QStringLiteral("tok-%1").arg(s)},
                                               {"LOG_LEVEL", "info"}});
        server.insert("concurrency", 2);
        server.insert("callTimeoutMs", 60000);
        JSONValue::Array read;
        JSONValue::Array write;
        JSONValue::Object notes;
        for (int t = 0; t < 20; ++t) {
            // Odd numbers become get_ tools in read, even ones update_ tools in write: ten of each
            // per server.
            const QString tool =
                (t % 2 ? QStringLiteral("get_%1") : QStringLiteral("update_%1")).arg(t);
            (t % 2 ? read : write).append(tool);
            // Server 2 with tool 3 gives 0.75 + 2 + 0.5 = 3.25. Multiples of a quarter are exact
            // in binary, so the numbers stay short when written.
            notes.insert(tool, 0.25 * t + s + 0.5);
        }
        server.insert("read", read);
        server.insert("write", write);
        server.insert("notes", notes);
        servers.insert(name, server);
    }
    JSONValue::Object root;
    root.insert("machine", "studio");
    root.insert("endpoint", "wss://relay.example");
    root.insert("account", "acct_0123456789");
    root.insert("servers", servers);
    return JSONValue(root).serialized(true);
}

// Megabytes per second of running work over bytes for about half a second.
double throughput(qsizetype bytes, const std::function<void()>& work) {
    // Twenty unmeasured calls let caches and the allocator settle first.
    for (int i = 0; i < 20; ++i)
        work();
    QElapsedTimer timer;
    timer.start();
    qint64 rounds = 0;
    // The clock is read between rounds, so the last one may run past half a second. The elapsed
    // time is therefore read again afterwards instead of assuming 0.5 s.
    while (timer.nsecsElapsed() < 500'000'000) {
        work();
        ++rounds;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // For example, 1000 rounds over 100,000 bytes in 0.5 s make 200 MB/s.
    return double(bytes) * double(rounds) / seconds / 1e6;
}

// Being volatile, it has to be read and written in every round, which keeps the measured work from
// being optimised away.
volatile qsizetype g_sink = 0;

} // namespace

int main() {
    const QByteArray document = sampleDocument();
    const JSONValue value = *JSONValue::parse(document);
    const QJsonDocument qtDocument = QJsonDocument::fromJson(document);
    // fromJson gives a null document on failure, and timing that would compare nothing useful.
    if (qtDocument.isNull()) {
        std::fprintf(stderr, "QJsonDocument could not read the sample\n");
        return 1;
    }
    std::printf("document: %lld bytes\n", static_cast<long long>(document.size()));

    // Reading the member count of the root uses the parsed value at hardly any cost beside the
    // parse.
    const double parseOurs = throughput(document.size(), [&] {
        g_sink = g_sink + JSONValue::parse(document)->objectRef()->size();
    });
    const double parseQt = throughput(document.size(), [&] {
        g_sink = g_sink + QJsonDocument::fromJson(document).object().size();
    });
    // Both writers are credited with the size of JSONValue's output, even if Qt indents
    // differently. The ratio thus compares documents written per second, not bytes produced.
    const double writeOurs =
        throughput(document.size(), [&] { g_sink = g_sink + value.serialized(true).size(); });
    const double writeQt = throughput(document.size(), [&] {
        g_sink = g_sink + qtDocument.toJson(QJsonDocument::Indented).size();
    });

    // A ratio above 1 means that JSONValue is the faster one.
    std::printf("parse:        JSONValue %8.1f MB/s   QJsonDocument %8.1f MB/s   ratio %.2fx\n",
                parseOurs, parseQt, parseOurs / parseQt);
    std::printf("pretty write: JSONValue %8.1f MB/s   QJsonDocument %8.1f MB/s   ratio %.2fx\n",
                writeOurs, writeQt, writeOurs / writeQt);
    return 0;
}
