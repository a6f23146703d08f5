#include "app/Launcher.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/TarnWickApp.h"
#include "snapshot/SnapshotRunner.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>

namespace tw {

namespace {

constexpr int exitFailure = 1;

void printError(const QString& message) {
    const QByteArray line = "tarn-wick: " + message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// A start from the desktop's launcher or a browser's link has nobody reading its stderr: where
// a display is there, the reason is said in a window as well.
void showError(int argc, char** argv, const QString& message) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    QApplication application(argc, argv);
    TarnWickApp::configure();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarn Wick"),
                    QStringLiteral("Tarn Wick could not start"), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(message);
    box.exec();
}

// Hands the links to a running instance. Answers the exit status when this process should
// end, or the instance to be when it should run the application.
std::optional<int> handOver(const QList<QUrl>& urls, const ActivationToken& activation,
                            std::unique_ptr<SingleInstance>& instance, QString* error) {
    const std::optional<QString> folder = SingleInstance::defaultFolder(error);
    if (!folder)
        return exitFailure;
    SingleInstance::Claim claim =
        SingleInstance::claim(urls, *folder, SingleInstance::defaultPatience, activation);
    switch (claim.role) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::failed:
        *error = claim.error;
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

QByteArray Launcher::preferredPlatform(const QProcessEnvironment& environment) {
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() ||
        environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
        environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    const QStringList desktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':');
    // Through Xwayland the shell draws the title bars, in its colour scheme, and keeps a
    // sheet centred on its window, moving with it.
    if (desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return QByteArrayLiteral("xcb");
    return {};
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
    // Taken before Qt reads them, and kept from the children this process starts.
    const ActivationToken activation = ActivationToken::fromEnvironment();
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    std::unique_ptr<SingleInstance> instance;
    QString error;
    if (const std::optional<int> status = handOver(urls, activation, instance, &error)) {
        if (*status != 0) {
            printError(error);
            showError(argc, argv, error);
        }
        return *status;
    }

    const QByteArray platform = preferredPlatform(QProcessEnvironment::systemEnvironment());
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication application(argc, argv);
    // Read by Qt as the application began; the servers started later make their own choice.
    if (!platform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    TarnWickApp::configure();
    TarnWickApp app;
    AppDelegate delegate(app, std::move(instance));
    delegate.applicationDidFinishLaunching(activation);
    delegate.open(urls);
    return QApplication::exec();
}

} // namespace tw
