/*
 * Decodes a JSON status file into a BridgeStatus and judges whether the process it names is still
 * running. Each JSON object is read through a Fields helper whose ok() flag is checked after a
 * batch of reads, and one bad member discards the whole result. StatusReader splits its work:
 * readContents() touches the file, while judge() weighs the decoded contents against the clock and
 * the process, so kept contents can be judged again later. The resulting StatusSnapshot also
 * carries the last known status when nothing runs.
 */
#include "core/agent/BridgeStatus.h"

#include "core/agent/AgentMilliseconds.h"
#include "core/base/ProcessRunner.h"
#include "core/base/RegularFile.h"

#include <QFile>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace tw {

namespace {

// 2^63: the first double past the signed 64-bit range.
constexpr double int64Limit = 9223372036854775808.0;

// Reads the members of one JSON object by the file's rules: absent and null are the same,
// a wrong type spoils the whole file.
class Fields {
public:
    explicit Fields(const JSONValue::Object& object)
        : m_object(object) {}

    // Once false it stays false, so a caller can read several members and check once. The check is
    // needed because an empty result alone does not tell an absent member from one of the wrong
    // type.
    bool ok() const { return m_ok; }

    std::optional<QString> string(const QString& key) {
        const JSONValue* value = present(key);
        if (!value)
            return std::nullopt;
        if (auto text = value->stringValue())
            return text;
        return fail<QString>();
    }

    std::optional<double> number(const QString& key) {
        const JSONValue* value = present(key);
        if (!value)
            return std::nullopt;
        if (auto whole = value->intValue())
            return double(*whole);
        if (auto floating = value->doubleValue())
            return floating;
        return fail<double>();
    }

    template <typename Integer>
    std::optional<Integer> integer(const QString& key) {
        const JSONValue* value = present(key);
        if (!value)
            return std::nullopt;
        std::optional<qint64> whole = value->intValue();
        if (!whole) {
            // Large whole numbers read as floating values.
            const auto floating = value->doubleValue();
            // NaN is unequal to itself and fails the second test, 12.5 fails it because it
            // truncates to 12, and infinities fail the range test. The cast below relies on all of
            // this.
            if (!floating || std::trunc(*floating) != *floating || *floating < -int64Limit ||
                *floating >= int64Limit)
                return fail<Integer>();
            whole = qint64(*floating);
        }
        // For a 32-bit field 2147483648 is refused here; the cast would otherwise change its
        // value.
        if (*whole < std::numeric_limits<Integer>::min() ||
            *whole > std::numeric_limits<Integer>::max())
            return fail<Integer>();
        return Integer(*whole);
    }

    std::optional<JSONValue::Object> object(const QString& key) {
        const JSONValue* value = present(key);
        if (!value)
            return std::nullopt;
        if (auto members = value->objectValue())
            return members;
        return fail<JSONValue::Object>();
    }

    // An array whose every element is an object.
    std::optional<QList<JSONValue::Object>> objects(const QString& key) {
        const JSONValue* value = present(key);
        if (!value)
            return std::nullopt;
        const JSONValue::Array* array = value->arrayRef();
        if (!array)
            return fail<QList<JSONValue::Object>>();
        QList<JSONValue::Object> result;
        result.reserve(array->size());
        for (const JSONValue& element : *array) {
            // One element of another type fails the whole list. An empty array gives an empty
            // list, which stays distinct from an absent key.
            const JSONValue::Object* members = element.objectRef();
            if (!members)
                return fail<QList<JSONValue::Object>>();
            result.append(*members);
        }
        return result;
    }

    // The name every server and tool must have.
    QString requiredString(const QString& key) {
        auto text = string(key);
        // Absent and null spoil the file here, though string() lets them pass. The text returned
        // then is only a filler that callers drop once they see ok().
        if (!text)
            m_ok = false;
        return text.value_or(QString());
    }

private:
    // Folds absent and null into a null pointer. Otherwise the pointer leads into m_object and
    // lasts only as long as that does.
    const JSONValue* present(const QString& key) const {
        const auto found = m_object.constFind(key);
        if (found == m_object.constEnd() || found->isNull())
            return nullptr;
        return &*found;
    }

    template <typename T>
    std::optional<T> fail() {
        m_ok = false;
        return std::nullopt;
    }

