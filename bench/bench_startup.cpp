// Start-up time and memory of the application against a bare window: ten alternating runs of
// each, every run a fresh process with an empty home and no account. A run is timed from
// starting the process to the first paint of its window; the resident memory is read then.
// Goal: the application within twice the bare time, and at most 60 MiB.
//
//   build/dev/bench/bench_startup

#include "app/Launcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int runsPerKind = 10;
constexpr double timeGoalRatio = 2.0;
constexpr double memoryGoalMiB = 60.0;
// Its presence makes a process a measured child, and its value, "bare" or "app", says which window
// main() opens.
const char* const childVariable = "TW_BENCH_STARTUP_CHILD";

// Takes the number from a line such as "VmRSS:   51200 kB": the six characters of the label are
// cut, then the first word is kept. Gives -1 when the file or the line is not there.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// In a child: reports the resident memory at the first paint of a window and ends at once.
class FirstPaint : public QObject {
public:
    // Installed on the application object, it sees events before their receivers do, so the report
    // leaves as the first paint begins. Paints of child widgets are passed over. The flush is
    // needed because stdout is a pipe here and _exit() does not write out buffered output.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && widget->isWindow()) {
            std::printf("%lld\n", residentKiB());
            std::fflush(stdout);
            _exit(0);
        }
        return false;
    }
};

void watchFirstPaint() {
    if (qEnvironmentVariableIsSet(childVariable))
        QCoreApplication::instance()->installEventFilter(new FirstPaint);
}
// Qt calls the function while the application object is being constructed, so the application's
// own start-up is watched without a change to Launcher. The comparing parent runs it too, but has
// no variable set and installs nothing.
Q_COREAPP_STARTUP_FUNCTION(watchFirstPaint)

int bareWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(960, 720);
    window.show();
    return QApplication::exec();
}

struct Run {
    double milliseconds = 0;
    double mebibytes = 0;
};

// Gives nullopt when the child writes nothing to stdout within a minute or ends before that.
std::optional<Run> runChild(const QString& kind) {
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    // A runtime directory is expected to be open to its owner only.
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited XDG paths would lead the child out of its empty home, and the snapshot variable
    // would start the snapshot mode instead of the window.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "TARN_WICK_NO_ACCOUNT", "TARN_WICK_CONFIG", "TARN_WICK_STATE_DIR",
                             "TARN_WICK_SNAPSHOT_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QString::fromLatin1(childVariable), kind);
    // Without a display both kinds paint offscreen, so they stay comparable.
    if (!environment.contains(QStringLiteral("DISPLAY")) &&
        !environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess child;
    child.setProcessEnvironment(environment);
    // Only stderr is passed through; stdout has to stay captured, as it carries the child's
    // report.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {});
    // The first bytes on stdout stop the clock, so nothing may print there before the paint
    // report.
    if (!child.waitForReadyRead(60000))
        return std::nullopt;
    const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
    const qint64 kib = child.readLine().trimmed().toLongLong();
    // The child ends by itself after reporting; waiting keeps it from overlapping the next run.
    child.waitForFinished(10000);
    return Run{milliseconds, double(kib) / 1024.0};
}

// With ten runs this averages the sorted values at indexes 4 and 5, so one slow start barely moves
// the result. An empty list is not allowed.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int compare(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QList<double> bareTimes, appTimes, bareMemory, appMemory;
    for (int i = 0; i < runsPerKind; ++i) {
        // Alternating the kinds spreads caching and machine load over both instead of favouring
        // the one that runs later.
        for (const QString& kind : {QStringLiteral("bare"), QStringLiteral("app")}) {
            const std::optional<Run> run = runChild(kind);
            if (!run) {
                std::fprintf(stderr, "bench_startup: the %s run painted nothing\n",
                             qPrintable(kind));
                return 1;
            }
            (kind == u"bare" ? bareTimes : appTimes).append(run->milliseconds);
            (kind == u"bare" ? bareMemory : appMemory).append(run->mebibytes);
        }
    }
    const double bare = median(bareTimes);
    const double app = median(appTimes);
    const double memory = median(appMemory);
    std::printf("bare window:  %7.1f ms to first paint, %5.1f MiB (medians of %d)\n", bare,
                median(bareMemory), runsPerKind);
    std::printf("application:  %7.1f ms to first paint, %5.1f MiB\n", app, memory);
    // A bare median of 50 ms allows the application 100 ms. A missed goal is only printed; the
    // exit code is 1 only when a run gave no report.
    std::printf("ratio %.2f (goal ≤ %.1f): %s; memory goal ≤ %.0f MiB: %s\n", app / bare,
                timeGoalRatio, app <= timeGoalRatio * bare ? "met" : "missed", memoryGoalMiB,
                memory <= memoryGoalMiB ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Read before any application object exists, because each role constructs its own. The parent
    // starts this same binary again, and without the variable it lands in compare().
    const QByteArray child = qgetenv(childVariable);
    if (child == "bare")
        return bareWindow(argc, argv);
    if (child == "app")
        return tw::Launcher::main(argc, argv);
    return compare(argc, argv);
}
