#pragma once

#include "model/AppUpdater.h"

#include <QAction>

namespace tw {

// The one "Check for Updates…" item of the menus and the settings. It exists only in builds
// with a valid update configuration (hidden otherwise) and is disabled while the updater
// cannot check.
class CheckForUpdatesButton : public QAction {
    Q_OBJECT
public:
    explicit CheckForUpdatesButton(AppUpdater& updater, QObject* parent = nullptr);
};

} // namespace tw