    // A reference, not a copy: the object must outlive this reader.
    const JSONValue::Object& m_object;
    bool m_ok = true;
};

std::optional<BridgeStatus::Tool> decodeTool(const JSONValue::Object& object) {
    Fields fields(object);
    BridgeStatus::Tool tool;
    tool.name = fields.requiredString(QStringLiteral("name"));
    tool.access = fields.string(QStringLiteral("access"));
    if (!fields.ok())
        return std::nullopt;
    return tool;
}

std::optional<BridgeStatus::Server> decodeServer(const JSONValue::Object& object) {
    Fields fields(object);
    BridgeStatus::Server server;
    server.name = fields.requiredString(QStringLiteral("name"));
    server.title = fields.string(QStringLiteral("title"));
    server.status = fields.string(QStringLiteral("status"));
    server.error = fields.string(QStringLiteral("error"));
    const auto tools = fields.objects(QStringLiteral("tools"));
    if (!fields.ok())
        return std::nullopt;
    // Without the key, server.tools stays unset; with an empty array it is set but empty.
    if (tools) {
        server.tools.emplace();
        for (const JSONValue::Object& member : *tools) {
            auto tool = decodeTool(member);
            if (!tool)
                return std::nullopt;
            server.tools->append(std::move(*tool));
        }
    }
    return server;
}

} // namespace

std::optional<BridgeStatus::Server> BridgeStatus::server(const QString& named) const {
    if (!servers)
        return std::nullopt;
    // Decoding does not refuse duplicate names, so the order in the file decides which entry is
    // found.
    for (const Server& entry : *servers) {
        if (entry.name == named)
            return entry;
    }
    return std::nullopt;
}

std::optional<BridgeStatus> BridgeStatus::decode(const JSONValue& value) {
    const JSONValue::Object* object = value.objectRef();
    if (!object)
        return std::nullopt;
    Fields fields(*object);
    BridgeStatus status;
    status.pid = fields.integer<qint32>(QStringLiteral("pid"));
    status.version = fields.string(QStringLiteral("version"));
    status.machine = fields.string(QStringLiteral("machine"));
    status.account = fields.string(QStringLiteral("account"));
    status.updatedAt = fields.number(QStringLiteral("updatedAt"));
    const auto connection = fields.object(QStringLiteral("connection"));
    const auto servers = fields.objects(QStringLiteral("servers"));
    const auto calls = fields.object(QStringLiteral("calls"));
    // Covers the top level only. The nested objects are read by Fields of their own, each with its
    // own check.
    if (!fields.ok())
        return std::nullopt;

    if (connection) {
        Fields members(*connection);
        // The values are matched to Connection's members by position. The first and last share a
        // type, so swapping them would still compile.
        status.connection = Connection{members.string(QStringLiteral("state")),
                                       members.number(QStringLiteral("since")),
                                       members.string(QStringLiteral("lastError"))};
        if (!members.ok())
            return std::nullopt;
    }
    if (servers) {
        status.servers.emplace();
        for (const JSONValue::Object& member : *servers) {
            auto server = decodeServer(member);
            if (!server)
                return std::nullopt;
            status.servers->append(std::move(*server));
        }
    }
    if (calls) {
        Fields members(*calls);
        // Matched by position as well; total and failed could be swapped without a compile error.
        status.calls = Calls{members.integer<qint64>(QStringLiteral("total")),
                             members.integer<qint64>(QStringLiteral("failed")),
                             members.number(QStringLiteral("lastAt")),
                             members.string(QStringLiteral("lastTool")),
                             members.string(QStringLiteral("lastOutcome"))};
        if (!members.ok())
            return std::nullopt;
    }
    return status;
}

std::optional<BridgeStatus> BridgeStatus::decode(const QByteArray& utf8) {
    const auto value = JSONValue::parse(utf8);
    if (!value)
        return std::nullopt;
    return decode(*value);
}

QString rawValue(ConnectionState state) {
    switch (state) {
    case ConnectionState::connecting:
        return QStringLiteral("connecting");
    case ConnectionState::connected:
        return QStringLiteral("connected");
    // Leaves the switch rather than returning, so that a value outside the enumeration also ends
    // in a defined string.
    case ConnectionState::offline:
        break;
    }
    return QStringLiteral("offline");
}

// Inverts rawValue() by trying each state, which keeps the spellings in one place. A new state
// must be added to this list too. The match is case-sensitive.
std::optional<ConnectionState> connectionStateFromRaw(const QString& raw) {
    for (ConnectionState state :
         {ConnectionState::connecting, ConnectionState::connected, ConnectionState::offline}) {
        if (raw == rawValue(state))
            return state;
    }
    return std::nullopt;
}

