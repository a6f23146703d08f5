#include "views/common/SwitchButton.h"

#include "views/common/Appearance.h"
#include "views/common/ApplicationStyle.h"
#include "views/common/ViewStyle.h"

#include <QPainter>

namespace tw {

SwitchButton::SwitchButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchButton::sizeHint() const {
    const int height = qRound(ViewStyle::scaled(18));
    return {qRound(height * 1.75), height};
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize size = sizeHint();
    const QRectF track(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0),
                       QSizeF(size));
    const qreal radius = track.height() / 2;
    const QPalette& colors = palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;

    // Off, the track is drawn in the fields' edge colour: the separator's would barely show
    // against the window in the dark palette.
    QColor fill = isChecked() ? colors.color(group, QPalette::Highlight)
                              : ApplicationStyle::edge(colors, group);
    if (isDown())
        fill = fill.darker(110);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = qMax<qreal>(1.5, track.height() * 0.09);
    const qreal knobSide = track.height() - 2 * inset;
    const qreal knobX = isChecked() ? track.right() - inset - knobSide : track.left() + inset;
    QColor knob = Qt::white;
    if (!isEnabled())
        knob.setAlphaF(0.7);
    painter.setBrush(knob);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.75));
    painter.drawEllipse(QRectF(knobX, track.top() + inset, knobSide, knobSide));

    if (hasFocus()) {
        QPen ring(colors.color(QPalette::Active, QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

} // namespace tw
