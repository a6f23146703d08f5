#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tw {

// Reads files that other programs or the user may have replaced: only a regular file is read
// (a folder or a device cannot be, and a pipe would block the caller).
namespace RegularFile {

enum class Outcome { ok, missing, unreadable };

struct Contents {
    Outcome outcome = Outcome::missing;
    QByteArray bytes; // only with ok
};

// "missing" when nothing is at the path (a dangling link included). A file larger than
// maximumSize, when given, is unreadable.
Contents read(const QString& path, std::optional<qint64> maximumSize = std::nullopt);

// The file opened for reading, for a caller that reads only part of it; the caller closes fd.
struct Opened {
    Outcome outcome = Outcome::missing;
    int fd = -1;     // only with ok
    qint64 size = 0; // when opened
};
Opened open(const QString& path, std::optional<qint64> maximumSize = std::nullopt);

// Reads exactly `size` bytes from `offset` on, resuming after partial reads and EINTR; nothing
// when the file ends sooner or a read fails.
std::optional<QByteArray> readAt(int fd, qint64 offset, qsizetype size);

} // namespace RegularFile

} // namespace tw
