// What a keystroke in the server detail costs next to building the pane: a 32-server draft
// whose selected server has 20 tools and 20 variables. A keystroke should update in place,
// at most a twentieth of a rebuild.
//
//   bench_serverdetail [rounds]     (default 20; runs offscreen unless a platform is set)
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "views/detail/KeyValueEditor.h"
#include "views/detail/ServerDetailView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace tw;

namespace {

// Has to equal a name that bigDraft() generates: index 0 padded to two digits gives "server00".
// Any other name would make the later config.servers[selected] add one more, empty server.
const QString selected = QStringLiteral("server00");

PreviewState bigDraft() {
    BridgeConfig config;
    config.machine = QStringLiteral("mini");
    config.endpoint = BridgeConfig::defaultEndpoint();
    InspectCache inspections;
    for (int s = 0; s < BridgeConfig::maxServers; ++s) {
        ServerConfig server;
        server.endpointId = QUuid::createUuid();
        server.command = QStringLiteral("/usr/local/bin/node");
        server.args = {QStringLiteral("/opt/servers/%1/index.js").arg(s)};
        // Width 2, base 10 and fill '0' turn s = 7 into "server07", so the names all have the same
        // length.
        config.servers.insert(QStringLiteral("server%1").arg(s, 2, 10, QChar(u'0')), server);
    }
    ServerConfig& big = config.servers[selected];
    StringMap env;
    QList<InspectedTool> tools;
    for (int i = 0; i < 20; ++i) {
        env.insert(QStringLiteral("VARIABLE_%1").arg(i), QStringLiteral("value %1").arg(i));
        InspectedTool tool;
        tool.name = QStringLiteral("tool_%1").arg(i);
        tool.description = QStringLiteral("Does the %1th thing of this server.").arg(i);
        // Odd tools are suggested as write and even ones as read. Only the even ones, tool_0 to
        // tool_18, also go into the configured read list, so half of the 20 tools are in the
        // inspection alone.
        tool.suggestedAccess = i % 2 ? ToolAccess::write : ToolAccess::read;
        tools.append(tool);
        if (i % 2 == 0)
            big.read.append(tool.name);
    }
    big.env = env;
    inspections.servers.insert(selected, {tools, QDateTime::currentDateTimeUtc(), std::nullopt});
    PreviewState state;
    state.saved = config;
    state.inspections = inspections;
    return state;
}

// Sorts its own copy. An even count averages the two middle values: 20 rebuilds use indexes 9 and
// 10. The list must not be empty, which main() ensures by running at least one round.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Milliseconds of `work` followed by the event loop's pending layout and painting.
double timed(const std::function<void()>& work) {
    QApplication::processEvents(); // the previous step's leftovers are not this one's
    QElapsedTimer timer;
    timer.start();
    work();
    QApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Found by accessible name because the editor offers its fields only as child widgets here; gives
// nullptr when no child bears that name.
QLineEdit* firstValueField(const KeyValueEditor& editor) {
    for (QLineEdit* field : editor.findChildren<QLineEdit*>()) {
        if (field->accessibleName() == u"Value")
            return field;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, since the platform plugin is chosen there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir folder;
    AppModel model(bigDraft(), folder.path());

    QWidget window;
    window.resize(720, 900);
    window.show();
    // Declared after window so that it is destroyed first. The window is its parent and would
    // otherwise delete the pane a second time.
    std::unique_ptr<ServerDetailView> pane;
    const auto build = [&] {
        // The old pane goes before the new one is made, so two never share the window. From the
        // second round on, the time includes this teardown.
        pane.reset();
        pane = std::make_unique<ServerDetailView>(&model, selected, SystemClock::shared(), &window);
        pane->resize(window.size());
        pane->show();
    };

    QList<double> rebuilds;
    for (int i = 0; i < rounds; ++i)
        rebuilds.append(timed(build));

    // Expanded, so that the Title field and the variables are on screen.
    if (!pane->isConfigurationExpanded())
        pane->disclosureButton()->click();
    QApplication::processEvents();
    QLineEdit* title = pane->titleField();
    QLineEdit* value = firstValueField(*pane->keyValueEditor());
    // The cost of a key in Qt alone, in the same window, which owns the field.
    auto* bare = new QLineEdit(&window);
    bare->show();

    QList<double> titleKeys, valueKeys, bareKeys;
    // The three fields take turns, so a slow spell of the machine falls on each of them alike. The
    // default 20 rounds give 100 keys per field.
    for (int i = 0; i < rounds * 5; ++i) {
        titleKeys.append(timed([&] { QTest::keyClick(title, Qt::Key_A); }));
        valueKeys.append(timed([&] { QTest::keyClick(value, Qt::Key_A); }));
        bareKeys.append(timed([&] { QTest::keyClick(bare, Qt::Key_A); }));
    }

    const double rebuild = median(rebuilds);
    const double titleKey = median(titleKeys);
    const double valueKey = median(valueKeys);
    const double bareKey = median(bareKeys);
    std::printf("rebuild (new generation)   %8.3f ms\n", rebuild);
    std::printf("keystroke in Title         %8.3f ms   %.3f x rebuild   %.1f x bare field\n",
                titleKey, titleKey / rebuild, titleKey / bareKey);
    std::printf("keystroke in a variable    %8.3f ms   %.3f x rebuild   %.1f x bare field\n",
                valueKey, valueKey / rebuild, valueKey / bareKey);
    std::printf("keystroke in bare QLineEdit %7.3f ms\n", bareKey);
    // The slower of the two fields decides: a rebuild of 40 ms allows 2 ms. The verdict is only
    // printed; the exit code stays 0.
    std::printf("goal: a keystroke <= 0.05 x rebuild: %s\n",
                std::max(titleKey, valueKey) <= 0.05 * rebuild ? "met" : "missed");
    return 0;
}
