// The agent's "inspect" and "call" side by side with a bare client that speaks the same
// JSON-RPC lines to the same server with no library (bench/bare-mcp-client.mjs): the time the
// agent adds to what the server itself takes.
//
//   bench_agentcommands [rounds]     (default 10; needs Node and scripts/setup's npm packages)
#include "Median.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "core/base/JSONValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <array>
#include <cstdio>

using namespace tw;
using tw::bench::median;

namespace {

struct Side {
    const char* label;
    QString script;  // run by Node
    QString command; // "inspect" or "call"
    QByteArray input;
    QList<double> milliseconds;
};

// Runs one side once; false when it gave no answer.
bool runOnce(const QString& node, Side& side) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(node, {side.script, side.command});
    process.write(side.input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return false;
    side.milliseconds.append(double(timer.nsecsElapsed()) / 1e6);
    return process.readAllStandardOutput().contains("\"ok\":true");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString node = tw::test::nodeExecutable();
    if (node.isEmpty() || !QFileInfo::exists(tw::test::everythingServerScript())) {
        std::fprintf(stderr, "needs node and the test servers (scripts/setup)\n");
        return 1;
    }
    const QString agent = tw::test::agentDir() + QStringLiteral("/cli.mjs");
    const QString bare = tw::test::sourceDir() + QStringLiteral("/bench/bare-mcp-client.mjs");

    const JSONValue server =
        JSONValue::Object{{"transport", "stdio"},
                          {"command", node},
                          {"args", JSONValue::Array{tw::test::everythingServerScript(), "stdio"}}};
    const QByteArray inspect = server.text(false);
    const QByteArray call =
        JSONValue(JSONValue::Object{{"server", server},
                                    {"tool", "echo"},
                                    {"arguments", JSONValue::Object{{"message", "hello"}}}})
            .text(false);
    std::array<Side, 4> sides{Side{"agent inspect", agent, "inspect", inspect, {}},
                              Side{"bare inspect", bare, "inspect", inspect, {}},
                              Side{"agent call", agent, "call", call, {}},
                              Side{"bare call", bare, "call", call, {}}};

    // One unmeasured round warms the file cache.
    for (Side& side : sides) {
        if (!runOnce(node, side)) {
            std::fprintf(stderr, "%s failed\n", side.label);
            return 1;
        }
        side.milliseconds.clear();
    }
    for (int round = 0; round < rounds; ++round) {
        // A different side first in each round, so that drift of the machine hits all alike.
        for (int i = 0; i < int(sides.size()); ++i) {
            Side& side = sides[(round + i) % sides.size()];
            if (!runOnce(node, side)) {
                std::fprintf(stderr, "%s failed in round %d\n", side.label, round);
                return 1;
            }
        }
    }

    std::printf("server-everything over stdio, wall time per command, median of %d rounds\n",
                rounds);
    for (const Side& side : sides)
        std::printf("  %-14s %8.1f ms\n", side.label, median(side.milliseconds));
    std::printf("  inspect ratio  %8.3f x  (goal <= 1.15)\n",
                median(sides[0].milliseconds) / median(sides[1].milliseconds));
    std::printf("  call ratio     %8.3f x  (goal <= 1.15)\n",
                median(sides[2].milliseconds) / median(sides[3].milliseconds));
    return 0;
}
