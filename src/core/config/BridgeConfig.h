#pragma once

#include "core/base/JSONValue.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <array>
#include <optional>

namespace tw {

// How the bridge agent reaches a server: a local command, or a remote server.
enum class Transport { stdio, sse, http };

inline constexpr std::array<Transport, 3> allTransports = {Transport::stdio, Transport::sse,
                                                           Transport::http};
QString rawValue(Transport transport);
// Exactly "stdio", "sse" or "http".
std::optional<Transport> transportFromRawValue(const QString& raw);
inline bool isRemote(Transport transport) {
    return transport != Transport::stdio;
}

// The access level of a tool that is switched on.
enum class ToolAccess { read, write };

QString rawValue(ToolAccess access);
// Exactly "read" or "write".
std::optional<ToolAccess> toolAccessFromRawValue(const QString& raw);
// Read when the server marks the tool read-only or its name starts with a reading verb.
ToolAccess suggestedToolAccess(const QString& toolName, std::optional<bool> readOnlyHint);

using StringMap = QMap<QString, QString>;

// One server entry of the configuration file.
struct ServerConfig {
    std::optional<QString> title;
    std::optional<QUuid> endpointId;
    std::optional<bool> enabled; // absent counts as on
    Transport transport = Transport::stdio;
    QString command;
    QStringList args;
    std::optional<StringMap> env;
    std::optional<QString> cwd;
    QString url;
    std::optional<StringMap> headers;
    QStringList read;
    QStringList write;
    std::optional<qint64> concurrency;
    std::optional<qint64> callTimeoutMs;
    JSONValue::Object extra; // keys the reader did not take, written back unchanged

    bool isEnabled() const { return enabled.value_or(true); }
    void setEnabled(bool on) { enabled = on; }

    // write wins over read; nothing when the tool is off.
    std::optional<ToolAccess> access(const QString& tool) const;
    int exposedToolCount() const;
    // Removes every occurrence of the name, then appends it to the list of the access. The
    // name is taken by value: callers often hand over an element of read or write.
    void setTool(QString tool, bool exposed, ToolAccess access);

    ServerConfig normalized() const;
    // The URL of a remote server, else the command line joined by blanks.
    QString invocationText() const;

    // Throws ConfigError (structure). path is the key path used in messages.
    static ServerConfig fromJSON(const JSONValue& json, const QString& path);
    JSONValue json() const;
    // json() with the tool lists emptied.
    JSONValue inspectJSON() const;

    bool operator==(const ServerConfig&) const = default;
};

// The whole configuration file.
struct BridgeConfig {
    static constexpr int maxServers = 32;
    // The hosted relay service, a setting of the build.
    static QString defaultEndpoint();
    static QString defaultPublicBase();

    QString machine;
    QString endpoint;
    std::optional<QString> publicBase; // absent: the hosted service
    std::optional<QString> account;
    QMap<QString, ServerConfig> servers;
    JSONValue::Object extra; // top-level keys the reader did not take

    QStringList serverNames() const;
    QStringList serverNamesByTitle() const;
    QString effectivePublicBase() const;
    // The connector URL of the named server, when it exists and has an endpoint identifier.
    std::optional<QUrl> endpointURL(const QString& server) const;
    BridgeConfig withEndpointIDs() const;
    BridgeConfig normalized() const;
    // A copy pointed at another relay backend, or this configuration unchanged when the
    // normalized addresses are the current ones. Throws ValidationIssue.
    BridgeConfig switchingBackend(const QString& publicBase, const QString& endpoint) const;

    // Throws ConfigError (structure) with the first problem found.
    static BridgeConfig fromJSON(const JSONValue& json);
    static BridgeConfig fromData(const QByteArray& bytes);
    JSONValue json() const;
    // The file text: the pretty layout followed by one line feed.
    QByteArray serialized() const;

    bool operator==(const BridgeConfig&) const = default;
};

} // namespace tw
