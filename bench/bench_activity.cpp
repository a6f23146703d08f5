// What one call line of the agent costs the application, with the activity file at its 500
// lines and the main window open on the Activity screen, the lines coming from a real agent
// process through the supervisor, against writing the same line to a file with write(2):
// - a burst of 10,000 lines: CPU of the whole process per line at most 20 times the write,
//   and the main thread never blocked for more than 50 ms;
// - 200 lines at 20 a second with the list shown, then 200 more with the window hidden, in the
//   same run: CPU per line at most 1 ms shown, and shown at most 3 times hidden (the list takes
//   its rows in batches, so a line no longer costs a repaint of its own);
// - the same with the window on the detail of the server the calls go to, a server of 10 and
//   one of 1,000 tools: shown at most 2 times hidden (a call changes only the usage row).
// Three interleaved rounds; the medians are judged. Run by hand (about six minutes; "detail"
// runs the rounds with a server's detail alone):
//   QT_QPA_PLATFORM=offscreen build/dev/bench/bench_activity [detail]

#include "ModelSandbox.h"
#include "TestServers.h"
#include "model/AppModel.h"
#include "views/common/Appearance.h"
#include "views/common/WindowActions.h"
#include "views/main/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace tw;

namespace {

constexpr int steadyLines = 200;
constexpr int steadyRate = 20; // lines a second
constexpr int burstLines = 10000;
constexpr int rounds = 3;
constexpr double ratioGoal = 20;
constexpr double stallGoalMs = 50;
constexpr double pacedGoalMs = 1;
constexpr double shownToHiddenGoal = 3;
constexpr double detailShownToHiddenGoal = 2;

// The agent for this benchmark: on SIGUSR2 it prints BENCH_LINES call lines, BENCH_RATE a
// second (0: all at once), as the bridge agent prints the calls it relays.
const char* const agentScript = R"(
const count = Number(process.env.BENCH_LINES);
const rate = Number(process.env.BENCH_RATE);
let printed = 0;
let until = 0;
const line = () => JSON.stringify({ level: "info", event: "call", ts: new Date().toISOString(),
    server: "files", tool: `read_file_${printed++}`, outcome: "ok", ms: 12 }) + "\n";
process.on("SIGUSR2", () => {
    until += count;
    if (rate === 0) {
        while (printed < until) process.stdout.write(line());
        return;
    }
    const timer = setInterval(() => {
        process.stdout.write(line());
        if (printed >= until) clearInterval(timer);
    }, 1000 / rate);
});
process.on("SIGTERM", () => process.exit(0));
setInterval(() => {}, 1 << 30);
)";

const QString sampleLine = QStringLiteral(
    R"({"level":"info","event":"call","ts":"2026-05-04T12:00:00.000Z","server":"files","tool":"read_file_100","outcome":"ok","ms":12})");

class NoWindows final : public WindowActions {
public:
    void openMainWindow() override {}
    void openSettings() override {}
    void requestQuit() override {}
};

double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop until `done` holds, checking on every model change. With
// `longestStallMs` a timer ticks every 5 ms meanwhile, and the longest time the main thread
// went without turning its loop is recorded; without it nothing but the application runs.
template <class Done>
bool runUntil(AppModel& model, Done done, double* longestStallMs = nullptr,
              std::chrono::milliseconds timeout = 120s) {
    QEventLoop loop;
    QTimer ticks;
    QElapsedTimer sinceTick;
    double longest = 0;
    if (longestStallMs) {
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6 - 5);
            sinceTick.restart();
        });
        sinceTick.start();
        ticks.start();
    }
    QObject::connect(&model, &AppModel::changed, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    if (longestStallMs)
        *longestStallMs = longest;
    return done();
}

