#pragma once

#include "model/ModelTypes.h"

#include <QTabWidget>

namespace tw {

class AppModel;

// The settings window's content: the General, Account and Permissions tabs, whose selection
// is the model's settingsTab both ways.
class SettingsView : public QTabWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedFrame{580, 520};

    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

    static QString title(SettingsTab tab);
    static QString symbol(SettingsTab tab);

private:
    void showModelTab();

    AppModel& m_model;
};

} // namespace tw
