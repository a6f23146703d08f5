#pragma once

class QObject;
class QWidget;

namespace tw {

// Retires a pane, or part of one, that goes away in answer to a signal it or a child of it may
// still be emitting (a button's click that changed the model): deleting it there would return
// into freed memory. It leaves the screen and stops hearing `source` now, so that what follows
// in the same chain cannot reach it, and is deleted once control is back in the event loop.
void deleteWhenIdle(QWidget* widget, const QObject& source);

} // namespace tw
