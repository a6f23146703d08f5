#pragma once

#include "core/account/AccountValues.h"
#include "core/agent/ActivityLog.h"
#include "core/agent/BridgeStatus.h"
#include "core/agent/DaemonSupervisor.h"
#include "core/agent/InspectCache.h"
#include "core/config/BridgeConfig.h"
#include "core/discovery/ServerDiscovery.h"
#include "model/ModelTypes.h"

#include <QList>
#include <QString>
#include <optional>

namespace tw {

// The made-up state a preview model is built from: one field per piece of model state a
// screen may need. Every field has a default, so a screen's state names only what differs.
struct PreviewState {
    AccountPhase phase = AccountPhase::signedIn;
    std::optional<BridgeConfig> saved;
    std::optional<BridgeConfig> draft; // absent: the preview edits a copy of `saved`
    std::optional<SidebarItem> selection;
    SettingsTab settingsTab = SettingsTab::general;
    StatusSnapshot status = StatusSnapshot::notRunning();
    DaemonSupervisor::State supervisorState = DaemonSupervisor::State::stopped();
    std::optional<Blocker> blocker;
    bool paused = false;
    QString nodeOverride;
    std::optional<QString> resolvedNode = QStringLiteral("/usr/local/bin/node");
    ActivityBuffer activity{ActivityBuffer::defaultCapacity};
    InspectCache inspections;
    std::optional<AccountIdentity> identity;
    QList<AccountMachine> machines;
    QString proposedMachineName = QStringLiteral("mini");
    bool launchAtLogin = true;
    std::optional<DiscoveryResult> discovery;

    bool operator==(const PreviewState&) const = default;
};

} // namespace tw
