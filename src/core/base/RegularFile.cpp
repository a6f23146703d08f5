#include "core/base/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

// Filling a fresh buffer of many megabytes faults it in page by page, which can cost more
// than reading the bytes; large pages need a few hundred faults instead of tens of thousands.
void preferLargePages(QByteArray& buffer) {
    constexpr quintptr largePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<quintptr>(buffer.data());
    const quintptr first = (begin + largePage - 1) & ~(largePage - 1);
    const quintptr last = (begin + quintptr(buffer.size())) & ~(largePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

RegularFile::Opened RegularFile::open(const QString& path, std::optional<qint64> maximumSize) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? Outcome::missing : Outcome::unreadable};
    auto tooLarge = [&](qint64 size) { return maximumSize && size > *maximumSize; };
    if (!S_ISREG(info.st_mode) || tooLarge(info.st_size))
        return {Outcome::unreadable};
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {errno == ENOENT ? Outcome::missing : Outcome::unreadable};
    // The path may have been replaced since the first look.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || tooLarge(info.st_size)) {
        ::close(fd);
        return {Outcome::unreadable};
    }
    return {Outcome::ok, fd, qint64(info.st_size)};
}

std::optional<QByteArray> RegularFile::readAt(int fd, qint64 offset, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype used = 0;
    while (used < size) {
        const ssize_t count =
            ::pread(fd, bytes.data() + used, size_t(size - used), off_t(offset + used));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        used += count;
    }
    return bytes;
}

RegularFile::Contents RegularFile::read(const QString& path, std::optional<qint64> maximumSize) {
    const Opened file = open(path, maximumSize);
    if (file.outcome != Outcome::ok)
        return {file.outcome, {}};
    auto tooLarge = [&](qint64 size) { return maximumSize && size > *maximumSize; };
    // Read in place into a buffer of the file's size; the spare byte finds the end without a
    // second allocation, and a file that grows meanwhile still reads whole.
    QByteArray bytes(qsizetype(file.size) + 1, Qt::Uninitialized);
    preferLargePages(bytes);
    qsizetype used = 0;
    bool ok = true;
    while (ok) {
        if (used == bytes.size())
            bytes.resize(used * 2);
        const ssize_t count = ::read(file.fd, bytes.data() + used, size_t(bytes.size() - used));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        used += count;
        ok = !tooLarge(used);
    }
    ::close(file.fd);
    if (!ok)
        return {Outcome::unreadable, {}};
    bytes.truncate(used);
    return {Outcome::ok, bytes};
}

} // namespace tw
