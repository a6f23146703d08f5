// Builds the main window around a preview model and paints it once, against a bare widget of
// the same size; then one status change in the open window. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/dev/bench/bench_mainwindow
// Goals: the status change costs at most 0.05 of the build; 32 servers at most 1.2 times one.

#include "AppModelTestAccess.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/Appearance.h"
#include "views/common/WindowActions.h"
#include "views/main/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace tw;

namespace {

class NoWindows final : public WindowActions {
public:
    void openMainWindow() override {}
    void openSettings() override {}
    void requestQuit() override {}
};

QString serverName(int index) {
    return QStringLiteral("server%1").arg(index, 2, 10, QLatin1Char('0'));
}

// The agent's report with every server up, or with `downServer` down.
StatusSnapshot report(int servers, int downServer = 0) {
    BridgeStatus status =
        *SampleData::status(QStringLiteral("connected"), std::nullopt, false).status();
    QList<BridgeStatus::Server> reported;
    for (int index = 1; index <= servers; ++index) {
        BridgeStatus::Server server;
        server.name = serverName(index);
        server.status = index == downServer ? QStringLiteral("down") : QStringLiteral("up");
        if (index == downServer)
            server.error = QStringLiteral("exited with code 1");
        reported.append(server);
    }
    status.servers = reported;
    return StatusSnapshot::running(status);
}

// `servers` local servers, all up; the first, selected, exposes 20 tools.
PreviewState world(int servers) {
    BridgeConfig config = SampleData::emptyConfig();
    for (int index = 1; index <= servers; ++index) {
        ServerConfig server = SampleData::node(QStringLiteral("server-%1").arg(index));
        server.title = QStringLiteral("Server %1").arg(index);
        if (index == 1) {
            for (int tool = 1; tool <= 20; ++tool)
                server.read.append(QStringLiteral("tool_%1").arg(tool));
        }
        config.servers.insert(serverName(index), server);
    }
    PreviewState state;
    state.saved = config.withEndpointIDs();
    state.selection = SidebarItem::server(serverName(1));
    state.status = report(servers);
    state.supervisorState = DaemonSupervisor::State::running(4242);
    return state;
}

// Runs what is queued, as the event loop would between two inputs: the views' deferred
// layouts and the repaint of what changed.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

double elapsedMs(const QElapsedTimer& clock) {
    return clock.nsecsElapsed() / 1e6;
}

// A new status file in the open window: the selected server went down.
void changeStatus(AppModel& model, int servers) {
    AppModelTestAccess::setStatus(model, report(servers, 1));
    settle();
}

std::unique_ptr<MainWindow> openWindow(AppModel& model, WindowActions& windows) {
    auto window = std::make_unique<MainWindow>(model, windows);
    window->show();
    settle();
    (void)window->grab();
    return window;
}

struct Timing {
    double build = 0;
    double bare = 0;
    double statusChange = 0;
};

Timing measure(int servers) {
    QTemporaryDir folder;
    AppModel model(world(servers), folder.path());
    NoWindows windows;
    Timing timing;

    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<MainWindow> window = openWindow(model, windows);
    timing.build = elapsedMs(clock);

    clock.restart();
    QWidget bare;
    bare.resize(window->size());
    bare.show();
    settle();
    (void)bare.grab();
    timing.bare = elapsedMs(clock);
    bare.hide();
    settle();

    // Timed are the views' reaction and the window's repaint of what it changed.
    clock.restart();
    changeStatus(model, servers);
    timing.statusChange = elapsedMs(clock);
    return timing;
}

// The middle of several runs: one paint can land on a busy moment of the machine.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Appearance::apply(ColorScheme::light);
    // Warms the caches that every window shares (fonts, symbols).
    (void)measure(1);

    constexpr int runs = 7;
    QList<double> oneBuild, manyBuild, manyBare, statusChange;
    for (int run = 0; run < runs; ++run) {
        const Timing one = measure(1);
        const Timing many = measure(32);
        oneBuild.append(one.build);
        manyBuild.append(many.build);
        manyBare.append(many.bare);
        statusChange.append(many.statusChange);
    }
    const double build = median(manyBuild);
    const double bare = median(manyBare);
    std::printf("medians of %d runs\n", runs);
    std::printf("main window, 32 servers: build and first paint %.2f ms, bare widget %.2f ms, "
                "ratio %.1f\n",
                build, bare, bare > 0 ? build / bare : 0.0);
    std::printf("main window, 1 server:   build and first paint %.2f ms\n", median(oneBuild));
    std::printf("32 servers / 1 server: %.2f (goal <= 1.2)\n", build / median(oneBuild));
    std::printf("status change: %.2f ms, %.3f of the build (goal <= 0.05)\n", median(statusChange),
                median(statusChange) / build);
    return 0;
}
