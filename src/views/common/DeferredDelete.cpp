#include "views/common/DeferredDelete.h"

#include <QWidget>

namespace tw {

void deleteWhenIdle(QWidget* widget, const QObject& source) {
    if (!widget)
        return;
    widget->hide();
    QObject::disconnect(&source, nullptr, widget, nullptr);
    for (QObject* part : widget->findChildren<QObject*>())
        QObject::disconnect(&source, nullptr, part, nullptr);
    widget->deleteLater();
}

} // namespace tw
