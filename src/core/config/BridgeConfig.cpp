/*
 * Converts the bridge's configuration between JSON and typed values, and derives sorted names,
 * endpoint URLs and changed copies from it. Reading goes from bytes through JSONValue to
 * BridgeConfig::fromJSON, which hands each server entry to ServerConfig::fromJSON; both pull known
 * keys out of an ObjectReader and keep what is left in `extra`. Writing starts from `extra` and
 * adds the typed fields, so unknown keys survive a load and save. Apart from setTool(), the member
 * functions that change something work on a copy and return it, so the caller has to keep the
 * result.
 */
#include "core/config/BridgeConfig.h"

#include "core/base/Blanks.h"
#include "core/config/BuildSettings.h"
#include "core/config/ConfigError.h"
#include "core/config/Validation.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace tw {

QString rawValue(Transport transport) {
    switch (transport) {
    case Transport::stdio:
        return QStringLiteral("stdio");
    case Transport::sse:
        return QStringLiteral("sse");
    case Transport::http:
        return QStringLiteral("http");
    }
    // Reached only by a value outside the enumerators handled above; a new transport needs its own
    // case, or it would be written as an empty text.
    return {};
}

// Searches with rawValue() instead of a second table, so both directions share one spelling. The
// match is exact and case-sensitive, and it finds only what allTransports lists.
std::optional<Transport> transportFromRawValue(const QString& raw) {
    for (const Transport transport : allTransports)
        if (raw == rawValue(transport))
            return transport;
    return std::nullopt;
}

QString rawValue(ToolAccess access) {
    return access == ToolAccess::read ? QStringLiteral("read") : QStringLiteral("write");
}

std::optional<ToolAccess> toolAccessFromRawValue(const QString& raw) {
    if (raw == u"read")
        return ToolAccess::read;
    if (raw == u"write")
        return ToolAccess::write;
    return std::nullopt;
}

// Only a hint of true settles the answer; a hint of false counts like no hint, and the name
// decides. "list_files" gives read, while "update_file" and "List_files" give write, because the
// prefixes are case-sensitive and write is the fallback.
ToolAccess suggestedToolAccess(const QString& toolName, std::optional<bool> readOnlyHint) {
    if (readOnlyHint.value_or(false))
        return ToolAccess::read;
    for (const char* prefix : {"get_", "list_", "search_", "read_", "find_"})
        if (toolName.startsWith(QLatin1String(prefix)))
            return ToolAccess::read;
    return ToolAccess::write;
}

namespace {

// Keeps the first occurrence of each name and the order of the list. Excluded names count as
// already seen, so [a, b, a] with b excluded gives [a].
QStringList withoutRepeats(const QStringList& names, const QSet<QString>& excluded = {}) {
    QStringList result;
    QSet<QString> seen = excluded;
    for (const QString& name : names) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        result.append(name);
    }
    return result;
}

