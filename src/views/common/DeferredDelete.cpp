#include "views/common/DeferredDelete.h"

#include <QWidget>

namespace tw {

bool deleteWhenIdle(QWidget* widget, const QObject& source) {
    if (!widget)
        return false;
    // The window's own focus widget: also the one it gives back when it is active again.
    const QWidget* focus = widget->window()->focusWidget();
    const bool focused = focus && (focus == widget || widget->isAncestorOf(focus));
    if (focused)
        widget->window()->setFocus(Qt::OtherFocusReason);
    widget->hide();
    QObject::disconnect(&source, nullptr, widget, nullptr);
    for (QObject* part : widget->findChildren<QObject*>())
        QObject::disconnect(&source, nullptr, part, nullptr);
    widget->deleteLater();
    return focused;
}

} // namespace tw
