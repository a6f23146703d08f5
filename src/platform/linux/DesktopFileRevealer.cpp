/*
 * Asks the file manager over D-Bus to show a file and falls back to opening its folder, at once
 * when the bus is not connected or later when the call fails. The call does not block: a watcher
 * receives the answer through the event loop, and the caller of reveal learns nothing of the
 * outcome.
 */
#include "platform/linux/DesktopFileRevealer.h"

#include "platform/linux/DesktopUrlOpener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

namespace tw {

DesktopFileRevealer::DesktopFileRevealer(QDBusConnection bus,
                                         std::shared_ptr<UrlOpener> folderOpener)
    : m_bus(std::move(bus))
    , m_folderOpener(std::move(folderOpener)) {}

DesktopFileRevealer::DesktopFileRevealer()
    : DesktopFileRevealer(QDBusConnection::sessionBus(), std::make_shared<DesktopUrlOpener>()) {}

void DesktopFileRevealer::reveal(const QString& path) {
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (!m_bus.isConnected()) {
        m_folderOpener->open(folder);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    // The method takes URIs, not paths, so the path is made absolute and encoded: a blank becomes
    // %20.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
                            .toString(QUrl::FullyEncoded)}
         << QString(); // no startup notification id
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(callTimeout.count())));
    // The handler holds the folder and its own share of the opener, not this object, so the
    // fallback works even if the revealer is gone by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [folder, opener = m_folderOpener](QDBusPendingCallWatcher* finished) {
                         // A call that times out ends as an error too.
                         if (finished->isError())
                             opener->open(folder);
                         // The watcher has no parent and is still emitting its signal here, so it
                         // is deleted from the event loop.
                         finished->deleteLater();
                     });
}

} // namespace tw
