#include "app/TarnWickApp.h"

#include "core/config/BuildSettings.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DesktopClipboard.h"
#include "platform/linux/DesktopFileRevealer.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "views/common/Accessibility.h"
#include "views/common/CheckForUpdatesButton.h"
#include "views/common/Symbols.h"
#include "views/common/UpdateDialog.h"
#include "views/main/KeepsRunningNote.h"
#include "views/main/MainWindow.h"
#include "views/settings/SettingsWindow.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace tw {

namespace {

const QString keepsRunningNoteKey = QStringLiteral("shell/keepsRunningNoteShown");

QIcon applicationIcon() {
    const QString sourceIcon = QStringLiteral(TARNWICK_SOURCE_RESOURCES_DIR "/icons/tarn-wick.svg");
    if (QFileInfo::exists(sourceIcon))
        return QIcon::fromTheme(QStringLiteral("tarn-wick"), QIcon(sourceIcon));
    return QIcon::fromTheme(QStringLiteral("tarn-wick"),
                            Symbols::icon(QStringLiteral("arrow.left.arrow.right.circle")));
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
    // A screen reader names the application by its display name.
    Accessibility::install();
    // The application keeps the servers connected when its windows are closed.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Appearance::apply(ColorScheme::light);
    QGuiApplication::setWindowIcon(applicationIcon());
}

TarnWickApp::TarnWickApp(Parts parts, QObject* parent)
    : QObject(parent)
    , m_updater(std::move(parts.updater))
    , m_quit(parts.quit ? std::move(parts.quit) : [] { QCoreApplication::quit(); })
    , m_activate(parts.activate ? std::move(parts.activate) : &WindowActivation::activate) {
    m_appearance.followDesktop();
    parts.setup.bringToFront = [this] { openMainWindow(); };
    if (!parts.setup.settings)
        parts.setup.settings = std::make_shared<QSettings>();
    m_settings = parts.setup.settings;
    m_model = std::make_unique<AppModel>(std::move(parts.setup));

    m_mainWindow = std::make_unique<MainWindow>(*m_model, *this);
    m_mainWindow->addHelpAction(new CheckForUpdatesButton(*m_updater, m_mainWindow.get()));
    m_menuBarExtra =
        std::make_unique<MenuBarExtra>(*m_model, *this, *m_updater, std::move(parts.trayAvailable));
    m_mainWindow->setOnClosed([this] { mainWindowClosed(); });

    connect(m_updater.get(), &AppUpdater::checkFinished, this, &TarnWickApp::presentUpdateCheck);
    // The session's end must not wait for an answer.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { m_sessionEnding = true; });
}

TarnWickApp::~TarnWickApp() {
    // Without a parent: the window it followed was closed.
    delete m_keepsRunningNote.data();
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

void TarnWickApp::showScenes(const ActivationToken& launch) {
    handleHandOver(launch, [this] { openMainWindow(); });
    m_menuBarExtra->show();
}

void TarnWickApp::openMainWindow() {
    bringForward(*m_mainWindow);
}

void TarnWickApp::handleHandOver(const ActivationToken& activation,
                                 const std::function<void()>& handle) {
    // A token is good for one activation soon after its start; a later one goes without.
    m_activation = activation;
    handle();
    m_activation = {};
}

void TarnWickApp::bringForward(QWidget& window, bool showAnew) {
    if (!window.isVisible()) {
        window.show();
    } else if (window.isMinimized()) {
        window.showNormal();
    } else if (showAnew || (QApplication::activeWindow() != &window &&
                            !WindowActivation::restoresMinimized())) {
        // A Wayland compositor without the activation protocol keeps a minimized window
        // minimized whatever is asked, and never says that it is: shown anew, it comes back.
        window.hide();
        window.show();
        showAnew = true;
    }
    window.raise();
    // A question or sheet open over the window comes back with it, above it: until it is
    // answered the window takes no input, so the newest takes the activation. A desktop
    // honours a token once; spent on the blocked window, the question would stay behind.
    const QList<QDialog*> dialogs = dialogsOver(window);
    if (dialogs.isEmpty()) {
        if (QWindow* handle = window.windowHandle())
            m_activate(*handle, m_activation);
        return;
    }
    const ActivationToken token = std::exchange(m_activation, {});
    for (QDialog* dialog : dialogs) {
        if (dialog == dialogs.last())
            m_activation = token;
        bringForward(*dialog, showAnew);
    }
}

QList<QDialog*> TarnWickApp::dialogsOver(QWidget& window) {
    QList<QDialog*> open;
    for (QDialog* dialog : window.findChildren<QDialog*>()) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal &&
            dialog->parentWidget()->window() == &window)
            open.append(dialog);
    }
    // The one asked last is on top, and goes last.
    const QWidget* top = QApplication::activeModalWidget();
    std::stable_partition(open.begin(), open.end(), [top](const QDialog* dialog) {
        return !top || (dialog != top && !dialog->isAncestorOf(top));
    });
    return open;
}

void TarnWickApp::mainWindowClosed() {
    m_menuBarExtra->recheckTray();
    if (m_menuBarExtra->isShown() || m_settings->value(keepsRunningNoteKey).toBool())
        return;
    // Without a tray icon, a closed window looks like a quit while the servers run on.
    m_settings->setValue(keepsRunningNoteKey, true);
    m_keepsRunningNote = KeepsRunningNote::open(m_mainWindow->quitAction());
}

void TarnWickApp::openSettings() {
    bringForward(settingsWindow());
}

void TarnWickApp::requestQuit() {
    if (m_quitQuestion) {
        // It comes forward with the window it is asked over.
        openMainWindow();
        return;
    }
    if (m_sessionEnding || qApp->isSavingSession() || !m_model->isDirty()) {
        quitNow();
        return;
    }
    openMainWindow();
    m_quitQuestion = QuitQuestion::open(
        m_mainWindow.get(), [this](QuitQuestion::Answer answer) { answerQuitQuestion(answer); });
}

void TarnWickApp::answerQuitQuestion(QuitQuestion::Answer answer) {
    switch (answer) {
    case QuitQuestion::Answer::cancel:
        return;
    case QuitQuestion::Answer::save:
        // The agent stops at quit anyway, so a call still running does not hold the save up.
        m_model->save();
        // A refused save keeps the window with its banner.
        if (m_model->isDirty() || m_model->saveError())
            return;
        break;
    case QuitQuestion::Answer::discard:
        break;
    }
    quitNow();
}

void TarnWickApp::terminate() {
    quitNow();
}

void TarnWickApp::quitNow() {
    // Stopping the agent may take a few seconds: the windows go first.
    if (m_settingsWindow)
        m_settingsWindow->hide();
    if (m_keepsRunningNote)
        m_keepsRunningNote->hide();
    m_mainWindow->hide();
    m_quit();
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
