#pragma once

#include "model/ModelTypes.h"

#include <QTabWidget>

namespace tw {

class AppModel;
class AppUpdater;
class AccountSettings;
class GeneralSettings;
class PermissionsSettings;

// The settings window's content: the General, Account and Permissions tabs, whose selection
// is the model's settingsTab both ways.
class SettingsView : public QTabWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedFrame{580, 520};

    // Without an updater the General tab has no update settings.
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);
    SettingsView(AppModel& model, AppUpdater* updater, QWidget* parent = nullptr);

    static QString title(SettingsTab tab);
    static QString symbol(SettingsTab tab);

    GeneralSettings* general() const { return m_general; }
    AccountSettings* account() const { return m_account; }
    PermissionsSettings* permissions() const { return m_permissions; }

private:
    void showModelTab();

    AppModel& m_model;
    GeneralSettings* m_general;
    AccountSettings* m_account;
    PermissionsSettings* m_permissions;
};

} // namespace tw
