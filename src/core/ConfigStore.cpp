/*
 * Reads and writes the bridge config at m_url and holds both directions to the same validation.
 * Loading turns a ConfigError into a result with a reason, and keeps a missing file apart from one
 * that is there but unusable. Saving throws instead, before the file is touched.
 */
#include "ConfigStore.h"

#include "AtomicFile.h"
#include "ConfigError.h"
#include "Validation.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

enum class ReadOutcome { ok, missing, unreadable };

// Only a regular file counts: a folder or a pipe at the path cannot be read (and a pipe
// would block the caller).
ReadOutcome readFile(const QString& path, QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // ENOTDIR means a parent in the path is not a folder, so no file can be there: that is missing
    // too, while a refused permission is unreadable.
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadOutcome::missing : ReadOutcome::unreadable;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;
    // Asks the open descriptor, so the answer holds for the file being read even if the path was
    // replaced after stat(). O_NONBLOCK lets opening a pipe return at once, to be turned down
    // here.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // Zero is the end of the file. After an error `bytes` may hold a partial read, which
            // load() ignores.
            ok = count == 0;
            break;
        }
        bytes.append(buffer, count);
    }
    ::close(fd);
    return ok ? ReadOutcome::ok : ReadOutcome::unreadable;
}

} // namespace

ConfigLoadResult ConfigStore::load() const {
    QByteArray bytes;
    switch (readFile(m_url, bytes)) {
    case ReadOutcome::missing:
        return ConfigLoadResult::missing();
    case ReadOutcome::unreadable:
        return ConfigLoadResult::invalid(QStringLiteral("The file could not be read."));
    case ReadOutcome::ok:
        break;
    }

    BridgeConfig config;
    try {
        config = BridgeConfig::fromData(bytes);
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

BridgeConfig ConfigStore::save(const BridgeConfig& config) const {
    // Validation comes after the rewriting, so the config checked is the one written and returned;
    // it can differ from the argument.
    const BridgeConfig prepared = config.normalized().withEndpointIDs();
    const QList<ValidationIssue> issues = ConfigValidator::validate(prepared);
    if (!issues.isEmpty())
        throw ConfigError::invalid(issues);
    AtomicFile::write(prepared.serialized(), m_url, 0600);
    return prepared;
}

} // namespace tw
