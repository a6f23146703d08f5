#pragma once

#include "core/base/UserFacingError.h"
#include "core/config/Validation.h"

#include <QList>
#include <QString>

namespace tw {

// The configuration subsystem's error; each case carries its finished sentence.
class ConfigError : public UserFacingError {
public:
    enum class Kind {
        notFound,
        notJSON,
        structure,
        invalid,
        writeFailed,
        readOnly,
        changedOutside
    };

    static ConfigError notFound(const QString& path) { return {Kind::notFound, path, {}}; }
    static ConfigError notJSON(const QString& path) { return {Kind::notJSON, path, {}}; }
    static ConfigError structure(const QString& message) { return {Kind::structure, message, {}}; }
    static ConfigError invalid(const QList<ValidationIssue>& issues) {
        return {Kind::invalid, {}, issues};
    }
    static ConfigError writeFailed(const QString& message) {
        return {Kind::writeFailed, message, {}};
    }
    // The file has no write bit for its owner: the user keeps it as it is.
    static ConfigError readOnly() { return {Kind::readOnly, {}, {}}; }
    // The file no longer holds what this application last read from or wrote to it.
    static ConfigError changedOutside() { return {Kind::changedOutside, {}, {}}; }

    Kind kind() const { return m_kind; }
    // The path (notFound, notJSON) or the message (structure, writeFailed).
    const QString& detail() const { return m_detail; }
    const QList<ValidationIssue>& issues() const { return m_issues; }

    QString message() const override;

    bool operator==(const ConfigError& other) const {
        return m_kind == other.m_kind && m_detail == other.m_detail && m_issues == other.m_issues;
    }

private:
    ConfigError(Kind kind, QString detail, QList<ValidationIssue> issues)
        : m_kind(kind)
        , m_detail(std::move(detail))
        , m_issues(std::move(issues)) {}

    Kind m_kind;
    QString m_detail;
    QList<ValidationIssue> m_issues;
};

} // namespace tw
