#pragma once

// server-everything of tests/servers as a configuration entry, for the views' end-to-end
// tests, and a way to see that the processes a test started have all ended.

#include "TestPaths.h"
#include "core/config/BridgeConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    const QByteArray parentLine = "PPid:\t" + QByteArray::number(getpid());
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile status(QStringLiteral("/proc/") + entry + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line == parentLine) {
                ++count;
                break;
            }
        }
    }
    return count;
}

} // namespace tw::test
