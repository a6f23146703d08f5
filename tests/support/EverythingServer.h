#pragma once

// server-everything of tests/servers as a configuration entry, for the views' end-to-end
// tests, and a way to see that the processes a test started have all ended.

#include "ChildChecks.h"
#include "TestPaths.h"
#include "core/config/BridgeConfig.h"

#include <unistd.h>

namespace tw::test {

inline QString everythingServerScript() {
    return testServersDir() +
           QStringLiteral("/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
}

// A local entry that runs server-everything over standard input and output.
inline ServerConfig everythingEntry(const QString& node) {
    ServerConfig server;
    server.command = node;
    server.args = {everythingServerScript(), QStringLiteral("stdio")};
    return server;
}

// The processes this process started that are still there (running or not yet reaped).
inline int childProcessCount() {
    return int(childrenOf(getpid()).size());
}

} // namespace tw::test
