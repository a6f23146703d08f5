#include "app/MenuBarExtra.h"

#include "views/common/WindowActions.h"
#include "views/menubar/MenuBarContent.h"
#include "views/menubar/MenuBarLabel.h"

namespace tw {

MenuBarExtra::MenuBarExtra(AppModel& model, WindowActions& windows, AppUpdater& updater,
                           TrayProbe trayAvailable, QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<MenuBarContent>(model, windows, updater))
    , m_label(new MenuBarLabel(model, this))
    , m_trayAvailable(std::move(trayAvailable)) {
    m_tray.setContextMenu(m_menu.get());
    connect(m_label, &MenuBarLabel::changed, this, &MenuBarExtra::updateLabel);
    // A click on the icon itself opens the window; the menu is on the other button.
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [&windows](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    windows.openMainWindow();
            });
    updateLabel();
}

MenuBarExtra::~MenuBarExtra() = default;

void MenuBarExtra::show() {
    m_tray.show();
}

void MenuBarExtra::updateLabel() {
    m_tray.setIcon(m_label->icon());
    m_tray.setToolTip(m_label->toolTip());
}

} // namespace tw
