#pragma once

#include "core/base/Clock.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <chrono>
#include <memory>
#include <optional>

namespace tw {

class SerialQueue;

// One tool call an agent made through the bridge.
struct ActivityEntry {
    qint64 id = 0;
    QDateTime time;
    QString server;
    QString tool;
    QString outcome;
    qint64 milliseconds = 0;

    bool succeeded() const { return outcome == u"ok"; }
    bool operator==(const ActivityEntry&) const = default;
};

// Reads the agent's call lines: {"event":"call","server":…,"tool":…,"outcome":…,"ms":…,"ts":…}.
namespace ActivityParser {

// Nothing for any line that is not a call line. A missing or unreadable "ts" takes the
// clock's time of reading.
std::optional<ActivityEntry> parse(const QString& line, qint64 id,
                                   const Clock& clock = SystemClock::shared());

} // namespace ActivityParser

// The most recent calls, oldest first, at most `capacity` of them.
class ActivityBuffer {
public:
    static constexpr int defaultCapacity = 200;

    struct Usage {
        int today = 0;
        QDateTime last;
        // Calls before the oldest one known may have been today's too: `today` is the least
        // there were.
        bool todayAtLeast = false;
        bool operator==(const Usage&) const = default;
    };

    explicit ActivityBuffer(int capacity = defaultCapacity);

    const QList<ActivityEntry>& entries() const { return m_entries; }
    int capacity() const { return m_capacity; }
    qint64 nextID() const { return m_nextID; }

    // True when the line was a call line and has been added; a rejected line uses no id.
    bool ingest(const QString& line, const Clock& clock = SystemClock::shared());

    // Calls made before `time` may be missing (the history this buffer was filled from did
    // not reach further back): usage() then counts today's calls as a lower bound.
    void markIncompleteBefore(const QDateTime& time);

    // The server's calls since the start of `now`'s day in `zone`, and its latest call, also
    // counting the calls that no longer fit in the buffer; nothing when the server has none.
    std::optional<Usage> usage(const QString& server, const QDateTime& now,
                               const QTimeZone& zone) const;

    bool operator==(const ActivityBuffer&) const = default;

private:
    // The calls of one server that no longer fit, counted per quarter of an hour since 1970:
    // day starts fall on quarter hours in every time zone.
    struct Dropped {
        QDateTime last;
        QMap<qint64, int> perQuarter;
        bool operator==(const Dropped&) const = default;
    };

    void drop(const ActivityEntry& entry);

    QList<ActivityEntry> m_entries;
    int m_capacity;
    qint64 m_nextID = 1;
    QMap<QString, Dropped> m_dropped;
    std::optional<QDateTime> m_incompleteBefore;
};

// The application's record of accepted call lines, activity.jsonl in the state folder: one
// line each. Lines are appended as they come and the file is compacted back to its last
// maxLines now and then (ActivityWriter says when), so readers look at the last maxLines.
// Blocking file work; never fails.
class ActivityStore {
public:
    static constexpr int maxLines = 500;

    explicit ActivityStore(QString url);

    const QString& url() const { return m_url; }

    // The stored lines, oldest first, at most maxLines; empty when the file is missing or
    // unreadable. Bytes that are not UTF-8 are replaced rather than losing the whole file.
    // Only the file's end is read, whatever its size.
    QStringList load() const;

    // Adds one call line (anything else is ignored) at the end of the file, which is made
    // (0600, in a 0700 folder) when missing. Not flushed to disk: the file is a record of
    // recent calls, and its compaction is atomic. True when the line was written. Two
    // changes of one file must not overlap; ActivityWriter runs them in order.
    bool append(const QString& line) const;
    // Lines ActivityParser has accepted already, in one write, as they are. True when written.
    bool appendCalls(const QStringList& calls) const;

    // When the file holds more than maxLines lines, replaces it atomically with its last
    // maxLines. Answers the lines it holds afterwards, as load() would.
    QStringList compact() const;

private:
    QString m_url;
};

// Writes the activity file on a background queue of its own: appends one line at a time, in
// the order the lines were handed in, and compacts the file once it is over maxLines lines,
// at most once per `compactionInterval`, and when asked to (at start-up and at quit).
// Destroying it finishes the lines already handed in.
class ActivityWriter {
public:
    static constexpr std::chrono::milliseconds defaultCompactionInterval{10000};

    explicit ActivityWriter(ActivityStore store, std::chrono::milliseconds compactionInterval =
                                                     defaultCompactionInterval);
    ~ActivityWriter();
    ActivityWriter(const ActivityWriter&) = delete;
    ActivityWriter& operator=(const ActivityWriter&) = delete;

    const ActivityStore& store() const { return m_store; }

    // Return at once. A line that is no call line is left out.
    void enqueue(const QString& line);
    // Lines ActivityParser has accepted already: they are not read again.
    void enqueueCalls(const QStringList& calls);
    // Blocks until every line handed in so far has been written.
    void waitUntilWritten();
    // Blocks until every line handed in so far has been written and the file holds at most
    // maxLines lines; answers them, oldest first.
    QStringList compactNow();

private:
    struct State;
    ActivityStore m_store;
    std::shared_ptr<State> m_state;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tw
