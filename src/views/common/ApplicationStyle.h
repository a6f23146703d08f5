#pragma once

#include <QProxyStyle>

class QStyleOptionSlider;

namespace tw {

// Fusion, with flat scroll bars: an opaque groove and handle in colours mixed from the palette.
// Fusion's gradients cost a blend of every pixel of a tall strip, which the raster engine
// hands out to worker threads on each paint; a flat fill stays on the fast path. Hit testing,
// sizes and arrows stay Fusion's.
class ApplicationStyle final : public QProxyStyle {
    Q_OBJECT

public:
    ApplicationStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

    // How much of the text colour is mixed into the window colour for each part.
    static constexpr qreal grooveShare = 0.04;
    static constexpr qreal handleShare = 0.28;
    static constexpr qreal hoveredHandleShare = 0.40;
    static constexpr qreal pressedHandleShare = 0.50;
    static constexpr qreal disabledHandleShare = 0.35; // of the already faded disabled text

    // The window colour of `palette`'s group with `share` of its text colour, opaque.
    static QColor mixed(const QPalette& palette, QPalette::ColorGroup group, qreal share);

private:
    void drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
                       const QWidget* widget) const;
};

} // namespace tw
