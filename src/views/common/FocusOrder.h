#pragma once

class QWidget;

namespace tw {

// Tab and Shift+Tab in reading order: the focus chain of a window follows its layouts (top to
// bottom, left to right within a row), not the order in which the widgets were made. Panes
// that add rows later (tool rows, banners, editor rows) would otherwise be reached last.
namespace FocusOrder {

// Puts the focusable widgets under `root` into the focus chain in layout order, one after the
// other, starting where the first of them stands.
void follow(QWidget* root);
// The same, then gives the focus to the first of them that is shown and enabled. A window left
// to choose its first focus takes the first control made, wherever it stands.
void focusFirst(QWidget* root);

} // namespace FocusOrder

} // namespace tw
