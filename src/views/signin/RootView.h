#pragma once

#include "model/ModelTypes.h"

#include <QWidget>

namespace tw {

class AppModel;
class WindowActions;

// The main window's content: the main screen once signed in, the sign-in screens in every
// other phase. Each switch builds the new pane afresh, so no view state carries over.
class RootView : public QWidget {
    Q_OBJECT

public:
    explicit RootView(AppModel& model, QWidget* parent = nullptr);
    // `windows` lets the main screen's banners open the settings window.
    RootView(AppModel& model, WindowActions* windows, QWidget* parent = nullptr);

    // The root choice: the main screen exactly when signed in.
    static bool showsMain(AccountPhase phase) { return phase == AccountPhase::signedIn; }

    // The pane on show: a MainView or a SignInView.
    QWidget* pane() const { return m_pane; }

private:
    void showPaneForPhase();

    AppModel& m_model;
    WindowActions* m_windows = nullptr;
    QWidget* m_pane = nullptr;
    bool m_showsMain = false;
};

} // namespace tw
