// Builds the main window around a preview model and paints it once, against a bare widget of
// the same size; then one status change in the open window. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/dev/bench/bench_mainwindow
// Goals: the status change costs at most 0.05 of the build; 32 servers at most 1.2 times one.

#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/Appearance.h"
#include "views/common/WindowActions.h"
#include "views/main/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace tw;

namespace {

class NoWindows final : public WindowActions {
public:
    void openMainWindow() override {}
    void openSettings() override {}
};

// `servers` local servers; the first, selected, exposes 20 tools.
PreviewState world(int servers) {
    BridgeConfig config = SampleData::emptyConfig();
    for (int index = 1; index <= servers; ++index) {
        ServerConfig server = SampleData::node(QStringLiteral("server-%1").arg(index));
        server.title = QStringLiteral("Server %1").arg(index);
        if (index == 1) {
            for (int tool = 1; tool <= 20; ++tool)
                server.read.append(QStringLiteral("tool_%1").arg(tool));
        }
        config.servers.insert(QStringLiteral("server%1").arg(index, 2, 10, QLatin1Char('0')),
                              server);
    }
    PreviewState state;
    state.saved = config.withEndpointIDs();
    state.selection = SidebarItem::server(QStringLiteral("server01"));
    state.status = SampleData::status(QStringLiteral("connected"), std::nullopt, false);
    state.supervisorState = DaemonSupervisor::State::running(4242);
    return state;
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
    MainWindow window(model, windows);
    window.show();
    (void)window.grab();
    timing.build = clock.nsecsElapsed() / 1e6;

    clock.restart();
    QWidget bare;
    bare.resize(window.size());
    bare.show();
    (void)bare.grab();
    timing.bare = clock.nsecsElapsed() / 1e6;

    // What a new status file sets off in the open window: the views' reaction and a repaint.
    clock.restart();
    Q_EMIT model.changed(AppModel::Field::status);
    (void)window.grab();
    timing.statusChange = clock.nsecsElapsed() / 1e6;
    return timing;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Appearance::apply(ColorScheme::light);
    // Warms the caches that every window shares (fonts, symbols).
    (void)measure(1);

    const Timing one = measure(1);
    const Timing many = measure(32);
    std::printf("main window, 32 servers: build and first paint %.2f ms, bare widget %.2f ms, "
                "ratio %.1f\n",
                many.build, many.bare, many.bare > 0 ? many.build / many.bare : 0.0);
    std::printf("main window, 1 server:   build and first paint %.2f ms\n", one.build);
    std::printf("32 servers / 1 server: %.2f (goal <= 1.2)\n", many.build / one.build);
    std::printf("status change: %.2f ms, %.3f of the build (goal <= 0.05)\n", many.statusChange,
                many.statusChange / many.build);
    return 0;
}
