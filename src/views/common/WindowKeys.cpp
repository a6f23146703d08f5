/*
 * Gives windows their close action and lets sheets answer actions of the window below.
 * shareWithSheets() only sets a property that takeSharedActions() looks for, so an action must be
 * marked, and added to the window, before the sheet takes it.
 */
#include "views/common/WindowKeys.h"

#include <QAction>
#include <QWidget>

namespace tw {

namespace {

constexpr const char* sharedProperty = "tw-shared-with-sheets";

} // namespace

QList<QKeySequence> WindowKeys::keys(QKeySequence::StandardKey key, const QKeySequence& usual) {
    QList<QKeySequence> all{usual};
    for (const QKeySequence& binding : QKeySequence::keyBindings(key)) {
        if (!all.contains(binding))
            all.append(binding);
    }
    return all;
}

QAction* WindowKeys::addClose(QWidget* window, std::function<void()> close) {
    auto* action = new QAction(QStringLiteral("Close Window"), window);
    action->setShortcuts(keys(QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W)));
    QObject::connect(action, &QAction::triggered, window, [window, close = std::move(close)] {
        if (close)
            close();
        else
            window->close();
    });
    window->addAction(action);
    return action;
}

void WindowKeys::shareWithSheets(QAction* action) {
    action->setProperty(sharedProperty, true);
}

void WindowKeys::takeSharedActions(QWidget* sheet) {
    // The sheet's parent may be a widget deep inside the window, while the actions sit on the
    // window itself.
    QWidget* host = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    if (!host)
        return;
    for (QAction* action : host->actions()) {
        // The sheet gets the same action object, not a copy, so disabling it counts in both
        // places.
        if (action->property(sharedProperty).toBool() && !sheet->actions().contains(action))
            sheet->addAction(action);
    }
}

} // namespace tw
