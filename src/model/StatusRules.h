#pragma once

#include "core/agent/BridgeStatus.h"
#include "core/config/BridgeConfig.h"
#include "model/ModelTypes.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tw {

// What the agent's status file says about one server and about the last tool call. Pure.
namespace StatusRules {

// The saved entry decides first (not saved, switched off); then what the running agent
// reports. The draft is never consulted.
ServerRunState runState(const std::optional<BridgeConfig>& saved, const StatusSnapshot& status,
                        const QString& server);

// Whole seconds since the running agent's last call, only while under a minute.
std::optional<int> secondsSinceLastCall(const StatusSnapshot& status, const QDateTime& now);
// An age in seconds cut toward zero, when that lies from 0 to 59. An agent clock slightly
// ahead gives 0 for an age between -1 and 0.
std::optional<int> recentWholeSeconds(double ageSeconds);

} // namespace StatusRules

} // namespace tw
