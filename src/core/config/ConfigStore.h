#pragma once

#include "core/base/FileDigest.h"
#include "core/config/BridgeConfig.h"
#include "core/config/BridgePaths.h"

#include <QString>

namespace tw {

// The configuration as loaded: the file's content, a reason it cannot be used, or nothing.
struct ConfigLoadResult {
    enum class Kind { loaded, invalid, missing };

    Kind kind = Kind::missing;
    BridgeConfig config; // loaded: exactly what the file holds, not normalized
    QString message;     // invalid: why, for the user

    static ConfigLoadResult loaded(BridgeConfig config) {
        return {Kind::loaded, std::move(config), {}};
    }
    static ConfigLoadResult invalid(QString message) {
        return {Kind::invalid, {}, std::move(message)};
    }
    static ConfigLoadResult missing() { return {}; }

    bool isLoaded() const { return kind == Kind::loaded; }
    bool isInvalid() const { return kind == Kind::invalid; }
    bool isMissing() const { return kind == Kind::missing; }

    bool operator==(const ConfigLoadResult&) const = default;
};

// Reads and writes the configuration file. Keeps no state besides its location.
class ConfigStore {
public:
    // One look at the file: what it holds, and the digest of its bytes.
    struct Reading {
        ConfigLoadResult result;
        FileDigest digest;
    };
    // One write: the configuration as written, and the digest of the bytes now in the file.
    struct Written {
        BridgeConfig config;
        FileDigest digest;
    };

    explicit ConfigStore(QString url)
        : m_url(std::move(url)) {}

    const QString& url() const { return m_url; }

    // Never throws.
    ConfigLoadResult load() const { return read().result; }
    Reading read() const;
    // Normalizes, assigns missing endpoint identifiers, validates and writes with mode 0600;
    // returns the configuration as written. A symbolic link stays: the file it names is
    // replaced, from a temporary file in that file's folder. A file without its owner's write
    // bit, of another owner, or that this user may not write is left as it is. Throws
    // ConfigError (invalid, readOnly, writeFailed).
    BridgeConfig save(const BridgeConfig& config) const { return write(config).config; }
    Written write(const BridgeConfig& config) const;

    // Removes the temporary files that killed writes left beside the application's own files
    // (the configuration, the inspect cache, the activity file), whatever their age: whole
    // copies, secrets included. Only while this process alone writes them, once it holds the
    // single-instance lock.
    static void removeLeftTemporaries(const BridgePaths& paths);

private:
    QString m_url;
};

} // namespace tw
