#include "views/common/ReturnKeyGuard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>

namespace tw {

ReturnKeyGuard::ReturnKeyGuard(QDialog* dialog)
    : QObject(dialog)
    , m_dialog(dialog) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    // Every button is polished before it is first shown, and so before it can have the focus.
    qApp->installEventFilter(this);
}

bool ReturnKeyGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish) {
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && m_dialog->isAncestorOf(button))
            button->setAutoDefault(false);
    }
    return false;
}

} // namespace tw