void settle(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray fullActivityFile() {
    QByteArray bytes;
    for (int i = 0; i < ActivityStore::maxLines; ++i)
        bytes +=
            QString(sampleLine).replace(QStringLiteral("_100"), QString::number(i)).toUtf8() + '\n';
    return bytes;
}

// One application: its model over a sandbox with the agent above, its main window open on
// the Activity screen, the history loaded and the agent running.
class Application {
public:
    // `detailTools`: the window shows the detail of the server the calls go to, with that
    // many tools, in place of the Activity screen.
    Application(const QString& node, int lines, int rate, std::optional<int> detailTools = {})
        : m_lines(lines) {
        m_box.prepareAgent();
        m_box.writeFile(m_box.agentDirectory() + QStringLiteral("/cli.mjs"), agentScript);
        m_box.writeFile(m_box.activityPath(), fullActivityFile());
        AppModelSetup setup = m_box.setup();
        if (detailTools)
            addServer(setup, *detailTools);
        setup.clock = &SystemClock::shared();
        setup.steadyClock = &SystemSteadyClock::shared();
        setup.timings = AppModelTimings();
        setup.nodeLocator = NodeLocator({node}, &NodeLocator::defaultIsExecutable,
                                        [] { return std::optional<QString>(); });
        setup.environment.insert(QStringLiteral("BENCH_LINES"), QString::number(lines));
        setup.environment.insert(QStringLiteral("BENCH_RATE"), QString::number(rate));
        m_model = std::make_unique<AppModel>(setup);
        m_model->bootstrap();
        m_model->setSelection(detailTools ? SidebarItem::server(QStringLiteral("files"))
                                          : SidebarItem::activity());
        m_window = std::make_unique<MainWindow>(*m_model, m_windows);
        m_window->resize(960, 720);
        m_window->show();
        const bool ready = runUntil(*m_model, [&] {
            return m_model->supervisorState().kind == DaemonSupervisor::State::Kind::running &&
                   m_model->activity().entries().size() == ActivityStore::maxLines;
        });
        if (!ready)
            qFatal("the agent did not start or the history did not load");
        // The agent's Node start and the first paints are over before anything is measured.
        settle(2s);
    }

    ~Application() {
        m_window.reset();
        m_model->shutdown();
    }

    void hideWindow() { m_window->hide(); }

    // Tells the agent to print its lines; answers once the last one is in the list.
    bool printAndWait(double* longestStallMs = nullptr) {
        const qint64 last = m_model->activity().nextID() - 1 + m_lines;
        ::kill(m_model->supervisorState().pid, SIGUSR2);
        return runUntil(
            *m_model, [&] { return m_model->activity().nextID() - 1 >= last; }, longestStallMs);
    }

private:
    // The saved server "files", inspected, with `tools` tools, half of them on.
    void addServer(const AppModelSetup& setup, int tools) {
        BridgeConfig config = test::ModelSandbox::config();
        ServerConfig server;
        server.command = QStringLiteral("/usr/bin/true");
        QList<InspectedTool> inspected;
        for (int i = 0; i < tools; ++i) {
            InspectedTool tool;
            tool.name = QStringLiteral("read_file_%1").arg(i);
            tool.description = QStringLiteral("Reads the %1th kind of file.").arg(i);
            tool.suggestedAccess = i % 2 ? ToolAccess::write : ToolAccess::read;
            inspected.append(tool);
            if (i % 2 == 0)
                server.read.append(tool.name);
        }
        config.servers.insert(QStringLiteral("files"), server);
        m_box.writeConfig(config);
        InspectCache cache;
        cache.servers.insert(QStringLiteral("files"),
                             {inspected, QDateTime::currentDateTimeUtc(), std::nullopt});
        cache.save(setup.paths.inspectCacheURL());
    }

    const int m_lines;
    test::ModelSandbox m_box;
    NoWindows m_windows;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MainWindow> m_window;
};

// CPU of this thread per line when it only writes the line to a file.
double writeAloneMs(int lines) {
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("lines.jsonl")));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray bytes = sampleLine.toUtf8() + '\n';
    const double begin = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < lines; ++i) {
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("write failed");
    }
    const double spent = cpuMs(CLOCK_THREAD_CPUTIME_ID) - begin;
    ::close(fd);
    return spent / lines;
}

struct SteadyRound {
    double applicationMs = 0; // CPU per line, the list shown
    double hiddenMs = 0;      // CPU per line, the window hidden
    double writeMs = 0;
};

// CPU of the process per paced line, less what it spends idle over the same time.
double pacedMs(Application& application, double idleRate) {
    const double begin = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    if (!application.printAndWait())
        qFatal("the steady lines did not arrive");
    settle(500ms); // the last line's writes and paint
    const double spent = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - begin - idleRate * wall.elapsed();
    return spent / steadyLines;
}

SteadyRound steadyRound(const QString& node, std::optional<int> detailTools = {}) {
    Application application(node, steadyLines, steadyRate, detailTools);
    // What the open window costs without lines, over as long as the lines will take.
    const double idleBegin = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer idle;
    idle.start();
    settle(std::chrono::milliseconds(1000 * steadyLines / steadyRate));
    const double idleRate = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - idleBegin) / idle.elapsed();

    SteadyRound round;
    round.applicationMs = pacedMs(application, idleRate);
    application.hideWindow();
    settle(500ms);
    round.hiddenMs = pacedMs(application, idleRate);
    round.writeMs = writeAloneMs(steadyLines);
    return round;
}

struct BurstRound {
    double longestStallMs = 0;
    double wallMs = 0;
    double cpuMsPerLine = 0;
};

BurstRound burstRound(const QString& node) {
    Application application(node, burstLines, 0);
    BurstRound round;
    const double begin = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    if (!application.printAndWait(&round.longestStallMs))
        qFatal("the burst did not arrive");
    round.wallMs = double(wall.elapsed());
    round.cpuMsPerLine = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - begin) / burstLines;
    return round;
}

void printRange(const char* what, const QList<double>& values, const char* unit) {
    std::printf("%-50s min %9.4f  median %9.4f  max %9.4f %s\n", what,
                *std::min_element(values.begin(), values.end()), median(values),
                *std::max_element(values.begin(), values.end()), unit);
}

