#include "core/config/AtomicFile.h"

#include "core/config/ConfigError.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

bool isDirectory(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p, where only the folders made here get exactly 0700. On failure errno says why.
bool createDirectories(const QString& directory) {
    const QByteArray path = QFile::encodeName(directory);
    if (isDirectory(path))
        return true;
    const QString parent = QFileInfo(directory).path();
    if (parent != directory && !createDirectories(parent))
        return false;
    if (::mkdir(path.constData(), 0700) == 0)
        return ::chmod(path.constData(), 0700) == 0;
    if (errno != EEXIST)
        return false;
    if (isDirectory(path))
        return true;
    errno = ENOTDIR; // a file stands where the folder should be
    return false;
}

// The system's reason, in the words of the message it ends: "cannot write … (reason)".
// strerrordesc_np is English whatever the locale, and safe on any thread.
QString withReason(const QString& message, int error) {
    const char* reason = ::strerrordesc_np(error);
    return message + QStringLiteral(" (") +
           (reason ? QString::fromUtf8(reason) : QStringLiteral("error %1").arg(error)) + u')';
}

// Our temporary names: a full stop, the target's name, a full stop, a lowercase UUID, ".tmp".
bool isTemporaryOf(const QString& name, const QString& targetName) {
    const QString prefix = u'.' + targetName + u'.';
    const QString suffix = QStringLiteral(".tmp");
    constexpr qsizetype uuidLength = 36;
    if (name.size() != prefix.size() + uuidLength + suffix.size() || !name.startsWith(prefix) ||
        !name.endsWith(suffix))
        return false;
    const QString id = name.mid(prefix.size(), uuidLength);
    return !QUuid::fromString(id).isNull() && id == id.toLower();
}

// A write killed between its fsync and its rename leaves a whole copy of the file behind,
// secrets included. A writer's own temporary lives for moments, so one untouched for this
// long belongs to nobody.
constexpr time_t staleTemporaryAge = 10 * 60;

// Only regular files of our names: a folder or a link of that name is someone else's. Without
// an age, whatever their age.
void removeTemporaries(const QString& directory, const QString& targetName,
                       std::optional<time_t> olderThan) {
    const QByteArray folder = QFile::encodeName(directory);
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryOf(QFile::decodeName(entry->d_name), targetName))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && (!olderThan || now - info.st_mtime > *olderThan))
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

} // namespace

void AtomicFile::write(const QByteArray& bytes, const QString& path, mode_t mode) {
    const QFileInfo target(path);
    const QString directory = QDir::cleanPath(target.absolutePath());
    if (!createDirectories(directory))
        throw ConfigError::writeFailed(
            withReason(QStringLiteral("cannot create ") + directory, errno));

    const QString temporary = directory + QStringLiteral("/.") + target.fileName() + u'.' +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) +
                              QStringLiteral(".tmp");
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw ConfigError::writeFailed(
            withReason(QStringLiteral("cannot create a file in ") + directory, errno));

    bool ok = ::fchmod(fd, mode) == 0 && AtomicFile::writeAll(fd, bytes) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // close() is not retried: on Linux the descriptor is gone even when it reports EINTR.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporaryPath.constData(),
                       QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporaryPath.constData());
        throw ConfigError::writeFailed(withReason(QStringLiteral("cannot write ") + path, error));
    }
    removeTemporaries(directory, target.fileName(), staleTemporaryAge);
}

void AtomicFile::removeLeftTemporaries(const QString& path) {
    const QFileInfo target(path);
    removeTemporaries(QDir::cleanPath(target.absolutePath()), target.fileName(), std::nullopt);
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
