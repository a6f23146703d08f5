/*
 * Turns the inspection cache into JSON bytes and back, and moves those bytes to and from a file.
 * Reading is strict: load hands the bytes of a size-limited read to decode, which takes each
 * server's value through the helpers here, and one value of the wrong shape makes the whole decode
 * fail. Decode reports that as an absent result, which load turns into an empty cache. Writing
 * builds the same shape from the map of servers.
 */
#include "core/agent/InspectCache.h"

#include "core/agent/AgentMilliseconds.h"
#include "core/base/RegularFile.h"
#include "core/config/AtomicFile.h"

#include <QTimeZone>

namespace tw {

namespace {

// The file holds the time as a floating number, which is exact only up to 2^53. A time beyond
// that would be written as another number, or as one that no longer reads back at all.
std::optional<QDateTime> inspectionTime(const JSONValue& value) {
    constexpr qint64 exactLimit = qint64(1) << 53;
    const auto milliseconds = wholeMilliseconds(value);
    // The limit itself passes: 9007199254740992 is accepted and 9007199254740993 is not. Times
    // before 1970 are negative, hence the second bound.
    if (!milliseconds || *milliseconds > exactLimit || *milliseconds < -exactLimit)
        return std::nullopt;
    return instantFromMilliseconds(value);
}

std::optional<InspectCache::Entry> entry(const JSONValue& value) {
    const auto object = value.objectValue();
    if (!object)
        return std::nullopt;
    InspectCache::Entry result;
    const auto tools = object->value(QStringLiteral("tools")).arrayValue();
    const auto inspectedAt = inspectionTime(object->value(QStringLiteral("inspectedAt")));
    if (!tools || !inspectedAt)
        return std::nullopt;
    result.inspectedAt = *inspectedAt;
    result.tools.reserve(tools->size());
    for (const JSONValue& element : *tools) {
        auto tool = InspectedTool::fromJSON(element);
        if (!tool)
            return std::nullopt;
        result.tools.append(std::move(*tool));
    }
    // null stands for absent, as in every optional key of the file.
    if (const auto it = object->constFind(QStringLiteral("overrides"));
        it != object->cend() && !it->isNull()) {
        const auto choices = it->objectValue();
        if (!choices)
            return std::nullopt;
        QMap<QString, ToolAccess> overrides;
        for (auto choice = choices->cbegin(); choice != choices->cend(); ++choice) {
            const auto word = choice->stringValue();
            // An unknown access word refuses the entry, and with it the file, so that a choice of
            // the user's is not dropped unnoticed from an otherwise good cache.
            const auto access = word ? toolAccessFromRawValue(*word) : std::nullopt;
            if (!access)
                return std::nullopt;
            overrides.insert(choice.key(), *access);
        }
        // Assigned even when the map came out empty, so that {} does not read back as "no choice
        // made yet".
        result.overrides = overrides;
    }
    return result;
}

} // namespace

QByteArray InspectCache::encoded() const {
    JSONValue::Object entries;
    for (auto it = servers.cbegin(); it != servers.cend(); ++it) {
        JSONValue::Object object;
        JSONValue::Array tools;
        tools.reserve(it->tools.size());
        for (const InspectedTool& tool : it->tools)
            tools.append(tool.json());
        object.insert(QStringLiteral("tools"), tools);
        // Written as a floating number, as the file's readers expect.
        object.insert(QStringLiteral("inspectedAt"), double(it->inspectedAt.toMSecsSinceEpoch()));
        // Tests for presence and not for content: an empty map is written as {}, and only an
        // absent one leaves the key out.
        if (it->overrides) {
            JSONValue::Object overrides;
            for (auto choice = it->overrides->cbegin(); choice != it->overrides->cend(); ++choice)
                overrides.insert(choice.key(), rawValue(choice.value()));
            object.insert(QStringLiteral("overrides"), overrides);
        }
        entries.insert(it.key(), object);
    }
    return JSONValue(JSONValue::Object{{QStringLiteral("servers"), entries}}).text(false);
}

std::optional<InspectCache> InspectCache::decode(const QByteArray& bytes) {
    const auto value = JSONValue::parse(bytes);
    const auto object = value ? value->objectValue() : std::nullopt;
    const auto entries =
        object ? object->value(QStringLiteral("servers")).objectValue() : std::nullopt;
    // Without an object under "servers" the bytes are malformed, while an empty object there is a
    // valid cache with no servers.
    if (!entries)
        return std::nullopt;
    InspectCache cache;
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
        auto server = entry(it.value());
        if (!server)
            return std::nullopt; // one bad entry loses the whole cache
        cache.servers.insert(it.key(), std::move(*server));
    }
    return cache;
}

InspectCache InspectCache::load(const QString& path) {
    const RegularFile::Contents file = RegularFile::read(path, maximumFileBytes);
    if (file.outcome != RegularFile::Outcome::ok)
        return {};
    // The caller cannot tell a malformed file from an empty cache. Since save writes the whole
    // cache, a save after such a load replaces everything the file held.
    return decode(file.bytes).value_or(InspectCache());
}

void InspectCache::save(const QString& path) const {
    AtomicFile::write(encoded(), path, 0600);
}

} // namespace tw
