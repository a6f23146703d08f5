#pragma once

#include "model/ModelTypes.h"

#include <QList>
#include <QString>
#include <QToolBar>

namespace tw {

// The settings window's tab row as the snapshots show it: one checkable action per tab, its
// symbol over its title, the shown tab checked.
class SettingsToolbar : public QToolBar {
    Q_OBJECT

public:
    struct Tab {
        SettingsTab tab;
        QString title;
        QString symbol;
    };

    explicit SettingsToolbar(SettingsTab shown, QWidget* parent = nullptr);

    static const QList<Tab>& tabs();
    // The tab's title, also its action's object name; empty for a tab not in the list.
    static QString title(SettingsTab tab);
};

} // namespace tw
