/*
 * Hands the URL to Qt's desktop services and returns their answer.
 */
#include "platform/linux/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace tw {

bool DesktopUrlOpener::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace tw
