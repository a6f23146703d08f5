#pragma once

#include "views/common/Appearance.h"

#include <QIcon>
#include <QWidget>
#include <optional>

namespace tw {

// One symbol, or an icon, centred in a square box of its own. It is drawn when painted, at the
// resolution of what it is painted on, so it is sharp on any screen and in any image the window
// is rendered into; a symbol's colour is taken from the palette at each paint. Without an
// accessible name it is decoration, hidden from assistive technology.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    // `side` pixels square, the symbol filling the box.
    SymbolView(const QString& symbol, SystemColor color, int side, QWidget* parent = nullptr);
    SymbolView(const QIcon& icon, int side, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, SystemColor color);
    QString symbol() const { return m_symbol; }
    // The box, and the glyph inside it; without a glyph side the glyph fills the box.
    void setSide(int box, std::optional<int> glyph = std::nullopt);
    // A quarter turn clockwise: a disclosure chevron that points down when open.
    void setTurned(bool turned);

    QSize sizeHint() const override { return {m_box, m_box}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    QString m_symbol;
    SystemColor m_color = SystemColor::secondaryLabel;
    int m_box;
    int m_glyph;
    bool m_turned = false;
};

} // namespace tw
