#include "core/config/ConfigStore.h"

#include "core/base/RegularFile.h"
#include "core/config/AtomicFile.h"
#include "core/config/ConfigError.h"
#include "core/config/Validation.h"

#include <QFile>

namespace tw {

ConfigLoadResult ConfigStore::load() const {
    const RegularFile::Contents file = RegularFile::read(m_url);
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

BridgeConfig ConfigStore::save(const BridgeConfig& config) const {
    const BridgeConfig prepared = config.normalized().withEndpointIDs();
    const QList<ValidationIssue> issues = ConfigValidator::validate(prepared);
    if (!issues.isEmpty())
        throw ConfigError::invalid(issues);
    AtomicFile::write(prepared.serialized(), m_url, 0600);
    return prepared;
}

} // namespace tw
