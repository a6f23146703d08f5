#include "views/common/Accessibility.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QWidget>

namespace tw {

namespace {

class NamedApplication final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return QGuiApplication::applicationDisplayName();
        return QAccessibleApplication::text(kind);
    }
};

QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
    if (object == QCoreApplication::instance())
        return className == u"QApplication" ? new NamedApplication : nullptr;
    if (className != u"QWidget" || !object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

} // namespace

void Accessibility::install() {
    static const bool installed = (QAccessible::installFactory(&interfaceFor), true);
    Q_UNUSED(installed);
}

} // namespace tw
