/*
 * Builds the account errors with their user-facing sentences and turns JSON into the account's
 * value types. Each fromJSON reader first asks for an object, then for its required strings, and
 * answers nothing when one is missing; a wrongly typed optional field either rejects the value or
 * is dropped, depending on the type. Numeric times pass through number() and then instant(), which
 * checks the range, while textual times go through internetDateTime(). storedJSON() and
 * fromStoredJSON() mirror each other and must keep the same keys and the same 2001 epoch.
 */
#include "core/account/AccountValues.h"

#include <QRegularExpression>
#include <cmath>

namespace tw {

namespace {

// 11323 days of 86400 seconds, in milliseconds. Both directions of the stored form use it, so a
// change would shift the expiry of token sets already stored.
constexpr qint64 msecsFrom1970To2001 = 978307200000;
// Keeps every accepted instant well inside QDateTime's range and exact to the millisecond
// when written as a double number of seconds.
constexpr double maximumSeconds = 1e11;

// The finite test is needed because a NaN would slip past the limit, and llround() has no defined
// result for it. Rounds to the nearest millisecond: 1.9996 seconds become 2000 ms.
std::optional<QDateTime> instant(double secondsSince1970) {
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > maximumSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970 * 1000.0)), Qt::UTC);
}

// Whole numbers are tried first, then doubles; a value that is neither gives nothing.
std::optional<double> number(const JSONValue& value) {
    if (auto whole = value.intValue())
        return double(*whole);
    return value.doubleValue();
}

// An RFC 3339 date-time, with or without a fraction of a second.
std::optional<QDateTime> internetDateTime(const QString& text) {
    // Anchored, so the whole text must match: surrounding blanks, a lowercase "t" or "z" and a
    // missing zone are all refused.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2}))")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto field = [&](int index) { return match.captured(index).toInt(); };
    const QDate date(field(1), field(2), field(3));
    int milliseconds = 0;
    // Padding and cutting make exactly three digits: ".5" gives "500", ".05" gives "050", and
    // ".1239" gives "123", cut rather than rounded.
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        milliseconds = (fraction.mid(1) + QStringLiteral("00")).left(3).toInt();
    const QTime time(field(4), field(5), field(6), milliseconds);
    // The pattern only counts digits; this refuses values such as month 13, hour 24 or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (const QString zone = match.captured(8); zone != u"Z") {
        // The zone has the form "+hh:mm", so the hours start at index 1 and the minutes at index
        // 4. "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800 seconds.
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (zone.startsWith(u'-') ? -1 : 1);
    }
    // The fields are local to the given offset; 12:00 at "+02:00" comes out as 10:00 UTC.
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

// An absent key and a JSON null both mean "no value". Only another type sets wrongType, and it is
// never reset here, so one flag can collect the result of several calls.
std::optional<QString> optionalString(const JSONValue::Object& object, const QString& key,
                                      bool& wrongType) {
    const auto found = object.find(key);
    if (found == object.end() || found->isNull())
        return std::nullopt;
    if (auto text = found->stringValue())
        return text;
    wrongType = true;
    return std::nullopt;
}

} // namespace

// m_text holds the detail for this kind, for network and for keyringUnavailable; message() words
// it according to the kind.
AccountError AccountError::authorizationDenied(const QString& error) {
    AccountError result(Kind::authorizationDenied);
    result.m_text = error;
    return result;
}

AccountError AccountError::network(const QString& description) {
    AccountError result(Kind::network);
    result.m_text = description;
    return result;
}

AccountError AccountError::server(int status, const QString& code, const QString& message) {
    AccountError result(Kind::server);
    result.m_status = status;
    result.m_code = code;
    result.m_serverMessage = message;
    return result;
}

AccountError AccountError::notSignedIn() {
    return AccountError(Kind::notSignedIn);
}

AccountError AccountError::stateMismatch() {
    return AccountError(Kind::stateMismatch);
}

AccountError AccountError::invalidResponse() {
    return AccountError(Kind::invalidResponse);
}

AccountError AccountError::keyringLocked() {
    return AccountError(Kind::keyringLocked);
}

AccountError AccountError::keyringUnavailable(const QString& description) {
    AccountError result(Kind::keyringUnavailable);
    result.m_text = description;
    return result;
}

