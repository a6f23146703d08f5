#include "views/common/Accessibility.h"

#include "views/common/ElidedLabel.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace tw {

namespace {

const char* announcementName = "tw-announcement";
// The name the application gave a window itself, kept apart from the one it is read by.
const char* ownNameProperty = "tw-window-name";

class NamedApplication final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return QGuiApplication::applicationDisplayName();
        return QAccessibleApplication::text(kind);
    }
};

// An announcement: nothing to see, a notification to hear.
class Announcement final : public QWidget {
public:
    explicit Announcement(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QString::fromLatin1(announcementName));
        setFixedSize(0, 0);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

// A label that may show its text cut is read whole.
class WholeLabel final : public QAccessibleWidget {
public:
    explicit WholeLabel(ElidedLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        const auto* label = static_cast<const ElidedLabel*>(widget());
        if (kind == QAccessible::Name && label->accessibleName().isEmpty())
            return label->fullText();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
    if (object == QCoreApplication::instance())
        return className == u"QApplication" ? new NamedApplication : nullptr;
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == u"tw::ElidedLabel")
        return new WholeLabel(static_cast<ElidedLabel*>(object));
    if (className != u"QWidget")
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->objectName() == QLatin1String(announcementName))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

// Names each window as its title bar does, as its title changes.
class WindowNamer final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::WindowTitleChange || type == QEvent::Show) &&
            watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                name(widget);
        }
        return false;
    }

private:
    static void name(QWidget* window) {
        const QString given = window->property(ownNameProperty).toString();
        // A name the view set itself, rather than one made here, stays.
        if (!window->accessibleName().isEmpty() && window->accessibleName() != given)
            return;
        const QString title = window->windowTitle();
        const QString named = title.isEmpty() ? QString() : Accessibility::windowName(title);
        window->setProperty(ownNameProperty, named);
        window->setAccessibleName(named);
    }
};

} // namespace

void Accessibility::install() {
    static const bool installed = [] {
        QAccessible::installFactory(&interfaceFor);
        qApp->installEventFilter(new WindowNamer(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

QString Accessibility::windowName(const QString& title) {
    const QString application = QGuiApplication::applicationDisplayName();
    if (application.isEmpty() || title == application ||
        title.endsWith(QStringLiteral(" — ") + application))
        return title;
    return title + QStringLiteral(" — ") + application;
}

void Accessibility::announce(QWidget* within, const QString& text) {
    if (!within || text.isEmpty())
        return;
    auto* announcement = within->findChild<QWidget*>(QString::fromLatin1(announcementName),
                                                     Qt::FindDirectChildrenOnly);
    if (!announcement)
        announcement = new Announcement(within);
    // Shown anew, it is heard anew.
    announcement->hide();
    announcement->setAccessibleName(text);
    announcement->show();
}

void Accessibility::setProblem(QWidget* field, const QString& problem, const QString& otherwise) {
    // A blank: an empty description would let a line edit's placeholder stand in for it.
    const QString description =
        !problem.isEmpty() ? problem : (otherwise.isEmpty() ? QStringLiteral(" ") : otherwise);
    if (field->accessibleDescription() == description)
        return;
    field->setAccessibleDescription(description);
    // Qt does not say so itself; a screen reader reads the focused field's new description.
    QAccessibleEvent changed(field, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    if (!problem.isEmpty())
        announce(field->parentWidget() ? field->parentWidget() : field, problem);
}

} // namespace tw
