#pragma once

class QFrame;
class QWidget;

namespace tw {

// The one-pixel line between a sheet's content and its footer bar.
QFrame* horizontalDivider(QWidget* parent = nullptr);

} // namespace tw
