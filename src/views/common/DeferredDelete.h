#pragma once

class QObject;
class QWidget;

namespace tw {

// Retires a pane, or part of one, that goes away in answer to a signal it or a child of it may
// still be emitting (a button's click that changed the model): deleting it there would return
// into freed memory. It leaves the screen and stops hearing `source` now, so that what follows
// in the same chain cannot reach it, and is deleted once control is back in the event loop.
// When it holds the focus, the focus is parked on its window rather than passed down the
// chain, where the next key would land in whatever field comes next; the answer says so, so
// that the caller can hand the focus to what takes the widget's place.
bool deleteWhenIdle(QWidget* widget, const QObject& source);

} // namespace tw
