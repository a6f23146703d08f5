#pragma once

// The server entries tests configure: server-everything of tests/servers, run by the real
// Node, and a local entry that is never started.

#include "TestPaths.h"
#include "core/config/BridgeConfig.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace tw::test {

inline QString nodeExecutable() {
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

inline QString everythingServerScript() {
    return testServersDir() +
           QStringLiteral("/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
}

// server-everything over standard input and output, run by `node`.
inline ServerConfig everythingServer(const QString& node = nodeExecutable()) {
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = node;
    server.args = {everythingServerScript(), QStringLiteral("stdio")};
    return server;
}

// server-everything run by the fixture that stands in for npx (tests/fixtures/package-runner):
// its first start "downloads" the server for `fetchSeconds` into ~/.npm of the server's home.
inline ServerConfig everythingThroughNpx(int fetchSeconds,
                                         const QString& node = QStringLiteral("node")) {
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = fixture(QStringLiteral("package-runner/npx"));
    server.args = {QStringLiteral("-y"),     QStringLiteral("@example/everything"),
                   QStringLiteral("--"),     node,
                   everythingServerScript(), QStringLiteral("stdio")};
    server.env = StringMap{{QStringLiteral("NPX_FETCH_SECONDS"), QString::number(fetchSeconds)}};
    return server;
}

// A command that is never started by the test that uses it; untitled when `title` is null.
inline ServerConfig localServer(const QString& title = QString()) {
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = QStringLiteral("/bin/true");
    if (!title.isNull())
        server.title = title;
    return server;
}

// Node and the real test servers, which the end-to-end tests need.
#define TW_REQUIRE_NODE_AND_TEST_SERVERS()                                                         \
    do {                                                                                           \
        TW_REQUIRE_SERVICE(!tw::test::nodeExecutable().isEmpty(), QStringLiteral("Node.js"));      \
        TW_REQUIRE_SERVICE(QFileInfo::exists(tw::test::everythingServerScript()),                  \
                           QStringLiteral("the test servers' npm packages (scripts/setup)"));      \
    } while (false)

} // namespace tw::test
