#pragma once

#include <QMenu>

class QAction;

namespace tw {

class AppModel;
class AppUpdater;
class WindowActions;

// The tray's menu: the bridge's state, then the commands to open the main window and the
// settings, check for updates and quit. Follows the model while it lives.
class MenuBarContent : public QMenu {
    Q_OBJECT

public:
    MenuBarContent(AppModel& model, WindowActions& windows, AppUpdater& updater,
                   QWidget* parent = nullptr);

    QAction* headerAction() const { return m_header; }
    QAction* openAction() const { return m_open; }
    QAction* settingsAction() const { return m_settings; }
    QAction* updateAction() const { return m_update; }
    QAction* quitAction() const { return m_quit; }

private:
    void update();

    AppModel& m_model;
    QAction* m_header;
    QAction* m_open = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_update = nullptr;
    QAction* m_quit = nullptr;
};

} // namespace tw
