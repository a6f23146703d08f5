#include "views/settings/SettingsView.h"

#include "model/AppModel.h"
#include "views/common/EmptyStatePanel.h"
#include "views/common/Symbols.h"

namespace tw {

namespace {

constexpr SettingsTab tabsInOrder[] = {SettingsTab::general, SettingsTab::account,
                                       SettingsTab::permissions};

} // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent)
    : QTabWidget(parent)
    , m_model(model) {
    setFixedSize(fixedFrame);
    setDocumentMode(true);
    // The tabs' own contents take these places as they are built.
    for (SettingsTab tab : tabsInOrder)
        addTab(new EmptyStatePanel(symbol(tab), title(tab), QString(), this),
               Symbols::icon(symbol(tab)), title(tab));
    showModelTab();

    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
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
