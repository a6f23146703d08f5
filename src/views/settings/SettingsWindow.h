#pragma once

#include <QWidget>

namespace tw {

class AppModel;
class AppUpdater;
class SettingsView;

// The settings window's frame: the settings tabs at their fixed size, titled by the tab on
// show. Only one exists; opening it again brings it forward.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);
    SettingsWindow(AppModel& model, AppUpdater* updater, QWidget* parent = nullptr);

    SettingsView* settingsView() const { return m_view; }

private:
    void updateTitle();

    AppModel& m_model;
    SettingsView* m_view;
};

} // namespace tw
