#include "core/agent/ActivityLog.h"

#include "core/agent/AgentMilliseconds.h"
#include "core/base/JSONValue.h"
#include "core/base/LineSplitter.h"
#include "core/base/RegularFile.h"
#include "core/base/Rfc3339.h"
#include "core/base/SerialQueue.h"
#include "core/config/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

// The file's bytes, or nothing when it cannot be read.
// Far above 500 calls; anything larger was not written by us and reads as empty.
constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

std::optional<QByteArray> readAll(const QString& url) {
    RegularFile::Contents contents = RegularFile::read(url, maximumFileSize);
    if (contents.outcome != RegularFile::Outcome::ok)
        return std::nullopt;
    return std::move(contents.bytes);
}

QStringList lastLines(const QByteArray& bytes) {
    QStringList lines = LineSplitter::splitLines(bytes);
    if (lines.size() > ActivityStore::maxLines)
        lines.erase(lines.begin(), lines.end() - ActivityStore::maxLines);
    return lines;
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

bool ActivityBuffer::ingest(const QString& line, const Clock& clock) {
    auto entry = ActivityParser::parse(line, m_nextID, clock);
    if (!entry)
        return false;
    ++m_nextID;
    m_entries.append(std::move(*entry));
    if (m_entries.size() > m_capacity)
        m_entries.erase(m_entries.begin(), m_entries.end() - m_capacity);
    return true;
}

std::optional<ActivityBuffer::Usage>
ActivityBuffer::usage(const QString& server, const QDateTime& now, const QTimeZone& zone) const {
    const QDateTime startOfDay = now.toTimeZone(zone).date().startOfDay(zone);
    std::optional<Usage> usage;
    for (const ActivityEntry& entry : m_entries) {
        if (entry.server != server)
            continue;
        if (!usage)
            usage = Usage{0, entry.time};
        else if (entry.time > usage->last)
            usage->last = entry.time;
        if (entry.time >= startOfDay)
            ++usage->today;
    }
    return usage;
}

ActivityStore::ActivityStore(QString url)
    : m_url(std::move(url)) {}

QStringList ActivityStore::load() const {
    const auto bytes = readAll(m_url);
    return bytes ? lastLines(*bytes) : QStringList();
}

void ActivityStore::append(const QString& line) const {
    if (!ActivityParser::parse(line, 0))
        return;
    const auto bytes = readAll(m_url);
    const QStringList stored = bytes ? lastLines(*bytes) : QStringList();

    if (stored.size() < maxLines && QFileInfo::exists(m_url)) {
        const int fd =
            ::open(QFile::encodeName(m_url).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return;
        QByteArray record;
        // A last line without its line feed would otherwise be glued to this one.
        if (bytes && !bytes->isEmpty() && !bytes->endsWith('\n'))
            record.append('\n');
        record.append(line.toUtf8()).append('\n');
        AtomicFile::writeAll(fd, record);
        ::close(fd);
        return;
    }

    QStringList kept = stored;
    kept.append(line);
    if (kept.size() > maxLines)
        kept.erase(kept.begin(), kept.end() - maxLines);
    try {
        AtomicFile::write((kept.join(u'\n') + u'\n').toUtf8(), m_url, 0600);
    } catch (const std::exception&) {
        // The call stays in the in-memory list; nothing to tell the user.
    }
}

ActivityWriter::ActivityWriter(ActivityStore store)
    : m_store(std::move(store))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("activity-file"))) {}

ActivityWriter::~ActivityWriter() = default;

void ActivityWriter::enqueue(const QString& line) {
    m_queue->async([store = m_store, line] { store.append(line); });
}

void ActivityWriter::waitUntilWritten() {
    m_queue->sync([] {});
}

} // namespace tw
