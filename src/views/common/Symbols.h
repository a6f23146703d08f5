#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;

namespace tw {

// The application's own monochrome symbols, keyed by the names the views use. A symbol is
// drawn in one colour when it is painted, so it follows the palette and stays sharp at any
// size. An unknown name gives a null icon or pixmap.
namespace Symbols {

bool exists(const QString& name);
QStringList names();

// Painted in the role's colour of the palette in use: the widget's when painted on one, else
// the application's; the Disabled group for a disabled icon, HighlightedText when selected.
QIcon icon(const QString& name, QPalette::ColorRole role = QPalette::WindowText);
// Painted in this colour, faded when disabled.
QIcon icon(const QString& name, const QColor& color);
// `side` device-independent pixels square.
QPixmap pixmap(const QString& name, const QColor& color, int side, qreal devicePixelRatio = 1.0);

// Device pixels per logical pixel of what `painter` paints on. A widget rendered into an image
// of another ratio paints on the widget's device, whose own ratio is then the wrong one.
qreal deviceRatio(const QPainter& painter);
// Draws `icon` into `rect` from a pixmap made at the painter's device ratio, so it stays sharp
// on any screen and in any image it is rendered into.
void paint(QPainter& painter, const QIcon& icon, const QRect& rect,
           QIcon::Mode mode = QIcon::Normal);

// A symbol for a place whose colours are not the application's, such as a desktop panel: in
// `ink` on a round plate of `plate`, so it reads on light and dark backgrounds alike.
QIcon plated(const QString& name, const QColor& ink, const QColor& plate);

// A symbol for a menu item: 12 points, in its own colour whatever the menu's palette, also on
// a disabled item.
QIcon menuSymbol(const QString& name, const QColor& color);

} // namespace Symbols

} // namespace tw
