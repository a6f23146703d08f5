#pragma once

#include <QMargins>

class QAbstractScrollArea;
class QDialog;
class QWidget;

namespace tw {

// What every sheet shares: window-modal over its host, deleted when it closes, fixed at the
// design's size (or the screen's room, when smaller), Return left to its default button, and
// the inset of its header.
namespace SheetFrame {

void setUp(QDialog* sheet, qreal widthPoints, qreal heightPoints);
// A dialog that belongs to the window under it: a title and a close button, never minimized
// or maximized apart from that window, which the desktop keeps it over.
void frameAsChild(QWidget* dialog);
// Ctrl+W closes the sheet as Escape does, and Ctrl+Q quits from it as from the window below.
void addWindowKeys(QDialog* sheet);
// While `area` is the sheet's shown page, content that outgrows it makes the sheet taller, as
// far as the screen's room allows; only then does the area scroll.
void growWithContent(QDialog* sheet, QAbstractScrollArea* area);
// The sheet's title block: the window margin at the sides, 18 above, 4 below.
QMargins headerMargins();

} // namespace SheetFrame

} // namespace tw
