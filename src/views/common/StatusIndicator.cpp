/*
 * Turns a server's run state into a symbol, colour, size and wording through one table, look(),
 * and paints from it. The widget and the static functions used by row painters share that table
 * and sizeFor(), so both show a state alike. A state without a symbol is drawn as its word
 * instead, which is why the size depends on the state and setState() may have to ask for a new
 * layout.
 */
#include "views/common/StatusIndicator.h"

#include "views/common/Accessibility.h"
#include "views/common/Presentation.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace tw {

namespace {

const QString offWord = QStringLiteral("Off");

// The symbols sit in a square as tall as the 11-point triangle, so rows of mixed states align.
int boxSide() {
    return qRound(ViewStyle::scaled(11));
}

} // namespace

StatusIndicator::StatusIndicator(const ServerRunState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Read where it is seen, as its words.
    Accessibility::setRole(this, QAccessible::StaticText);
    setToolTip(text(state));
    setAccessibleName(text(state));
}

void StatusIndicator::setState(const ServerRunState& state) {
    if (state == m_state)
        return;
    // Has to be worked out before m_state is overwritten. Most changes stay within the same square
    // and need a repaint but no new layout.
    const bool resized = sizeFor(state) != sizeFor(m_state);
    m_state = state;
    setToolTip(text(state));
    setAccessibleName(text(state));
    if (resized)
        updateGeometry();
    update();
}

StatusIndicator::Look StatusIndicator::look(const ServerRunState& state) {
    using Kind = ServerRunState::Kind;
    switch (state.kind) {
    case Kind::up:
        return {u"circle.fill"_qs, SystemColor::green, 8, u"Running"_qs};
    case Kind::down:
        // The message only chooses the wording; symbol, colour and size are the same for both
        // kinds of failure.
        return {u"exclamationmark.triangle.fill"_qs, SystemColor::orange, 11,
                Presentation::isSignInRefusal(state.message) ? u"Sign-in refused"_qs
                                                             : u"Not responding"_qs};
    case Kind::off:
        return {QString(), SystemColor::secondaryLabel, 0, offWord};
    case Kind::unsaved:
        return {u"circle"_qs, SystemColor::secondaryLabel, 8, u"Not saved yet"_qs};
    case Kind::starting:
        return {u"circle"_qs, SystemColor::secondaryLabel, 8, u"Starting…"_qs};
    // Leaves the switch for the return below it, which also keeps the function returning a look
    // for a value outside the listed kinds.
    case Kind::unknown:
        break;
    }
    return {u"circle"_qs, SystemColor::secondaryLabel, 8, u"Bridge not running"_qs};
}

QSize StatusIndicator::sizeFor(const ServerRunState& state) {
    if (state.kind == ServerRunState::Kind::off) {
        // Measured in the font that paint() sets for the word, so the two must change together.
        const QFontMetrics metrics(ViewStyle::font(TextStyle::callout));
        return {metrics.horizontalAdvance(offWord), metrics.height()};
    }
    return {boxSide(), boxSide()};
}

void StatusIndicator::paint(QPainter* painter, const QRect& rect, const ServerRunState& state,
                            const QPalette& palette) {
    paint(painter, rect, state, Appearance::color(look(state).color, palette));
}

void StatusIndicator::paint(QPainter* painter, const QRect& rect, const ServerRunState& state,
                            const QColor& ink) {
    const Look shown = look(state);
    if (shown.symbol.isEmpty()) {
        // The painter may belong to a list delegate, so its font and pen are put back for whatever
        // is drawn next.
        painter->save();
        painter->setFont(ViewStyle::font(TextStyle::callout));
        painter->setPen(ink);
        painter->drawText(rect, Qt::AlignCenter, shown.text);
        painter->restore();
        return;
    }
    // Never less than one pixel, however small the scale. A side of 8 in a box of 11 starts at (11
    // - 8) / 2 = 1, leaving 2 pixels on the far side.
    const int side = qMax(1, qRound(ViewStyle::scaled(shown.points)));
    const QRect glyph(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2,
                      side, side);
    Symbols::icon(shown.symbol, ink).paint(painter, glyph);
}

QSize StatusIndicator::sizeHint() const {
    return sizeFor(m_state);
}

void StatusIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(&painter, rect(), m_state, palette());
}

void StatusIndicator::changeEvent(QEvent* event) {
    // The word's size comes from font metrics, so the layout has to ask sizeHint() again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace tw
