/*
 * Draws a ring of twelve spokes and turns it by repainting. Showing the widget starts the timer
 * and hiding it stops it; each tick moves m_step on by one, and the next paint shades the spokes
 * from it.
 */
#include "views/common/Spinner.h"

#include "views/common/Appearance.h"

#include <QPainter>
#include <QTimerEvent>

namespace tw {

namespace {

constexpr int spokes = 12;
// Twelve steps of 80 ms make one turn in 960 ms.
constexpr int stepMilliseconds = 80;

} // namespace

Spinner::Spinner(ControlSize size, QWidget* parent)
    : QWidget(parent)
    , m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("In progress"));
}

QSize Spinner::sizeHint() const {
    const qreal points = m_size == ControlSize::small ? 14 : m_size == ControlSize::large ? 28 : 20;
    const int side = qRound(ViewStyle::scaled(points));
    return {side, side};
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QColor ink = Appearance::color(SystemColor::secondaryLabel, palette());
    QPen pen(ink, qMax<qreal>(1.5, side / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (m_step - i + spokes) % spokes;
        // Adding `spokes` before the remainder keeps age from going negative. At step 0, spoke 0
        // has age 0 and alpha 1.0, spoke 11 has age 1 and about 0.93, and spoke 1 has age 11 and
        // about 0.27.
        ink.setAlphaF(1.0 - age * (0.8 / spokes));
        pen.setColor(ink);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / spokes);
        // Stops half a pen width short, since the round cap adds that much again and would
        // otherwise be cut at the edge.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -(outer - pen.widthF() / 2)));
        painter.restore();
    }
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % spokes;
    update();
}

void Spinner::showEvent(QShowEvent* event) {
    m_timer.start(stepMilliseconds, this);
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace tw
