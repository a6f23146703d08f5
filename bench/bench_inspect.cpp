// The application's inspect round trip (runner, child process and answer parsing) side by
// side with the agent's inspect command run alone on the same server.
//
//   bench_inspect [rounds]     (default 10; needs Node and scripts/setup's npm packages)
#include "Median.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "core/agent/InspectRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>

using namespace tw;
using tw::bench::median;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    const QString node = tw::test::nodeExecutable();
    const QString cli = tw::test::agentDir() + QStringLiteral("/cli.mjs");
    const QString server = tw::test::everythingServerScript();
    if (node.isEmpty() || !QFileInfo::exists(server)) {
        std::fprintf(stderr, "needs node and the test servers (scripts/setup)\n");
        return 1;
    }

    ServerConfig entry;
    entry.transport = Transport::stdio;
    entry.command = QStringLiteral("node");
    entry.args = {server, QStringLiteral("stdio")};
    const InspectRunner runner{node, cli, std::chrono::seconds(25), std::nullopt};
    const QByteArray input = entry.inspectJSON().text(false);

    // The agent alone: the same command and input, output read whole and not interpreted.
    auto agentAlone = [&] {
        QProcess process;
        process.start(node, {cli, QStringLiteral("inspect")});
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(30000);
        return process.readAllStandardOutput().size() > 0;
    };
    auto throughRunner = [&] {
        const InspectResult result = QCoro::waitFor(runner.inspect(entry));
        return result.kind == InspectResult::Kind::ok && !result.tools.isEmpty();
    };

    // One unmeasured round of each warms the file cache and Node's compile cache.
    if (!agentAlone() || !throughRunner()) {
        std::fprintf(stderr, "inspect failed\n");
        return 1;
    }

    QList<double> alone, viaRunner;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that drift of the machine hits both sides alike.
        for (int side = 0; side < 2; ++side) {
            const bool appFirst = round % 2 == 0;
            const bool runApp = (side == 0) == appFirst;
            timer.start();
            const bool ok = runApp ? throughRunner() : agentAlone();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (!ok) {
                std::fprintf(stderr, "inspect failed in round %d\n", round);
                return 1;
            }
            (runApp ? viaRunner : alone).append(ms);
        }
    }

    const double aloneMs = median(alone);
    const double appMs = median(viaRunner);
    std::printf("inspect round trip, median of %d rounds\n", rounds);
    std::printf("  node cli.mjs inspect alone   %8.1f ms\n", aloneMs);
    std::printf("  InspectRunner::inspect       %8.1f ms\n", appMs);
    std::printf("  ratio                        %8.3f x  (goal <= 1.05)\n", appMs / aloneMs);
    return 0;
}
