/*
 * Puts text on the desktop's regular clipboard, not in the X11 mouse selection.
 */
#include "platform/linux/DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tw {

void DesktopClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace tw
