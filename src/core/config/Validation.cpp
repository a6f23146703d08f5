/*
 * Checks a whole configuration or one server against fixed rules and collects an issue for what
 * breaks them, without stopping at the first. The configuration check runs its own fields first,
 * then hands each server with its dotted path to the server check, whose issues are appended. The
 * small predicates underneath are independent of each other and can be used alone. The same
 * character rule serves both to validate names and to derive proposals from titles and host names,
 * so a non-empty proposal passes validation.
 */
#include "core/config/Validation.h"

#include "core/config/BridgeConfig.h"

#include <QTextBoundaryFinder>
#include <QUrl>
#include <algorithm>
#include <cstring>

namespace tw {

// The text is kept in the object because the caller receives a bare pointer. Each call rebuilds
// it, so the pointer holds until the next call or the end of the issue.
const char* ValidationIssue::what() const noexcept {
    m_what = description().toUtf8();
    return m_what.constData();
}

namespace {

bool isNameCharacter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
}

QString keepNameCharacters(const QString& text) {
    QString result;
    // Walks code points, so a character outside the basic plane is dropped as one unit and not as
    // two surrogates. The narrowing cast below loses nothing, since what passes the test is ASCII.
    for (const char32_t c : text.toLower().toUcs4()) {
        // The length limit of isValidName. "My Very Long Server Name" becomes "myverylongserver",
        // cut after 16 kept characters.
        if (result.size() == 16)
            break;
        if (isNameCharacter(c))
            result.append(QChar(char16_t(c)));
    }
    return result;
}

// Parses as URL components; nothing when the text is not a URL with a scheme and a host.
std::optional<QUrl> urlWithHost(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// The host exactly as the text writes it, lowercased and without its square brackets. The
// URL library rewrites hosts (0x7f.0.0.1 becomes 127.0.0.1), which must not widen a rule.
QString writtenHost(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    // Without "//" after the first colon there is no authority. The empty result equals none of
    // the hosts isValidEndpoint accepts.
    if (colon < 0 || text.mid(colon + 1, 2) != u"//")
        return {};
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    QString host = text.mid(start, end - start);
    host.remove(0, host.lastIndexOf(u'@') + 1);
    // Brackets are handled before the port, because an IPv6 address has colons of its own:
    // "[::1]:8080" gives "::1". An unclosed bracket gives an empty host.
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        host = close < 0 ? QString() : host.mid(1, close - 1);
    } else if (const qsizetype port = host.indexOf(u':'); port >= 0) {
        host.truncate(port);
    }
    return host.toLower();
}

// Adds at most two issues per list: one for its length and one for the first bad name. The numbers
// are written out in the messages, so they must be changed together with the constants.
void checkToolNames(const QStringList& names, const QString& path, QList<ValidationIssue>& issues) {
    if (names.size() > ConfigValidator::maxTools)
        issues.append({path, QStringLiteral("at most 500 tools")});
    for (const QString& name : names) {
        if (!ConfigValidator::isValidToolName(name)) {
            issues.append({path, QStringLiteral("tool names must be 1 to 128 characters")});
            return;
        }
    }
}

// RFC 9110's token characters besides letters and digits.
bool isTokenCharacter(QChar c) {
    const char16_t u = c.unicode();
    // strchr also finds the terminating NUL, hence the test against 0. The test against 0x80 comes
    // before the cast, which could turn U+0121 into "!".
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           (u != 0 && u < 0x80 && std::strchr("!#$%&'*+-.^_`|~", char(u)));
}

// One issue at most per dictionary, as for tool names: the rule, not each name.
void checkNames(const std::optional<StringMap>& values, bool (*isValid)(const QString&),
                const QString& rule, const QString& path, QList<ValidationIssue>& issues) {
    if (!values)
        return;
    const QStringList names = values->keys();
    // An empty dictionary passes, as all_of is true for no elements.
    if (!std::all_of(names.cbegin(), names.cend(), isValid))
        issues.append({path, rule});
}

} // namespace

bool ConfigValidator::isValidEnvironmentName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'=') && !name.contains(QChar(u'\0'));
}

bool ConfigValidator::isValidHeaderName(const QString& name) {
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), isTokenCharacter);
}

bool ConfigValidator::isValidName(const QString& name) {
    // Counts UTF-16 units, which equal characters for any name that gets past the ASCII test
    // below.
    if (name.isEmpty() || name.size() > 16)
        return false;
    return std::all_of(name.cbegin(), name.cend(),
                       [](QChar c) { return isNameCharacter(c.unicode()); });
}

bool ConfigValidator::isValidToolName(const QString& name) {
    if (name.isEmpty())
        return false;
    const qsizetype length = characterCount(name);
    return length >= 1 && length <= maxToolNameCharacters;
}

