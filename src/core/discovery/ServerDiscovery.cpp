/*
 * Finds MCP servers already set up in other applications and turns them into proposals for this
 * program's configuration. Files are read in the order of the locations, their definitions are
 * reduced to one map per file, and each usable entry becomes a candidate. Only then are candidates
 * sorted into servers already present, remote ones that are merely noted, and new local ones that
 * get a title, a unique name and a summary. A signature decides whether two candidates are the
 * same server, so repeats just add their source. Keys are sorted before use, which keeps the
 * outcome independent of the order inside a file.
 */
#include "core/discovery/ServerDiscovery.h"

#include "core/base/RegularFile.h"
#include "core/config/Validation.h"
#include "core/discovery/CodexTOML.h"

#include <QDir>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUuid>
#include <algorithm>

namespace tw {

namespace {

struct SourceInfo {
    DiscoverySource source;
    const char16_t* rawValue;
    const char16_t* displayName;
};

// info() uses the enumerator's value as an index, so the rows must stand in the order of the enum.
constexpr std::array<SourceInfo, 6> sourceInfo = {{
    {DiscoverySource::claudeCode, u"claudeCode", u"Claude Code"},
    {DiscoverySource::claudeDesktop, u"claudeDesktop", u"Claude Desktop"},
    {DiscoverySource::cursor, u"cursor", u"Cursor"},
    {DiscoverySource::windsurf, u"windsurf", u"Windsurf"},
    {DiscoverySource::vsCode, u"vsCode", u"VS Code"},
    {DiscoverySource::codex, u"codex", u"Codex"},
}};

const SourceInfo& info(DiscoverySource source) {
    return sourceInfo[std::size_t(source)];
}

// Extended grapheme clusters: what a user counts as one character.
QStringList graphemes(const QString& text) {
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

// Cuts after whole user-perceived characters, so no accent or emoji is split. A shorter text is
// returned unchanged, and a count of 0 gives an empty string.
QString graphemePrefix(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < count; ++i) {
        if (finder.toNextBoundary() == -1)
            return text;
    }
    return text.left(finder.position());
}

// Joins a surrogate pair, so that letters outside the basic plane are classified correctly. An
// empty cluster gives 0.
char32_t firstCodePoint(const QString& cluster) {
    if (cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return cluster.isEmpty() ? 0 : cluster[0].unicode();
}

// One of the words among a key's tokens is enough to choose the row. name() finds the row again by
// its title, so titles must stay unique.
struct KnownTitle {
    QStringList words;
    QString title;
    QString shortName;
};

const QList<KnownTitle>& knownTitles() {
    // The first matching row wins: a key with both "mail" and "calendar" is titled Calendar.
    static const QList<KnownTitle> table = {
        {{u"reminders"_qs, u"reminder"_qs}, u"Reminders"_qs, u"reminders"_qs},
        {{u"imessage"_qs, u"messages"_qs}, u"Messages"_qs, u"messages"_qs},
        {{u"calendar"_qs, u"ical"_qs}, u"Calendar"_qs, u"calendar"_qs},
        {{u"contacts"_qs}, u"Contacts"_qs, u"contacts"_qs},
        {{u"mail"_qs}, u"Mail"_qs, u"mail"_qs},
        {{u"notes"_qs}, u"Apple Notes"_qs, u"notes"_qs},
        {{u"homeassistant"_qs, u"hass"_qs, u"ha"_qs}, u"Home Assistant"_qs, u"ha"_qs},
    };
    return table;
}

// The summary's own idea of a secret-looking argument name.
bool looksSecret(const QString& text) {
    // Matched anywhere in the text and deliberately broad in effect: "Authorization" is caught by
    // "auth", and so is "--author".
    static const QStringList words = {u"key"_qs,    u"token"_qs, u"secret"_qs,     u"password"_qs,
                                      u"passwd"_qs, u"auth"_qs,  u"credential"_qs, u"bearer"_qs};
    const QString lower = text.toLower();
    return std::any_of(words.begin(), words.end(),
                       [&](const QString& word) { return lower.contains(word); });
}

QString shorten(const QString& argument) {
    if (argument.startsWith(u'/') || argument.startsWith(u'~')) {
        const QStringList pieces = argument.split(u'/', Qt::SkipEmptyParts);
        // A path of up to three parts is shown whole. "/a/b/c/d" has four and becomes "…/b/c/d"; a
        // leading "~" counts as a part.
        if (pieces.size() < 4)
            return argument;
        return u"…/"_qs + pieces.mid(pieces.size() - 3).join(u'/');
    }
    return graphemePrefix(argument, 60);
}

// What a summary shows of a URL: no credentials, query or fragment; nothing when no text can
// be formed.
QString urlSummary(const QUrl& url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// A URL that carries a user or a password, shown as a remote server's URL is.
std::optional<QString> withoutCredentials(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // Nothing is returned for a URL without credentials, which leaves the argument to the caller's
    // later rules.
    if (!url.isValid() || (url.userName().isEmpty() && url.password().isEmpty()))
        return std::nullopt;
    return urlSummary(url);
}

// "NAME=value" and "Name: value" with a secret-looking name show the name alone; the
// separator met first wins, so a header's value is hidden whole.
std::optional<QString> maskedAssignment(const QString& argument) {
    const qsizetype equals = argument.indexOf(u'=');
    const qsizetype colon = argument.indexOf(u':');
    // "Authorization: Bearer a=b" looks secret before both separators; the colon comes first,
    // giving "Authorization: •••". In "API_KEY=a:b" the equals sign comes first, giving
    // "API_KEY=•••".
    const bool equalsMasks = equals >= 0 && looksSecret(argument.left(equals));
    const bool colonMasks = colon >= 0 && looksSecret(argument.left(colon));
    if (colonMasks && (!equalsMasks || colon < equals))
        return argument.left(colon) + u": •••"_qs;
    if (equalsMasks)
        return argument.left(equals) + u"=•••"_qs;
    return std::nullopt;
}

// One argument that is neither a flag nor masked by the flag before it.
QString shownArgument(const QString& argument) {
    if (const std::optional<QString> url = withoutCredentials(argument))
        return shorten(*url);
    if (const std::optional<QString> masked = maskedAssignment(argument))
        return *masked;
    if (const qsizetype equals = argument.indexOf(u'='); equals >= 0) {
        if (const std::optional<QString> url = withoutCredentials(argument.mid(equals + 1)))
            return shorten(argument.left(equals + 1) + *url);
    }
    return shorten(argument);
}

QString lastPathComponent(const QString& command) {
    QString path = command;
    // Trailing slashes are dropped first, so "/opt/tool/" gives "tool". A path of slashes alone
    // ends as "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || path.size() == 1)
        return path;
    return path.mid(slash + 1);
}

int decimalDigits(int n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Canonical composed form compared by Unicode scalar values, independent of any locale.
bool keyLess(const QString& a, const QString& b) {
    // Normalising first makes an accented letter compare equal whether it is stored as one code
    // point or as letter plus mark.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

std::optional<QMap<QString, QString>> stringMembers(const JSONValue::Object& definition,
                                                    const QString& name) {
    const std::optional<JSONValue::Object> object = definition.value(name).objectValue();
    if (!object)
        return std::nullopt;
    QMap<QString, QString> strings;
    for (auto it = object->cbegin(); it != object->cend(); ++it) {
        // Entries that are not strings are left out. If none remain, the result is the same as for
        // a missing map, so callers never get an empty one.
        if (const std::optional<QString> text = it.value().stringValue())
            strings.insert(it.key(), *text);
    }
    if (strings.isEmpty())
        return std::nullopt;
    return strings;
}

void mergeMap(JSONValue::Object& merged, const JSONValue::Object& top, const QString& name) {
    const std::optional<JSONValue::Object> map = top.value(name).objectValue();
    if (!map)
        return;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        // The first definition of a key stays, so callers merge the maps in order of precedence.
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    }
}

void addSource(QList<DiscoverySource>& sources, DiscoverySource source) {
    if (!sources.contains(source))
        sources.append(source);
}

// A definition as found in one file, before repeats across files are brought together.
struct Candidate {
    QString key;
    DiscoverySource source;
    ServerConfig config;
};

} // namespace

QString rawValue(DiscoverySource source) {
    return QString::fromUtf16(info(source).rawValue);
}

QString displayName(DiscoverySource source) {
    return QString::fromUtf16(info(source).displayName);
}

std::optional<DiscoverySource> discoverySource(const QString& raw) {
    for (const SourceInfo& entry : sourceInfo) {
        // An exact, case-sensitive match, the reverse of rawValue.
        if (raw == QStringView(entry.rawValue))
            return entry.source;
    }
    return std::nullopt;
}

QString DiscoveredServer::sourceList() const {
    QStringList names;
    for (const DiscoverySource source : sources)
        names.append(displayName(source));
    return names.join(u", ");
}

ServerDiscovery::ServerDiscovery(const QString& home, const Environment& environment) {
    const QDir homeDir(home);
    // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
    QString configHome = environment.value(u"XDG_CONFIG_HOME"_qs);
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = homeDir.filePath(u".config"_qs);
    const QDir configDir(configHome);
    // The order matters to discover(): when two applications define the same server, the earlier
    // one supplies the key from which title and name are made.
    locations = {
        {DiscoverySource::claudeCode, homeDir.filePath(u".claude.json"_qs)},
        {DiscoverySource::claudeDesktop,
         configDir.filePath(u"Claude/claude_desktop_config.json"_qs)},
        {DiscoverySource::cursor, homeDir.filePath(u".cursor/mcp.json"_qs)},
        {DiscoverySource::windsurf, homeDir.filePath(u".codeium/windsurf/mcp_config.json"_qs)},
        {DiscoverySource::vsCode, configDir.filePath(u"Code/User/mcp.json"_qs)},
        {DiscoverySource::codex, homeDir.filePath(u".codex/config.toml"_qs)},
    };
}

ServerDiscovery::ServerDiscovery(const QList<Location>& locations)
    : locations(locations) {}

namespace {

// Where each source's JSON file keeps its maps of server definitions.
QList<QStringList> mapPaths(DiscoverySource source) {
    // Has to cover the maps that definitions() merges, because others are not built by the parser.
    // The "*" stands for each project in turn.
    switch (source) {
    case DiscoverySource::claudeCode:
        return {{u"mcpServers"_qs}, {u"projects"_qs, u"*"_qs, u"mcpServers"_qs}};
    case DiscoverySource::vsCode:
        return {{u"servers"_qs}, {u"mcpServers"_qs}};
    default:
        return {{u"mcpServers"_qs}};
    }
}

} // namespace

std::optional<JSONValue::Object> ServerDiscovery::definitions(const QByteArray& bytes,
                                                              DiscoverySource source) {
    if (source == DiscoverySource::codex) {
        // Stateless makes a sequence cut off at the end of the bytes an error too, so a damaged
        // file is reported and not read in part.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return CodexTOML::servers(text);
    }
    // Heavy users' files hold large histories beside their servers: only the maps read
    // below are built.
    const std::optional<JSONValue> parsed = JSONValue::parseMembers(bytes, mapPaths(source));
    // Nothing means the file could not be understood, and discover() lists it as unreadable. A
    // valid file without servers gives an empty object instead.
    if (!parsed)
        return std::nullopt;
    const std::optional<JSONValue::Object> top = parsed->objectValue();
    if (!top)
        return std::nullopt;
    JSONValue::Object merged;
    switch (source) {
    case DiscoverySource::claudeCode:
        // Top-level servers go in first and win over a project's server of the same key. Among
        // projects, the first by sorted name wins.
        mergeMap(merged, *top, u"mcpServers"_qs);
        if (const std::optional<JSONValue::Object> projects =
                top->value(u"projects"_qs).objectValue()) {
            QStringList names = projects->keys();
            std::sort(names.begin(), names.end(), keyLess);
            for (const QString& name : names) {
                const std::optional<JSONValue::Object> project =
                    projects->value(name).objectValue();
                if (project && !project->isEmpty())
                    mergeMap(merged, *project, u"mcpServers"_qs);
            }
        }
        break;
    case DiscoverySource::vsCode:
        // Where both maps define a key, "servers" takes precedence.
        mergeMap(merged, *top, u"servers"_qs);
        mergeMap(merged, *top, u"mcpServers"_qs);
        break;
    default:
        mergeMap(merged, *top, u"mcpServers"_qs);
        break;
    }
    return merged;
}

std::optional<ServerConfig> ServerDiscovery::serverConfig(const JSONValue& value) {
    const std::optional<JSONValue::Object> definition = value.objectValue();
    if (!definition || definition->isEmpty())
        return std::nullopt;
    ServerConfig config;
    const QString command = definition->value(u"command"_qs).stringValue().value_or(QString());
    // A command settles the matter: any URL in the same definition is then ignored. A command that
    // is not a string reads as empty.
    if (!command.isEmpty()) {
        config.transport = Transport::stdio;
        config.command = command;
        for (const JSONValue& argument :
             definition->value(u"args"_qs).arrayValue().value_or(JSONValue::Array())) {
            if (const std::optional<QString> text = argument.stringValue())
                config.args.append(*text);
        }
        // Stays unset when the definition has no usable variables.
        config.env = stringMembers(*definition, u"env"_qs);
        // Kept: a server started in another folder than the one it was set up for fails.
        const QString cwd = definition->value(u"cwd"_qs).stringValue().value_or(QString());
        if (!cwd.isEmpty())
            config.cwd = cwd;
        return config;
    }
    // The second spelling is tried only when "url" is absent or not a string. An empty "url"
    // string ends in no server.
    std::optional<QString> url = definition->value(u"url"_qs).stringValue();
    if (!url)
        url = definition->value(u"serverUrl"_qs).stringValue();
    if (!url || url->isEmpty())
        return std::nullopt;
    std::optional<QString> word = definition->value(u"type"_qs).stringValue();
    if (!word)
        word = definition->value(u"transport"_qs).stringValue();
    // Any word containing "sse" selects SSE and any other word selects HTTP. With no word at all
    // the URL decides: one ending in "/sse" is SSE.
    const QString protocol = word.value_or(QString()).toLower();
    if (protocol.contains(u"sse"))
        config.transport = Transport::sse;
    else if (!protocol.isEmpty())
        config.transport = Transport::http;
    else
        config.transport = url->endsWith(u"/sse") ? Transport::sse : Transport::http;
    config.url = *url;
    config.headers = stringMembers(*definition, u"headers"_qs);
    return config;
}

// Works in two passes. The first gathers candidates from all files; the second compares them with
// the existing configuration and with each other.
DiscoveryResult ServerDiscovery::discover(const std::optional<BridgeConfig>& existing) const {
    DiscoveryResult result;
    QList<Candidate> candidates;
    for (const Location& location : locations) {
        const RegularFile::Contents file = RegularFile::read(location.url, maximumFileSize);
        // A missing file only means the application is not in use, so it is passed over silently;
        // an unreadable one is reported.
        if (file.outcome == RegularFile::Outcome::missing)
            continue;
        if (file.outcome == RegularFile::Outcome::unreadable) {
            result.unreadable.append(location.source);
            continue;
        }
        const std::optional<JSONValue::Object> found = definitions(file.bytes, location.source);
        if (!found) {
            result.unreadable.append(location.source);
            continue;
        }
        QStringList keys = found->keys();
        std::sort(keys.begin(), keys.end(), keyLess);
        for (const QString& key : keys) {
            // An entry with neither command nor URL is skipped without marking its file as
            // unreadable.
            if (std::optional<ServerConfig> config = serverConfig(found->value(key)))
                candidates.append({key, location.source, *config});
        }
    }

    QSet<QString> taken;
    QSet<QString> existingSignatures;
    if (existing) {
        for (auto it = existing->servers.cbegin(); it != existing->servers.cend(); ++it) {
            // Names in use are reserved up front, so that a proposal cannot collide with a
            // configured server.
            taken.insert(it.key());
            existingSignatures.insert(signature(it.value()));
        }
    }
    QSet<QString> countedExisting;
    // Both maps lead from a signature to a position in the matching result list. They stay valid
    // because the lists are only appended to.
    QMap<QString, qsizetype> noteIndex;
    QMap<QString, qsizetype> serverIndex;
    for (const Candidate& candidate : std::as_const(candidates)) {
        const QString identity = signature(candidate.config);
        if (existingSignatures.contains(identity)) {
            // Counts a configured server once, however many applications define it.
            if (!countedExisting.contains(identity)) {
                countedExisting.insert(identity);
                ++result.alreadyAdded;
            }
        } else if (isRemote(candidate.config.transport) && !isLocalURL(candidate.config.url)) {
            // A remote server on a public host is noted with its host and sources but gets no
            // proposal.
            if (noteIndex.contains(identity)) {
                addSource(result.alreadyRemote[noteIndex.value(identity)].sources,
                          candidate.source);
            } else {
                // Taken before the append, so the current size is the index the new entry will
                // have.
                noteIndex.insert(identity, result.alreadyRemote.size());
                const QUrl url(candidate.config.url, QUrl::StrictMode);
                result.alreadyRemote.append({title(candidate.key),
                                             url.isValid() ? url.host() : QString(),
                                             {candidate.source}});
            }
        } else if (serverIndex.contains(identity)) {
            addSource(result.servers[serverIndex.value(identity)].sources, candidate.source);
        } else {
            DiscoveredServer server;
            server.key = candidate.key;
            server.sources = {candidate.source};
            server.proposedTitle = title(candidate.key);
            // The name is derived from the title, then made unique. It is reserved at once, so
            // that the next candidate with the same title gets another: "notes", then "notes2".
            server.proposedName = uniqueName(name(server.proposedTitle, candidate.key), taken);
            taken.insert(server.proposedName);
            server.config = candidate.config;
            server.config.title = server.proposedTitle;
            server.summary = summary(server.config);
            // Recorded before the append, as for the notes above, so that a later repeat finds
            // this entry and only adds its source.
            serverIndex.insert(identity, result.servers.size());
            result.servers.append(server);
        }
    }
    return result;
}

QStringList ServerDiscovery::tokens(const QString& text) {
    QStringList words;
    QString current;
    for (const QString& cluster : graphemes(text.toLower())) {
        // Only a cluster's first code point is tested, so combining marks stay with their letter.
        // "my-mcp_server2" gives "my", "mcp" and "server2".
        if (QChar::isLetterOrNumber(firstCodePoint(cluster))) {
            current += cluster;
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

QString ServerDiscovery::title(const QString& key) {
    const QStringList words = tokens(key);
    // Checked apart from the table, whose rows match on a single word: "home" alone must not be
    // enough.
    if (words.contains(u"home"_qs) && words.contains(u"assistant"_qs))
        return u"Home Assistant"_qs;
    for (const KnownTitle& row : knownTitles()) {
        if (std::any_of(words.begin(), words.end(),
                        [&](const QString& word) { return row.words.contains(word); }))
            return row.title;
    }
    QStringList kept;
    for (const QString& word : words) {
        // Filler words are dropped, so "mcp-server-weather" becomes "Weather". A key made of
        // nothing else keeps them: "mcp-server" becomes "Mcp Server".
        if (word != u"mcp" && word != u"server")
            kept.append(word);
    }
    if (kept.isEmpty())
        kept = words;
    // A key without letters or digits has no words and serves as its own title.
    if (kept.isEmpty())
        return key;
    QStringList written;
    for (const QString& word : std::as_const(kept)) {
        const QString first = graphemePrefix(word, 1);
        written.append(first.toUpper() + word.mid(first.size()));
    }
    // Keeps a composed title within ConfigValidator::maxTitleCharacters.
    return graphemePrefix(written.join(u' '), 64);
}

QString ServerDiscovery::name(const QString& title, const QString&) {
    // Known titles have fixed short names: "Home Assistant" gives "ha" and not "homeassistant".
    for (const KnownTitle& row : knownTitles()) {
        if (row.title == title)
            return row.shortName;
    }
    const QString proposed = ConfigValidator::proposedServerName(title);
    // A title without a to z or 0 to 9, such as one in Cyrillic, leaves nothing to propose.
    return proposed.isEmpty() ? u"server"_qs : proposed;
}

QString ServerDiscovery::uniqueName(const QString& name, const QSet<QString>& taken) {
    if (!taken.contains(name))
        return name;
    for (int n = 2; n <= 99; ++n) {
        // Shortens the base to make room for the number within 16 characters: "homeassistantpro"
        // is followed by "homeassistantpr2", and at 10 by "homeassistantp10".
        const QString candidate = graphemePrefix(name, 16 - decimalDigits(n)) + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
    // Ten characters plus six hexadecimal digits again make at most 16. This name is not looked up
    // in the taken set; it relies on the random digits.
    return graphemePrefix(name, 10) +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toLower();
}

QString ServerDiscovery::summary(const ServerConfig& config) {
    if (isRemote(config.transport)) {
        const QUrl url(config.url, QUrl::StrictMode);
        // An unparsable URL is not shown at all, since its credentials could not be separated from
        // the rest.
        if (!url.isValid())
            return u"URL"_qs;
        const QString text = urlSummary(url);
        return text.isEmpty() ? u"URL"_qs : text;
    }
    QStringList words = {lastPathComponent(config.command)};
    bool maskNext = false;
    // For /usr/local/bin/node with /a/b/c/d/run.js, --token, abc, --port and 80, the summary is
    // "node …/c/d/run.js --token ••• --port …".
    for (const QString& argument : config.args.mid(0, 4)) {
        // The argument after a secret-looking flag is hidden whatever it looks like, even if it is
        // another flag.
        if (maskNext) {
            words.append(u"•••"_qs);
            maskNext = false;
        } else if (argument.startsWith(u'-') && !argument.contains(u'=')) {
            if (const std::optional<QString> masked = maskedAssignment(argument)) {
                words.append(*masked); // a header glued to its flag carries its own value
            } else {
                words.append(argument);
                maskNext = looksSecret(argument);
            }
        } else {
            words.append(shownArgument(argument));
        }
    }
    if (config.args.size() > 4)
        words.append(u"…"_qs);
    return words.join(u' ');
}

QString ServerDiscovery::signature(const ServerConfig& config) {
    if (isRemote(config.transport))
        return u"url"_qs + QChar(0) + config.url;
    // NUL separators keep the argument "a b" apart from the two arguments "a" and "b". Environment
    // variables and title are not part of the signature, so servers that differ only there count
    // as one.
    const QString command =
        u"cmd"_qs + QChar(0) + config.command + QChar(0) + config.args.join(QChar(0));
    // One command in two project folders is two servers. A path holds no NUL, so the prefix
    // cannot be mistaken for a command's.
    const QString cwd = config.cwd.value_or(QString());
    return cwd.isEmpty() ? command : u"cwd"_qs + QChar(0) + cwd + QChar(0) + command;
}

bool ServerDiscovery::isLocalURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    QString host = url.host().toLower();
    // Brackets around an IPv6 address are removed if present, so that the comparisons below see
    // the bare address.
    if (host.startsWith(u'['))
        host.remove(0, 1);
    if (host.endsWith(u']'))
        host.chop(1);
    if (host.isEmpty())
        return false;
    if (host == u"localhost" || host == u"::1" || host.endsWith(u".local") ||
        host.endsWith(u".lan") || host.endsWith(u".internal"))
        return true;
    const QStringList pieces = host.split(u'.', Qt::SkipEmptyParts);
    // Tests for a dotted IPv4 address. A piece that is not a number ends the loop early, and the
    // host is then judged as a name.
    if (pieces.size() == 4) {
        QList<qint64> numbers;
        for (const QString& piece : pieces) {
            bool ok = false;
            const qint64 number = piece.toLongLong(&ok);
            if (!ok)
                break;
            numbers.append(number);
        }
        if (numbers.size() == 4) {
            const qint64 a = numbers[0];
            const qint64 b = numbers[1];
            return a == 10 || a == 127 || (a == 169 && b == 254) ||
                   (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
        }
    }
    // Link-local and unique-local IPv6 prefixes. The colon is required so that a name such as
    // fd.example.com is not taken for an address.
    if (host.startsWith(u"fe80:") || host.startsWith(u"fd") || host.startsWith(u"fc"))
        return host.contains(u':');
    if (host.contains(u'.'))
        return false;
    // What is left has no dot. A single-label name such as "nas" is taken as local, while any
    // other IPv6 address is remote.
    return !host.contains(u':');
}

} // namespace tw
