#include "model/AgentSummary.h"

namespace tw {

ConnectionState AgentSummary::connectionState(AccountPhase phase, bool paused,
                                              const std::optional<Blocker>& blocker,
                                              const StatusSnapshot& status,
                                              const DaemonSupervisor::State& supervisorState) {
    if (phase != AccountPhase::signedIn || paused || blocker)
        return ConnectionState::offline;
    if (!status.isRunning()) {
        return supervisorState.kind == DaemonSupervisor::State::Kind::running
                   ? ConnectionState::connecting
                   : ConnectionState::offline;
    }
    return status.connectionState();
}

QString AgentSummary::registering(const QString& machine) {
    return QStringLiteral("Registering this computer as \u201c") + machine +
           QStringLiteral("\u201d\u2026");
}

QString AgentSummary::daemonSummary(AccountPhase phase, bool paused,
                                    const std::optional<Blocker>& blocker,
                                    const StatusSnapshot& status,
                                    const DaemonSupervisor::State& supervisorState,
                                    const ConfigLoadResult& loadState,
                                    const std::optional<BridgeConfig>& saved,
                                    const BridgeConfig& draft, const AgentTrouble& trouble) {
    // While the agent restarts or has no fresh status, its own reason says what to mend.
    const auto withProblem = [&trouble](const QString& summary) {
        return trouble.problem ? summary + QStringLiteral(" (") + *trouble.problem + u')' : summary;
    };
    const QString invalidFile = QStringLiteral("Not running: the config file has an error");
    // A file that does not read names no relay: whatever sign-in there is waits for it.
    if (phase != AccountPhase::signedIn)
        return loadState.isInvalid() ? invalidFile : QStringLiteral("Not signed in");
    if (paused)
        return QStringLiteral("Paused");
    if (loadState.isInvalid())
        return invalidFile;
    if (blocker)
        return QStringLiteral("Not running");
    if (trouble.unresponsive)
        return withProblem(
            QStringLiteral("Offline: the bridge agent stopped answering and is being restarted"));
    switch (connectionState(phase, paused, blocker, status, supervisorState)) {
    case ConnectionState::connecting:
        return withProblem(QStringLiteral("Connecting\u2026"));
    case ConnectionState::connected:
        return QStringLiteral("Connected as ") + (saved ? saved->machine : draft.machine);
    case ConnectionState::offline:
        break;
    }
    if (supervisorState.kind == DaemonSupervisor::State::Kind::backingOff)
        return withProblem(
            QStringLiteral("Offline: the bridge agent stopped and is being restarted"));
    // Only the running status's error: the last known one may be from an agent long gone.
    const std::optional<BridgeStatus> running = status.status();
    // The relay does not know this computer under its name: the model registers it next.
    if (running && status.needsRegistration())
        return registering(saved ? saved->machine : draft.machine);
    if (running && running->connection && running->connection->lastError)
        return QStringLiteral("Offline (") + *running->connection->lastError + u')';
    if (saved)
        return QStringLiteral("Offline");
    return QStringLiteral("Not running yet");
}

} // namespace tw
