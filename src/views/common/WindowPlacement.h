#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace tw {

// Where a top-level window opens: on a screen, and no larger than what that screen offers.
namespace WindowPlacement {

// The room for a window's content on the screen it will open on (its own, else the primary
// screen): the screen's available area less the frame the window manager adds.
QSize room(const QWidget& window);
// Sizes the window to `preferred` within room(), and centres it on that screen.
void fitOnScreen(QWidget& window, const QSize& preferred);
// Once shown, moves the window back into the screen's free area (smaller, if it may be) when
// its real frame reaches past it.
void keepOnScreen(QWidget& window);

} // namespace WindowPlacement

} // namespace tw