QString withoutTrailingSolidus(QString text) {
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// Takes the members of one JSON object, one typed read at a time; whatever is left at the
// end is what the reader does not know.
class ObjectReader {
public:
    // The members are taken by value because reading empties them; the caller's object stays
    // whole.
    ObjectReader(JSONValue::Object members, QString path)
        : m_remaining(std::move(members))
        , m_path(std::move(path)) {}

    // The dotted place used in error messages: key "url" under path "servers.mail" gives
    // "servers.mail.url", and a key at the top level stands alone.
    QString label(const QString& key) const { return m_path.isEmpty() ? key : m_path + u'.' + key; }

    // Removes the key whether or not its value has the right type.
    std::optional<JSONValue> take(const QString& key) {
        const auto it = m_remaining.find(key);
        if (it == m_remaining.end())
            return std::nullopt;
        // Moved out before the erase, which destroys the element that `it` points to.
        JSONValue value = std::move(it.value());
        m_remaining.erase(it);
        return value;
    }

    // Like the other typed readers, gives nothing only when the key is absent; a value of the
    // wrong type throws. A caller can therefore supply a default with value_or() without hiding a
    // mistake in the file.
    std::optional<QString> string(const QString& key) {
        const auto value = take(key);
        if (!value)
            return std::nullopt;
        if (const QString* text = value->stringRef())
            return *text;
        fail(key, " must be a string");
    }

    std::optional<bool> boolean(const QString& key) {
        const auto value = take(key);
        if (!value)
            return std::nullopt;
        if (const auto flag = value->boolValue())
            return flag;
        fail(key, " must be true or false");
    }

    std::optional<qint64> integer(const QString& key) {
        const auto value = take(key);
        if (!value)
            return std::nullopt;
        if (const auto number = value->intValue())
            return number;
        fail(key, " must be a whole number");
    }

    std::optional<QStringList> stringList(const QString& key) {
        const auto value = take(key);
        if (!value)
            return std::nullopt;
        if (const JSONValue::Array* array = value->arrayRef()) {
            QStringList list;
            list.reserve(array->size());
            for (const JSONValue& element : *array) {
                const QString* text = element.stringRef();
                if (!text)
                    break;
                list.append(*text);
            }
            // The loop stops at the first element that is not a string, which leaves the list
            // shorter than the array: ["a", 1, "b"] ends with 1 against 3 and fails. An empty
            // array compares 0 with 0 and is a valid empty list.
            if (list.size() == array->size())
                return list;
        }
        fail(key, " must be a list of strings");
    }

    std::optional<StringMap> stringMap(const QString& key) {
        const auto value = take(key);
        if (!value)
            return std::nullopt;
        if (const JSONValue::Object* object = value->objectRef()) {
            StringMap map;
            // One value of another type rejects the whole object; the part of the map already
            // filled is dropped, not returned.
            bool allStrings = true;
            for (auto it = object->cbegin(); it != object->cend() && allStrings; ++it) {
                if (const QString* text = it.value().stringRef())
                    map.insert(it.key(), *text);
                else
                    allStrings = false;
            }
            if (allStrings)
                return map;
        }
        fail(key, " must be an object of strings");
    }

    // Callable only on an rvalue, so the call reads std::move(reader) and marks the reader as used
    // up. It has to follow all the reads: a known key not yet taken would land among the unknown
    // ones.
    JSONValue::Object remaining() && { return std::move(m_remaining); }

private:
    // [[noreturn]] lets the typed readers end with this call and no return statement.
    [[noreturn]] void fail(const QString& key, const char* problem) const {
        throw ConfigError::structure(label(key) + QLatin1String(problem));
    }

    JSONValue::Object m_remaining;
    QString m_path;
};

JSONValue stringArray(const QStringList& list) {
    JSONValue::Array array;
    array.reserve(list.size());
    for (const QString& text : list)
        array.append(text);
    return array;
}

JSONValue stringObject(const StringMap& map) {
    JSONValue::Object object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Accepts only the form that endpointIdText() writes, so an accepted id is written back letter for
// letter. The 4 that opens the third group is the UUID version, and 8, 9, a or b at the start of
// the fourth is its variant.
bool isEndpointIdText(const QString& text) {
    // Anchored at the very end: "$" would also match before a final line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    return pattern.match(text).hasMatch();
}

// Used for both the JSON and the endpoint URL, which keeps the id spelled the same in the two
// places.
QString endpointIdText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toLower();
}

} // namespace

// Write is looked up first, so a tool named in both lists counts as write. normalized() settles
// such a repeat the same way.
std::optional<ToolAccess> ServerConfig::access(const QString& tool) const {
    if (write.contains(tool))
        return ToolAccess::write;
    if (read.contains(tool))
        return ToolAccess::read;
    return std::nullopt;
}

// Counts distinct names through a set, so it is right even before normalized() has run: read [a,
// b] and write [b, c] give 3.
int ServerConfig::exposedToolCount() const {
    QSet<QString> names(read.cbegin(), read.cend());
    for (const QString& name : write)
        names.insert(name);
    return int(names.size());
}

// Removing the tool from both lists first leaves it in one list at most, and a repeated call adds
// no duplicate. A tool that stays exposed moves to the end of its list. The name is taken by
// value, so it outlives the removal even if the caller passes an element of one of these lists.
void ServerConfig::setTool(QString tool, bool exposed, ToolAccess level) {
    read.removeAll(tool);
    write.removeAll(tool);
    if (!exposed)
        return;
    if (level == ToolAccess::write)
        write.append(tool);
    else
        read.append(tool);
}

ServerConfig ServerConfig::normalized() const {
    ServerConfig result = *this;
    result.write = withoutRepeats(write);
    // Depends on the write list cleaned just above: its names are excluded here, so a tool in both
    // lists stays only in write.
    result.read = withoutRepeats(read, QSet<QString>(result.write.cbegin(), result.write.cend()));
    // An empty map and an absent one become the same, so json() leaves the key out for both.
    if (result.env && result.env->isEmpty())
        result.env.reset();
    if (result.headers && result.headers->isEmpty())
        result.headers.reset();
    if (result.title) {
        result.title = result.title->trimmed();
        // A title of blanks only becomes absent, which lets serverNamesByTitle() fall back to the
        // server's name.
        if (result.title->isEmpty())
            result.title.reset();
    }
    return result;
}

