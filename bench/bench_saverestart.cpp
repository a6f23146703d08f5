// Save and restart through the application model, side by side with restarting the agent by
// hand on the same file. A round changes a saved server's title and ends when status.json
// shows a new agent process with that title up.
//
//   bench_saverestart [rounds]     (default 10; needs Node and scripts/setup's npm packages)
//
// Goal: the model's median at most 1.15 times the plain restart's.
#include "Median.h"
#include "ModelWorld.h"
#include "core/agent/BridgeStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace tw;
using tw::bench::median;
using tw::test::ModelWorld;

namespace {

const QString serverName = QStringLiteral("everything");

// The agent behind the status file, when it runs with the server of that title up.
std::optional<qint32> agentWithTitleUp(const StatusReader& reader, const QString& title) {
    const std::optional<BridgeStatus> status = reader.read().status();
    if (!status || !status->pid)
        return std::nullopt;
    const auto server = status->server(serverName);
    if (!server || server->title != title || server->status != u"up")
        return std::nullopt;
    return status->pid;
}

// Keeps the event loop turning (the model's restart runs there) while it watches the file.
std::optional<qint32> waitForNewAgent(const StatusReader& reader, const QString& title,
                                      std::optional<qint32> previous) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        const std::optional<qint32> pid = agentWithTitleUp(reader, title);
        if (pid && pid != previous)
            return pid;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return std::nullopt;
}

QString titleOfRound(int round) {
    return QStringLiteral("Round %1").arg(round);
}

// Rounds through the model: edit the draft, requestSave(), wait for the new agent.
QList<double> throughTheModel(ModelWorld& world, int rounds) {
    const StatusReader reader(world.setup.paths.statusURL());
    AppModel* model = &world.makeModel();
    model->bootstrap();
    std::optional<qint32> agent = waitForNewAgent(reader, titleOfRound(0), std::nullopt);
    QList<double> times;
    QElapsedTimer timer;
    for (int round = 1; agent && round <= rounds; ++round) {
        ServerConfig server = model->draft().servers.value(serverName);
        server.title = titleOfRound(round);
        model->setDraftServer(serverName, server);
        timer.start();
        model->requestSave();
        agent = waitForNewAgent(reader, titleOfRound(round), agent);
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    model->shutdown();
    if (!agent)
        return {};
    return times;
}

// The same rounds by hand: write the file, SIGTERM the agent, wait for it, start another.
QList<double> plainChild(const ModelWorld& world, const Environment& environment, int rounds) {
    const StatusReader reader(world.setup.paths.statusURL());
    QProcessEnvironment processEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());
    auto start = [&](QProcess& process) {
        process.setProcessEnvironment(processEnvironment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(tw::test::nodeExecutable(),
                      {*world.setup.paths.cliURL(), QStringLiteral("run")});
        return process.waitForStarted(30000);
    };
    auto agentProcess = std::make_unique<QProcess>();
    if (!start(*agentProcess))
        return {};
    std::optional<qint32> agent = waitForNewAgent(
        reader, world.loadConfig().config.servers.value(serverName).title.value(), std::nullopt);
    QList<double> times;
    QElapsedTimer timer;
    for (int round = 1; agent && round <= rounds; ++round) {
        BridgeConfig config = world.loadConfig().config;
        config.servers[serverName].title = QStringLiteral("Plain %1").arg(round);
        timer.start();
        world.writeConfig(config);
        ::kill(pid_t(agentProcess->processId()), SIGTERM);
        agentProcess->waitForFinished(30000);
        agentProcess = std::make_unique<QProcess>();
        if (!start(*agentProcess))
            return {};
        agent = waitForNewAgent(reader, *config.servers[serverName].title, agent);
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    ::kill(pid_t(agentProcess->processId()), SIGTERM);
    agentProcess->waitForFinished(30000);
    if (!agent)
        return {};
    return times;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (tw::test::nodeExecutable().isEmpty() ||
        !QFileInfo::exists(tw::test::everythingServerScript())) {
        std::fprintf(stderr, "needs node and the test servers (scripts/setup)\n");
        return 1;
    }

    ModelWorld world;
    world.useHomeLayout();
    world.writeConfig(
        ModelWorld::configWith({{serverName, tw::test::everythingServer(titleOfRound(0))}}));
    const QList<double> model = throughTheModel(world, rounds);
    // The model's own agent environment, so that both sides run the same child.
    const Environment environment =
        AppModel(world.madeSetup()).childEnvironment(tw::test::nodeExecutable());
    const QList<double> plain = plainChild(world, environment, rounds);
    if (model.size() != rounds || plain.size() != rounds) {
        std::fprintf(stderr, "a restart did not reach its status\n");
        return 1;
    }

    const double modelMedian = median(model);
    const double plainMedian = median(plain);
    std::printf("save and restart through the model: median %.1f ms over %d rounds\n", modelMedian,
                rounds);
    std::printf("plain SIGTERM and start:            median %.1f ms over %d rounds\n", plainMedian,
                rounds);
    std::printf("ratio %.3f (goal at most 1.15)\n", modelMedian / plainMedian);
    return 0;
}
