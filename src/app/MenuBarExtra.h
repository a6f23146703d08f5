#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

namespace tw {

class AppModel;
class AppUpdater;
class MenuBarContent;
class MenuBarLabel;
class WindowActions;

// The application's place in the desktop's tray: the label's icon and tooltip, and the menu.
class MenuBarExtra : public QObject {
    Q_OBJECT

public:
    // Answers whether the desktop offers a tray at this moment.
    using TrayProbe = std::function<bool()>;

    MenuBarExtra(AppModel& model, WindowActions& windows, AppUpdater& updater,
                 TrayProbe trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable,
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Asked each time, since a panel may come and go while the application runs.
    bool isAvailable() const { return m_trayAvailable(); }
    void show();

    MenuBarContent& menu() const { return *m_menu; }
    MenuBarLabel& label() const { return *m_label; }

private:
    void updateLabel();

    std::unique_ptr<MenuBarContent> m_menu;
    MenuBarLabel* m_label;
    QSystemTrayIcon m_tray;
    TrayProbe m_trayAvailable;
};

} // namespace tw
