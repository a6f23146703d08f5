/*
 * Builds the URLs and request bodies of the relay's OAuth and account endpoints and reads their
 * answers, without network access or state of its own. A sign-in passes through authorizeURL(),
 * then isCallback() and callbackItems(), then formEncode() and readTokenAnswer(). Builders and
 * readers that can fail return nullopt and leave the choice of error to the caller. statusError()
 * instead makes an error out of whatever body it gets.
 */
#include "core/account/AccountProtocol.h"

#include "core/base/Blanks.h"

#include <QSet>
#include <cmath>
#include <cstring>

namespace tw::RelayProtocol {

namespace {

// The characters that RFC 3986 lets stand unescaped anywhere in a URL. The ranges are spelled out
// so that the locale has no say and bytes above 127 fail.
bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Works on UTF-8 bytes, so "é" becomes "%C3%A9" and a space becomes "%20", not "+". `alsoKept`
// lists further characters to leave as they are.
QByteArray percentEncode(const QString& text, const char* alsoKept) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        // strchr also finds the terminating zero of its string, so without the test a zero byte
        // would pass unescaped.
        if (isUnreserved(c) || (c != '\0' && std::strchr(alsoKept, c))) {
            out += c;
        } else {
            out += '%';
            out += hex[(uchar(c) >> 4) & 0xF];
            out += hex[uchar(c) & 0xF];
        }
    }
    return out;
}

// A query value: what a URL query component allows, except "&", "=", "+" and "#", which
// would let a value add parameters of its own.
QByteArray queryValue(const QString& value) {
    return percentEncode(value, "!$'()*,;:@/?");
}

// The seconds a token may live: enough for any service, small enough that the expiry
// stays exact through the stored form.
constexpr double maximumLifetime = 1e10;

} // namespace

// Paths are appended with a leading slash, so a slash left here would be doubled. All trailing
// ones go: "host//" becomes "host".
QString normalizeBase(const QString& base) {
    QString normalized = trimmedBlanks(base);
    while (normalized.endsWith(u'/'))
        normalized.chop(1);
    return normalized;
}

// Only the values are escaped; names must already be plain. The value "a+b c" becomes "a%2Bb%20c",
// since a bare "+" would be read as a space.
QByteArray formEncode(const FormPairs& pairs) {
    QByteArray out;
    for (const auto& [name, value] : pairs) {
        if (!out.isEmpty())
            out += '&';
        out += name.toUtf8() + '=' + percentEncode(value, "");
    }
    return out;
}

// An empty name would address the whole collection. "." and ".." consist of unreserved characters,
// so escaping leaves them alone and URL handling could resolve them to another path. A slash is
// escaped: "a/b" becomes the single segment "a%2Fb".
std::optional<QString> machinePath(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    return QStringLiteral("/api/machines/") + QString::fromLatin1(percentEncode(name, ""));
}

// Strict mode refuses a malformed URL, where the tolerant default would try to repair it.
std::optional<QUrl> endpointURL(const QString& base, const QString& path) {
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The base must come without a trailing slash, because both the endpoint and the resource value
// are made by appending to it.
std::optional<QUrl> authorizeURL(const QString& base, const QString& clientID,
                                 const QString& challenge, const QString& state) {
    const FormPairs items = {
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), redirectURI},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("resource"), base + QStringLiteral("/mcp")},
    };
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += name.toUtf8() + '=' + queryValue(value);
    }
    return endpointURL(base, QStringLiteral("/oauth/authorize?") + QString::fromLatin1(query));
}

bool isCallback(const QString& url) {
    const qsizetype colon = url.indexOf(u':');
    if (colon < 0 || url.left(colon).compare(u"tarnwick", Qt::CaseInsensitive) != 0 ||
        url.mid(colon + 1, 2) != u"//")
        return false;
    // The host as written: between "//" and the path, without user information or port.
    const qsizetype authorityStart = colon + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && url.at(authorityEnd) != u'/' &&
           url.at(authorityEnd) != u'?' && url.at(authorityEnd) != u'#')
        ++authorityEnd;
    QString host = url.mid(authorityStart, authorityEnd - authorityStart);
    // With the authority "user@oauth:80" this leaves "oauth:80", and the next step "oauth".
    // Without an "@" the search gives -1, and the text is kept from position 0.
    host = host.mid(host.lastIndexOf(u'@') + 1);
    if (const qsizetype port = host.lastIndexOf(u':'); port >= 0)
        host.truncate(port);
    // The host was taken from the text because QUrl lowercases it: written as "OAuth" it fails
    // here, while the scheme may be in any case.
    const QUrl parsed(url);
    return host == u"oauth" && parsed.isValid() && parsed.path() == u"/callback";
}