// The URL of a remote server, or else the command line joined with single spaces. Nothing is
// quoted, so the text cannot be split back into arguments: "a b" as one argument looks the same as
// a and b.
QString ServerConfig::invocationText() const {
    if (isRemote(transport))
        return url;
    return (QStringList{command} + args).join(u' ');
}

// Checks presence and types, not whether the values make sense: only the transport is required,
// and a missing command or url becomes an empty text. `path` is the place named in errors; when it
// is empty, the keys are named without a prefix.
ServerConfig ServerConfig::fromJSON(const JSONValue& json, const QString& path) {
    const JSONValue::Object* object = json.objectRef();
    if (!object)
        throw ConfigError::structure((path.isEmpty() ? QStringLiteral("server") : path) +
                                     QStringLiteral(" must be an object"));
    ObjectReader reader(*object, path);
    const QString prefix = path.isEmpty() ? QString() : path + u'.';

    ServerConfig server;
    // Read before the rest, because the transport decides which of the keys below are looked for.
    const auto transportText = reader.string(QStringLiteral("transport"));
    if (!transportText)
        throw ConfigError::structure(prefix + QStringLiteral("transport is missing"));
    const auto transport = transportFromRawValue(*transportText);
    if (!transport)
        throw ConfigError::structure(prefix +
                                     QStringLiteral("transport must be stdio, sse or http"));
    server.transport = *transport;

    server.title = reader.string(QStringLiteral("title"));
    if (const auto id = reader.string(QStringLiteral("endpointId"))) {
        const QUuid uuid = QUuid::fromString(*id);
        // QUuid::fromString() also reads braces and capitals, so the text itself is checked as
        // well as the parsed id.
        if (!isEndpointIdText(*id) || uuid.isNull())
            throw ConfigError::structure(reader.label(QStringLiteral("endpointId")) +
                                         QStringLiteral(" must be a lowercase UUIDv4"));
        server.endpointId = uuid;
    }
    server.enabled = reader.boolean(QStringLiteral("enabled"));

    // Only the keys of the chosen transport are taken. A "url" in a stdio entry is not an error;
    // it stays in the reader, ends up in `extra` and is written back by json().
    if (server.transport == Transport::stdio) {
        server.command = reader.string(QStringLiteral("command")).value_or(QString());
        server.args = reader.stringList(QStringLiteral("args")).value_or(QStringList());
        server.env = reader.stringMap(QStringLiteral("env"));
        server.cwd = reader.string(QStringLiteral("cwd"));
    } else {
        server.url = reader.string(QStringLiteral("url")).value_or(QString());
        server.headers = reader.stringMap(QStringLiteral("headers"));
    }

    server.read = reader.stringList(QStringLiteral("read")).value_or(QStringList());
    server.write = reader.stringList(QStringLiteral("write")).value_or(QStringList());
    server.concurrency = reader.integer(QStringLiteral("concurrency"));
    server.callTimeoutMs = reader.integer(QStringLiteral("callTimeoutMs"));
    // Has to stay after the last read, since whatever is still in the reader is kept as unknown.
    server.extra = std::move(reader).remaining();
    return server;
}

// Begins with the unknown keys and then adds the typed ones. Absent optional fields are left out,
// but transport, the tool lists and the command with its args, or the url, are written even when
// empty: an entry read without "write" comes back with an empty list.
JSONValue ServerConfig::json() const {
    JSONValue::Object object = extra;
    if (title)
        object.insert(QStringLiteral("title"), *title);
    if (endpointId)
        object.insert(QStringLiteral("endpointId"), endpointIdText(*endpointId));
    if (enabled)
        object.insert(QStringLiteral("enabled"), *enabled);
    object.insert(QStringLiteral("transport"), rawValue(transport));
    if (isRemote(transport)) {
        object.insert(QStringLiteral("url"), url);
        if (headers)
            object.insert(QStringLiteral("headers"), stringObject(*headers));
    } else {
        object.insert(QStringLiteral("command"), command);
        object.insert(QStringLiteral("args"), stringArray(args));
        if (env)
            object.insert(QStringLiteral("env"), stringObject(*env));
        if (cwd)
            object.insert(QStringLiteral("cwd"), *cwd);
    }
    object.insert(QStringLiteral("read"), stringArray(read));
    object.insert(QStringLiteral("write"), stringArray(write));
    if (concurrency)
        object.insert(QStringLiteral("concurrency"), *concurrency);
    if (callTimeoutMs)
        object.insert(QStringLiteral("callTimeoutMs"), *callTimeoutMs);
    return object;
}

