#pragma once

#include "core/agent/BridgeStatus.h"
#include "core/agent/DaemonSupervisor.h"
#include "core/config/BridgeConfig.h"
#include "core/config/ConfigStore.h"
#include "model/ModelTypes.h"

#include <QString>
#include <optional>

namespace tw {

// The two things the views say about the bridge agent, as pure functions of the model's state.
namespace AgentSummary {

// The agent's relay connection as far as the user is concerned: offline whenever the agent
// cannot or should not run, connecting while our child runs without a fresh status.
ConnectionState connectionState(AccountPhase phase, bool paused,
                                const std::optional<Blocker>& blocker, const StatusSnapshot& status,
                                const DaemonSupervisor::State& supervisorState);

// What is wrong with our own agent besides its exits.
struct AgentTrouble {
    bool unresponsive = false;      // no fresh status for too long: it is being restarted
    std::optional<QString> problem; // its own words about why it cannot work
};

// What is said while this computer is being registered under that name.
QString registering(const QString& machine);

// One line about the agent; the first rule that applies wins.
QString daemonSummary(AccountPhase phase, bool paused, const std::optional<Blocker>& blocker,
                      const StatusSnapshot& status, const DaemonSupervisor::State& supervisorState,
                      const ConfigLoadResult& loadState, const std::optional<BridgeConfig>& saved,
                      const BridgeConfig& draft, const AgentTrouble& trouble = {});

} // namespace AgentSummary

} // namespace tw
