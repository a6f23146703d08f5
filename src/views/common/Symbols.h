#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>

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

// A symbol for a menu item: 12 points, in its own colour whatever the menu's palette, also on
// a disabled item.
QIcon menuSymbol(const QString& name, const QColor& color);

} // namespace Symbols

} // namespace tw
