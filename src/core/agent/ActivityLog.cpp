#include "core/agent/ActivityLog.h"

#include "core/agent/AgentMilliseconds.h"
#include "core/base/JSONValue.h"
#include "core/base/LineSplitter.h"
#include "core/base/RegularFile.h"
#include "core/base/Rfc3339.h"
#include "core/base/SerialQueue.h"
#include "core/config/AtomicFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

const JSONValue* member(const JSONValue::Object& object, const char* key) {
    const auto found = object.constFind(QLatin1String(key));
    return found == object.constEnd() ? nullptr : &*found;
}

std::optional<QString> stringMember(const JSONValue::Object& object, const char* key) {
    const JSONValue* value = member(object, key);
    return value ? value->stringValue() : std::nullopt;
}

bool isLineBreak(char byte) {
    return byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

// Where the last `count` lines begin. Line breaks are single ASCII bytes, never part of a
// UTF-8 sequence, so only that tail needs decoding.
qsizetype startOfLastLines(const QByteArray& bytes, int count) {
    int found = 0;
    qsizetype end = bytes.size();
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        if (!isLineBreak(bytes[i]))
            continue;
        if (end > i + 1 && ++found == count)
            return i + 1;
        end = i;
    }
    return 0;
}

bool holdsLinesBefore(const QByteArray& bytes, qsizetype start) {
    return std::any_of(bytes.cbegin(), bytes.cbegin() + start,
                       [](char byte) { return !isLineBreak(byte); });
}

// Far above 500 calls: lines beyond this from the end were not written by us.
constexpr qint64 maximumTailSize = 64 * 1024 * 1024;
constexpr qsizetype firstTailChunk = 64 * 1024;

// The file's last maxLines lines, and whether any other line comes before them.
struct Tail {
    QByteArray bytes;
    bool linesBefore = false;

    QStringList lines() const { return LineSplitter::splitLines(bytes); }
};

// Read from the end in growing chunks until the last maxLines lines are in, so that a file
// of any size costs about its tail in reads and in memory.
std::optional<Tail> readTail(int fd, qint64 size) {
    QByteArray bytes;
    qint64 begin = size; // where `bytes` starts in the file
    for (qsizetype chunk = firstTailChunk;; chunk *= 2) {
        const qint64 from = std::max({qint64(0), begin - chunk, size - maximumTailSize});
        if (from < begin) {
            std::optional<QByteArray> piece =
                RegularFile::readAt(fd, from, qsizetype(begin - from));
            if (!piece)
                return std::nullopt;
            bytes.prepend(*piece);
            begin = from;
        }
        qsizetype start = startOfLastLines(bytes, ActivityStore::maxLines);
        const bool linesBefore = start > 0 && holdsLinesBefore(bytes, start);
        if (begin == 0 || linesBefore)
            return Tail{bytes.mid(start), linesBefore};
        if (size - begin < maximumTailSize)
            continue; // maybe only blank lines before: look further
        // Fewer lines than maxLines in the whole span: the first one is cut, so it goes.
        if (start == 0) {
            const auto lineBreak = std::find_if(bytes.cbegin(), bytes.cend(), isLineBreak);
            start = lineBreak == bytes.cend() ? bytes.size() : lineBreak - bytes.cbegin() + 1;
        }
        return Tail{bytes.mid(start), true};
    }
}

std::optional<Tail> readTail(const QString& url) {
    const RegularFile::Opened file = RegularFile::open(url);
    if (file.outcome != RegularFile::Outcome::ok)
        return std::nullopt;
    std::optional<Tail> tail = readTail(file.fd, file.size);
    ::close(file.fd);
    return tail;
}

// False only when the descriptor's file is not empty and its last byte is no line feed.
bool endsWithLineFeed(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0)
        return true;
    char last = '\n';
    return ::pread(fd, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

} // namespace

