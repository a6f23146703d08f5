#include "views/common/Accessibility.h"

#include "views/common/ElidedLabel.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tw {

namespace {

const char* announcementName = "tw-announcement";
// The name the application gave a window itself, kept apart from the one it is read by.
const char* ownNameProperty = "tw-window-name";
const char* roleProperty = "tw-accessible-role";
const char* sectionedProperty = "tw-sectioned-list";
const char* disclosureProperty = "tw-disclosure-expanded";

std::function<void(QAccessibleEvent*)>& listener() {
    static std::function<void(QAccessibleEvent*)> heard;
    return heard;
}

void tell(QAccessibleEvent* event) {
    if (listener())
        listener()(event);
    QAccessible::updateAccessibility(event);
}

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

// A label that may show its text cut is read whole, up to as much as its tooltip shows, and
// its tooltip is not read again where it is the label's own text.
class WholeLabel final : public QAccessibleWidget {
public:
    explicit WholeLabel(ElidedLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        const auto* label = static_cast<const ElidedLabel*>(widget());
        if (kind == QAccessible::Name && label->accessibleName().isEmpty())
            return ElidedLabel::heardText(label->fullText());
        if (kind != QAccessible::Description)
            return QAccessibleWidget::text(kind);
        // A description set is given as set; a tooltip standing in for one is cut as shown.
        const QString description = label->accessibleDescription().isEmpty()
                                        ? ElidedLabel::heardText(label->toolTip())
                                        : label->accessibleDescription();
        return description == text(QAccessible::Name) ? QString() : description;
    }
};

// A plain widget is a window while it is one: a widget asked of before it is put in its place
// is not read as a window ever after.
class PlainWidget final : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::Role role() const override {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
};

// The stacked layouts among `widget`'s own, which place its children.
QList<const QStackedLayout*> stacksOf(const QWidget* widget) {
    QList<const QStackedLayout*> stacks;
    QList<QLayout*> pending{widget->layout()};
    while (!pending.isEmpty()) {
        const QLayout* layout = pending.takeLast();
        if (!layout)
            continue;
        if (const auto* stack = qobject_cast<const QStackedLayout*>(layout))
            stacks.append(stack);
        for (int index = 0; index < layout->count(); ++index) {
            if (QLayoutItem* item = layout->itemAt(index))
                pending.append(item->layout());
        }
    }
    return stacks;
}

// A page its stack hides: one of a stacked layout's widgets other than the one it shows.
bool isHiddenPage(const QList<const QStackedLayout*>& stacks, const QObject* child) {
    const auto* page = qobject_cast<const QWidget*>(child);
    return page && page->isHidden() &&
           std::any_of(stacks.cbegin(), stacks.cend(), [page](const QStackedLayout* pages) {
               return pages->indexOf(page) >= 0 && pages->currentWidget() != page;
           });
}

// Pages shown one at a time are read as the one shown. The platform's bridge tells of a page's
// showing but never that it became visible, so a page a screen reader met while hidden (on
// reading the window at another page) would stay unread when shown; given no hidden page, it
// meets each page first as shown. A plain widget with pages stays a window while it is one.
class ShownPages final : public QAccessibleWidget {
public:
    ShownPages(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    QAccessible::Role role() const override {
        if (QAccessibleWidget::role() != QAccessible::Client)
            return QAccessibleWidget::role();
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }

    int childCount() const override { return static_cast<int>(shown().size()); }
    QAccessibleInterface* child(int index) const override { return shown().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return static_cast<int>(shown().indexOf(child));
    }

private:
    QList<QAccessibleInterface*> shown() const {
        const QList<const QStackedLayout*> stacks = stacksOf(widget());
        QList<QAccessibleInterface*> children;
        for (int index = 0; index < QAccessibleWidget::childCount(); ++index) {
            QAccessibleInterface* child = QAccessibleWidget::child(index);
            if (child && !isHiddenPage(stacks, child->object()))
                children.append(child);
        }
        return children;
    }
};

// A closed combo box is read with its value. A screen reader takes it from the selected item
// of the box's list or, with none, from the box's text; Qt's own box has neither while the
// list is closed, and selecting the item in the closed list draws the reader's focus into
// it. So the box has a text, read only: its current choice. Its name is the label beside it
// or its own accessible name, not the choice again; its list is its child, as in Qt's own.
class ChoiceBox final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChoiceBox(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {
        // A reader hears a focused box's new choice as its text changing; Qt tells of a new
        // value only in ways a reader passes over for a combo box.
        QObject::connect(box, &QComboBox::currentTextChanged, box,
                         [box, shown = box->currentText()](const QString& now) mutable {
                             tellChoice(box, shown, now);
                             shown = now;
                         });
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return box()->currentText();
        const QString text = QAccessibleWidget::text(kind);
        return kind == QAccessible::Name && text.isEmpty() ? box()->currentText() : text;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
        } else if (box()->view() && box()->view()->isVisible()) {
            box()->hidePopup();
        } else {
            box()->showPopup();
        }
    }

