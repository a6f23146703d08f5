#pragma once

#include "model/ModelTypes.h"
#include "views/common/Appearance.h"

#include <QList>
#include <QMenu>

class QAction;

namespace tw {

class AppModel;
class AppUpdater;
class WindowActions;

// The tray's menu: the bridge's state, the saved servers with their states, and the commands
// to open the main window, pause or resume, open the settings, check for updates and quit.
// Built afresh from the model whenever what it shows may have changed.
class MenuBarContent : public QMenu {
    Q_OBJECT

public:
    struct StateSymbol {
        QString symbol;
        SystemColor color;
        bool operator==(const StateSymbol&) const = default;
    };

    // ---- Rules ------------------------------------------------------------------------------
    // A server row's short state: "3 tools", "Sign-in refused", "Not responding", "Off"…
    static QString detail(const ServerRunState& state);
    static StateSymbol stateSymbol(const ServerRunState& state);
    // "<title or name> — <detail>".
    static QString rowText(const QString& display, const ServerRunState& state);

    MenuBarContent(AppModel& model, WindowActions& windows, AppUpdater& updater,
                   QWidget* parent = nullptr);

    QAction* headerAction() const { return m_header; }
    QList<QAction*> serverActions() const { return m_servers; }
    QAction* openAction() const { return m_open; }
    // Null while signed out.
    QAction* pauseAction() const { return m_pause; }
    QAction* settingsAction() const { return m_settings; }
    QAction* updateAction() const { return m_update; }
    QAction* quitAction() const { return m_quit; }

private:
    void rebuild();
    void addServerRows();

    AppModel& m_model;
    WindowActions& m_windows;
    QAction* m_header = nullptr;
    QList<QAction*> m_servers;
    QAction* m_open = nullptr;
    QAction* m_pause = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_update;
    QAction* m_quit = nullptr;
};

} // namespace tw