qsizetype ConfigValidator::characterCount(const QString& text) {
    // ASCII needs no grapheme pass: each character stands alone but a CR LF pair, which is one.
    const bool ascii =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    // "a\r\nb" has four units and one CR LF pair, so it counts as three.
    if (ascii)
        return text.size() - text.count(QStringLiteral("\r\n"));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0 and each step ends one cluster, so the number of steps is
    // the number of characters.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString ConfigValidator::proposedServerName(const QString& title) {
    return keepNameCharacters(title);
}

QString ConfigValidator::proposedMachineName(const QString& host) {
    const QStringList pieces = host.split(u'.', Qt::SkipEmptyParts);
    // Only the first label is used: "mac-mini.local" gives "macmini". A host of dots alone has no
    // labels and falls through to "mac".
    const QString name = keepNameCharacters(pieces.isEmpty() ? host : pieces.first());
    return name.isEmpty() ? QStringLiteral("mac") : name;
}

bool ConfigValidator::isHTTPURL(const QString& text, bool httpsOnly) {
    const auto url = urlWithHost(text);
    if (!url)
        return false;
    const QString scheme = url->scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && !httpsOnly);
}

bool ConfigValidator::isValidEndpoint(const QString& text) {
    const auto url = urlWithHost(text);
    if (!url)
        return false;
    const QString scheme = url->scheme().toLower();
    if (scheme == u"wss")
        return true;
    if (scheme != u"ws")
        return false;
    const QString host = writtenHost(text);
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

QList<ValidationIssue> ConfigValidator::validate(const BridgeConfig& config) {
    QList<ValidationIssue> issues;
    if (!isValidName(config.machine))
        issues.append({QStringLiteral("machine"), nameRule});
    if (!isValidEndpoint(config.endpoint))
        issues.append(
            {QStringLiteral("endpoint"),
             QStringLiteral("must be a wss:// URL (ws:// is accepted for localhost only)")});
    // An absent optional field is accepted, while one that is present must hold a usable value.
    if (config.publicBase && !isHTTPURL(*config.publicBase, true))
        issues.append({QStringLiteral("publicBase"), QStringLiteral("must be an https:// URL")});
    if (config.account && config.account->isEmpty())
        issues.append({QStringLiteral("account"), QStringLiteral("must not be empty")});
    if (config.servers.size() > BridgeConfig::maxServers)
        issues.append({QStringLiteral("servers"), QStringLiteral("at most ") +
                                                      QString::number(BridgeConfig::maxServers) +
                                                      QStringLiteral(" servers")});
    for (const QString& name : config.serverNames()) {
        const QString path = QStringLiteral("servers.") + name;
        if (!isValidName(name))
            issues.append({path, QStringLiteral("server name ") + nameRule});
        // Runs even when the name is invalid, so the user sees the server's other problems in the
        // same pass.
        issues.append(validate(config.servers.value(name), path));
    }
    return issues;
}

QList<ValidationIssue> ConfigValidator::validate(const ServerConfig& server, const QString& path) {
    QList<ValidationIssue> issues;
    auto at = [&path](const char* key) { return path + u'.' + QLatin1String(key); };

    if (server.title &&
        (server.title->isEmpty() || characterCount(*server.title) > maxTitleCharacters))
        issues.append({at("title"), QStringLiteral("must be 1 to 64 characters")});
    // Only the fields its transport uses are checked: a command left on a remote server, or a URL
    // on a local one, raises no issue.
    if (isRemote(server.transport)) {
        if (!isHTTPURL(server.url, false))
            issues.append({at("url"), QStringLiteral("must be an http(s) URL")});
    } else {
        if (server.command.isEmpty())
            issues.append({at("command"), QStringLiteral("is required")});
        if (server.cwd && server.cwd->isEmpty())
            issues.append({at("cwd"), QStringLiteral("must not be empty")});
    }
    checkToolNames(server.read, at("read"), issues);
    checkToolNames(server.write, at("write"), issues);
    if (server.concurrency && (*server.concurrency < 1 || *server.concurrency > 4))
        issues.append({at("concurrency"), QStringLiteral("must be 1 to 4")});
    // The upper limit is ten minutes. An unset timeout or concurrency passes.
    if (server.callTimeoutMs && (*server.callTimeoutMs < 1 || *server.callTimeoutMs > 600000))
        issues.append({at("callTimeoutMs"), QStringLiteral("must be 1 to 600000")});
    // Last, so that the older rules keep their places in the list.
    if (isRemote(server.transport))
        checkNames(server.headers, isValidHeaderName, headerNameRule, at("headers"), issues);
    else
        checkNames(server.env, isValidEnvironmentName, environmentNameRule, at("env"), issues);
    return issues;
}

} // namespace tw
