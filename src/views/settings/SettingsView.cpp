/*
 * Builds the settings tabs and keeps the selected tab and the model's settingsTab in step.
 * Selecting a tab passes its index through tabsInOrder to the model, and a settingsTab change in
 * the model comes back through showModelTab. The round trip ends by itself, because setting the
 * index a QTabWidget already has emits no currentChanged.
 */
#include "views/settings/SettingsView.h"

#include "model/AppModel.h"
#include "views/common/Symbols.h"
#include "views/settings/AccountSettings.h"
#include "views/settings/GeneralSettings.h"
#include "views/settings/PermissionsSettings.h"

namespace tw {

namespace {

// Gives both the order in which tabs are added and the way back from index to tab. showModelTab
// and the pages array use the enum's integer value as the index, so this order must match those
// values, counting from 0.
constexpr SettingsTab tabsInOrder[] = {SettingsTab::general, SettingsTab::account,
                                       SettingsTab::permissions};

} // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent)
    : SettingsView(model, nullptr, parent) {}

SettingsView::SettingsView(AppModel& model, AppUpdater* updater, QWidget* parent)
    : QTabWidget(parent)
    , m_model(model)
    , m_general(new GeneralSettings(model, updater, this))
    , m_account(new AccountSettings(model, this))
    , m_permissions(new PermissionsSettings(model, this)) {
    setFixedSize(fixedFrame);
    setDocumentMode(true);
    QWidget* const pages[] = {m_general, m_account, m_permissions};
    for (SettingsTab tab : tabsInOrder)
        addTab(pages[int(tab)], Symbols::icon(symbol(tab)), title(tab));
    // Adding the first tab already makes index 0 current. Nothing is connected yet, so that does
    // not overwrite the model's tab with General.
    showModelTab();

    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        // QTabWidget reports -1 when it has no current page, which must not index the array.
        if (index >= 0 && index < int(std::size(tabsInOrder)))
            m_model.setSettingsTab(tabsInOrder[index]);
    });
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::settingsTab)
            showModelTab();
    });
}

QString SettingsView::title(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::account:
        return QStringLiteral("Account");
    case SettingsTab::permissions:
        return QStringLiteral("Permissions");
    }
    return {};
}

QString SettingsView::symbol(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::account:
        return QStringLiteral("person.crop.circle");
    case SettingsTab::permissions:
        return QStringLiteral("lock.shield");
    }
    return {};
}

void SettingsView::showModelTab() {
    setCurrentIndex(int(m_model.settingsTab()));
}

} // namespace tw
