#pragma once

#include <QMainWindow>
#include <functional>

class QAction;
class QMenu;
class QToolBar;

namespace tw {

class AppModel;
class RootView;
class WindowActions;

// The main window's frame: the root view as its content, a toolbar row for the content's
// buttons, and the application's menus. Only one exists; opening it again brings it forward.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize minimumFrame{760, 480};
    static constexpr QSize defaultFrame{960, 720};
    // What the About box says the application is.
    static const QString aboutLine;

    MainWindow(AppModel& model, WindowActions& windows, QWidget* parent = nullptr);

    // Closing hides the window and the application keeps running; `closed` is told after.
    void setOnClosed(std::function<void()> closed);
    // Goes into the Help menu under "About Tarn Wick"; the action decides whether it shows.
    void addHelpAction(QAction* action);

    RootView* rootView() const { return m_rootView; }
    // Stays hidden while it holds no buttons.
    QToolBar* toolBarRow() const { return m_toolBar; }
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QAction* addServerAction() const { return m_addServer; }
    QAction* saveAction() const { return m_save; }
    QAction* revertAction() const { return m_revert; }
    QAction* settingsAction() const { return m_settings; }
    QAction* closeAction() const { return m_close; }
    QAction* quitAction() const { return m_quit; }
    QAction* aboutAction() const { return m_about; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildMenus(WindowActions& windows);
    void updateCommands();
    void showAbout();

    AppModel& m_model;
    RootView* m_rootView;
    QToolBar* m_toolBar;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_addServer = nullptr;
    QAction* m_save = nullptr;
    QAction* m_revert = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_close = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_about = nullptr;
    std::function<void()> m_closed;
};

} // namespace tw
