// What the size of what comes from outside costs the window, each step timed from its start to
// the end of its first paint, next to a bare widget doing the same in the same run:
// - opening a server of 10, 1,000 and 5,000 tools, against a QListView of as many names;
// - starting with a 5 MB configuration (32 servers, 1,000 configured tool names each) and with
//   one of 32 servers whose first two carry a 10 MB value each, against reading and parsing
//   the same file and painting one label; then opening the second server.
// Goals: every step at most 100 ms at the largest size, and opening a server flat beyond a
// screenful (5,000 tools within 2 times 10 tools).
//
//   build/dev/bench/bench_sizes [rounds] [open|start]   (default 5 rounds, both parts;
//                                                        offscreen unless a platform is set)
#include "ModelSandbox.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "views/common/Appearance.h"
#include "views/common/WindowActions.h"
#include "views/detail/ServerDetailView.h"
#include "views/main/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace tw;

namespace {

constexpr double stepGoalMs = 100;
constexpr double flatGoal = 2;
const QString selected = QStringLiteral("server00");

class NoWindows final : public WindowActions {
public:
    void openMainWindow() override {}
    void openSettings() override {}
    void requestQuit() override {}
};

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of `work` and the layout and painting it leaves, painted at once.
double timed(QWidget& window, const std::function<void()>& work) {
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    work();
    QApplication::processEvents();
    window.repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

QString toolName(int i) {
    return QStringLiteral("tool_%1").arg(i, 4, 10, QChar(u'0'));
}

PreviewState serverWithTools(int count) {
    BridgeConfig config;
    config.machine = QStringLiteral("mini");
    config.endpoint = BridgeConfig::defaultEndpoint();
    ServerConfig server;
    server.endpointId = QUuid::createUuid();
    server.command = QStringLiteral("/usr/local/bin/node");
    QList<InspectedTool> tools;
    for (int i = 0; i < count; ++i) {
        InspectedTool tool;
        tool.name = toolName(i);
        tool.description =
            QStringLiteral("Does the %1th thing of this server, as its maker describes it.").arg(i);
        tool.suggestedAccess = i % 2 ? ToolAccess::write : ToolAccess::read;
        tools.append(tool);
        if (i % 2 == 0 && server.read.size() < 500)
            server.read.append(tool.name);
    }
    config.servers.insert(selected, server);
    PreviewState state;
    state.saved = config;
    state.inspections.servers.insert(selected,
                                     {tools, QDateTime::currentDateTimeUtc(), std::nullopt});
    return state;
}

struct Pair {
    double app = 0;
    double bare = 0;
};

Pair openServer(int tools, int rounds) {
    QTemporaryDir folder;
    AppModel model(serverWithTools(tools), folder.path());
    QWidget window;
    window.resize(720, 900);
    window.show();
    QStringList names;
    for (int i = 0; i < tools; ++i)
        names.append(toolName(i));
    QList<double> app, bare;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<ServerDetailView> pane;
        app.append(timed(window, [&] {
            pane = std::make_unique<ServerDetailView>(&model, selected, SystemClock::shared(),
                                                      &window);
            pane->resize(window.size());
            pane->show();
        }));
        pane.reset();
        std::unique_ptr<QListView> list;
        QStringListModel listed(names);
        bare.append(timed(window, [&] {
            list = std::make_unique<QListView>(&window);
            list->setModel(&listed);
            list->resize(window.size());
            list->show();
        }));
    }
    return {median(app), median(bare)};
}

// 32 servers, each with 500 read and 500 write tool names of 120 characters: about 5 MB.
BridgeConfig manyNamesConfig() {
    BridgeConfig config = test::ModelSandbox::config();
    for (int s = 0; s < BridgeConfig::maxServers; ++s) {
        ServerConfig server;
        server.command = QStringLiteral("/usr/local/bin/node");
        for (int i = 0; i < 1000; ++i) {
            const QString name =
                QStringLiteral("s%1_tool_%2_").arg(s).arg(i).leftJustified(120, u'x');
            (i < 500 ? server.read : server.write).append(name);
        }
        config.servers.insert(QStringLiteral("server%1").arg(s, 2, 10, QChar(u'0')), server);
    }
    return config;
}

// 32 servers, the first two with a variable of 10 MB each.
BridgeConfig bigValuesConfig() {
    BridgeConfig config = test::ModelSandbox::config();
    const QString value(10 * 1000 * 1000, u'v');
    for (int s = 0; s < BridgeConfig::maxServers; ++s) {
        ServerConfig server;
        // With its identifier, as every file the application has saved: start-up then only reads.
        server.endpointId = QUuid::createUuid();
        server.command = QStringLiteral("/usr/local/bin/node");
        if (s < 2)
            server.env = StringMap{{QStringLiteral("BIG"), value}};
        config.servers.insert(QStringLiteral("server%1").arg(s, 2, 10, QChar(u'0')), server);
    }
    return config;
}

// Runs the event loop until `done` holds; answers the longest time the loop did not turn.
template <class Done>
double runUntil(AppModel& model, Done done) {
    QEventLoop loop;
    QTimer ticks;
    QElapsedTimer sinceTick;
    double longest = 0;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6 - 5);
        sinceTick.restart();
    });
    QObject::connect(&model, &AppModel::changed, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(60s, &loop, &QEventLoop::quit);
    sinceTick.start();
    ticks.start();
    if (!done())
        loop.exec();
    return std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
}