// The paced rounds with a server's detail shown, and whether they met their goal.
template <size_t sizes>
bool printDetail(const std::array<int, sizes>& tools, const std::array<QList<double>, sizes>& shown,
                 const std::array<QList<double>, sizes>& hidden,
                 const std::array<QList<double>, sizes>& ratio) {
    bool met = true;
    for (size_t size = 0; size < sizes; ++size) {
        const QByteArray count = QByteArray::number(tools[size]);
        printRange(("paced, detail of " + count + " tools shown: CPU per line").constData(),
                   shown[size], "ms");
        printRange(("paced, detail of " + count + " tools, hidden").constData(), hidden[size],
                   "ms");
        printRange(("paced, detail of " + count + " tools: shown to hidden").constData(),
                   ratio[size], "");
        met = met && median(ratio[size]) <= detailShownToHiddenGoal;
    }
    std::printf("detail shown to hidden goal <= %.0f: %s\n", detailShownToHiddenGoal,
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Appearance::apply(ColorScheme::light);
    const QString node = tw::test::nodeExecutable();
    if (node.isEmpty()) {
        std::fprintf(stderr, "bench_activity: Node.js is needed\n");
        return 2;
    }
    constexpr std::array detailSizes{10, 1000};
    std::array<QList<double>, detailSizes.size()> detailShown, detailHidden, detailRatio;
    const bool detailOnly = argc > 1 && qstrcmp(argv[1], "detail") == 0;
    for (int round = 0; detailOnly && round < rounds; ++round) {
        for (size_t size = 0; size < detailSizes.size(); ++size) {
            const SteadyRound detail = steadyRound(node, detailSizes[size]);
            detailShown[size].append(detail.applicationMs);
            detailHidden[size].append(detail.hiddenMs);
            detailRatio[size].append(detail.applicationMs / detail.hiddenMs);
        }
    }
    if (detailOnly)
        return printDetail(detailSizes, detailShown, detailHidden, detailRatio) ? 0 : 1;
    QList<double> perLine, hiddenPerLine, shownToHidden, perWrite, ratios, stalls, burstWall,
        burstCpu;
    for (int round = 0; round < rounds; ++round) {
        for (size_t size = 0; size < detailSizes.size(); ++size) {
            const SteadyRound detail = steadyRound(node, detailSizes[size]);
            detailShown[size].append(detail.applicationMs);
            detailHidden[size].append(detail.hiddenMs);
            detailRatio[size].append(detail.applicationMs / detail.hiddenMs);
        }
        const SteadyRound steady = steadyRound(node);
        perLine.append(steady.applicationMs);
        hiddenPerLine.append(steady.hiddenMs);
        shownToHidden.append(steady.applicationMs / steady.hiddenMs);
        perWrite.append(steady.writeMs);
        ratios.append(steady.applicationMs / steady.writeMs);
        const BurstRound burst = burstRound(node);
        stalls.append(burst.longestStallMs);
        burstWall.append(burst.wallMs);
        burstCpu.append(burst.cpuMsPerLine);
    }
    QList<double> burstRatios;
    for (int round = 0; round < rounds; ++round)
        burstRatios.append(burstCpu[round] / perWrite[round]);
    std::printf("%d rounds; burst: %d lines, paced: %d lines at %d a second\n", rounds, burstLines,
                steadyLines, steadyRate);
    printRange("CPU per line, write(2) alone", perWrite, "ms");
    printRange("burst: CPU per line", burstCpu, "ms");
    printRange("burst: ratio to write(2)", burstRatios, "");
    printRange("burst: longest main-thread stall", stalls, "ms");
    printRange("burst: to the last line in the list", burstWall, "ms");
    printRange("paced, list shown: CPU per line", perLine, "ms");
    printRange("paced, window hidden: CPU per line", hiddenPerLine, "ms");
    printRange("paced: shown to hidden", shownToHidden, "");
    printRange("paced, list shown: ratio to write(2)", ratios, "");
    const bool ratioMet = median(burstRatios) <= ratioGoal;
    const bool stallMet = median(stalls) <= stallGoalMs;
    std::printf("burst ratio goal <= %.0f: %s; stall goal <= %.0f ms: %s\n", ratioGoal,
                ratioMet ? "met" : "MISSED", stallGoalMs, stallMet ? "met" : "MISSED");
    const bool detailMet = printDetail(detailSizes, detailShown, detailHidden, detailRatio);
    const bool pacedMet = median(perLine) <= pacedGoalMs;
    const bool shownMet = median(shownToHidden) <= shownToHiddenGoal;
    std::printf("paced goal <= %.0f ms: %s; shown to hidden goal <= %.0f: %s\n", pacedGoalMs,
                pacedMet ? "met" : "MISSED", shownToHiddenGoal, shownMet ? "met" : "MISSED");
    return ratioMet && stallMet && pacedMet && shownMet && detailMet ? 0 : 1;
}
