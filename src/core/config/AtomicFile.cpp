#include "core/config/AtomicFile.h"

#include "core/config/ConfigError.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

bool isDirectory(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p, where only the folders made here get exactly 0700.
bool createDirectories(const QString& directory) {
    const QByteArray path = QFile::encodeName(directory);
    if (isDirectory(path))
        return true;
    const QString parent = QFileInfo(directory).path();
    if (parent != directory && !createDirectories(parent))
        return false;
    if (::mkdir(path.constData(), 0700) == 0)
        return ::chmod(path.constData(), 0700) == 0;
    return errno == EEXIST && isDirectory(path);
}

} // namespace

void AtomicFile::write(const QByteArray& bytes, const QString& path, mode_t mode) {
    const QFileInfo target(path);
    const QString directory = QDir::cleanPath(target.absolutePath());
    if (!createDirectories(directory))
        throw ConfigError::writeFailed(QStringLiteral("cannot create ") + directory);

    const QString temporary = directory + QStringLiteral("/.") + target.fileName() + u'.' +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) +
                              QStringLiteral(".tmp");
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw ConfigError::writeFailed(QStringLiteral("cannot create a file in ") + directory);

    bool ok = ::fchmod(fd, mode) == 0 && AtomicFile::writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close() is not retried: on Linux the descriptor is gone even when it reports EINTR.
    const int closed = ::close(fd);
    ok = ok && closed == 0 &&
         ::rename(temporaryPath.constData(), QFile::encodeName(target.absoluteFilePath())) == 0;
    if (!ok) {
        ::unlink(temporaryPath.constData());
        throw ConfigError::writeFailed(QStringLiteral("cannot write ") + path);
    }
}

bool AtomicFile::writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = ::write(fd, data, size_t(remaining));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        remaining -= written;
    }
    return true;
}

} // namespace tw
