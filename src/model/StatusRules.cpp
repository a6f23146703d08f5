/*
 * Derives what the views show from the saved configuration and the agent's status: a server's run
 * state and the age of the last call. The configuration decides first, so an unsaved or
 * switched-off server is reported as such whether or not the agent runs; after that, missing
 * information gives "unknown" or no value.
 */
#include "model/StatusRules.h"

#include "core/agent/AgentMilliseconds.h"

namespace tw {

ServerRunState StatusRules::runState(const std::optional<BridgeConfig>& saved,
                                     const StatusSnapshot& status, const QString& server) {
    if (!saved)
        return ServerRunState::unsaved();
    const auto entry = saved->servers.constFind(server);
    if (entry == saved->servers.cend())
        return ServerRunState::unsaved();
    if (!entry->isEnabled())
        return ServerRunState::off();
    const std::optional<BridgeStatus> running = status.isRunning() ? status.status() : std::nullopt;
    if (!running)
        return ServerRunState::unknown();
    const std::optional<BridgeStatus::Server> reported = running->server(server);
    if (!reported)
        return ServerRunState::unknown();
    // A reported list of five tools gives 5; without a list, the saved entry's exposed count
    // stands in.
    if (reported->status == u"up")
        return ServerRunState::up(reported->tools ? int(reported->tools->size())
                                                  : entry->exposedToolCount());
    // Tested before "starting", so a server that reports an error counts as down even while
    // starting.
    if (reported->error)
        return ServerRunState::down(*reported->error);
    // Listed before its first connection attempt ended: not down, only not there yet.
    if (reported->status == u"starting")
        return ServerRunState::starting();
    return ServerRunState::down(reported->status.value_or(QStringLiteral("down")));
}

std::optional<int> StatusRules::secondsSinceLastCall(const StatusSnapshot& status,
                                                     const QDateTime& now) {
    const std::optional<BridgeStatus> running = status.isRunning() ? status.status() : std::nullopt;
    if (!running || !running->calls || !running->calls->lastAt)
        return std::nullopt;
    // Both times become seconds: now at 100000 ms and a call at 58000 ms give 42.
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    return recentWholeSeconds(nowSeconds - *running->calls->lastAt / 1000.0);
}

std::optional<int> StatusRules::recentWholeSeconds(double ageSeconds) {
    // The same cut as for the agent's milliseconds: finite and within 64 bits, else nothing.
    const std::optional<qint64> whole = wholeMilliseconds(ageSeconds);
    // 59 passes; 60 and negative ages, from a call stamped later than now, give nothing.
    if (!whole || *whole < 0 || *whole > 59)
        return std::nullopt;
    return int(*whole);
}

} // namespace tw