// An unreadable URL or one without a query gives items that are all unset.
CallbackItems callbackItems(const QString& url) {
    CallbackItems items;
    const QUrl parsed(url);
    if (!parsed.isValid() || !parsed.hasQuery())
        return items;
    // Split while still encoded, then decoded piece by piece, so an escaped "&" stays inside its
    // value: "code=a%26b&code=c" gives the code "a&b", and the second item is ignored.
    const QString query = parsed.query(QUrl::FullyEncoded);
    QSet<QString> seen;
    for (const QString& piece : query.split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        // For a piece without "=" the position is -1, and left(-1) gives the whole piece as the
        // name.
        const QString name = QUrl::fromPercentEncoding(piece.left(equals).toUtf8());
        std::optional<QString>* slot = name == u"state"   ? &items.state
                                       : name == u"error" ? &items.error
                                       : name == u"code"  ? &items.code
                                                          : nullptr;
        // The first item of a name counts, even one without a value.
        if (!slot || seen.contains(name))
            continue;
        // Recorded apart from the slot, which stays unset for an item without "=". In
        // "state&state=x" the state therefore remains unset.
        seen.insert(name);
        if (equals >= 0)
            *slot = QUrl::fromPercentEncoding(piece.mid(equals + 1).toUtf8());
    }
    return items;
}

QByteArray registrationBody() {
    return JSONValue(JSONValue::Object{
                         {QStringLiteral("client_name"), clientName},
                         {QStringLiteral("redirect_uris"), JSONValue::Array{redirectURI}},
                     })
        .serialized(false);
}

JSONValue machineKeyBody(const DevicePublicKey& key) {
    return JSONValue::Object{
        {QStringLiteral("jwk"),
         JSONValue::Object{
             {QStringLiteral("kty"), key.kty},
             {QStringLiteral("crv"), key.crv},
             {QStringLiteral("x"), key.x},
         }},
    };
}

std::optional<JSONValue::Object> answerObject(const QByteArray& body) {
    const auto parsed = JSONValue::parse(body);
    if (!parsed)
        return std::nullopt;
    return parsed->objectValue();
}

// An empty identifier is refused, so the client does not store one and reuse it for later
// sign-ins.
std::optional<QString> readClientID(const QByteArray& body) {
    const auto object = answerObject(body);
    if (!object)
        return std::nullopt;
    const auto id = object->value(QStringLiteral("client_id")).stringValue();
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

std::optional<TokenSet> readTokenAnswer(const QByteArray& body,
                                        const std::optional<QString>& previousRefreshToken,
                                        const QDateTime& now) {
    const auto object = answerObject(body);
    if (!object)
        return std::nullopt;
    const auto access = object->value(QStringLiteral("access_token")).stringValue();
    if (!access || access->isEmpty())
        return std::nullopt;

    // An answer without a readable expires_in is taken to last an hour.
    double lifetime = 3600;
    const JSONValue expiresIn = object->value(QStringLiteral("expires_in"));
    if (const auto whole = expiresIn.intValue())
        lifetime = double(*whole);
    else if (const auto fractional = expiresIn.doubleValue())
        lifetime = *fractional;
    // The limit keeps the product below at 1e13 ms, well within qint64, and the first test stops
    // values that llround cannot convert. A negative lifetime within the limit passes: the token
    // counts as expired and is refreshed at its next use.
    if (!std::isfinite(lifetime) || std::fabs(lifetime) > maximumLifetime)
        return std::nullopt;

    std::optional<QString> refresh = object->value(QStringLiteral("refresh_token")).stringValue();
    // A service may leave the refresh token out when the old one stays in force. At a sign-in
    // there is no old one, and the answer is refused.
    if (!refresh)
        refresh = previousRefreshToken;
    if (!refresh)
        return std::nullopt;
    // Rounded to whole milliseconds, so a lifetime of 1.5 s adds 1500.
    return TokenSet{*access, *refresh, now.addMSecs(qint64(std::llround(lifetime * 1000.0)))};
}

std::optional<QList<AccountMachine>> readMachineList(const QByteArray& body) {
    const auto object = answerObject(body);
    if (!object)
        return std::nullopt;
    const auto list = object->value(QStringLiteral("machines")).arrayValue();
    if (!list)
        return std::nullopt;
    QList<AccountMachine> machines;
    for (const JSONValue& element : *list) {
        const auto machine = AccountMachine::fromJSON(element);
        // One unreadable entry fails the whole list, so a caller does not take a partial list for
        // the full one. An empty array is a valid, empty list.
        if (!machine)
            return std::nullopt;
        machines.append(*machine);
    }
    return machines;
}

// Works with any body. A 502 with an HTML page gives the code "http_502" and an empty message; a
// 400 whose error is "invalid_grant" keeps that code. The status is passed on as well, since the
// client decides on refreshes by it.
AccountError statusError(int status, const QByteArray& body) {
    const auto object = answerObject(body).value_or(JSONValue::Object{});
    const QString code = object.value(QStringLiteral("error"))
                             .stringValue()
                             .value_or(QStringLiteral("http_") + QString::number(status));
    QString message;
    if (const auto text = object.value(QStringLiteral("message")).stringValue())
        message = *text;
    else if (const auto description =
                 object.value(QStringLiteral("error_description")).stringValue())
        message = *description;
    return AccountError::server(status, code, message);
}

} // namespace tw::RelayProtocol
