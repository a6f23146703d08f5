// The agent's "inspect" and "call" side by side with a bare client that speaks the same
// JSON-RPC messages to the same server with no library (bench/bare-mcp-client.mjs): the time
// and memory the agent adds to what the server itself takes. The server starts as fast as Node
// does (bench/fast-mcp-server.mjs), over standard input and output and over streamable HTTP,
// so that nothing of the client's cost hides behind the server's; server-everything is the
// real server beside it.
//
//   bench_agentcommands [pairs [cli.mjs]]   (default 7 pairs, the build's bundled agent; needs
//                                            Node and scripts/setup's npm packages)
//
// Each pair runs the agent and the bare client once each, back to back, the one first in one
// pair and the other in the next, so that drift of the machine hits both alike; the ratio is
// the median of the pairs' ratios. CPU and peak memory are the client process's own as the
// kernel counts them at its exit (wait4), its server included when it is the client's child.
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
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tw;
using tw::bench::median;

namespace {

struct Run {
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
};

struct Client {
    QByteArray script; // run by Node
    QList<Run> runs;
};

struct Case {
    const char* label;
    QByteArray command; // "inspect" or "call"
    QByteArray input;
    Client agent;
    Client bare;
};

double milliseconds(const timeval& time) {
    return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3;
}

// Runs Node on a script once, its standard input the given bytes; false when it answered no
// "ok":true line.
bool runOnce(const QByteArray& node, Client& client, const Case& one) {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QByteArray script = client.script;
    QByteArray command = one.command;
    QByteArray program = node;
    std::array<char*, 4> argv{program.data(), script.data(), command.data(), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, node.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    if (spawned != 0) {
        close(input[1]);
        close(output[0]);
        return false;
    }
    // The requests are a few hundred bytes: the pipe takes them whole before Node reads.
    const bool written = write(input[1], one.input.constData(), size_t(one.input.size())) ==
                         ssize_t(one.input.size());
    close(input[1]);
    QByteArray answer;
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = read(output[0], buffer.data(), buffer.size())) > 0;)
        answer.append(buffer.data(), n);
    close(output[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    client.runs.append({double(timer.nsecsElapsed()) / 1e6,
                        milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime),
                        double(usage.ru_maxrss) / 1024.0});
    return written && answer.contains("\"ok\":true");
}

QList<double> field(const QList<Run>& runs, double Run::*member) {
    QList<double> values;
    for (const Run& run : runs)
        values.append(run.*member);
    return values;
}

double pairRatio(const Case& one, double Run::*member) {
    QList<double> ratios;
    for (qsizetype i = 0; i < one.agent.runs.size(); ++i)
        ratios.append(one.agent.runs[i].*member / one.bare.runs[i].*member);
    return median(ratios);
}

void print(const Case& one) {
    const auto med = [](const Client& client, double Run::*member) {
        return median(field(client.runs, member));
    };
    std::printf("%-26s %8.1f %8.1f %7.3f x %8.1f %8.1f %7.3f x %7.1f %7.1f\n", one.label,
                med(one.agent, &Run::wallMs), med(one.bare, &Run::wallMs),
                pairRatio(one, &Run::wallMs), med(one.agent, &Run::cpuMs),
                med(one.bare, &Run::cpuMs), pairRatio(one, &Run::cpuMs),
                med(one.agent, &Run::peakMiB), med(one.bare, &Run::peakMiB));
}

QByteArray callOf(const JSONValue& server, const char* tool, const JSONValue& arguments) {
    return JSONValue(
               JSONValue::Object{{"server", server}, {"tool", tool}, {"arguments", arguments}})
        .text(false);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString node = tw::test::nodeExecutable();
    // Another agent's entry (agent/cli.mjs unbundled, an older checkout's) to compare it.
    const QString agent = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath()
                                   : tw::test::agentDir() + QStringLiteral("/cli.mjs");
    if (node.isEmpty() || !QFileInfo::exists(tw::test::everythingServerScript()) ||
        !QFileInfo::exists(agent)) {
        std::fprintf(stderr, "needs node, the test servers (scripts/setup) and the agent's bundle "
                             "(the build)\n");
        return 1;
    }
    const QString benchDir = tw::test::sourceDir() + QStringLiteral("/bench");
    const QString fastServer = benchDir + QStringLiteral("/fast-mcp-server.mjs");

    // The HTTP server runs for the whole benchmark: a remote server is already up.
    QProcess httpServer;
    httpServer.start(node, {fastServer, QStringLiteral("http")});
    if (!httpServer.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the fast HTTP server did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/mcp")
                            .arg(QString::fromUtf8(httpServer.readLine().trimmed()));

    const JSONValue fastStdio = JSONValue::Object{
        {"transport", "stdio"}, {"command", node}, {"args", JSONValue::Array{fastServer}}};
    const JSONValue fastHttp = JSONValue::Object{{"transport", "http"}, {"url", url}};
    const JSONValue everything =
        JSONValue::Object{{"transport", "stdio"},
                          {"command", node},
                          {"args", JSONValue::Array{tw::test::everythingServerScript(), "stdio"}}};
    const JSONValue echo = JSONValue::Object{{"text", "hello"}};
    const Client agentSide{agent.toUtf8(), {}};
    const Client bareSide{(benchDir + QStringLiteral("/bare-mcp-client.mjs")).toUtf8(), {}};
    std::array<Case, 5> cases{
        Case{"inspect, fast, stdio", "inspect", fastStdio.text(false), agentSide, bareSide},
        Case{"call, fast, stdio", "call", callOf(fastStdio, "echo", echo), agentSide, bareSide},
        Case{"inspect, fast, HTTP", "inspect", fastHttp.text(false), agentSide, bareSide},
        Case{"call, fast, HTTP", "call", callOf(fastHttp, "echo", echo), agentSide, bareSide},
        Case{"inspect, everything, stdio", "inspect", everything.text(false), agentSide, bareSide}};

    const QByteArray program = node.toUtf8();
    const auto runPair = [&](Case& one, bool agentFirst) {
        Client& first = agentFirst ? one.agent : one.bare;
        Client& second = agentFirst ? one.bare : one.agent;
        return runOnce(program, first, one) && runOnce(program, second, one);
    };
    // One unmeasured pair per case warms the file cache.
    for (Case& one : cases) {
        if (!runPair(one, true)) {
            std::fprintf(stderr, "%s: a client gave no answer\n", one.label);
            return 1;
        }
        one.agent.runs.clear();
        one.bare.runs.clear();
    }
    for (int pair = 0; pair < pairs; ++pair) {
        for (Case& one : cases) {
            if (!runPair(one, pair % 2 == 0)) {
                std::fprintf(stderr, "%s: a client gave no answer in pair %d\n", one.label, pair);
                return 1;
            }
        }
    }
    httpServer.kill();
    httpServer.waitForFinished();

    std::printf("the agent against a bare client, median of %d pairs (goal: wall <= 1.15 x on the "
                "fast server, peak memory no higher)\n",
                pairs);
    std::printf("%-26s %8s %8s %9s %8s %8s %9s %7s %7s\n", "", "wall ms", "bare", "ratio", "CPU ms",
                "bare", "ratio", "MiB", "bare");
    for (const Case& one : cases)
        print(one);
    return 0;
}
