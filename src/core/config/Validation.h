#pragma once

#include <QList>
#include <QString>
#include <exception>

namespace tw {

struct BridgeConfig;
struct ServerConfig;

// One problem of a configuration: the dotted key path of the field at fault and what is
// wrong with it. Also thrown on its own where one field is rejected.
struct ValidationIssue : std::exception {
    QString path;
    QString message;

    ValidationIssue() = default;
    ValidationIssue(QString path, QString message)
        : path(std::move(path))
        , message(std::move(message)) {}

    // "path: message"
    QString description() const { return path + QStringLiteral(": ") + message; }
    const char* what() const noexcept override;

    bool operator==(const ValidationIssue& other) const {
        return path == other.path && message == other.message;
    }

private:
    mutable QByteArray m_what;
};

// The rules a configuration meets before it is saved or used. Validation reports every
// issue, in a fixed order, and never throws.
namespace ConfigValidator {

inline const QString nameRule = QStringLiteral("must be 1 to 16 lowercase letters or digits");
inline constexpr qsizetype maxTitleCharacters = 64;
// What one server's read list, and its write list, may hold.
inline constexpr qsizetype maxTools = 500;
inline constexpr qsizetype maxToolNameCharacters = 128;

// User-perceived characters (extended grapheme clusters), as the limits count them.
qsizetype characterCount(const QString& text);

// What a process environment and a request can carry: a variable's name ends at its first
// "=" and at a NUL; a header's name is an HTTP token.
inline const QString environmentNameRule =
    QStringLiteral("variable names must not be empty or hold = or a NUL character");
inline const QString headerNameRule =
    QStringLiteral("header names must not be empty and may hold only ASCII letters, digits and "
                   "!#$%&'*+-.^_`|~");

// 1 to 16 characters, each a to z or 0 to 9.
bool isValidName(const QString& name);
// 1 to 128 characters.
bool isValidToolName(const QString& name);
bool isValidEnvironmentName(const QString& name);
bool isValidHeaderName(const QString& name);
// May be empty.
QString proposedServerName(const QString& title);
// Never empty.
QString proposedMachineName(const QString& host);
// An absolute http(s) URL with a host; only https when httpsOnly.
bool isHTTPURL(const QString& text, bool httpsOnly);
// wss to any host, or ws to this machine.
bool isValidEndpoint(const QString& text);

QList<ValidationIssue> validate(const BridgeConfig& config);
QList<ValidationIssue> validate(const ServerConfig& server, const QString& path);

} // namespace ConfigValidator

} // namespace tw
