#pragma once

#include "core/agent/ActivityLog.h"

#include <QDateTime>
#include <QIcon>
#include <QString>
#include <optional>

namespace tw {

struct ServerConfig;

// The small presentation rules the views share: which symbol stands for a server or a
// computer, how a server's error, a call's duration and a server's usage are put into words,
// and which desktop application's icon belongs to a server. Main thread only: the icon cache
// has no lock.
namespace Presentation {

// Side of an application icon, in device-independent pixels.
inline constexpr int appIconSide = 18;

// Chosen from the server's name, title and invocation; "globe" or "terminal" otherwise.
QString symbol(const QString& name, const ServerConfig* server);

// Whether a server's error is the server refusing the sign-in: "401" or "403" standing on
// their own, not as part of a longer number such as a port.
bool isSignInRefusal(const QString& error);
// The sentence shown for a server's error.
QString problem(const QString& error);

// A call's duration: "250 ms", "1.2 s", "42 s"; the same in every locale.
QString duration(qint64 milliseconds);

// One line about a server's use: "Not used yet", "3 calls today, last 5 minutes ago",
// "At least 500 calls today, last 5 minutes ago", "Last used yesterday".
QString usage(const std::optional<ActivityBuffer::Usage>& usage, const QDateTime& now);

// The symbol for one of the account's computers, from its machine name.
QString machineSymbol(const QString& machine);

// The icon of the installed desktop application the server belongs to, found as
// "<bundle identifier>.desktop" in the XDG data folders; null when there is none. A found icon
// is kept for the life of the process; a missing one is looked for again on the next call.
QIcon appIcon(const QString& name, const ServerConfig* server);

} // namespace Presentation

} // namespace tw
