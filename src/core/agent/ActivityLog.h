#pragma once

#include "core/base/Clock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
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
        bool operator==(const Usage&) const = default;
    };

    explicit ActivityBuffer(int capacity = defaultCapacity);

    const QList<ActivityEntry>& entries() const { return m_entries; }
    int capacity() const { return m_capacity; }
    qint64 nextID() const { return m_nextID; }

    // True when the line was a call line and has been added; a rejected line uses no id.
    bool ingest(const QString& line, const Clock& clock = SystemClock::shared());

    // The server's calls since the start of `now`'s day in `zone`, and its latest call;
    // nothing when the server has no entries.
    std::optional<Usage> usage(const QString& server, const QDateTime& now,
                               const QTimeZone& zone) const;

    bool operator==(const ActivityBuffer&) const = default;

private:
    QList<ActivityEntry> m_entries;
    int m_capacity;
    qint64 m_nextID = 1;
};

// The application's record of accepted call lines, activity.jsonl in the state folder:
// one line each, at most maxLines of them. Blocking file work; never fails.
class ActivityStore {
public:
    static constexpr int maxLines = 500;

    explicit ActivityStore(QString url);

    const QString& url() const { return m_url; }

    // The stored lines, oldest first, at most maxLines; empty when the file is missing or
    // unreadable. Bytes that are not UTF-8 are replaced rather than losing the whole file.
    QStringList load() const;

    // Stores one call line (anything else is ignored): appended in place while the file is
    // below maxLines, otherwise the file is rewritten whole with the newest maxLines lines.
    // Two appends to one file must not overlap; ActivityWriter runs them in order.
    void append(const QString& line) const;

private:
    QString m_url;
};

// Runs ActivityStore::append for one line at a time, in the order the lines were handed
// in, on a background queue of its own. Destroying it finishes the lines already handed in.
class ActivityWriter {
public:
    explicit ActivityWriter(ActivityStore store);
    ~ActivityWriter();
    ActivityWriter(const ActivityWriter&) = delete;
    ActivityWriter& operator=(const ActivityWriter&) = delete;

    const ActivityStore& store() const { return m_store; }

    // Returns at once.
    void enqueue(const QString& line);
    // Blocks until every line handed in so far has been written.
    void waitUntilWritten();

private:
    ActivityStore m_store;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tw
