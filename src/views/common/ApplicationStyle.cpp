#include "views/common/ApplicationStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace tw {

namespace {

// Opaque solid rectangles: the raster engine fills them line by line without blending.
void fillNotched(QPainter* painter, const QRect& rect, const QColor& color) {
    if (rect.width() <= 2 || rect.height() <= 2) {
        painter->fillRect(rect, color);
        return;
    }
    // One pixel off each corner reads as a rounded end without antialiased edges.
    painter->fillRect(rect.adjusted(1, 0, -1, 0), color);
    painter->fillRect(rect.adjusted(0, 1, 0, -1), color);
}

} // namespace

ApplicationStyle::ApplicationStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("tw-application-style"));
}

QColor ApplicationStyle::mixed(const QPalette& palette, QPalette::ColorGroup group, qreal share) {
    const QColor window = palette.color(group, QPalette::Window);
    const QColor text = palette.color(group, QPalette::WindowText);
    const auto channel = [share](int from, int to) { return qRound(from + (to - from) * share); };
    return QColor(channel(window.red(), text.red()), channel(window.green(), text.green()),
                  channel(window.blue(), text.blue()));
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    drawScrollBar(*bar, painter, widget);
}

void ApplicationStyle::drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
                                     const QWidget* widget) const {
    const bool enabled = bar.state & State_Enabled;
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    painter->fillRect(bar.rect, mixed(bar.palette, group, grooveShare));

    const QRect handle = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
    if (handle.isValid() && bar.maximum > bar.minimum) {
        const bool active = bar.activeSubControls & SC_ScrollBarSlider;
        qreal share = handleShare;
        if (!enabled)
            share = disabledHandleShare;
        else if (active && (bar.state & State_Sunken))
            share = pressedHandleShare;
        else if (active && (bar.state & State_MouseOver))
            share = hoveredHandleShare;
        // A margin across the bar, so the handle stands free of the groove's edges.
        const int margin = qMax(2, pixelMetric(PM_ScrollBarExtent, &bar, widget) / 5);
        const QRect inset = bar.orientation == Qt::Horizontal
                                ? handle.adjusted(1, margin, -1, -margin)
                                : handle.adjusted(margin, 1, -margin, -1);
        fillNotched(painter, inset, mixed(bar.palette, group, share));
    }

    const bool horizontal = bar.orientation == Qt::Horizontal;
    const struct {
        SubControl part;
        PrimitiveElement arrow;
    } buttons[] = {
        {SC_ScrollBarSubLine, horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp},
        {SC_ScrollBarAddLine, horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown},
    };
    for (const auto& button : buttons) {
        QStyleOption arrow = bar;
        arrow.rect = subControlRect(CC_ScrollBar, &bar, button.part, widget);
        if (arrow.rect.isEmpty())
            continue;
        arrow.rect = arrow.rect.adjusted(3, 3, -3, -3);
        arrow.palette.setColor(QPalette::ButtonText, mixed(bar.palette, group, handleShare * 2));
        arrow.state = bar.state & ~State_Sunken;
        proxy()->drawPrimitive(button.arrow, &arrow, painter, widget);
    }
}

} // namespace tw
