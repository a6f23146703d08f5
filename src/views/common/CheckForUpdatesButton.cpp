/*
 * Visibility is read from the updater once, at construction, while the enabled state keeps
 * following it through canCheckChanged; triggering the action calls checkForUpdates.
 */
#include "views/common/CheckForUpdatesButton.h"

namespace tw {

CheckForUpdatesButton::CheckForUpdatesButton(AppUpdater& updater, QObject* parent)
    : QAction(QStringLiteral("Check for Updates…"), parent) {
    setMenuRole(QAction::ApplicationSpecificRole);
    setVisible(updater.isConfigured());
    setEnabled(updater.canCheck());
    connect(&updater, &AppUpdater::canCheckChanged, this, &QAction::setEnabled);
    connect(this, &QAction::triggered, &updater, &AppUpdater::checkForUpdates);
}

} // namespace tw
