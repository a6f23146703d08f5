/*
 * Paints a rounded track, its knob and, with focus, a ring around them, reading the checked,
 * pressed, enabled and focus state afresh at each paint. Input and toggling are left to
 * QAbstractButton. The track keeps its own size and is centred in the widget, whose size hint adds
 * ringRoom on each side because painting outside a widget is clipped.
 */
#include "views/common/SwitchButton.h"

#include "views/common/Appearance.h"
#include "views/common/ApplicationStyle.h"
#include "views/common/ViewStyle.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

namespace tw {

namespace {

QSize trackSize() {
    const int height = qRound(ViewStyle::scaled(18));
    // A height of 18 gives 31.5, rounded to a width of 32.
    return {qRound(height * 1.75), height};
}

constexpr int ringRoom = ApplicationStyle::focusRingRoom;

} // namespace

SwitchButton::SwitchButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchButton::sizeHint() const {
    // The track, and room around it for the focus ring.
    return trackSize() + QSize(2 * ringRoom, 2 * ringRoom);
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize size = trackSize();
    const QRectF track(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0),
                       QSizeF(size));
    const qreal radius = track.height() / 2;
    const QPalette& colors = palette();
    // Only two groups are used, so a switch in an inactive window keeps its active colours.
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

    // For a track of 32 by 18 the inset is 1.62 and the knob 14.76 across, so its left edge lies
    // 1.62 into the track when off and 15.62 when on. The floor of 1.5 takes over at heights of 16
    // and below.
    const qreal inset = qMax<qreal>(1.5, track.height() * 0.09);
    const qreal knobSide = track.height() - 2 * inset;
    const qreal knobX = isChecked() ? track.right() - inset - knobSide : track.left() + inset;
    QColor knob = Qt::white;
    if (!isEnabled())
        knob.setAlphaF(0.7);
    painter.setBrush(knob);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.75));
    painter.drawEllipse(QRectF(knobX, track.top() + inset, knobSide, knobSide));

    if (hasFocus())
        drawFocusRing(painter, track.toAlignedRect(), radius);
}

void SwitchButton::drawFocusRing(QPainter& painter, const QRect& track, qreal radius) {
    QStyleOptionFocusRect ring;
    ring.initFrom(this);
    ring.rect = track.adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
    ring.backgroundColor = palette().color(QPalette::Window);
    // Growing the radius by the same distance as the rectangle keeps the ring's curve parallel to
    // the track's.
    const qreal ringRadius = radius + ringRoom;
    // The focus option has no field for a radius, so it travels as a property and must be set
    // before the style draws. Setting a property sends an event, so during a paint it is done only
    // when the value differs.
    if (property(ApplicationStyle::focusRadiusProperty).toReal() != ringRadius)
        setProperty(ApplicationStyle::focusRadiusProperty, ringRadius);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &painter, this);
}

} // namespace tw
