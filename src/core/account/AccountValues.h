#pragma once

#include "core/base/JSONValue.h"
#include "core/base/UserFacingError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace tw {

// The one error of the account subsystem; the token stores raise it as well.
class AccountError : public UserFacingError {
public:
    enum class Kind {
        authorizationDenied,
        network,
        server,
        notSignedIn,
        stateMismatch,
        invalidResponse,
        // The keyring holds the sign-in but is locked, or its unlock prompt was dismissed.
        keyringLocked,
        // No keyring answers, or it refused the request.
        keyringUnavailable,
    };

    static AccountError authorizationDenied(const QString& error);
    static AccountError network(const QString& description);
    static AccountError server(int status, const QString& code, const QString& message);
    static AccountError notSignedIn();
    static AccountError stateMismatch();
    static AccountError invalidResponse();
    static AccountError keyringLocked();
    // The description is the keyring's own words about what went wrong.
    static AccountError keyringUnavailable(const QString& description);
    bool isKeyringProblem() const {
        return m_kind == Kind::keyringLocked || m_kind == Kind::keyringUnavailable;
    }

    Kind kind() const { return m_kind; }
    // The callback's "error" value, the network description or the keyring's.
    const QString& text() const { return m_text; }
    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    const QString& serverMessage() const { return m_serverMessage; }

    QString message() const override;

    bool operator==(const AccountError& other) const {
        return m_kind == other.m_kind && m_text == other.m_text && m_status == other.m_status &&
               m_code == other.m_code && m_serverMessage == other.m_serverMessage;
    }

private:
    explicit AccountError(Kind kind)
        : m_kind(kind) {}

    Kind m_kind;
    QString m_text;
    int m_status = 0;
    QString m_code;
    QString m_serverMessage;
};

struct TokenSet {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;

    bool operator==(const TokenSet&) const = default;

    // The stored form: {"accessToken", "refreshToken", "expiresAt"} with the expiry in
    // seconds since 2001-01-01 00:00:00 UTC.
    QByteArray storedJSON() const;
    static std::optional<TokenSet> fromStoredJSON(const QByteArray& json);
};

struct AccountIdentity {
    QString email;
    QString uid;

    bool operator==(const AccountIdentity&) const = default;
    static std::optional<AccountIdentity> fromJSON(const JSONValue& value);
};

struct AccountMachine {
    struct Server {
        QString name;
        std::optional<QString> title;
        std::optional<QString> status;
        std::optional<qint64> tools;

        bool operator==(const Server&) const = default;
        static std::optional<Server> fromJSON(const JSONValue& value);
    };

    QString machine;
    std::optional<bool> enabled;
    std::optional<bool> connected;
    std::optional<QDateTime> lastSeen;
    std::optional<QString> agentVersion;
    std::optional<QStringList> kids;
    std::optional<QList<Server>> servers;

    const QString& id() const { return machine; }
    bool operator==(const AccountMachine&) const = default;
    // Lenient: only "machine" is required; a wrongly typed field counts as absent.
    static std::optional<AccountMachine> fromJSON(const JSONValue& value);
};

struct MachineRegistration {
    QString uid;
    QString machine;
    std::optional<QString> kid;

    bool operator==(const MachineRegistration&) const = default;
    static std::optional<MachineRegistration> fromJSON(const JSONValue& value);
};

// This computer's public device key as the bridge agent prints it (a JSON Web Key).
struct DevicePublicKey {
    QString kty;
    QString crv;
    QString x;
    std::optional<QString> kid;

    bool operator==(const DevicePublicKey&) const = default;
    // The first line of the agent's "pubkey" output that holds a usable key.
    static std::optional<DevicePublicKey> parse(const QString& cliOutput);
};

// One sign-in attempt, held by the caller until the browser comes back.
struct AuthSession {
    QUrl authorizeURL;
    QString state;
    QString codeVerifier;
    QString clientID;

    bool operator==(const AuthSession&) const = default;
};

} // namespace tw
