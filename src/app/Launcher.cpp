#include "app/Launcher.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/TarnWickApp.h"
#include "snapshot/SnapshotRunner.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace tw {

namespace {

constexpr int exitFailure = 1;

void printError(const QString& message) {
    const QByteArray line = "tarn-wick: " + message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// Hands the links to a running instance. Answers the exit status when this process should
// end, or the instance to be when it should run the application.
std::optional<int> handOver(const QList<QUrl>& urls, std::unique_ptr<SingleInstance>& instance) {
    QString error;
    const std::optional<QString> folder = SingleInstance::defaultFolder(&error);
    if (!folder) {
        printError(error);
        return exitFailure;
    }
    SingleInstance::Claim claim = SingleInstance::claim(
        urls, *folder, SingleInstance::defaultPatience, ActivationToken::fromEnvironment());
    switch (claim.role) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::failed:
        printError(claim.error);
        return exitFailure;
    case SingleInstance::Role::primary:
        instance = std::move(claim.instance);
        return std::nullopt;
    }
    return exitFailure;
}

} // namespace

QString Launcher::snapshotFolder(const QString& value) {
    QString folder = QDir::current().absoluteFilePath(value);
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

QList<QUrl> Launcher::argumentURLs(int argc, char** argv) {
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) {
        const QUrl url(QString::fromLocal8Bit(argv[i]), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    return urls;
}

int Launcher::main(int argc, char** argv) {
    const QByteArray snapshotDir = qgetenv(snapshotDirVariable);
    if (!snapshotDir.isEmpty()) {
        SnapshotRunner::choosePlatform();
        QApplication application(argc, argv);
        // Names, the palette and the icon only: no scene, tray or bridge starts.
        TarnWickApp::configure();
        SnapshotRunner::run(snapshotFolder(QFile::decodeName(snapshotDir)));
    }

    const QList<QUrl> urls = argumentURLs(argc, argv);
    std::unique_ptr<SingleInstance> instance;
    if (const std::optional<int> status = handOver(urls, instance))
        return *status;

    QApplication application(argc, argv);
    TarnWickApp::configure();
    TarnWickApp app;
    AppDelegate delegate(app, std::move(instance));
    delegate.applicationDidFinishLaunching();
    delegate.open(urls);
    return QApplication::exec();
}

} // namespace tw