QString AccountError::message() const {
    switch (m_kind) {
    case Kind::authorizationDenied:
        return QStringLiteral("Sign-in was not completed (") + m_text + QStringLiteral(").");
    case Kind::network:
        return QStringLiteral("The bridge could not be reached: ") + m_text;
    case Kind::server:
        // The server's own sentence wins; the error code is shown only when that sentence is
        // empty.
        if (!m_serverMessage.isEmpty())
            return m_serverMessage;
        return QStringLiteral("The bridge refused the request (") + m_code + QStringLiteral(").");
    case Kind::notSignedIn:
        return QStringLiteral("You are not signed in.");
    case Kind::stateMismatch:
        return QStringLiteral(
            "The sign-in answer did not match the request this app made. Try signing in again.");
    case Kind::keyringLocked:
        return QStringLiteral(
            "The keyring is locked, and your sign-in is kept in it. Unlock the keyring, then try "
            "again.");
    case Kind::keyringUnavailable:
        return QStringLiteral("The keyring could not be used (") + m_text +
               QStringLiteral("). Make sure the desktop’s keyring is running, then try again.");
    // Leaves the switch for the sentence below it, which also serves as the function's final
    // return.
    case Kind::invalidResponse:
        break;
    }
    return QStringLiteral("The bridge sent an answer this app could not read.");
}

// The expiry is counted from 2001 with milliseconds as the fraction: 100500 ms after that date is
// written as 100.5. The values go through the JSON writer; only the fixed keys are joined in as
// they are.
QByteArray TokenSet::storedJSON() const {
    const double seconds = double(expiresAt.toMSecsSinceEpoch() - msecsFrom1970To2001) / 1000.0;
    // Joined by hand: the keys keep this order, where the JSON writer would sort them.
    return "{\"accessToken\":" + JSONValue(accessToken).text(false) +
           ",\"refreshToken\":" + JSONValue(refreshToken).text(false) +
           ",\"expiresAt\":" + JSONValue(seconds).text(false) + '}';
}

// All three fields are required, and a damaged or foreign text gives nothing rather than a partial
// token set.
std::optional<TokenSet> TokenSet::fromStoredJSON(const QByteArray& json) {
    const auto parsed = JSONValue::parse(json);
    const auto object = parsed ? parsed->objectValue() : std::nullopt;
    if (!object)
        return std::nullopt;
    const auto access = object->value(QStringLiteral("accessToken")).stringValue();
    const auto refresh = object->value(QStringLiteral("refreshToken")).stringValue();
    const auto seconds = number(object->value(QStringLiteral("expiresAt")));
    if (!access || !refresh || !seconds)
        return std::nullopt;
    // Moves the seconds back to the 1970 epoch before the range check: 100.5 becomes 978307300.5.
    const auto expiry = instant(*seconds + double(msecsFrom1970To2001) / 1000.0);
    if (!expiry)
        return std::nullopt;
    return TokenSet{*access, *refresh, *expiry};
}

// Both strings must be present, but they may be empty.
std::optional<AccountIdentity> AccountIdentity::fromJSON(const JSONValue& value) {
    const auto object = value.objectValue();
    if (!object)
        return std::nullopt;
    const auto email = object->value(QStringLiteral("email")).stringValue();
    const auto uid = object->value(QStringLiteral("uid")).stringValue();
    if (!email || !uid)
        return std::nullopt;
    return AccountIdentity{*email, *uid};
}

// Stricter than AccountMachine::fromJSON(): an optional field may be absent or null, but one of
// the wrong type rejects the server, and with it the machine's whole server list.
std::optional<AccountMachine::Server> AccountMachine::Server::fromJSON(const JSONValue& value) {
    const auto object = value.objectValue();
    if (!object)
        return std::nullopt;
    const auto name = object->value(QStringLiteral("name")).stringValue();
    if (!name)
        return std::nullopt;
    bool wrongType = false;
    Server server{*name, optionalString(*object, QStringLiteral("title"), wrongType),
                  optionalString(*object, QStringLiteral("status"), wrongType), std::nullopt};
    if (const auto tools = object->find(QStringLiteral("tools"));
        tools != object->end() && !tools->isNull()) {
        // The key is present and not null here, so an empty result means that it does not hold a
        // whole number.
        server.tools = tools->intValue();
        wrongType = wrongType || !server.tools;
    }
    if (wrongType)
        return std::nullopt;
    return server;
}

