#pragma once

#include "core/agent/InspectRunner.h"
#include "core/config/BridgeConfig.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace tw {

// Each server's last successful inspection and the user's per-tool access choices, kept in
// "app-inspect-cache.json" in the state folder.
struct InspectCache {
    struct Entry {
        QList<InspectedTool> tools;
        QDateTime inspectedAt;
        // Absent until the user's first choice; an empty map is kept apart from absent.
        std::optional<QMap<QString, ToolAccess>> overrides;

        bool operator==(const Entry&) const = default;
    };

    QMap<QString, Entry> servers;

    // A missing, unreadable, oversized or malformed file gives an empty cache.
    static InspectCache load(const QString& path);
    // Writes the whole cache through AtomicFile with mode 0600; throws ConfigError.
    void save(const QString& path) const;

    // The file's bytes: compact, keys ascending, times in milliseconds since 1970.
    QByteArray encoded() const;
    static std::optional<InspectCache> decode(const QByteArray& bytes);

    // Larger files are not read: the cache is outside input like any other file.
    static constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;

    bool operator==(const InspectCache&) const = default;
};

} // namespace tw
