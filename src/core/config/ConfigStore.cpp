#include "core/config/ConfigStore.h"

#include "core/base/RegularFile.h"
#include "core/config/AtomicFile.h"
#include "core/config/ConfigError.h"
#include "core/config/Validation.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

ConfigLoadResult loadResult(const RegularFile::Contents& file) {
    switch (file.outcome) {
    case RegularFile::Outcome::missing:
        return ConfigLoadResult::missing();
    case RegularFile::Outcome::unreadable:
        return ConfigLoadResult::invalid(QStringLiteral("The file could not be read."));
    case RegularFile::Outcome::ok:
        break;
    }

    BridgeConfig config;
    try {
        config = BridgeConfig::fromData(file.bytes);
    } catch (const ConfigError& error) {
        const QString message = error.message();
        return ConfigLoadResult::invalid(
            message.isEmpty() ? QStringLiteral("The file is not a valid config.") : message);
    }
    const QList<ValidationIssue> issues = ConfigValidator::validate(config);
    if (!issues.isEmpty())
        return ConfigLoadResult::invalid(ConfigError::invalid(issues).message());
    return ConfigLoadResult::loaded(std::move(config));
}

bool isSymbolicLink(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<QString> linkTarget(const QString& link) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) == sizeof buffer)
        return std::nullopt;
    const QString target = QFile::decodeName(QByteArray(buffer, qsizetype(length)));
    return target.startsWith(u'/') ? target : QFileInfo(link).path() + u'/' + target;
}

// The file that a write of `path` replaces: `path` itself, or the file its chain of links
// ends at (which need not exist yet), so that a link the user keeps stays a link.
QString replacedFile(const QString& path) {
    if (!isSymbolicLink(path))
        return path;
    if (char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr)) {
        const QString target = QFile::decodeName(resolved);
        std::free(resolved);
        return target;
    }
    constexpr int maximumHops = 40; // as the kernel allows; a longer chain is a loop
    QString current = path;
    for (int hop = 0; hop < maximumHops && isSymbolicLink(current); ++hop) {
        const std::optional<QString> next = linkTarget(current);
        if (!next)
            return path;
        current = *next;
    }
    return isSymbolicLink(current) ? path : current;
}

// A file that is the user's word or another user's: replacing it would take it from its owner
// (the new file is ours, 0600). The owner's write bit binds even root, whom access() lets by.
bool mayNotBeReplaced(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return false; // nothing there yet, or the write says why
    return !(info.st_mode & S_IWUSR) || info.st_uid != ::geteuid() ||
           ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0;
}

} // namespace

ConfigStore::Reading ConfigStore::read() const {
    const RegularFile::Contents file = RegularFile::read(m_url);
    return {loadResult(file), FileDigest::of(file)};
}

void ConfigStore::removeLeftTemporaries(const BridgePaths& paths) {
    AtomicFile::removeLeftTemporaries(replacedFile(paths.configURL));
    AtomicFile::removeLeftTemporaries(paths.inspectCacheURL());
    AtomicFile::removeLeftTemporaries(paths.activityURL());
}

ConfigStore::Written ConfigStore::write(const BridgeConfig& config) const {
    const BridgeConfig prepared = config.normalized().withEndpointIDs();
    const QList<ValidationIssue> issues = ConfigValidator::validate(prepared);
    if (!issues.isEmpty())
        throw ConfigError::invalid(issues);
    const QString target = replacedFile(m_url);
    // The rename would replace the file regardless of its mode and owner.
    if (mayNotBeReplaced(target))
        throw ConfigError::readOnly();
    const QByteArray bytes = prepared.serialized();
    AtomicFile::write(bytes, target, 0600);
    return {prepared, FileDigest::ofBytes(bytes)};
}

} // namespace tw
