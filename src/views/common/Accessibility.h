#pragma once

#include <QAccessible>
#include <QString>
#include <functional>

class QAbstractButton;
class QListView;
class QWidget;

namespace tw {

// What screen readers are told beyond what Qt's widgets say of themselves.
namespace Accessibility {

// Once per process, after the application object exists and before anything asks: the
// application is named by its display name (its application name places files and stays
// "tarn-wick"), a top-level plain widget is a window, not a filler, and every window is
// named as the desktop's window list names it, with the application's name after its own.
void install();

// The name a window is read by: its title, then the application's display name, as the
// desktop's title bars show it ("Add Server — Tarn Wick"); the title alone when it is that name.
QString windowName(const QString& title);

// Says `text` once, wherever the focus is: a notification that shows in `within`, which a
// screen reader speaks as it appears. The same text again is said again.
void announce(QWidget* within, const QString& text);

// The problem shown for `field` (empty: none). While there is one it is the field's
// description, read with the field, and it is announced as it appears or changes; otherwise
// `otherwise` is, the note shown in its place. Never the field's placeholder, which would
// sound like a value.
void setProblem(QWidget* field, const QString& problem, const QString& otherwise = {});

// `widget` is read in the role `role` rather than as a filler a screen reader passes over. Set
// before anything asks for the widget's interface, in its constructor.
void setRole(QWidget* widget, QAccessible::Role role);

// `list`'s rows that are neither enabled nor selectable are its section headings: read as
// headings between its items, not as items. Set before anything asks for the list's interface.
void setSectioned(QListView* list);

// Hears every event this application tells screen readers of itself, as well as the platform's
// bridge, which Qt tells only while a screen reader listens; none: hears nothing. For tests.
void setListener(std::function<void(QAccessibleEvent*)> listener);

// The description of a required field whose own description is `description`: Qt's states
// have no "required", so the word leads what is read after the field's name and value.
QString requiredDescription(const QString& description);

// The description an empty line edit is read with: its own `description`, then that it is
// empty and what its placeholder shows, so that the placeholder is not heard as its value.
QString emptyFieldDescription(const QString& description, const QString& placeholder);

// `disclosure` shows what follows it when `expanded`, and says so: read as expandable, with its
// state told as it changes and announced ("Expanded", "Collapsed") while it has the focus. Set
// before anything asks for the button's interface.
void setExpanded(QAbstractButton* disclosure, bool expanded);

} // namespace Accessibility

} // namespace tw
