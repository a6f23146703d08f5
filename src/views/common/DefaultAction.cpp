/*
 * Binds window-wide shortcuts to the button and decides at each activation, not when attaching,
 * whether the click may go through.
 */
#include "views/common/DefaultAction.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextEdit>

namespace tw {

namespace {

bool editsLines(const QWidget* focus) {
    return qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QTextEdit*>(focus);
}

} // namespace

void DefaultAction::attach(QWidget* host, QAbstractButton* button) {
    const QPointer<QAbstractButton> target(button);
    // Qt reports the main key as Return and the keypad's as Enter, so each needs its own shortcut.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), host);
        shortcut->setContext(Qt::WindowShortcut);
        // The host owns the shortcuts, so without this they would outlive the button and keep
        // taking the keys.
        QObject::connect(button, &QObject::destroyed, shortcut, &QObject::deleteLater);
        QObject::connect(shortcut, &QShortcut::activated, button, [target] {
            if (!target || !target->isVisibleTo(target->window()) || !target->isEnabled())
                return;
            if (editsLines(QApplication::focusWidget()))
                return;
            target->click();
        });
    }
}

} // namespace tw