std::optional<ActivityEntry> ActivityParser::parse(const QString& line, qint64 id,
                                                   const Clock& clock) {
    // A cheap test before parsing: nearly every other line of the agent lacks it.
    if (!line.contains(u"\"call\""))
        return std::nullopt;
    const auto value = JSONValue::parse(line);
    const JSONValue::Object* object = value ? value->objectRef() : nullptr;
    if (!object)
        return std::nullopt;
    if (stringMember(*object, "event") != u"call")
        return std::nullopt;
    auto server = stringMember(*object, "server");
    auto tool = stringMember(*object, "tool");
    if (!server || !tool)
        return std::nullopt;

    ActivityEntry entry;
    entry.id = id;
    entry.server = std::move(*server);
    entry.tool = std::move(*tool);
    entry.outcome = stringMember(*object, "outcome").value_or(QStringLiteral("unknown"));
    const JSONValue* ms = member(*object, "ms");
    entry.milliseconds = ms ? wholeMilliseconds(*ms).value_or(0) : 0;
    std::optional<QDateTime> time;
    if (const auto stamp = stringMember(*object, "ts"))
        time = Rfc3339::parse(*stamp);
    entry.time = time ? *time : clock.now().toUTC();
    return entry;
}

ActivityBuffer::ActivityBuffer(int capacity)
    : m_capacity(std::max(capacity, 1)) {}

namespace {

constexpr qint64 quarterMilliseconds = 15 * 60 * 1000;
// Dropped calls are kept for today's count only: two days cover every time zone's today.
constexpr qint64 quartersKept = 2 * 24 * 4;

qint64 quarterOf(const QDateTime& time) {
    const qint64 ms = time.toMSecsSinceEpoch();
    return ms >= 0 ? ms / quarterMilliseconds : -((-ms - 1) / quarterMilliseconds) - 1;
}

} // namespace

bool ActivityBuffer::ingest(const QString& line, const Clock& clock) {
    auto entry = ActivityParser::parse(line, m_nextID, clock);
    if (!entry)
        return false;
    ++m_nextID;
    m_entries.append(std::move(*entry));
    if (m_entries.size() > m_capacity) {
        const auto kept = m_entries.end() - m_capacity;
        for (auto it = m_entries.begin(); it != kept; ++it)
            drop(*it);
        m_entries.erase(m_entries.begin(), kept);
    }
    return true;
}

void ActivityBuffer::drop(const ActivityEntry& entry) {
    Dropped& dropped = m_dropped[entry.server];
    if (!dropped.last.isValid() || entry.time > dropped.last)
        dropped.last = entry.time;
    const qint64 quarter = quarterOf(entry.time);
    ++dropped.perQuarter[quarter];
    const qint64 newest = dropped.perQuarter.lastKey();
    while (dropped.perQuarter.firstKey() < newest - quartersKept)
        dropped.perQuarter.erase(dropped.perQuarter.begin());
}

void ActivityBuffer::markIncompleteBefore(const QDateTime& time) {
    m_incompleteBefore = time;
}

std::optional<ActivityBuffer::Usage>
ActivityBuffer::usage(const QString& server, const QDateTime& now, const QTimeZone& zone) const {
    const QDateTime startOfDay = now.toTimeZone(zone).date().startOfDay(zone);
    std::optional<Usage> usage;
    const auto count = [&usage](const QDateTime& time, int calls, bool today) {
        if (!usage)
            usage = Usage{0, time};
        else if (time > usage->last)
            usage->last = time;
        if (today)
            usage->today += calls;
    };
    if (const auto dropped = m_dropped.constFind(server); dropped != m_dropped.cend()) {
        const qint64 firstQuarter = quarterOf(startOfDay);
        for (auto it = dropped->perQuarter.cbegin(); it != dropped->perQuarter.cend(); ++it)
            count(dropped->last, it.value(), it.key() >= firstQuarter);
    }
    for (const ActivityEntry& entry : m_entries) {
        if (entry.server == server)
            count(entry.time, 1, entry.time >= startOfDay);
    }
    if (usage && m_incompleteBefore && *m_incompleteBefore >= startOfDay)
        usage->todayAtLeast = true;
    return usage;
}

