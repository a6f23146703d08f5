#pragma once

#include <QWidget>

namespace tw {

class AppModel;

// The main window's content: the main screen once signed in, the sign-in screens in every
// other phase. Each switch builds the new pane afresh, so no view state carries over.
class RootView : public QWidget {
    Q_OBJECT

public:
    explicit RootView(AppModel& model, QWidget* parent = nullptr);

    // The pane on show: a MainView or a SignInView.
    QWidget* pane() const { return m_pane; }

private:
    void showPaneForPhase();

    AppModel& m_model;
    QWidget* m_pane = nullptr;
    bool m_showsMain = false;
};

} // namespace tw