StatusSnapshot StatusSnapshot::notRunning(std::optional<BridgeStatus> lastKnown) {
    return StatusSnapshot(Kind::notRunning, std::move(lastKnown));
}

// A running snapshot always holds a status; connectionState() dereferences it on that ground.
StatusSnapshot StatusSnapshot::running(BridgeStatus status) {
    return StatusSnapshot(Kind::running, std::move(status));
}

std::optional<BridgeStatus> StatusSnapshot::status() const {
    // The last known status of an agent that is not running is held back here; lastKnown() gives
    // it.
    return isRunning() ? m_status : std::nullopt;
}

ConnectionState StatusSnapshot::connectionState() const {
    if (!isRunning() || !m_status->connection || !m_status->connection->state)
        return ConnectionState::offline;
    // A state word this code does not know counts as offline.
    return connectionStateFromRaw(*m_status->connection->state).value_or(ConnectionState::offline);
}

// Unlike connectionState(), this also reads the last known status, so needsRegistration() can stay
// true after the agent has ended.
std::optional<QString> StatusSnapshot::lastError() const {
    if (!m_status || !m_status->connection)
        return std::nullopt;
    return m_status->connection->lastError;
}

std::optional<QDateTime> StatusSnapshot::lastUpdated() const {
    if (!m_status || !m_status->updatedAt)
        return std::nullopt;
    return instantFromMilliseconds(*m_status->updatedAt);
}

bool StatusSnapshot::needsRegistration() const {
    const auto error = lastError();
    // An absent error equals neither string, so the answer is then false.
    return error == u"auth_refused" || error == u"no_account";
}

// Only the clock's address is kept, so the clock must outlive this reader and its copies. An empty
// isAlive is replaced here and judge() can call it untested; an empty isOurs stays empty and is
// tested there.
StatusReader::StatusReader(QString url, const Clock& now, IsAlive isAlive, IsOurs isOurs)
    : m_url(std::move(url))
    , m_now(&now)
    , m_isAlive(std::move(isAlive))
    , m_isOurs(std::move(isOurs)) {
    if (!m_isAlive)
        m_isAlive = [](qint32 pid) { return ProcessProbe::isAlive(pid); };
}

std::optional<StatusReader::Version> StatusReader::version() const {
    struct stat found {};
    // Symbolic links are followed. Every failure of stat gives nothing, not just a missing file.
    if (::stat(QFile::encodeName(m_url).constData(), &found) != 0)
        return std::nullopt;
    return Version{quint64(found.st_dev), quint64(found.st_ino), qint64(found.st_size),
                   qint64(found.st_mtim.tv_sec) * 1'000'000'000 + found.st_mtim.tv_nsec};
}

StatusReader::Contents StatusReader::readContents() const {
    // The version comes first: a file replaced meanwhile is read once more next time, never
    // taken for an older one.
    Contents contents{version(), std::nullopt};
    const RegularFile::Contents file = RegularFile::read(m_url, maximumFileSize);
    // A file that cannot be read or decoded leaves the status empty but keeps its version, so it
    // can still be recognised as unchanged.
    if (file.outcome == RegularFile::Outcome::ok)
        contents.status = BridgeStatus::decode(file.bytes);
    return contents;
}

StatusSnapshot StatusReader::judge(const Contents& contents) const {
    const std::optional<BridgeStatus>& status = contents.status;
    if (!status)
        return StatusSnapshot::notRunning();
    // Without both values neither the age nor the process can be checked, so the status serves
    // only as last known.
    if (!status->pid || !status->updatedAt)
        return StatusSnapshot::notRunning(status);

    const double nowSeconds = double(m_now->now().toMSecsSinceEpoch()) / 1000.0;
    // With the clock at 1046000 ms and updatedAt at 1000000 the age is 46 s, over the limit of 45;
    // exactly 45 s still passes. A date ahead of the clock gives a negative age.
    const double ageSeconds = nowSeconds - *status->updatedAt / 1000.0;
    if (ageSeconds > double(staleAfter.count()))
        return StatusSnapshot::notRunning(status);
    // A file dated 60 s ahead has an age of -60, below -45, and passes only if its process is
    // ours. Up to 45 s ahead the question is not asked.
    if (m_isOurs && ageSeconds < -double(futureTolerance.count()) && !m_isOurs(*status->pid))
        return StatusSnapshot::notRunning(status);
    // A file can outlive its writer, so even a fresh date needs a process that exists.
    if (!m_isAlive(*status->pid))
        return StatusSnapshot::notRunning(status);
    return StatusSnapshot::running(*status);
}

} // namespace tw
