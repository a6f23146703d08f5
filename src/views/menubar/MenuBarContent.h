#pragma once

#include "model/ModelTypes.h"
#include "views/common/Appearance.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QMenu>
#include <optional>

class QAction;

namespace tw {

class AppModel;
class AppUpdater;
class WindowActions;

// The tray's menu: the bridge's state, the saved servers with their states, and the commands
// to open the main window, pause or resume, open the settings, check for updates and quit.
// Its items are made once and follow the model in place, so an open menu keeps the item under
// the user's pointer or keys; only another list of servers makes their rows anew.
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
    QAction* pauseAction() const { return m_pause->isVisible() ? m_pause : nullptr; }
    QAction* settingsAction() const { return m_settings; }
    QAction* updateAction() const { return m_update; }
    QAction* quitAction() const { return m_quit; }

private:
    // How a row's image was made: the application's icon, or a state symbol.
    struct RowLook {
        QString text;
        std::optional<StateSymbol> symbol; // absent: the application's icon
        bool enabled = false;
        bool operator==(const RowLook&) const = default;
    };

    void refresh();
    void refreshLooks(); // the palette changed: every image is drawn again
    // The saved servers whose rows the menu shows, in order; empty when it shows none.
    QStringList shownServers() const;
    void makeServerRows(const QStringList& names);
    void refreshServerRow(int row, bool redraw);
    void refreshHeader(bool redraw);

    AppModel& m_model;
    WindowActions& m_windows;
    QAction* m_header = nullptr;
    QString m_headerSymbol;
    QAction* m_serversStart = nullptr;
    QList<QAction*> m_servers;
    QStringList m_serverNames;
    QList<RowLook> m_rowLooks;
    QMap<QString, QIcon> m_appIcons; // by server, for the saved entries shown
    QAction* m_serversEnd = nullptr;
    QAction* m_open = nullptr;
    QAction* m_pause = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_update;
    QAction* m_quit = nullptr;
};

} // namespace tw
