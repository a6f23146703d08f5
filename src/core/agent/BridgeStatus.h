#pragma once

#include "core/base/Clock.h"
#include "core/base/JSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace tw {

// The agent's status file, status.json, as this application reads it. Every key is
// optional and null counts as absent; times are milliseconds since 1970 and may have a
// fraction.
struct BridgeStatus {
    struct Connection {
        std::optional<QString> state;
        std::optional<double> since;
        std::optional<QString> lastError;
        bool operator==(const Connection&) const = default;
    };

    struct Tool {
        QString name;
        std::optional<QString> access;
        bool operator==(const Tool&) const = default;
    };

    struct Server {
        QString name;
        std::optional<QString> title;
        std::optional<QString> status;
        std::optional<QString> error;
        std::optional<QList<Tool>> tools;
        bool operator==(const Server&) const = default;
    };

    struct Calls {
        std::optional<qint64> total;
        std::optional<qint64> failed;
        std::optional<double> lastAt;
        std::optional<QString> lastTool;
        std::optional<QString> lastOutcome;
        bool operator==(const Calls&) const = default;
    };

    std::optional<qint32> pid;
    std::optional<QString> version;
    std::optional<QString> machine;
    std::optional<QString> account;
    std::optional<double> updatedAt;
    std::optional<Connection> connection;
    std::optional<QList<Server>> servers;
    std::optional<Calls> calls;

    // The first server of that exact name.
    std::optional<Server> server(const QString& named) const;

    // Nothing when a present key has the wrong type, a whole-number field holds a fraction
    // or lies outside its range, or a server or tool lacks its name.
    static std::optional<BridgeStatus> decode(const JSONValue& value);
    static std::optional<BridgeStatus> decode(const QByteArray& utf8);

    bool operator==(const BridgeStatus&) const = default;
};

// The agent's connection to the relay service.
enum class ConnectionState { connecting, connected, offline };

QString rawValue(ConnectionState state);
std::optional<ConnectionState> connectionStateFromRaw(const QString& raw);

// What one read of the status file says about the agent.
class StatusSnapshot {
public:
    enum class Kind { notRunning, running };

    // No live agent; lastKnown is what the file held when it could be decoded.
    static StatusSnapshot notRunning(std::optional<BridgeStatus> lastKnown = std::nullopt);
    static StatusSnapshot running(BridgeStatus status);

    Kind kind() const { return m_kind; }
    const std::optional<BridgeStatus>& lastKnown() const { return m_status; }

    std::optional<BridgeStatus> status() const;
    bool isRunning() const { return m_kind == Kind::running; }
    ConnectionState connectionState() const;
    std::optional<QString> lastError() const;
    std::optional<QDateTime> lastUpdated() const;
    bool needsRegistration() const;

    bool operator==(const StatusSnapshot&) const = default;

private:
    StatusSnapshot(Kind kind, std::optional<BridgeStatus> status)
        : m_kind(kind)
        , m_status(std::move(status)) {}

    Kind m_kind;
    std::optional<BridgeStatus> m_status; // the running status, or the last known one
};

// Turns the status file into a snapshot. A value; read() may run on any thread as long as
// the clock and the liveness check are thread-safe.
class StatusReader {
public:
    using IsAlive = std::function<bool(qint32 pid)>;
    using IsOurs = std::function<bool(qint32 pid)>;

    static constexpr std::chrono::seconds staleAfter{45};
    // How far ahead of our clock another process's file may be dated and still count as
    // fresh: as far as behind it.
    static constexpr std::chrono::seconds futureTolerance = staleAfter;
    // A status file is a few kilobytes; anything far larger is not one.
    static constexpr qint64 maximumFileSize = 4 * 1024 * 1024;

    // Without isAlive, ProcessProbe decides whether the process exists. With isOurs, a file
    // dated further ahead than futureTolerance counts as fresh only from our own agent: the
    // clock was set back since another process wrote it, and that writer no longer keeps it
    // up to date, or it would have written a fresh one. Without isOurs, every file from the
    // future counts as fresh.
    explicit StatusReader(QString url, const Clock& now = SystemClock::shared(),
                          IsAlive isAlive = {}, IsOurs isOurs = {});

    // One version of the file at the path. The agent writes a new file and renames it into
    // place, so each version it writes has an inode of its own.
    struct Version {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const Version&) const = default;
    };
    // What one read found: the version at the path just before the read (absent when
    // nothing was there) and the status it held, when it could be decoded.
    struct Contents {
        std::optional<Version> version;
        std::optional<BridgeStatus> status;
        bool operator==(const Contents&) const = default;
    };

    const QString& url() const { return m_url; }

    // Never fails; blocks while it reads the file.
    StatusSnapshot read() const { return judge(readContents()); }
    // The parts of read(): the file's contents, which may be kept while the file stays the
    // same version, and what they say at this moment (whether they are fresh and their
    // process lives).
    Contents readContents() const;
    StatusSnapshot judge(const Contents& contents) const;
    // One stat of the path, no read.
    std::optional<Version> version() const;

private:
    QString m_url;
    const Clock* m_now;
    IsAlive m_isAlive;
    IsOurs m_isOurs;
};

} // namespace tw
