/*
 * Turns the kind of a configuration error, with its detail or its list of issues, into the text
 * shown to the user.
 */
#include "core/config/ConfigError.h"

#include <QStringList>

namespace tw {

QString ConfigError::message() const {
    switch (m_kind) {
    case Kind::notFound:
        return QStringLiteral("Config file not found: ") + m_detail;
    case Kind::notJSON:
        return m_detail + QStringLiteral(" is not valid JSON.");
    case Kind::structure:
        // May be empty; the loader in ConfigStore.cpp then puts its own sentence instead.
        return m_detail;
    case Kind::invalid: {
        QStringList lines;
        for (const ValidationIssue& issue : m_issues)
            lines.append(issue.description());
        // Two issues give two lines with no trailing line feed; an empty list gives an empty
        // string.
        return lines.join(u'\n');
    }
    case Kind::writeFailed:
        return QStringLiteral("Could not write the config: ") + m_detail;
    case Kind::readOnly:
        return QStringLiteral("The config file is read-only. Make it writable to save changes.");
    case Kind::changedOutside:
        return QStringLiteral("The config file was changed outside Tarn Wick since it was loaded. "
                              "Reload it, or replace it with your edits.");
    }
    // Reached only when m_kind holds none of the listed values.
    return {};
}

} // namespace tw