// Clears the tool lists on a copy. The "read" and "write" keys still appear in the result, each
// with an empty list.
JSONValue ServerConfig::inspectJSON() const {
    ServerConfig withoutTools = *this;
    withoutTools.read.clear();
    withoutTools.write.clear();
    return withoutTools.json();
}

QString BridgeConfig::defaultEndpoint() {
    return QStringLiteral("wss://") + QString::fromUtf8(BuildSettings::hostedRelayHost);
}

QString BridgeConfig::defaultPublicBase() {
    return QStringLiteral("https://") + QString::fromUtf8(BuildSettings::hostedRelayHost);
}

// Sorted explicitly, so the result does not depend on the order in which the map gives its keys.
QStringList BridgeConfig::serverNames() const {
    QStringList names = servers.keys();
    std::sort(names.begin(), names.end(), standardStringLess);
    return names;
}

QStringList BridgeConfig::serverNamesByTitle() const {
    struct Entry {
        QString display;
        QString name;
    };
    std::vector<Entry> entries;
    // The lower-cased text is made once per server here, not again in each comparison. A server
    // without a title is placed by its name.
    for (auto it = servers.cbegin(); it != servers.cend(); ++it)
        entries.push_back({it.value().title.value_or(it.key()).toLower(), it.key()});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.display != b.display)
            return standardStringLess(a.display, b.display);
        // Titles that differ only in case are equal here, so the unique server name decides and
        // the order stays the same from call to call.
        return standardStringLess(a.name, b.name);
    });
    QStringList names;
    for (const Entry& entry : entries)
        names.append(entry.name);
    return names;
}

