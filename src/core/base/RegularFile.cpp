#include "core/base/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

RegularFile::Contents RegularFile::read(const QString& path, std::optional<qint64> maximumSize) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? Outcome::missing : Outcome::unreadable, {}};
    auto tooLarge = [&](qint64 size) { return maximumSize && size > *maximumSize; };
    if (!S_ISREG(info.st_mode) || tooLarge(info.st_size))
        return {Outcome::unreadable, {}};
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {errno == ENOENT ? Outcome::missing : Outcome::unreadable, {}};
    // The path may have been replaced since the first look.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    QByteArray bytes;
    char buffer[65536];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        if (tooLarge(bytes.size() + count)) {
            ok = false;
            break;
        }
        bytes.append(buffer, count);
    }
    ::close(fd);
    if (!ok)
        return {Outcome::unreadable, {}};
    return {Outcome::ok, bytes};
}

} // namespace tw
