#pragma once

#include "core/account/AccountValues.h"
#include "core/base/JSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace tw {

// The wire form of the relay service's OAuth and account endpoints: pure functions, safe
// on any thread.
namespace RelayProtocol {

using FormPairs = QList<std::pair<QString, QString>>;

inline const QString redirectURI = QStringLiteral("tarnwick://oauth/callback");
inline const QString clientName = QStringLiteral("Tarn Wick for Mac");
inline const QString scope = QStringLiteral("mcp:read mcp:tools");

// Blanks (space separators and tab) trimmed from both ends, then every trailing "/".
QString normalizeBase(const QString& base);

// name=value pairs joined by "&"; each value byte outside A–Z a–z 0–9 - . _ ~ as %XX.
QByteArray formEncode(const FormPairs& pairs);

// "/api/machines/" + the name as one path segment. Nothing for a name that would not stay
// one segment: the empty name, "." and ".." (Qt's URL type decodes %2E back to a dot).
std::optional<QString> machinePath(const QString& name);

// base + path as text; nothing when that is not a valid URL.
std::optional<QUrl> endpointURL(const QString& base, const QString& path);

std::optional<QUrl> authorizeURL(const QString& base, const QString& clientID,
                                 const QString& challenge, const QString& state);

// Takes the URL as text: Qt's URL type lowercases the host, which must match exactly.
bool isCallback(const QString& url);

// The first item of each name counts; an item without "=" has no value.
struct CallbackItems {
    std::optional<QString> state;
    std::optional<QString> error;
    std::optional<QString> code;
};
CallbackItems callbackItems(const QString& url);

QByteArray registrationBody();
JSONValue machineKeyBody(const DevicePublicKey& key);

// The "client_id" of a registration answer when it is a non-empty string.
std::optional<QString> readClientID(const QByteArray& body);

// A token answer; without "refresh_token" the previous one is kept, and without either
// the answer is unreadable. A lifetime that is not finite or too large to store is too.
std::optional<TokenSet> readTokenAnswer(const QByteArray& body,
                                        const std::optional<QString>& previousRefreshToken,
                                        const QDateTime& now);

std::optional<QList<AccountMachine>> readMachineList(const QByteArray& body);

// The error for an answer whose status is outside 200 to 299.
AccountError statusError(int status, const QByteArray& body);

// The body as a JSON object, when it is one.
std::optional<JSONValue::Object> answerObject(const QByteArray& body);

} // namespace RelayProtocol

} // namespace tw
