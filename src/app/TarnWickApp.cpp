#include "app/TarnWickApp.h"

#include "core/config/BuildSettings.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DesktopClipboard.h"
#include "platform/linux/DesktopFileRevealer.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "views/common/CheckForUpdatesButton.h"
#include "views/common/Symbols.h"
#include "views/common/UpdateDialog.h"
#include "views/main/MainWindow.h"
#include "views/settings/SettingsWindow.h"

#include <QApplication>
#include <QFileInfo>

namespace tw {

namespace {

QIcon applicationIcon() {
    const QString sourceIcon = QStringLiteral(TARNWICK_SOURCE_RESOURCES_DIR "/icons/tarn-wick.svg");
    if (QFileInfo::exists(sourceIcon))
        return QIcon::fromTheme(QStringLiteral("tarn-wick"), QIcon(sourceIcon));
    return QIcon::fromTheme(QStringLiteral("tarn-wick"),
                            Symbols::icon(QStringLiteral("arrow.left.arrow.right.circle")));
}

void bringForward(QWidget& window) {
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

TarnWickApp::Parts TarnWickApp::defaultParts() {
    Parts parts;
    parts.setup.urlOpener = std::make_shared<DesktopUrlOpener>();
    parts.setup.clipboard = std::make_shared<DesktopClipboard>();
    parts.setup.fileRevealer = std::make_shared<DesktopFileRevealer>();
    parts.setup.loginItem = std::make_shared<AutostartLoginItem>();
    parts.updater = std::make_unique<AppUpdater>();
    parts.trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    return parts;
}

void TarnWickApp::configure() {
    QCoreApplication::setOrganizationName(QStringLiteral("tarn-wick"));
    QCoreApplication::setApplicationName(QStringLiteral("tarn-wick"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::version));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarn Wick"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarn-wick"));
    // The application lives on in the tray when its windows are closed.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Appearance::apply(ColorScheme::light);
    QGuiApplication::setWindowIcon(applicationIcon());
}

TarnWickApp::TarnWickApp(Parts parts, QObject* parent)
    : QObject(parent)
    , m_updater(std::move(parts.updater)) {
    m_appearance.followDesktop();
    parts.setup.bringToFront = [this] { openMainWindow(); };
    m_model = std::make_unique<AppModel>(std::move(parts.setup));

    m_mainWindow = std::make_unique<MainWindow>(*m_model, *this);
    m_mainWindow->addHelpAction(new CheckForUpdatesButton(*m_updater, m_mainWindow.get()));
    m_menuBarExtra =
        std::make_unique<MenuBarExtra>(*m_model, *this, *m_updater, std::move(parts.trayAvailable));
    // Closing hides the window only while the tray icon can bring it back.
    m_mainWindow->setKeepsRunningWhenClosed([extra = m_menuBarExtra.get()] {
        extra->recheckTray();
        return extra->isShown();
    });

    connect(m_updater.get(), &AppUpdater::checkFinished, this, &TarnWickApp::presentUpdateCheck);
}

TarnWickApp::~TarnWickApp() {
    m_settingsWindow.reset();
    m_menuBarExtra.reset();
    m_mainWindow.reset();
}

SettingsWindow& TarnWickApp::settingsWindow() {
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<SettingsWindow>(*m_model, m_updater.get());
        // The main window's commands work from the settings window as well.
        m_settingsWindow->addActions({m_mainWindow->settingsAction(), m_mainWindow->quitAction()});
    }
    return *m_settingsWindow;
}

void TarnWickApp::showScenes() {
    m_mainWindow->show();
    m_menuBarExtra->show();
}

void TarnWickApp::openMainWindow() {
    bringForward(*m_mainWindow);
}

void TarnWickApp::openSettings() {
    bringForward(settingsWindow());
}

void TarnWickApp::requestQuit() {
    QCoreApplication::quit();
}

void TarnWickApp::presentUpdateCheck(const UpdateCheckResult& result, bool userInitiated) {
    UrlOpener* opener = m_model->urlOpener();
    if (!opener)
        return;
    if (userInitiated)
        openMainWindow();
    UpdateDialog::present(result, userInitiated, *opener, m_mainWindow.get());
}

} // namespace tw
