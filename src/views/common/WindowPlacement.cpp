#include "views/common/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace tw {

namespace {

QScreen* screenOf(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QSize WindowPlacement::room(const QWidget& window) {
    const QScreen* screen = screenOf(window);
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return screen->availableGeometry().size() - QSize(0, titleBar);
}

void WindowPlacement::fitOnScreen(QWidget& window, const QSize& preferred) {
    const QScreen* screen = screenOf(window);
    window.resize(preferred.boundedTo(room(window)).expandedTo(window.minimumSize()));
    if (!screen)
        return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace tw
