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

} // namespace tw
