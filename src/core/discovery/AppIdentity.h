#pragma once

#include <QString>
#include <optional>

namespace tw {

struct ServerConfig;

// Recognises servers that work with one of the system's own applications (Reminders,
// Messages, Calendar, Contacts, Mail, Notes) and names that application's bundle identifier,
// so that its icon can be shown beside the server.
namespace AppIdentity {

// How much of the invocation text is searched: its start.
inline constexpr qsizetype invocationSearched = 1000;

// The title is searched first, then the name, then the invocation text; within one text the
// table's order decides.
std::optional<QString> bundleID(const std::optional<QString>& title, const QString& name,
                                const QString& invocation);
std::optional<QString> bundleID(const ServerConfig& config, const QString& name);

} // namespace AppIdentity

} // namespace tw
