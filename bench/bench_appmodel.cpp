// The application model with the real agent and server (32 servers, 31 switched off, a full
// inspect cache and activity file), each against a baseline taken in the same run:
// - CPU per status read of the live file: at most 8 times a raw read of it;
// - idle CPU over 30 s: at most 0.1 % of a core;
// - bootstrap(): at most 50 ms;
// - to the supervisor running: at most the Node search alone + 50 ms;
// - to the first running status: at most the Node search + the stand-in alone to its first
//   status + one poll interval + 50 ms;
// - the whole application idle (five running servers, the main window open on a server, the
//   tray's menu built) over 30 s: at most 2 times the CPU of a bare Qt program that reads the
//   same status file on the same 2-second timer, measured at the same time.
// Run by hand: build/dev/bench/bench_appmodel (about two minutes; offscreen unless a display
// platform is set).

#include "ModelSandbox.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "app/TarnWickApp.h"
#include "core/agent/InspectCache.h"
#include "core/base/ChildProcess.h"
#include "core/base/RegularFile.h"
#include "model/AppModel.h"
#include "views/main/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <ctime>

using namespace std::chrono_literals;
using namespace tw;
using Steady = std::chrono::steady_clock;

namespace {

bool allMet = true;

double ms(Steady::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void report(const char* what, double value, const char* unit, double goal) {
    const bool met = value <= goal;
    allMet = allMet && met;
    std::printf("%-44s %10.3f %s  (goal <= %.3f %s: %s)\n", what, value, unit, goal, unit,
                met ? "met" : "MISSED");
}

BridgeConfig benchConfig(const QString& node) {
    BridgeConfig config = test::ModelSandbox::config();
    ServerConfig everything;
    everything.command = node;
    everything.args = {tw::test::everythingServerScript(), QStringLiteral("stdio")};
    config.servers.insert(QStringLiteral("everything"), everything);
    for (int i = 1; i < BridgeConfig::maxServers; ++i) {
        ServerConfig off;
        off.enabled = false;
        off.command = QStringLiteral("/bin/false");
        config.servers.insert(QStringLiteral("off%1").arg(i), off);
    }
    return config;
}

void fillInspectCache(const BridgeConfig& config, const QString& path) {
    InspectCache cache;
    for (const QString& name : config.servers.keys()) {
        InspectCache::Entry entry;
        for (int i = 0; i < 20; ++i) {
            InspectedTool tool;
            tool.name = QStringLiteral("tool_%1").arg(i);
            tool.description = QStringLiteral("Does the thing number %1 for the user.").arg(i);
            tool.inputSchema = JSONValue(JSONValue::Object{{"type", "object"}});
            entry.tools.append(tool);
        }
        entry.inspectedAt = QDateTime::currentDateTimeUtc();
        cache.servers.insert(name, entry);
    }
    cache.save(path);
}

QByteArray fullActivityFile() {
    QByteArray bytes;
    for (int i = 0; i < ActivityStore::maxLines; ++i)
        bytes +=
            QStringLiteral(
                R"({"event":"call","server":"everything","tool":"echo","outcome":"ok","ms":%1,"ts":"2026-01-05T10:00:00Z"})"
                "\n")
                .arg(i)
                .toUtf8();
    return bytes;
}

// Runs the event loop until the model's state satisfies `done`; answers when that was, or
// nothing after the time-out. Waits on the change signal, so no polling delay is measured.
template <class Done>
std::optional<Steady::time_point> waitFor(AppModel& model, Done done,
                                          std::chrono::milliseconds timeout = 60s) {
    if (done())
        return Steady::now();
    std::optional<Steady::time_point> reached;
    QEventLoop loop;
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    QObject::connect(&model, &AppModel::changed, &loop, [&] {
        if (!reached && done()) {
            reached = Steady::now();
            loop.quit();
        }
    });
    loop.exec();
    return reached;
}

// The stand-in alone, started by hand, until its status file first reads as running.
double standInToFirstStatus(const QString& node, const test::ModelSandbox& box) {
    const QString state = box.path(QStringLiteral("alone-state"));
    const Environment environment{
        {QStringLiteral("PATH"), QFileInfo(node).path() + QStringLiteral(":/usr/bin:/bin")},
        {QString::fromLatin1(BridgePaths::configEnv), box.configPath()},
        {QString::fromLatin1(BridgePaths::stateDirEnv), state}};
    const StatusReader reader(state + QStringLiteral("/status.json"));
    const auto begin = Steady::now();
    const auto agent = ChildProcess::spawn(
        node, {tw::test::agentDir() + QStringLiteral("/cli.mjs"), QStringLiteral("run")},
        environment, ChildProcess::Input::Null);
    if (!agent)
        qFatal("the stand-in could not be started");
    while (!reader.read().isRunning()) {
        if (Steady::now() - begin > 60s)
            qFatal("the stand-in wrote no status");
        QThread::msleep(1);
    }
    const double elapsed = ms(Steady::now() - begin);
    agent->sendSignal(SIGTERM);
    agent->reap();
    return elapsed;
}

// CPU of this thread per call, over `rounds` calls.
template <class Read>
double cpuPerCall(int rounds, Read read) {
    const double begin = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < rounds; ++i)
        read();
    return (cpuMs(CLOCK_THREAD_CPUTIME_ID) - begin) / rounds;
}

// Runs the event loop for that long.
void idleFor(std::chrono::milliseconds duration) {
    QEventLoop idle;
    QTimer::singleShot(duration, &idle, &QEventLoop::quit);
    idle.exec();
}

constexpr auto idleWarmUp = 4s;
constexpr auto idleWindow = 30s;
const char* bareReaderSwitch = "--bare-status-reader";

// The baseline: a Qt program that does nothing but read the status file every 2 seconds.
// Prints the CPU it used over the idle window, after the same warm-up as the application.
int bareStatusReader(const QString& statusFile) {
    QTimer reads;
    reads.setInterval(AppModelTimings().pollInterval);
    QObject::connect(&reads, &QTimer::timeout, [&statusFile] {
        QFile file(statusFile);
        if (file.open(QIODevice::ReadOnly))
            (void)file.readAll();
    });
    reads.start();
    idleFor(idleWarmUp);
    const double before = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    idleFor(idleWindow);
    std::printf("%.3f\n", cpuMs(CLOCK_PROCESS_CPUTIME_ID) - before);
    return 0;
}

// Five running servers in the real application's scenes: what a user leaves open.
void applicationIdleAgainstBareReader(const QString& node) {
    test::ModelSandbox box;
    BridgeConfig config = test::ModelSandbox::config();
    for (int i = 1; i <= 5; ++i) {
        ServerConfig everything;
        everything.command = node;
        everything.args = {tw::test::everythingServerScript(), QStringLiteral("stdio")};
        config.servers.insert(QStringLiteral("everything%1").arg(i), everything);
    }
    config = box.writeConfig(config);
    TarnWickApp::Parts parts;
    parts.setup = box.setup();
    parts.setup.clock = &SystemClock::shared();
    parts.setup.steadyClock = &SystemSteadyClock::shared();
    parts.setup.paths.agentDirectory = tw::test::agentDir();
    parts.setup.nodeLocator = NodeLocator::standard();
    parts.setup.timings = AppModelTimings();
    parts.setup.environment.insert(QStringLiteral("PATH"),
                                   QFileInfo(node).path() + QStringLiteral(":/usr/bin:/bin"));
    parts.updater =
        std::make_unique<AppUpdater>(UpdateFeed(QString(), QString()), [] { return nullptr; });
    // As on a desktop with a tray: without one the tray is looked for every few seconds.
    parts.trayAvailable = [] { return true; };
    const QString statusFile = parts.setup.paths.statusURL();
    TarnWickApp application(std::move(parts));
    AppModel& model = application.model();
    model.bootstrap();
    application.showScenes();
    const bool allUp = waitFor(model, [&] {
                           for (const QString& name : config.servers.keys()) {
                               if (model.runState(name).kind != ServerRunState::Kind::up)
                                   return false;
                           }
                           return true;
                       }).has_value();
    if (!allUp)
        qFatal("the five servers did not come up");

    QProcess bare;
    bare.start(QCoreApplication::applicationFilePath(),
               {QString::fromLatin1(bareReaderSwitch), statusFile});
    if (!bare.waitForStarted())
        qFatal("the bare status reader could not be started");
    idleFor(idleWarmUp);
    const double before = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    idleFor(idleWindow);
    const double used = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - before;
    // It may have ended while this loop ran.
    if (bare.state() != QProcess::NotRunning && !bare.waitForFinished(60000))
        qFatal("the bare status reader did not finish");
    bool read = false;
    const double baseline = bare.readAllStandardOutput().trimmed().toDouble(&read);
    if (!read || baseline <= 0)
        qFatal("the bare status reader reported nothing");
    report("application idle / bare status reader", used / baseline, "x", 2);
    std::printf("  (over 30 s: application %.2f ms, bare reader %.2f ms of CPU)\n", used, baseline);
    model.shutdown();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], bareReaderSwitch) == 0) {
        QCoreApplication bare(argc, argv);
        return bareStatusReader(QString::fromLocal8Bit(argv[2]));
    }
    // The application's scenes below need widgets; nothing is drawn on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TarnWickApp::configure();
    const QString node = tw::test::nodeExecutable();
    if (node.isEmpty()) {
        std::fprintf(stderr, "bench_appmodel: Node.js is needed\n");
        return 2;
    }
    test::ModelSandbox box;
    const BridgeConfig config = box.writeConfig(benchConfig(node));
    AppModelSetup setup = box.setup();
    setup.clock = &SystemClock::shared();
    setup.steadyClock = &SystemSteadyClock::shared();
    setup.paths.agentDirectory = tw::test::agentDir();
    setup.nodeLocator = NodeLocator::standard();
    setup.timings = AppModelTimings();
    setup.environment.insert(QStringLiteral("PATH"),
                             QFileInfo(node).path() + QStringLiteral(":/usr/bin:/bin"));
    fillInspectCache(config, setup.paths.inspectCacheURL());
    box.writeFile(setup.paths.activityURL(), fullActivityFile());

    auto begin = Steady::now();
    if (!NodeLocator::standard().locate(std::nullopt))
        qFatal("the standard Node search finds no Node");
    const double locate = ms(Steady::now() - begin);
    const double standIn = standInToFirstStatus(node, box);

    AppModel model(setup);
    begin = Steady::now();
    model.bootstrap();
    report("bootstrap()", ms(Steady::now() - begin), "ms", 50);
    const auto running = waitFor(model, [&] {
        return model.supervisorState().kind == DaemonSupervisor::State::Kind::running;
    });
    if (!running)
        qFatal("the agent did not start");
    report("to the supervisor running", ms(*running - begin), "ms", locate + 50);
    const auto firstStatus = waitFor(model, [&] { return model.status().isRunning(); });
    if (!firstStatus)
        qFatal("no running status");
    const double pollInterval = double(setup.timings.pollInterval.count());
    report("to the first running status", ms(*firstStatus - begin), "ms",
           locate + standIn + pollInterval + 50);
    std::printf("  (baselines: Node search %.1f ms, stand-in alone to its status %.1f ms)\n",
                locate, standIn);

    // Let the server come up so that what follows is the steady state.
    waitFor(model, [&] {
        const auto status = model.status().status();
        const auto server = status ? status->server(QStringLiteral("everything")) : std::nullopt;
        return server && server->status == u"up";
    });

    const StatusReader reader(setup.paths.statusURL());
    const int rounds = 3000;
    const double raw = cpuPerCall(
        rounds, [&] { RegularFile::read(setup.paths.statusURL(), StatusReader::maximumFileSize); });
    const double read = cpuPerCall(rounds, [&] { (void)reader.read(); });
    report("CPU per status read / raw read", read / raw, "x", 8);
    std::printf("  (status read %.4f ms, raw read %.4f ms of CPU)\n", read, raw);

    QEventLoop idle;
    const double cpuBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double mainBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    QTimer::singleShot(30s, &idle, &QEventLoop::quit);
    idle.exec();
    const double idleShare = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore) / 30000.0 * 100.0;
    report("idle CPU over 30 s", idleShare, "%", 0.1);
    std::printf("  (of which the main thread %.1f ms)\n",
                cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainBefore);

    model.shutdown();

    applicationIdleAgainstBareReader(node);
    return allMet ? 0 : 1;
}
