#pragma once

#include "core/base/Environment.h"
#include "core/base/JSONValue.h"
#include "core/config/BridgeConfig.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <optional>

namespace tw {

// The MCP client applications whose server lists can be imported, in the order they are read.
enum class DiscoverySource { claudeCode, claudeDesktop, cursor, windsurf, vsCode, codex };

inline constexpr std::array<DiscoverySource, 6> allDiscoverySources = {
    DiscoverySource::claudeCode, DiscoverySource::claudeDesktop, DiscoverySource::cursor,
    DiscoverySource::windsurf,   DiscoverySource::vsCode,        DiscoverySource::codex};

QString rawValue(DiscoverySource source);
QString displayName(DiscoverySource source);
std::optional<DiscoverySource> discoverySource(const QString& rawValue);

// A server definition of another application, proposed as a new configuration entry.
struct DiscoveredServer {
    QString key; // the server's key in the file where it was first found
    QList<DiscoverySource> sources;
    QString proposedTitle;
    QString proposedName; // unique against the configuration and the run's other proposals
    ServerConfig config;
    QString summary;

    QString id() const { return proposedName; }
    QString sourceList() const;
    bool operator==(const DiscoveredServer&) const = default;
};

// A remote server that other applications already reach directly; listed, never imported.
struct RemoteServerNote {
    QString title;
    QString host;
    QList<DiscoverySource> sources;

    QString id() const { return title + u'|' + host; }
    bool operator==(const RemoteServerNote&) const = default;
};

struct DiscoveryResult {
    QList<DiscoveredServer> servers;
    QList<RemoteServerNote> alreadyRemote;
    qint64 alreadyAdded = 0;
    QList<DiscoverySource> unreadable;

    bool operator==(const DiscoveryResult&) const = default;
};

// Finds the MCP servers other client applications configure. Only reads files: never
// writes, locks, starts a process or reaches the network.
class ServerDiscovery {
public:
    struct Location {
        DiscoverySource source;
        QString url; // absolute path of one configuration file of that application

        bool operator==(const Location&) const = default;
    };

    // The six files under the given home folder; XDG_CONFIG_HOME from the environment places
    // the files kept in the configuration folder (default: ".config" under the home folder).
    ServerDiscovery(const QString& home, const Environment& environment);
    explicit ServerDiscovery(const QList<Location>& locations);

    QList<Location> locations;

    // Files larger than this are not read: the source counts as unreadable.
    static constexpr qint64 maximumFileSize = qint64(512) * 1024 * 1024;

    // Reads synchronously; never fails.
    DiscoveryResult discover(const std::optional<BridgeConfig>& existing) const;

    // The merged map of server definitions of one file, or nothing when the bytes cannot be
    // read as that source's format.
    static std::optional<JSONValue::Object> definitions(const QByteArray& bytes,
                                                        DiscoverySource source);
    static std::optional<ServerConfig> serverConfig(const JSONValue& definition);

    static QStringList tokens(const QString& text);
    static QString title(const QString& key);
    // The key takes no part; it is kept so that callers pass what the title came from.
    static QString name(const QString& title, const QString& key);
    // Does not add the result to the set; the caller does.
    static QString uniqueName(const QString& name, const QSet<QString>& taken);
    static QString summary(const ServerConfig& config);
    // The identity under which two definitions count as the same server: the command line
    // and working folder of a local one, the URL of a remote one.
    static QString signature(const ServerConfig& config);
    static bool isLocalURL(const QString& url);
};

} // namespace tw
