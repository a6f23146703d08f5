#pragma once

class QAbstractButton;
class QWidget;

namespace tw {

// Return (and Enter) click `button` anywhere in `host`'s window while the button is shown and
// enabled; not while a multi-line editor has the focus, where Return starts a new line, and not
// in sheets, which are windows of their own. Ends with the host or the button.
namespace DefaultAction {

void attach(QWidget* host, QAbstractButton* button);

} // namespace DefaultAction

} // namespace tw