    QString text(int start, int end) const override {
        const QString value = box()->currentText();
        if (end < 0 || end > value.size())
            end = static_cast<int>(value.size());
        return start < 0 || start >= end ? QString() : value.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
    // The choice is read as chosen whole: a screen reader speaks inserted text it finds
    // selected, and passes over text that merely changes in a box it cannot type into.
    void selection(int index, int* start, int* end) const override {
        *start = 0;
        *end = index == 0 ? characterCount() : 0;
    }
    int selectionCount() const override { return characterCount() > 0 ? 1 : 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    // The new choice goes in before the old one goes out: a reader that saw the old choice
    // selected would hear its going as "Selection deleted".
    static void tellChoice(QComboBox* box, const QString& was, const QString& now) {
        if (!now.isEmpty()) {
            QAccessibleTextInsertEvent inserted(box, 0, now);
            tell(&inserted);
        }
        if (!was.isEmpty()) {
            QAccessibleTextRemoveEvent removed(box, static_cast<int>(now.size()), was);
            tell(&removed);
        }
    }
};

// A tab widget's tabs come before the page they show, as they are seen: a screen reader reads
// on from the tab into its page, not from the page back to the tabs.
class TabsFirst final : public QAccessibleWidget {
public:
    explicit TabsFirst(QTabWidget* tabs)
        : QAccessibleWidget(tabs) {}

    QAccessibleInterface* child(int index) const override {
        const int bar = barIndex();
        if (bar < 0 || index < 0 || index > bar)
            return QAccessibleWidget::child(index);
        return QAccessibleWidget::child(index == 0 ? bar : index - 1);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int bar = barIndex();
        const int index = QAccessibleWidget::indexOfChild(child);
        if (bar < 0 || index < 0 || index > bar)
            return index;
        return index == bar ? 0 : index + 1;
    }

private:
    int barIndex() const {
        QAccessibleInterface* bar =
            QAccessible::queryAccessibleInterface(static_cast<QTabWidget*>(widget())->tabBar());
        return bar ? QAccessibleWidget::indexOfChild(bar) : -1;
    }
};

// A row a person can neither reach nor choose heads the rows after it.
bool isHeading(const QModelIndex& row) {
    return row.isValid() && row.flags() == Qt::NoItemFlags;
}

// One row of a list with section headings, as it stands in the list's model now: the list
// names its rows by their model row, as the view's own focus and selection events do.
class ListRow final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ListRow(QListView* list, int row)
        : m_list(list)
        , m_row(row) {}

    bool isValid() const override {
        return m_list && m_list->model() && m_row < m_list->model()->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_list);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name: {
            const QString name = index().data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? index().data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return index().data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect shown = m_list->visualRect(index());
        return QRect(m_list->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::Role role() const override {
        return isValid() && isHeading(index()) ? QAccessible::Heading : QAccessible::ListItem;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QModelIndex row = index();
        const Qt::ItemFlags flags = row.flags();
        state.disabled = !(flags & Qt::ItemIsEnabled) && !isHeading(row);
        state.invisible = !m_list->visualRect(row).intersects(m_list->viewport()->rect());
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            state.selected = m_list->selectionModel()->isSelected(row);
            state.focused = m_list->hasFocus() && m_list->currentIndex() == row;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        return isValid() && (index().flags() & Qt::ItemIsSelectable)
                   ? QStringList{QAccessibleActionInterface::pressAction()}
                   : QStringList();
    }
    // Pressing a row chooses it, as a click does.
    void doAction(const QString& action) override {
        if (action == pressAction() && actionNames().contains(action))
            m_list->setCurrentIndex(index());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }

    QPointer<QListView> m_list;
    int m_row;
};

// A list whose rows include section headings: they are read as headings, not as items to
// choose, and the items keep their names, states and selection.
class SectionedList final : public QAccessibleWidget {
public:
    explicit SectionedList(QListView* list)
        : QAccessibleWidget(list, QAccessible::List) {}

    ~SectionedList() override {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (!m_rows.contains(index))
            m_rows.insert(index,
                          QAccessible::registerAccessibleInterface(new ListRow(list(), index)));
        return QAccessible::accessibleInterface(m_rows.value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
            if (QAccessible::accessibleInterface(row.value()) == child)
                return row.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint point = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(point);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    QListView* list() const { return static_cast<QListView*>(widget()); }

    mutable QHash<int, QAccessible::Id> m_rows;
};

// A line edit read as Qt's own is, except that its placeholder is never read as its value or
// as a second one: Qt gives the placeholder as the description of a field without one, so an
// empty field sounds filled and a filled one speaks a stale value. Here an empty field says it
// is empty, and what its placeholder shows, after its own description; a filled one is read
// without it.
class PlaceholderField final : public QAccessibleWidget,
                               public QAccessibleTextInterface,
                               public QAccessibleEditableTextInterface {
public:
    explicit PlaceholderField(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = edit()->isReadOnly();
        state.editable = !edit()->isReadOnly();
        state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            if (edit()->echoMode() == QLineEdit::Normal)
                return edit()->text();
            return edit()->echoMode() == QLineEdit::NoEcho ? QString()
                                                           : QString(edit()->text().size(), u'*');
        }
        const QString own = QAccessibleWidget::text(kind);
        if (kind != QAccessible::Description || !edit()->text().isEmpty())
            return own;
        return Accessibility::emptyFieldDescription(own, edit()->placeholderText());
    }
    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind == QAccessible::Value && !edit()->isReadOnly())
            edit()->setText(text);
        else
            QAccessibleWidget::setText(kind, text);
    }

    // What is typed is given only where it is shown as typed.
    QString text(int start, int end) const override {
        if (edit()->echoMode() != QLineEdit::Normal || start < 0 || start >= end)
            return {};
        return edit()->text().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(edit()->text().size()); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override {
        if (hidden(start, end))
            return {};
        return QAccessibleTextInterface::textBeforeOffset(offset, boundary, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override {
        if (hidden(start, end))
            return {};
        return QAccessibleTextInterface::textAfterOffset(offset, boundary, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        if (hidden(start, end))
            return {};
        return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
    }
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !edit()->hasSelectedText())
            return;
        *start = edit()->selectionStart();
        *end = *start + edit()->selectionLength();
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { edit()->setSelection(start, end - start); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    // Measured from the cursor, which the line edit places wherever it has scrolled to.
    QRect characterRect(int offset) const override {
        const QString shown = edit()->displayText();
        if (offset < 0 || offset >= shown.size())
            return {};
        const QFontMetrics metrics = edit()->fontMetrics();
        const QRect cursor = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursor.x() + metrics.horizontalAdvance(shown.left(offset)) -
                      metrics.horizontalAdvance(shown.left(edit()->cursorPosition()));
        const QRect local(x, cursor.y(), metrics.horizontalAdvance(shown.at(offset)),
                          cursor.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = edit()->mapFromGlobal(point);
        return edit()->rect().contains(local) ? edit()->cursorPositionAt(local) : -1;
    }
    void scrollToSubstring(int start, int end) override {
        edit()->setCursorPosition(end);
        edit()->setCursorPosition(start);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // A read-only field is not edited by a screen reader either: one may show only the start
    // of a value it keeps whole.
    void deleteText(int start, int end) override {
        if (!edit()->isReadOnly())
            edit()->setText(edit()->text().remove(start, end - start));
    }
    void insertText(int offset, const QString& text) override {
        if (!edit()->isReadOnly())
            edit()->setText(edit()->text().insert(offset, text));
    }
    void replaceText(int start, int end, const QString& text) override {
        if (!edit()->isReadOnly())
            edit()->setText(edit()->text().replace(start, end - start, text));
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
    // A password's characters are not given by word or line either.
    bool hidden(int* start, int* end) const {
        if (edit()->echoMode() == QLineEdit::Normal)
            return false;
        *start = *end = -1;
        return true;
    }
};

// A button that shows or hides what follows it: a button that says whether it is expanded.
class Disclosure final : public QAccessibleWidget {
public:
    explicit Disclosure(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = widget()->property(disclosureProperty).toBool();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* fieldOrDisclosureFor(const QString& className, QObject* object) {
    if (className == u"QLineEdit" && object && object->isWidgetType())
        return new PlaceholderField(static_cast<QLineEdit*>(object));
    if (object && object->property(disclosureProperty).isValid())
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            return new Disclosure(button);
    return nullptr;
}

QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
    if (QAccessibleInterface* own = fieldOrDisclosureFor(className, object))
        return own;
    if (object == QCoreApplication::instance())
        return className == u"QApplication" ? new NamedApplication : nullptr;
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == u"tw::ElidedLabel")
        return new WholeLabel(static_cast<ElidedLabel*>(object));
    const QVariant role = object->property(roleProperty);
    if (role.isValid())
        return new QAccessibleWidget(static_cast<QWidget*>(object),
                                     static_cast<QAccessible::Role>(role.toInt()));
    if (className == u"QListView" && object->property(sectionedProperty).toBool())
        return new SectionedList(static_cast<QListView*>(object));
    if (className == u"QTabWidget")
        return new TabsFirst(static_cast<QTabWidget*>(object));
    if (className == u"QStackedWidget")
        return new ShownPages(static_cast<QWidget*>(object), QAccessible::LayeredPane);
    if (className == u"QDialog")
        return new ShownPages(static_cast<QWidget*>(object), QAccessible::Dialog);
    // An editable box's line edit is its text already.
    if (className == u"QComboBox" && !static_cast<QComboBox*>(object)->isEditable())
        return new ChoiceBox(static_cast<QComboBox*>(object));
    if (className != u"QWidget")
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->objectName() == QLatin1String(announcementName))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (!stacksOf(widget).isEmpty())
        return new ShownPages(widget, QAccessible::Client);
    return new PlainWidget(widget);
}

// A list tells of its current row only as it moves: a screen reader entering the list heard
// the list alone. Told after the list's own focus, which Qt tells after this event.
void tellCurrentRow(QListView* list) {
    QTimer::singleShot(0, list, [list = QPointer<QListView>(list)] {
        if (!list || !list->hasFocus() || !list->currentIndex().isValid())
            return;
        QAccessibleEvent focus(list, QAccessible::Focus);
        focus.setChild(list->currentIndex().row());
        tell(&focus);
    });
}

// Names each window as its title bar does, as its title changes, and tells of a list's
// current row as the focus enters it.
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
        // A click tells of the row it makes current itself.
        if (type == QEvent::FocusIn &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            if (auto* list = qobject_cast<QListView*>(watched))
                tellCurrentRow(list);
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

void Accessibility::setListener(std::function<void(QAccessibleEvent*)> heard) {
    listener() = std::move(heard);
}

void Accessibility::setRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(roleProperty, static_cast<int>(role));
}

void Accessibility::setSectioned(QListView* list) {
    list->setProperty(sectionedProperty, true);
}

QString Accessibility::requiredDescription(const QString& description) {
    const QString required = QStringLiteral("Required.");
    return description.trimmed().isEmpty() ? required : required + u' ' + description;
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
    tell(&changed);
    if (!problem.isEmpty())
        announce(field->parentWidget() ? field->parentWidget() : field, problem);
}

QString Accessibility::emptyFieldDescription(const QString& description,
                                             const QString& placeholder) {
    if (placeholder.trimmed().isEmpty())
        return description;
    const QString empty = QStringLiteral("Empty. Placeholder: %1.").arg(placeholder);
    return description.trimmed().isEmpty() ? empty : description + u' ' + empty;
}

void Accessibility::setExpanded(QAbstractButton* disclosure, bool expanded) {
    const QVariant was = disclosure->property(disclosureProperty);
    disclosure->setProperty(disclosureProperty, expanded);
    if (!was.isValid() || was.toBool() == expanded)
        return;
    QAccessible::State changed;
    changed.expanded = true;
    QAccessibleStateChangeEvent event(disclosure, changed);
    tell(&event);
    // The desktop's bridge passes a change of this state over: the change is said, in the words
    // a screen reader uses for the state, to a person on the button; one that comes by itself
    // is read with the button.
    if (disclosure->hasFocus())
        announce(disclosure->parentWidget() ? disclosure->parentWidget() : disclosure,
                 expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
}

} // namespace tw