// A public base that is absent, empty or only blanks means the default, so callers need not tell
// these cases apart.
QString BridgeConfig::effectivePublicBase() const {
    if (publicBase) {
        const QString trimmed = trimmedBlanks(*publicBase);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return defaultPublicBase();
}

// Gives nothing for an unknown server, for one without an endpoint id, or when the parts do not
// form a valid URL. withEndpointIDs() supplies missing ids beforehand.
std::optional<QUrl> BridgeConfig::endpointURL(const QString& server) const {
    const auto it = servers.constFind(server);
    if (it == servers.cend() || !it->endpointId)
        return std::nullopt;
    const QUrl url(withoutTrailingSolidus(effectivePublicBase()) + QStringLiteral("/mcp/") +
                   endpointIdText(*it->endpointId));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Fills only the gaps, since an existing id is part of the server's URL and replacing it would
// change that URL. New ids are random, so two calls on the same config differ; the result has to
// be stored for the URLs to last.
BridgeConfig BridgeConfig::withEndpointIDs() const {
    BridgeConfig result = *this;
    for (ServerConfig& server : result.servers)
        if (!server.endpointId)
            server.endpointId = QUuid::createUuid();
    return result;
}

BridgeConfig BridgeConfig::normalized() const {
    BridgeConfig result = *this;
    for (ServerConfig& server : result.servers)
        server = server.normalized();
    if (result.publicBase) {
        result.publicBase = trimmedBlanks(*result.publicBase);
        if (result.publicBase->isEmpty())
            result.publicBase.reset();
    }
    return result;
}

// Works in four steps: check both texts, bring them to one spelling, compare them with the current
// backend, and only then change a copy. A refused text throws a ValidationIssue that names its
// field, and this config stays as it was.
BridgeConfig BridgeConfig::switchingBackend(const QString& newPublicBase,
                                            const QString& newEndpoint) const {
    const QString baseText = newPublicBase.trimmed();
    const QString endpointText = newEndpoint.trimmed();
    // An "@" in the authority is a user part, even an empty one ("https://:@host").
    auto hasExtras = [](const QUrl& url) {
        return url.authority().contains(u'@') || url.hasQuery() || url.hasFragment();
    };

    // StrictMode reports malformed text as invalid, where the default mode would try to repair it.
    QUrl base(baseText, QUrl::StrictMode);
    if (!base.isValid() || !ConfigValidator::isHTTPURL(baseText, true) || hasExtras(base) ||
        !(base.path().isEmpty() || base.path() == u"/"))
        throw ValidationIssue(QStringLiteral("publicBase"),
                              QStringLiteral("Enter an HTTPS origin without a path, "
                                             "credentials, or query."));

    // Unlike the public base, the endpoint may have a path; only user parts, queries and fragments
    // are refused.
    QUrl endpointURL(endpointText, QUrl::StrictMode);
    if (!endpointURL.isValid() || !ConfigValidator::isValidEndpoint(endpointText) ||
        hasExtras(endpointURL))
        throw ValidationIssue(QStringLiteral("endpoint"),
                              QStringLiteral("Enter a WSS URL without credentials or a query."));

    for (QUrl* url : {&base, &endpointURL}) {
        url->setScheme(url->scheme().toLower());
        url->setHost(url->host().toLower());
    }
    base.setPath(QString());
    if (endpointURL.path() == u"/")
        endpointURL.setPath(QString());

    // Checked again because the setters above may have left a URL invalid; an empty text stands
    // for that.
    const QString builtBase = base.isValid() ? base.toString(QUrl::FullyEncoded) : QString();
    const QString builtEndpoint =
        endpointURL.isValid() ? endpointURL.toString(QUrl::FullyEncoded) : QString();
    if (builtBase.isEmpty() || builtEndpoint.isEmpty())
        throw ValidationIssue(QStringLiteral("backend"),
                              QStringLiteral("Enter valid HTTP and WebSocket URLs."));

    // Choosing the current backend again keeps the account and the enabled servers. The effective
    // base is compared, so an unset publicBase matches when the user enters the default address.
    if (withoutTrailingSolidus(effectivePublicBase()) == builtBase && endpoint == builtEndpoint)
        return *this;

    BridgeConfig result = *this;
    result.publicBase = builtBase;
    result.endpoint = builtEndpoint;
    // A real switch drops the account and turns every server off. `enabled` becomes an explicit
    // false instead of absent, so json() writes it; endpoint ids, titles and tool lists are kept.
    result.account.reset();
    for (ServerConfig& server : result.servers)
        server.enabled = false;
    return result;
}

// Missing texts and a missing "servers" give empty values instead of errors; only a value of the
// wrong type, or a server entry that cannot be read, throws.
BridgeConfig BridgeConfig::fromJSON(const JSONValue& json) {
    const JSONValue::Object* object = json.objectRef();
    if (!object)
        throw ConfigError::structure(QStringLiteral("The config must be a JSON object"));
    ObjectReader reader(*object, QString());

    BridgeConfig config;
    config.machine = reader.string(QStringLiteral("machine")).value_or(QString());
    config.endpoint = reader.string(QStringLiteral("endpoint")).value_or(QString());
    config.publicBase = reader.string(QStringLiteral("publicBase"));
    config.account = reader.string(QStringLiteral("account"));

    if (const auto servers = reader.take(QStringLiteral("servers"))) {
        const JSONValue::Object* entries = servers->objectRef();
        if (!entries)
            throw ConfigError::structure(QStringLiteral("servers must be an object"));
        // The path makes errors point at the entry: a server "mail" without a transport reports
        // "servers.mail.transport is missing". The first bad entry ends the whole read.
        for (auto it = entries->cbegin(); it != entries->cend(); ++it)
            config.servers.insert(it.key(), ServerConfig::fromJSON(
                                                it.value(), QStringLiteral("servers.") + it.key()));
    }
    config.extra = std::move(reader).remaining();
    return config;
}

// Bytes that cannot be parsed and JSON of the wrong shape both end in ConfigError::structure, so a
// caller handles one kind of error.
BridgeConfig BridgeConfig::fromData(const QByteArray& bytes) {
    JSONValue::ParseFailure failure;
    const auto json = JSONValue::parse(bytes, failure);
    if (!json) {
        // The place lets the user find a stray comma in a file edited by hand.
        const QString what = failure.reason == JSONValue::ParseFailure::Reason::notUTF8
                                 ? QStringLiteral("The file is not valid UTF-8")
                                 : QStringLiteral("The file is not valid JSON");
        throw ConfigError::structure(QStringLiteral("%1 (line %2, column %3).")
                                         .arg(what)
                                         .arg(failure.line)
                                         .arg(failure.column));
    }
    return fromJSON(*json);
}

// The counterpart of fromJSON(), again starting from the unknown keys. "servers" is written even
// when there are none, while an absent publicBase or account leaves no key behind.
JSONValue BridgeConfig::json() const {
    JSONValue::Object object = extra;
    object.insert(QStringLiteral("machine"), machine);
    object.insert(QStringLiteral("endpoint"), endpoint);
    if (publicBase)
        object.insert(QStringLiteral("publicBase"), *publicBase);
    if (account)
        object.insert(QStringLiteral("account"), *account);
    JSONValue::Object entries;
    for (auto it = servers.cbegin(); it != servers.cend(); ++it)
        entries.insert(it.key(), it.value().json());
    object.insert(QStringLiteral("servers"), std::move(entries));
    return object;
}

QByteArray BridgeConfig::serialized() const {
    return json().serialized(true);
}

} // namespace tw
