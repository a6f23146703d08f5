#pragma once

#include "app/MenuBarExtra.h"
#include "model/AppModel.h"
#include "model/AppUpdater.h"
#include "platform/linux/WindowActivation.h"
#include "views/common/Appearance.h"
#include "views/common/WindowActions.h"
#include "views/main/QuitQuestion.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <functional>
#include <memory>

namespace tw {

class MainWindow;
class SettingsWindow;

// The application: it owns the model and the updater and hosts the three scenes — the main
// window, the tray's menu and the settings window — that show them.
class TarnWickApp final : public QObject, public WindowActions {
    Q_OBJECT

public:
    struct Parts {
        AppModelSetup setup;
        std::unique_ptr<AppUpdater> updater;
        MenuBarExtra::TrayProbe trayAvailable;
        // Ends the application; empty: QCoreApplication::quit().
        std::function<void()> quit;
        // Asks the desktop to activate a window; empty: WindowActivation::activate.
        std::function<void(QWindow&, const ActivationToken&)> activate;
    };
    // This process's environment, the desktop's services and the build's update feed.
    static Parts defaultParts();

    // The names, the style and the icon every window of this process shares; once the
    // QApplication exists.
    static void configure();

    explicit TarnWickApp(Parts parts = defaultParts(), QObject* parent = nullptr);
    ~TarnWickApp() override;

    AppModel& model() { return *m_model; }
    AppUpdater& updater() { return *m_updater; }
    MainWindow& mainWindow() { return *m_mainWindow; }
    MenuBarExtra& menuBarExtra() { return *m_menuBarExtra; }
    // Built when first opened.
    SettingsWindow& settingsWindow();
    bool hasSettingsWindow() const { return m_settingsWindow != nullptr; }

    // The main window and the tray icon, as at launch; `launch` is the token the desktop gave
    // this process, which lets the window take the focus and ends the launcher's busy cursor.
    void showScenes(const ActivationToken& launch = {});

    void openMainWindow() override;
    void openSettings() override;
    // Runs `handle` (a later start's links, or its wish to see the window) with that start's
    // activation token as the desktop's proof for the windows it brings forward.
    void handleHandOver(const ActivationToken& activation, const std::function<void()>& handle);
    // Quits at once without unsaved edits or while the desktop session ends; otherwise shows
    // the main window and asks first (a second request raises the question already open).
    void requestQuit() override;
    // The open quit question, if any.
    QMessageBox* quitQuestion() const { return m_quitQuestion; }
    // Quits without asking, as a signal to the process asks: nobody is there to answer.
    void terminate();
    // The note a first close without a tray icon shows, while it is open.
    QMessageBox* keepsRunningNote() const { return m_keepsRunningNote; }

private:
    // Shows `window` in front and active, with the questions and sheets open over it; anew
    // (unmapped and mapped again) where the desktop cannot bring back a minimized window, and
    // when the window it is open over was.
    void bringForward(QWidget& window, bool showAnew = false);
    // The questions and sheets open over `window` itself, the one on top last.
    static QList<QDialog*> dialogsOver(QWidget& window);
    void quitNow();
    void mainWindowClosed();
    void answerQuitQuestion(QuitQuestion::Answer answer);

    void presentUpdateCheck(const UpdateCheckResult& result, bool userInitiated);

    Appearance m_appearance;
    std::shared_ptr<QSettings> m_settings; // the model's
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<AppUpdater> m_updater;
    // The windows go before the model they show.
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::function<void()> m_quit;
    std::function<void(QWindow&, const ActivationToken&)> m_activate;
    QPointer<QMessageBox> m_quitQuestion;
    QPointer<QMessageBox> m_keepsRunningNote;
    ActivationToken m_activation; // while a hand-over is handled
    bool m_sessionEnding = false;
};

} // namespace tw