double elapsedMs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Start {
    double app = 0;
    double longestStep = 0;
    double made = 0;    // the model made and started
    double loading = 0; // the longest wait of the loop while the file loads
    double shown = 0;   // the window made and painted
    double bare = 0;
    double open = 0; // another server selected once the window is up
    double megabytes = 0;
};

Start startWith(const BridgeConfig& config, int rounds) {
    QList<double> app, steps, bare, open, makes, loads, shows;
    double megabytes = 0;
    for (int round = 0; round < rounds; ++round) {
        test::ModelSandbox box;
        box.writeConfig(config);
        megabytes = double(QFile(box.configPath()).size()) / 1e6;
        NoWindows windows;
        std::unique_ptr<AppModel> model;
        std::unique_ptr<MainWindow> window;
        QWidget anchor;
        QApplication::processEvents();
        QElapsedTimer wall;
        wall.start();
        const double made = elapsedMs([&] {
            model = std::make_unique<AppModel>(box.setup());
            model->setSelection(SidebarItem::server(selected));
            model->bootstrap();
        });
        const double loading = runUntil(
            *model, [&] { return model->loadState().kind == ConfigLoadResult::Kind::loaded; });
        const double shown = elapsedMs([&] {
            window = std::make_unique<MainWindow>(*model, windows);
            window->resize(960, 720);
            window->show();
            QApplication::processEvents();
            window->repaint();
        });
        app.append(double(wall.nsecsElapsed()) / 1e6);
        steps.append(std::max({made, loading, shown}));
        makes.append(made);
        loads.append(loading);
        shows.append(shown);
        open.append(timed(*window, [&] {
            model->setSelection(SidebarItem::server(QStringLiteral("server01")));
        }));
        window.reset();
        model->shutdown();

        bare.append(timed(anchor, [&] {
            QFile file(box.configPath());
            if (!file.open(QIODevice::ReadOnly))
                qFatal("the configuration cannot be read");
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
            auto* label = new QLabel(QString::number(document.object().size()), &anchor);
            anchor.resize(960, 720);
            anchor.show();
            label->show();
        }));
    }
    return {median(app),   median(steps), median(makes), median(loads),
            median(shows), median(bare),  median(open),  megabytes};
}

bool openingGoalsMet(int rounds) {
    bool met = true;
    std::printf("opening a server (median of %d)\n", rounds);
    std::printf("%8s %12s %8s %12s %8s\n", "tools", "app ms", "growth", "bare ms", "growth");
    Pair first;
    double largest = 0;
    for (int tools : {10, 1000, 5000}) {
        const Pair pair = openServer(tools, rounds);
        if (tools == 10)
            first = pair;
        largest = pair.app;
        std::printf("%8d %12.2f %8.2f %12.2f %8.2f\n", tools, pair.app, pair.app / first.app,
                    pair.bare, pair.bare / first.bare);
    }
    const bool flat = largest <= flatGoal * first.app;
    const bool quick = largest <= stepGoalMs;
    met = met && flat && quick;
    std::printf("goal: 5,000 tools <= %.0f ms: %s; <= %.0f x 10 tools: %s\n", stepGoalMs,
                quick ? "met" : "MISSED", flatGoal, flat ? "met" : "MISSED");

    return met;
}

bool startGoalsMet(int rounds) {
    bool met = true;
    std::printf("\nstart-up to the first paint, a server shown (median of %d)\n", rounds);
    for (const auto& [what, config] : {std::pair{"5 MB of tool names", manyNamesConfig()},
                                       std::pair{"10 MB values", bigValuesConfig()}}) {
        const Start start = startWith(config, rounds);
        std::printf("%-20s %5.1f MB file: app %7.1f ms (longest step %6.1f ms), bare read, "
                    "parse and paint %7.1f ms, ratio %.2f; opening another server %6.1f ms\n",
                    what, start.megabytes, start.app, start.longestStep, start.bare,
                    start.app / start.bare, start.open);
        std::printf("%-20s steps: model %.1f ms, loading %.1f ms, window %.1f ms\n", "", start.made,
                    start.loading, start.shown);
        const bool stepsMet = start.longestStep <= stepGoalMs && start.open <= stepGoalMs;
        met = met && stepsMet;
        std::printf("%-20s goal: every step <= %.0f ms: %s\n", "", stepGoalMs,
                    stepsMet ? "met" : "MISSED");
    }
    return met;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Appearance::apply(ColorScheme::light);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QByteArray part = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    bool met = true;
    if (part != "start")
        met = openingGoalsMet(rounds);
    if (part != "open")
        met = startGoalsMet(rounds) && met;
    return met ? 0 : 1;
}