ActivityStore::ActivityStore(QString url)
    : m_url(std::move(url)) {}

QStringList ActivityStore::load() const {
    const std::optional<Tail> tail = readTail(m_url);
    return tail ? tail->lines() : QStringList();
}

bool ActivityStore::append(const QString& line) const {
    return ActivityParser::parse(line, 0) && appendCalls({line});
}

bool ActivityStore::appendCalls(const QStringList& calls) const {
    QByteArray records;
    for (const QString& line : calls)
        records += line.toUtf8() + '\n';
    if (records.isEmpty())
        return false;
    // Read as well: the last byte tells whether a line feed must come first.
    const int fd = ::open(QFile::encodeName(m_url).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return false;
        // A new file, with its folder when that is missing too.
        try {
            AtomicFile::write(records, m_url, 0600);
            return true;
        } catch (const std::exception&) {
            // The calls stay in the in-memory list; nothing to tell the user.
            return false;
        }
    }
    // A last line without its line feed would otherwise be glued to the first new one.
    const bool written = AtomicFile::writeAll(fd, endsWithLineFeed(fd) ? records : '\n' + records);
    ::close(fd);
    return written;
}

QStringList ActivityStore::compact() const {
    const std::optional<Tail> tail = readTail(m_url);
    if (!tail)
        return {};
    const QStringList kept = tail->lines();
    if (!tail->linesBefore)
        return kept;
    try {
        AtomicFile::write((kept.join(u'\n') + u'\n').toUtf8(), m_url, 0600);
    } catch (const std::exception&) {
        // Readers still see the last maxLines; the next compaction tries again.
    }
    return kept;
}

// Everything here is touched only on the writer's queue.
struct ActivityWriter::State {
    using Steady = std::chrono::steady_clock;

    State(ActivityStore store, std::chrono::milliseconds interval)
        : store(std::move(store))
        , interval(interval) {}

    const ActivityStore store;
    const std::chrono::milliseconds interval;
    std::optional<qsizetype> lines; // in the file, once read
    std::optional<Steady::time_point> lastCompaction;
    std::optional<SerialQueue::Timer> pendingCompaction;

    void append(const QStringList& added, SerialQueue& queue, const std::shared_ptr<State>& self) {
        if (!store.appendCalls(added))
            return;
        if (lines && (*lines += added.size()) <= ActivityStore::maxLines)
            return;
        if (pendingCompaction)
            return;
        const Steady::time_point now = Steady::now();
        if (!lastCompaction || now - *lastCompaction >= interval) {
            compact();
            return;
        }
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(*lastCompaction + interval - now);
        pendingCompaction = queue.asyncAfter(wait, [self] {
            self->pendingCompaction.reset();
            self->compact();
        });
    }

    QStringList compact() {
        if (pendingCompaction) {
            pendingCompaction->cancel();
            pendingCompaction.reset();
        }
        QStringList kept = store.compact();
        lines = kept.size();
        lastCompaction = Steady::now();
        return kept;
    }
};

ActivityWriter::ActivityWriter(ActivityStore store, std::chrono::milliseconds compactionInterval)
    : m_store(store)
    , m_state(std::make_shared<State>(std::move(store), compactionInterval))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("activity-file"))) {}

ActivityWriter::~ActivityWriter() = default;

void ActivityWriter::enqueue(const QString& line) {
    if (ActivityParser::parse(line, 0))
        enqueueCalls({line});
}

void ActivityWriter::enqueueCalls(const QStringList& calls) {
    m_queue->async(
        [state = m_state, queue = m_queue.get(), calls] { state->append(calls, *queue, state); });
}

void ActivityWriter::waitUntilWritten() {
    m_queue->sync([] {});
}

QStringList ActivityWriter::compactNow() {
    return m_queue->sync([state = m_state] { return state->compact(); });
}

} // namespace tw
