#pragma once

#include "core/agent/ToolCatalog.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

namespace tw {

// Where the user stands on the account road.
enum class AccountPhase { signedOut, waitingForBrowser, namingMachine, signedIn };

// Why the bridge agent was not started; the views word it.
struct Blocker {
    enum class Kind { agentMissing, otherDaemon, nodeMissing, launchAgentLoaded };

    Kind kind = Kind::nodeMissing;
    QString path;         // agentMissing: the agent script that was looked for
    std::int32_t pid = 0; // otherDaemon: the agent this application did not start

    static Blocker agentMissing(const QString& path) { return {Kind::agentMissing, path, 0}; }
    static Blocker otherDaemon(std::int32_t pid) { return {Kind::otherDaemon, {}, pid}; }
    static Blocker nodeMissing() { return {Kind::nodeMissing, {}, 0}; }
    static Blocker launchAgentLoaded() { return {Kind::launchAgentLoaded, {}, 0}; }

    bool operator==(const Blocker&) const = default;
};

// The configuration file no longer holds what the model last read from or wrote to it: a
// write was refused for it, or the agent stopped on it. Reloading or replacing the file ends it.
struct ConfigFileChange {
    std::optional<QString> problem; // why the file as it is now does not load; none when it does
    bool agentStopped = false;      // the agent exited on the file and was not started again

    bool operator==(const ConfigFileChange&) const = default;
};

// A server's state as the views show it.
struct ServerRunState {
    // starting: the agent has not finished its first attempt to connect to the server.
    enum class Kind { up, down, off, unsaved, unknown, starting };

    Kind kind = Kind::unknown;
    int tools = 0;   // up: the number of tools the server offers
    QString message; // down: the text to show

    static ServerRunState up(int tools) { return {Kind::up, tools, {}}; }
    static ServerRunState down(const QString& message) { return {Kind::down, 0, message}; }
    static ServerRunState off() { return {Kind::off, 0, {}}; }
    static ServerRunState unsaved() { return {Kind::unsaved, 0, {}}; }
    static ServerRunState unknown() { return {Kind::unknown, 0, {}}; }
    static ServerRunState starting() { return {Kind::starting, 0, {}}; }

    bool operator==(const ServerRunState&) const = default;
};

// The main window's selection: a server by name, or the activity list.
struct SidebarItem {
    enum class Kind { server, activity };

    Kind kind = Kind::activity;
    QString name; // server only

    static SidebarItem server(const QString& name) { return {Kind::server, name}; }
    static SidebarItem activity() { return {Kind::activity, {}}; }
    bool isServer(const QString& serverName) const {
        return kind == Kind::server && name == serverName;
    }

    bool operator==(const SidebarItem&) const = default;
};

size_t qHash(const SidebarItem& item, size_t seed = 0);

enum class SettingsTab { general, account, permissions };

// A removal of one of the account's computers that failed: shown beside that computer's row.
struct MachineRemovalFailure {
    QString machine;
    QString message; // the finished sentence
    bool operator==(const MachineRemovalFailure&) const = default;
};

// What follows a failed registration of this computer; present exactly while its error is.
struct RegistrationFollowUp {
    // The computer was registered before: the bridge runs on under that registration.
    bool underEarlierRegistration = false;
    // The registration is tried again without the user.
    bool retrying = false;
    bool operator==(const RegistrationFollowUp&) const = default;
};

// The tool shown in the try-a-tool sheet.
struct TryTarget {
    QString server;
    ToolEntry tool;

    QString id() const { return server + u'.' + tool.name; }
    bool operator==(const TryTarget&) const = default;
};

// A write tool waiting for the user to confirm switching it on.
struct PendingWriteTool {
    QString server;
    QString tool;

    QString id() const { return server + u'.' + tool; }
    bool operator==(const PendingWriteTool&) const = default;
};

// All write tools of a server waiting for the user's confirmation.
struct PendingBulkWrite {
    QString server;
    QList<QString> tools;

    QString id() const { return server; }
    bool operator==(const PendingBulkWrite&) const = default;
};

// The AI app whose connector settings page is opened after a connector URL is copied.
struct ConnectorApp {
    enum Value { claude, chatGPT };

    constexpr ConnectorApp(Value value)
        : value(value) {}
    QUrl settingsURL() const;

    Value value;
    bool operator==(const ConnectorApp&) const = default;
};

} // namespace tw
