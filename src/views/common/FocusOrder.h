#pragma once

class QWidget;

namespace tw {

// Tab and Shift+Tab in reading order: the focus goes through a window's controls as its layouts
// place them (top to bottom, left to right within a row), not in the order the widgets were
// made. Panes that add rows later (tool rows, banners, editor rows) would otherwise be reached
// last. Qt's own focus chain is left alone: rebuilding it pair by pair around compound widgets
// (a list and its viewport) cuts controls out of the forward chain.
namespace FocusOrder {

// Tab (`next`) or Shift+Tab within `root`: the focus moves to the next (previous) shown and
// enabled control in reading order, wrapping at the end. False, moving nothing, when the focus
// is on none of them; the caller's default then applies.
bool step(QWidget* root, bool next);
// Gives the focus to the first control in reading order that is shown and enabled. A window
// left to choose its first focus takes the first control made, wherever it stands.
void focusFirst(QWidget* root);

} // namespace FocusOrder

} // namespace tw
