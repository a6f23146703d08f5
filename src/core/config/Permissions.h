#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tw {

struct ServerConfig;

// One macOS privacy permission a known server needs, with the System Settings page for it.
struct PermissionRequirement {
    QString title;
    QString why;
    QString settingsURL;

    QString id() const { return title; }
    bool operator==(const PermissionRequirement&) const = default;
};

struct KnownServer {
    QString kind; // the package name that was recognized
    QList<PermissionRequirement> requirements;

    bool operator==(const KnownServer&) const = default;
};

// The known local server packages and the privacy permissions each needs.
namespace PermissionCatalog {

inline const QString automationURL =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");
inline const QString fullDiskURL =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
inline const QString remindersURL =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Reminders");

// The first catalog row whose package name occurs (case-sensitive) in the server's
// invocation text.
std::optional<KnownServer> knownServer(const ServerConfig& server);

} // namespace PermissionCatalog

// Whether an environment variable or header value should be masked on screen.
namespace SecretHeuristics {

inline const QString keychainPrefix = QStringLiteral("keychain:");

// True for "keychain:" followed by at least one more character: the value names an item in
// the user's keyring instead of holding the secret. Such references are never resolved here.
bool isKeychainReference(const QString& value);
bool looksSecret(const QString& key, const QString& value);

} // namespace SecretHeuristics

} // namespace tw
