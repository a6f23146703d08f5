#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace tw {

class AppModel;
class AppUpdater;
class MenuBarContent;
class MenuBarLabel;
class WindowActions;

// The application's place in the desktop's tray: the label's icon and tooltip, and the menu.
// A tray may come after the application (a panel that starts late) and go while it runs, and
// the desktop says nothing about either: while the icon is not shown, the tray is looked for
// again every few seconds.
class MenuBarExtra : public QObject {
    Q_OBJECT

public:
    // Answers whether the desktop offers a tray at this moment.
    using TrayProbe = std::function<bool()>;

    static constexpr std::chrono::seconds recheckInterval{3};

    MenuBarExtra(AppModel& model, WindowActions& windows, AppUpdater& updater,
                 TrayProbe trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable,
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Puts the icon into the tray, now or as soon as there is one.
    void show();
    // Looks for the tray again: the icon is shown when one has come and counted as gone when
    // the tray has gone. The timer calls it while the icon is not shown.
    void recheckTray();
    // Whether the icon is in the tray, as of the last look. Closing the main window only hides
    // it while this holds: otherwise nothing would bring the application back.
    bool isShown() const { return m_shown; }
    // Null until the icon was first shown.
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

    MenuBarContent& menu() const { return *m_menu; }
    MenuBarLabel& label() const { return *m_label; }

private:
    void showIcon();
    void updateLabel();

    WindowActions& m_windows;
    std::unique_ptr<MenuBarContent> m_menu;
    MenuBarLabel* m_label;
    // Made when a tray is there: one made earlier may have missed the tray's service.
    std::unique_ptr<QSystemTrayIcon> m_tray;
    TrayProbe m_trayAvailable;
    QTimer m_recheck;
    bool m_wanted = false;
    bool m_shown = false;
};

} // namespace tw
