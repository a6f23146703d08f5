/*
 * Fills a toolbar from one static table of tabs. The title lookup reads the same table, so the
 * name it returns for a tab is also the object name of that tab's action.
 */
#include "snapshot/SettingsToolbar.h"

#include "views/common/Symbols.h"

#include <QAction>
#include <QActionGroup>

namespace tw {

SettingsToolbar::SettingsToolbar(SettingsTab shown, QWidget* parent)
    : QToolBar(QStringLiteral("settings"), parent) {
    setObjectName(QStringLiteral("settings"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // A QActionGroup is exclusive by default, so checking one tab unchecks the tab checked before
    // it.
    auto* group = new QActionGroup(this);
    for (const Tab& tab : tabs()) {
        QAction* action = addAction(Symbols::icon(tab.symbol), tab.title);
        action->setObjectName(tab.title);
        action->setToolTip(tab.title);
        action->setCheckable(true);
        action->setChecked(tab.tab == shown);
        group->addAction(action);
    }
}

const QList<SettingsToolbar::Tab>& SettingsToolbar::tabs() {
    // Built on the first call and kept for the whole process, so the reference stays valid for
    // callers.
    static const QList<Tab> list{
        {SettingsTab::general, QStringLiteral("General"), QStringLiteral("gearshape")},
        {SettingsTab::account, QStringLiteral("Account"), QStringLiteral("person.crop.circle")},
        {SettingsTab::permissions, QStringLiteral("Permissions"), QStringLiteral("lock.shield")},
    };
    return list;
}

QString SettingsToolbar::title(SettingsTab tab) {
    for (const Tab& entry : tabs()) {
        if (entry.tab == tab)
            return entry.title;
    }
    return {};
}

} // namespace tw
