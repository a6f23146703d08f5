/*
 * Keeps an icon in the desktop's tray although the tray may appear late. show() records the wish
 * and probes at once; a probe that finds a tray shows the icon and stops the timer, one that finds
 * none leaves the timer running to probe again. Label changes reach the icon through
 * updateLabel(), which does nothing until an icon exists.
 */
#include "app/MenuBarExtra.h"

#include "views/common/WindowActions.h"
#include "views/menubar/MenuBarContent.h"
#include "views/menubar/MenuBarLabel.h"

namespace tw {

MenuBarExtra::MenuBarExtra(AppModel& model, WindowActions& windows, AppUpdater& updater,
                           TrayProbe trayAvailable, QObject* parent)
    : QObject(parent)
    , m_windows(windows)
    , m_menu(std::make_unique<MenuBarContent>(model, windows, updater))
    , m_label(new MenuBarLabel(model, this))
    , m_trayAvailable(std::move(trayAvailable)) {
    connect(m_label, &MenuBarLabel::changed, this, &MenuBarExtra::updateLabel);
    m_recheck.setInterval(recheckInterval);
    connect(&m_recheck, &QTimer::timeout, this, &MenuBarExtra::recheckTray);
}

MenuBarExtra::~MenuBarExtra() {
    // The icon refers to the menu.
    m_tray.reset();
}

void MenuBarExtra::show() {
    m_wanted = true;
    recheckTray();
}

void MenuBarExtra::recheckTray() {
    if (!m_wanted)
        return;
    const bool available = m_trayAvailable();
    // Only the step from no tray to a tray shows the icon; when a tray returns, the same icon
    // object is shown again.
    if (available && !m_shown)
        showIcon();
    m_shown = available;
    if (m_shown)
        m_recheck.stop();
    else if (!m_recheck.isActive())
        m_recheck.start();
}

void MenuBarExtra::showIcon() {
    if (!m_tray) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setContextMenu(m_menu.get());
        // A click on the icon itself opens the window; the menu is on the other button.
        connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        m_windows.openMainWindow();
                });
        // Label changes before this point were dropped for want of an icon, so the current state
        // is fetched before the first show.
        updateLabel();
    }
    m_tray->show();
}

void MenuBarExtra::updateLabel() {
    if (!m_tray)
        return;
    m_tray->setIcon(m_label->icon());
    m_tray->setToolTip(m_label->toolTip());
}

} // namespace tw
