/*
 * Frames SettingsView in a window of its own, caps its size to the screen and gives it keys that
 * close it. The title follows the model's settingsTab, not the tab widget, so it is right
 * whichever side changed the tab.
 */
#include "views/settings/SettingsWindow.h"

#include "model/AppModel.h"
#include "views/common/FocusOrder.h"
#include "views/common/WindowKeys.h"
#include "views/common/WindowPlacement.h"
#include "views/settings/SettingsView.h"

#include <QAction>
#include <QVBoxLayout>

namespace tw {

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent)
    : SettingsWindow(model, nullptr, parent) {}

SettingsWindow::SettingsWindow(AppModel& model, AppUpdater* updater, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_view(new SettingsView(model, updater, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // The window takes its size from the layout and cannot be resized by hand, so the view's fixed
    // size decides it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // On a screen too small for the tabs' size they take what there is and scroll.
    m_view->setFixedSize(SettingsView::fixedFrame.boundedTo(WindowPlacement::room(*this)));
    // Reads the size set just above, so it must come after it. boundedTo takes the smaller of each
    // dimension: room of 800 by 480 turns 580 by 520 into 580 by 480.
    WindowPlacement::fitOnScreen(*this, m_view->size());
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::settingsTab)
            updateTitle();
    });
    updateTitle();
    addWindowKeys();
}

void SettingsWindow::addWindowKeys() {
    WindowKeys::addClose(this);
    // A settings window is dismissed as a dialog is.
    auto* dismiss = new QAction(QStringLiteral("Close Settings"), this);
    dismiss->setShortcuts(WindowKeys::keys(QKeySequence::Cancel, QKeySequence(Qt::Key_Escape)));
    connect(dismiss, &QAction::triggered, this, &QWidget::close);
    // Being the action's parent is not enough: its shortcuts work only once it is added to a
    // widget.
    addAction(dismiss);
}

bool SettingsWindow::focusNextPrevChild(bool next) {
    // Qt's own focus chain is used only when FocusOrder::step reports that it did not move the
    // focus.
    return FocusOrder::step(this, next) || QWidget::focusNextPrevChild(next);
}

void SettingsWindow::updateTitle() {
    setWindowTitle(SettingsView::title(m_model.settingsTab()));
}

} // namespace tw
