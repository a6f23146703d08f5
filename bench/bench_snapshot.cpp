// Wall time per image of the snapshot mode's full off-screen run (a fresh process of the
// application) against a bare 980 × 960 widget rendered by the same runner in this process:
// the same 0.6 + 0.2 s settles, the same twice-size image, the PNG written.
// Goal: the 38 images in under 40 s, and at most 1.3 times the bare widget's time per image.
//
//   build/dev/bench/bench_snapshot

#include "snapshot/SnapshotRunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

namespace {

constexpr int catalogueImages = 38;
constexpr int bareScreens = 5; // light and dark each
constexpr double totalGoalSeconds = 40.0;
constexpr double ratioGoal = 1.3;
constexpr QSize bareSize{980, 960};

double applicationSecondsPerImage(const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TARN_WICK_SNAPSHOT_SCREENS"));
    environment.remove(QStringLiteral("TARN_WICK_SNAPSHOT_LIVE"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TARN_WICK_SNAPSHOT_DIR"), folder);
    QProcess app;
    app.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    app.start(QStringLiteral(TW_APP_BINARY), {});
    if (!app.waitForFinished(600000) || app.exitCode() != 0) {
        std::fprintf(stderr, "the snapshot run failed: %s\n",
                     app.readAllStandardOutput().constData());
        return -1;
    }
    const int images = int(app.readAllStandardOutput().count('\n'));
    if (images != catalogueImages)
        std::fprintf(stderr, "expected %d images, got %d\n", catalogueImages, images);
    return timer.elapsed() / 1000.0 / images;
}

double bareSecondsPerImage(const QString& folder) {
    QList<tw::SnapshotRunner::Screen> screens;
    for (int i = 0; i < bareScreens; ++i) {
        screens.append({QStringLiteral("bare-%1").arg(i), tw::SnapshotRunner::Chrome::sheet(),
                        tw::PreviewState(), [](tw::AppModel&, QWidget*) {
                            auto* widget = new QWidget;
                            widget->setFixedSize(bareSize);
                            return widget;
                        }});
    }
    std::FILE* sink = std::tmpfile();
    QElapsedTimer timer;
    timer.start();
    tw::SnapshotRunner::runScreens(folder, screens, sink, sink);
    const double seconds = timer.elapsed() / 1000.0;
    std::fclose(sink);
    return seconds / (2 * bareScreens);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const double bare = bareSecondsPerImage(folder.filePath(QStringLiteral("bare")));
    const double app = applicationSecondsPerImage(folder.filePath(QStringLiteral("app")));
    if (app < 0)
        return 1;
    const double total = app * catalogueImages;
    const double ratio = app / bare;
    std::printf("snapshot run: %.3f s per image, %.1f s for %d images (goal < %.0f s)\n", app,
                total, catalogueImages, totalGoalSeconds);
    std::printf("bare 980x960 widget: %.3f s per image\n", bare);
    std::printf("ratio: %.2f (goal <= %.1f)\n", ratio, ratioGoal);
    return total < totalGoalSeconds && ratio <= ratioGoal ? 0 : 1;
}
