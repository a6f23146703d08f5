#include "core/config/ConfigStore.h"

#include "core/base/RegularFile.h"
#include "core/config/AtomicFile.h"
#include "core/config/ConfigError.h"
#include "core/config/Validation.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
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

bool lacksOwnerWriteBit(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !(info.st_mode & S_IWUSR);
}

} // namespace

ConfigStore::Reading ConfigStore::read() const {
    const RegularFile::Contents file = RegularFile::read(m_url);
    return {loadResult(file), FileDigest::of(file)};
}

ConfigStore::Written ConfigStore::write(const BridgeConfig& config) const {
    const BridgeConfig prepared = config.normalized().withEndpointIDs();
    const QList<ValidationIssue> issues = ConfigValidator::validate(prepared);
    if (!issues.isEmpty())
        throw ConfigError::invalid(issues);
    const QString target = replacedFile(m_url);
    // The mode is the user's statement: the rename would replace the file regardless.
    if (lacksOwnerWriteBit(target))
        throw ConfigError::readOnly();
    const QByteArray bytes = prepared.serialized();
    AtomicFile::write(bytes, target, 0600);
    return {prepared, FileDigest::ofBytes(bytes)};
}

} // namespace tw
