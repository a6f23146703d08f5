#pragma once

#include <QWidget>

namespace tw {

class AppModel;
class AppUpdater;
class SettingsView;

// The settings window's frame: the settings tabs at their fixed size, titled by the tab on
// show. Only one exists; opening it again brings it forward. Escape and Ctrl+W close it.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);
    SettingsWindow(AppModel& model, AppUpdater* updater, QWidget* parent = nullptr);

    SettingsView* settingsView() const { return m_view; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void updateTitle();
    void addWindowKeys();

    AppModel& m_model;
    SettingsView* m_view;
};

} // namespace tw