std::optional<AccountMachine> AccountMachine::fromJSON(const JSONValue& value) {
    const auto object = value.objectValue();
    if (!object)
        return std::nullopt;
    const auto name = object->value(QStringLiteral("machine")).stringValue();
    if (!name)
        return std::nullopt;
    AccountMachine machine;
    machine.machine = *name;
    machine.enabled = object->value(QStringLiteral("enabled")).boolValue();
    machine.connected = object->value(QStringLiteral("connected")).boolValue();
    machine.agentVersion = object->value(QStringLiteral("agentVersion")).stringValue();

    if (const auto list = object->value(QStringLiteral("kids")).arrayValue()) {
        // All or nothing: the first element that is not a string ends the loop, the sizes then
        // differ and kids stays unset. An empty array passes as 0 == 0 and gives an empty list,
        // which is distinct from no list.
        QStringList kids;
        for (const JSONValue& element : *list) {
            const auto kid = element.stringValue();
            if (!kid)
                break;
            kids.append(*kid);
        }
        if (kids.size() == list->size())
            machine.kids = kids;
    }

    if (const auto list = object->value(QStringLiteral("servers")).arrayValue()) {
        // The same rule as for kids: one unreadable server leaves the whole list unset, while the
        // machine itself is still returned.
        QList<Server> servers;
        for (const JSONValue& element : *list) {
            const auto server = Server::fromJSON(element);
            if (!server)
                break;
            servers.append(*server);
        }
        if (servers.size() == list->size())
            machine.servers = servers;
    }

    const JSONValue lastSeen = object->value(QStringLiteral("lastSeen"));
    // Numbers above 1e11 are taken as milliseconds, others as seconds: 1700000000000 and
    // 1700000000 both give 2023-11-14 22:13:20 UTC. A number out of range or a text that does not
    // parse leaves lastSeen unset.
    if (const auto seconds = number(lastSeen))
        machine.lastSeen = instant(*seconds > 1e11 ? *seconds / 1000.0 : *seconds);
    else if (const auto text = lastSeen.stringValue())
        machine.lastSeen = internetDateTime(*text);
    return machine;
}

// "kid" may be absent or null, but a "kid" of another type rejects the whole registration.
std::optional<MachineRegistration> MachineRegistration::fromJSON(const JSONValue& value) {
    const auto object = value.objectValue();
    if (!object)
        return std::nullopt;
    const auto uid = object->value(QStringLiteral("uid")).stringValue();
    const auto machine = object->value(QStringLiteral("machine")).stringValue();
    if (!uid || !machine)
        return std::nullopt;
    bool wrongType = false;
    MachineRegistration registration{*uid, *machine,
                                     optionalString(*object, QStringLiteral("kid"), wrongType)};
    if (wrongType)
        return std::nullopt;
    return registration;
}

std::optional<DevicePublicKey> DevicePublicKey::parse(const QString& cliOutput) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    for (const QString& line : cliOutput.split(lineBreak, Qt::SkipEmptyParts)) {
        // Other output may surround the key. Only lines with "{" as their very first character are
        // tried, and a line that does not parse or lacks a field is skipped, not fatal.
        if (!line.startsWith(u'{'))
            continue;
        const auto parsed = JSONValue::parse(line);
        const auto object = parsed ? parsed->objectValue() : std::nullopt;
        if (!object)
            continue;
        const auto kty = object->value(QStringLiteral("kty")).stringValue();
        const auto crv = object->value(QStringLiteral("crv")).stringValue();
        const auto x = object->value(QStringLiteral("x")).stringValue();
        if (!kty || !crv || !x || x->isEmpty())
            continue;
        // "x" must be non-empty by now; a "kid" that is not a string is simply dropped and does
        // not disqualify the key.
        return DevicePublicKey{*kty, *crv, *x, object->value(QStringLiteral("kid")).stringValue()};
    }
    return std::nullopt;
}

} // namespace tw
