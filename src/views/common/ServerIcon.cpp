/*
 * Draws a server's picture, either as a widget or straight into a row painted by someone else.
 * Both uses meet in the static paint(), which looks for an application icon first and falls back
 * to a tinted symbol. The widget merely keeps the name, server and side, and passes them on at
 * each paint event.
 */
#include "views/common/ServerIcon.h"

#include "views/common/Appearance.h"
#include "views/common/Presentation.h"
#include "views/common/Symbols.h"

#include <QPainter>

namespace tw {

ServerIcon::ServerIcon(const QString& name, const std::optional<ServerConfig>& server, int side,
                       QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_server(server)
    , m_side(side) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void ServerIcon::setServer(const QString& name, const std::optional<ServerConfig>& server) {
    // Setting equal values again costs no repaint.
    if (name == m_name && server == m_server)
        return;
    m_name = name;
    m_server = server;
    update();
}

void ServerIcon::paint(QPainter* painter, const QRect& rect, const QString& name,
                       const ServerConfig* server, const QColor& symbolColor) {
    const int side = qMin(rect.width(), rect.height());
    // A rect 40 wide and 18 high gives a side of 18, moved 11 to the right.
    const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2,
                       side, side);
    const QIcon appIcon = Presentation::appIcon(name, server);
    if (!appIcon.isNull()) {
        // The painter may belong to a caller that goes on drawing, so the render hint must not
        // outlast this block.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap is requested at the device's pixel ratio to stay sharp on scaled screens, and
        // is stretched to the square if the icon comes back smaller.
        painter->drawPixmap(square,
                            appIcon.pixmap(square.size(), painter->device()->devicePixelRatioF()));
        painter->restore();
        return;
    }
    Symbols::icon(Presentation::symbol(name, server), symbolColor).paint(painter, square);
}

void ServerIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(&painter, rect(), m_name, m_server ? &*m_server : nullptr,
          Appearance::color(SystemColor::secondaryLabel, palette()));
}

} // namespace tw
