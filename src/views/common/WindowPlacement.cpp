#include "views/common/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace tw {

namespace {

QScreen* screenOf(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Once the window is shown its frame is known: a frame larger than the estimate moves the
// window back into the screen's free area, smaller if it must be.
class FrameFit final : public QObject {
public:
    explicit FrameFit(QWidget& window)
        : QObject(&window)
        , m_window(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show) {
            QTimer::singleShot(0, &m_window, [window = &m_window] { fitFrame(*window); });
            deleteLater();
        }
        return false;
    }

private:
    static void fitFrame(QWidget& window) {
        const QScreen* screen = screenOf(window);
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        const QRect frame = window.frameGeometry();
        if (available.contains(frame))
            return;
        const QSize decoration = frame.size() - window.size();
        const QSize inner = window.size().boundedTo(available.size() - decoration);
        window.resize(inner.expandedTo(window.minimumSize()));
        const QSize outer = window.size() + decoration;
        window.move(qBound(available.left(), frame.left(), available.right() + 1 - outer.width()),
                    qBound(available.top(), frame.top(), available.bottom() + 1 - outer.height()));
    }

    QWidget& m_window;
};

} // namespace

QSize WindowPlacement::room(const QWidget& window) {
    const QScreen* screen = screenOf(window);
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The frame is the window manager's and unknown before the window is shown: a border and
    // a title bar of the style's sizes stand for it.
    const int border = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &window);
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return screen->availableGeometry().size() - QSize(2 * border, titleBar + 2 * border);
}

void WindowPlacement::fitOnScreen(QWidget& window, const QSize& preferred) {
    const QScreen* screen = screenOf(window);
    window.resize(preferred.boundedTo(room(window)).expandedTo(window.minimumSize()));
    if (!screen)
        return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
    keepOnScreen(window);
}

void WindowPlacement::keepOnScreen(QWidget& window) {
    new FrameFit(window);
}

} // namespace tw
