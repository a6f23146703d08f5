#pragma once

#include "platform/FileRevealer.h"
#include "platform/UrlOpener.h"

#include <QDBusConnection>
#include <chrono>
#include <memory>

namespace tw {

// Asks the desktop's file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show
// the file selected in its folder. Where no file manager answers, the folder itself is opened.
// Returns at once; the answer is awaited on the event loop of the calling thread.
class DesktopFileRevealer final : public FileRevealer {
public:
    static inline const QString service = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
    // A file manager may have to be started first.
    static constexpr std::chrono::milliseconds callTimeout{10000};

    // `folderOpener` opens the folder when the file manager cannot be asked.
    DesktopFileRevealer(QDBusConnection bus, std::shared_ptr<UrlOpener> folderOpener);
    // The session bus, with the desktop's URL handlers as the fallback.
    DesktopFileRevealer();

    void reveal(const QString& path) override;

private:
    QDBusConnection m_bus;
    std::shared_ptr<UrlOpener> m_folderOpener;
};

} // namespace tw
