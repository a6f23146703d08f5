/*
 * Paints a rounded box whose edge colour depends on whether the application's focus widget is
 * among its descendants. Those focus changes happen in other widgets, so the frame listens to the
 * application's focusChanged signal and repaints when the focus enters, leaves or moves within it.
 */
#include "views/common/EditorFrame.h"

#include "views/common/Appearance.h"
#include "views/common/ApplicationStyle.h"
#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QPainter>

namespace tw {

namespace {
constexpr qreal cornerRadius = 6;
}

EditorFrame::EditorFrame(QWidget* parent)
    : QWidget(parent) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (isAncestorOf(old) || isAncestorOf(now))
            update();
    });
}

EditorFrame::~EditorFrame() {
    // A window closing moves the focus in QWidget's destructor, where this is no frame any more.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void EditorFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = isAncestorOf(QApplication::focusWidget());
    const auto group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(QPen(ApplicationStyle::fieldEdge(palette(), group, focused), 1));
    painter.setBrush(Appearance::color(SystemColor::textBackground, palette()));
    const qreal radius = ViewStyle::scaled(cornerRadius);
    // The half-pixel inset keeps the 1-wide pen inside the widget: a stroke centred on the bare
    // rectangle would lose its outer half to clipping.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace tw
