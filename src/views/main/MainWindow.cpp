/*
 * Sets up the main window around the root view and routes its menu commands to the model or to the
 * window actions it was given. The constructor builds the toolbar and the menus first and then
 * calls updateCommands, which dereferences the actions made in buildMenus, so that order has to
 * stay. After that, signals from the model keep Add Server, Save and Revert enabled or disabled.
 * The toolbar is managed separately: an event filter shows or hides it as actions come and go.
 */
#include "views/main/MainWindow.h"

#include "core/config/BuildSettings.h"
#include "model/AppModel.h"
#include "views/common/FocusOrder.h"
#include "views/common/SheetFrame.h"
#include "views/common/ViewStyle.h"
#include "views/common/WindowActions.h"
#include "views/common/WindowKeys.h"
#include "views/common/WindowPlacement.h"
#include "views/main/CommandInputs.h"
#include "views/signin/RootView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>

namespace tw {

const QString MainWindow::aboutLine =
    QStringLiteral("Gives the MCP servers on this computer private connector URLs that your "
                   "agents can use from anywhere.");

// Members initialise in declaration order, so the root view is constructed while m_toolBar is
// still unset. Its constructor must not ask this window for the toolbar.
MainWindow::MainWindow(AppModel& model, WindowActions& windows, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_rootView(new RootView(model, &windows, this))
    , m_toolBar(new QToolBar(this)) {
    setWindowTitle(QStringLiteral("Tarn Wick"));
    // boundedTo takes the smaller value in each dimension: with room for 700 by 600, the minimum
    // becomes 700 by 480 and not 760 by 480.
    setMinimumSize(minimumFrame.boundedTo(WindowPlacement::room(*this)));
    WindowPlacement::fitOnScreen(*this, defaultFrame);
    setCentralWidget(m_rootView);

    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    // Takes the toolbar out of the window's context menu, where the user could otherwise switch it
    // against the state that eventFilter sets.
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->setVisible(false);
    // Installed before the toolbar is handed to other code, so the first action added is already
    // noticed.
    m_toolBar->installEventFilter(this);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    buildMenus(windows);
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (isCommandInput(field))
            updateCommands();
    });
    connect(&model, &AppModel::dirtyChanged, this, &MainWindow::updateCommands);
    // Sets the starting state, since the connections above act only on later signals.
    updateCommands();
}

void MainWindow::setOnClosed(std::function<void()> closed) {
    m_closed = std::move(closed);
}

// The menu does not take ownership, so the caller keeps the action alive for as long as it should
// be listed.
void MainWindow::addHelpAction(QAction* action) {
    m_helpMenu->addAction(action);
}

// The Settings and Quit handlers capture `windows` by reference, so that object has to outlive
// these actions.
void MainWindow::buildMenus(WindowActions& windows) {
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_addServer = m_fileMenu->addAction(QStringLiteral("Add Server…"), this,
                                        [this] { m_model.setShowingAddServer(true); });
    m_addServer->setShortcuts(
        WindowKeys::keys(QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N)));
    m_fileMenu->addSeparator();
    m_save = m_fileMenu->addAction(QStringLiteral("Save"), this, [this] { m_model.requestSave(); });
    m_save->setShortcuts(WindowKeys::keys(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));
    m_revert = m_fileMenu->addAction(QStringLiteral("Revert"), this, [this] { m_model.revert(); });
    m_fileMenu->addSeparator();
    m_settings = m_fileMenu->addAction(QStringLiteral("Settings…"), this,
                                       [&windows] { windows.openSettings(); });
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Menu roles let macOS move Settings, Quit and About into the application menu; elsewhere they
    // stay where they are added.
    m_settings->setMenuRole(QAction::PreferencesRole);
    m_fileMenu->addSeparator();
    // Hides the window; the application keeps running.
    m_close = WindowKeys::addClose(this);
    m_fileMenu->addAction(m_close);
    m_quit = m_fileMenu->addAction(QStringLiteral("Quit Tarn Wick"), this,
                                   [&windows] { windows.requestQuit(); });
    m_quit->setShortcuts(WindowKeys::keys(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    m_quit->setMenuRole(QAction::QuitRole);
    // The window holds the action as well as the menu, so its shortcut does not depend on the menu
    // bar.
    addAction(m_quit);
    WindowKeys::shareWithSheets(m_quit);

    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    m_about =
        m_helpMenu->addAction(QStringLiteral("About Tarn Wick"), this, &MainWindow::showAbout);
    m_about->setMenuRole(QAction::AboutRole);
}

// An invalid load state disables all three commands. Being signed in matters to Add Server alone:
// signed out with unsaved edits, Add Server is off while Save and Revert stay on.
void MainWindow::updateCommands() {
    const bool editable = !m_model.loadState().isInvalid();
    m_addServer->setEnabled(editable && m_model.phase() == AccountPhase::signedIn);
    const bool canSave = editable && m_model.isDirty();
    m_save->setEnabled(canSave);
    m_revert->setEnabled(canSave);
}

void MainWindow::showAbout() {
    auto* box = new QMessageBox(this);
    SheetFrame::frameAsChild(box);
    // open() returns at once, so the box lives on the heap and frees itself when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Tarn Wick"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Tarn Wick"));
    // Has to come before the label lookup below, because the message box creates that label when
    // it is given informative text.
    box->setInformativeText(QStringLiteral("Version ") +
                            QString::fromLatin1(BuildSettings::version) + QStringLiteral("\n\n") +
                            aboutLine);
    box->setIconPixmap(QApplication::windowIcon().pixmap(64));
    box->setStandardButtons(QMessageBox::Ok);
    // Wide enough for its title bar, which the box would otherwise cut short.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setMinimumWidth(qRound(ViewStyle::scaled(300)));
    box->open();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The servers stay connected: only Quit ends the application.
    event->accept();
    // This runs inside the close event, before Qt hides the window. Calling an empty std::function
    // would throw, hence the check.
    if (m_closed)
        m_closed();
}

// Qt's own tab order is the fallback for when FocusOrder does not take the step.
bool MainWindow::focusNextPrevChild(bool next) {
    return FocusOrder::step(this, next) || QMainWindow::focusNextPrevChild(next);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_toolBar &&
        (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved)) {
        // Removal is reported before the action leaves the list.
        const qsizetype remaining =
            m_toolBar->actions().size() - (event->type() == QEvent::ActionRemoved ? 1 : 0);
        m_toolBar->setVisible(remaining > 0);
    }
    // The event is passed on in either case, so the toolbar still handles the action itself.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tw
