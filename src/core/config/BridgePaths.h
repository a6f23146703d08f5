#pragma once

#include "core/base/Environment.h"

#include <QString>
#include <optional>

namespace tw {

// Where the configuration file, the state folder shared with the agent and the agent's
// script live, resolved once at start-up.
struct BridgePaths {
    static constexpr const char* configEnv = "TARN_WICK_CONFIG";
    static constexpr const char* stateDirEnv = "TARN_WICK_STATE_DIR";
    static constexpr const char* agentDirEnv = "TARN_WICK_AGENT_DIR";

    QString configURL;
    QString stateDirectory;
    std::optional<QString> agentDirectory;
    bool stateDirectoryIsOverridden = false;

    BridgePaths() = default;
    // A pure function of its arguments; resourceDirectory is the folder holding "agent".
    BridgePaths(const Environment& environment, const QString& home,
                const std::optional<QString>& resourceDirectory);

    // The paths of this process: its environment, the user's home folder and
    // defaultResourceDirectory().
    static BridgePaths current();
    // The installed data folder beside this program when it holds the agent, else the
    // source tree when it does.
    static std::optional<QString> defaultResourceDirectory();
    // The installed layout: <prefix>/bin/program keeps its resources in
    // <prefix>/share/tarn-wick.
    static QString installedResourceDirectory(const QString& program);

    QString statusURL() const { return stateDirectory + QStringLiteral("/status.json"); }
    QString inspectCacheURL() const {
        return stateDirectory + QStringLiteral("/app-inspect-cache.json");
    }
    QString activityURL() const { return stateDirectory + QStringLiteral("/activity.jsonl"); }
    std::optional<QString> cliURL() const;

    bool operator==(const BridgePaths&) const = default;
};

} // namespace tw
