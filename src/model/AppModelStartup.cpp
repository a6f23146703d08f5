// Start-up and the status poll.
#include "core/base/ProcessRunner.h"
#include "model/AppModel.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace tw {

void AppModel::bootstrap() {
    if (m_bootstrapped)
        return;
    m_bootstrapped = true;
    reloadConfig();
    m_tools.loadInspections(InspectCache::load(m_paths.inspectCacheURL()));
    startTask([this] { return loadActivityHistory(); });
    refreshLaunchAtLogin();
    chooseAccountPhase();
    startTask([this, override = m_agent.nodeOverride] { return searchNodeAtStartup(override); });
    startPolling();
}

void AppModel::chooseAccountPhase() {
    if (m_runsWithoutAccount) {
        assign(Field::phase, m_account.phase, AccountPhase::signedIn);
        return;
    }
    // The name in the file with its account is the one the relay knows; a rename since is
    // not, until it is registered.
    m_account.registeredMachine =
        m_file.saved && m_file.saved->account ? std::optional(m_file.saved->machine) : std::nullopt;
    // Called straight away: a store that never waits answers before bootstrap() returns.
    (void)readStoredSignIn();
}

QCoro::Task<void> AppModel::readStoredSignIn() {
    QPointer<AppModel> self(this);
    AccountClient* account = &client();
    bool stored = false;
    std::exception_ptr failure;
    try {
        stored = co_await account->hasStoredSignIn();
    } catch (...) {
        failure = std::current_exception();
    }
    // Meanwhile the user may have begun to sign in, or the file may name another relay.
    if (!self || m_account.phase != AccountPhase::signedOut || account != &client())
        co_return;
    if (failure) {
        if (isKeyringProblem(failure))
            keepSignInWhileKeyringFails(describe(failure));
        co_return;
    }
    if (!stored)
        co_return;
    assign(Field::phase, m_account.phase,
           needsMachineName() ? AccountPhase::namingMachine : AccountPhase::signedIn);
    setProposedMachineName(m_file.saved ? m_file.saved->machine : defaultMachineName());
    startTask([this] { return refreshAccount(); });
    startDaemonIfPossible();
}

void AppModel::reloadConfig() {
    if (isPreview())
        return;
    const ConfigStore::Reading reading = m_file.store.read();
    const ConfigLoadResult& loaded = reading.result;
    const bool wasInvalid = m_file.loadState.isInvalid();
    rememberConfigFile(reading.digest);
    assign(Field::loadState, m_file.loadState, loaded);
    assign(Field::saveError, m_file.saveError, std::nullopt);
    assign(Field::configFileChange, m_file.configFileChange, std::nullopt);
    // The draft becomes the file again: servers it let go of come back with their tools.
    const bool restored = m_tools.restoreReleasedServers();
    switch (loaded.kind) {
    case ConfigLoadResult::Kind::invalid:
        assign(Field::saved, m_file.saved, std::nullopt);
        replaceDraft(freshConfig(QString()));
        break;
    case ConfigLoadResult::Kind::missing:
        assign(Field::saved, m_file.saved, std::nullopt);
        replaceDraft(freshConfig(defaultMachineName()));
        break;
    case ConfigLoadResult::Kind::loaded: {
        const BridgeConfig used = withEndpointIDsWritten(loaded.config);
        assign(Field::saved, m_file.saved, std::optional(used));
        replaceDraft(used);
        break;
    }
    }
    if (restored)
        m_tools.inspectionsRestored();
    repairSelection();
    // While the file did not read, the relay it names was unknown: its sign-in counts now.
    if (wasInvalid && !m_file.loadState.isInvalid() && m_account.phase == AccountPhase::signedOut) {
        chooseAccountPhase();
        startDaemonIfPossible();
    }
}

BridgeConfig AppModel::withEndpointIDsWritten(const BridgeConfig& config) {
    const BridgeConfig withIDs = config.withEndpointIDs();
    if (withIDs == config)
        return config;
    try {
        // Checked against the load just made.
        const BridgeConfig written = writeConfigFileIfUnchanged(withIDs);
        assign(Field::loadState, m_file.loadState, ConfigLoadResult::loaded(written));
        return written;
    } catch (...) {
        // The servers without identifiers simply have no connector URL until the next try.
        assign(Field::saveError, m_file.saveError,
               std::optional(describe(std::current_exception())));
        return config;
    }
}

void AppModel::startPolling() {
    m_agent.polling = true;
    m_agent.pollTimer.start(0);
}

void AppModel::stopPolling() {
    m_agent.polling = false;
    m_agent.pollTimer.stop();
    ++m_agent.pollPass; // a pass waiting for its read is dropped
}

void AppModel::schedulePoll() {
    if (m_agent.polling)
        m_agent.pollTimer.start(m_setup.timings.pollInterval);
}

QCoro::Task<void> AppModel::poll() {
    QPointer<AppModel> self(this);
    const quint64 pass = ++m_agent.pollPass;
    const StatusReader reader = statusReader();
    // The agent writes a new version every few seconds; a poll in between finds the same
    // one and only asks again whether it is fresh and its process lives.
    if (!m_agent.statusFile || m_agent.statusFile->version != reader.version()) {
        StatusReader::Contents contents = co_await readStatusInBackground();
        if (!self || pass != m_agent.pollPass || !m_agent.polling)
            co_return;
        m_agent.statusFile = std::move(contents);
    }
    const StatusSnapshot snapshot = reader.judge(*m_agent.statusFile);
    assign(Field::status, m_agent.status, snapshot);
    watchAgentProgress();
    inspectServersThatCameUp();
    if (m_agent.blocker && m_agent.blocker->kind == Blocker::Kind::otherDaemon &&
        !snapshot.isRunning())
        startDaemonIfPossible();
    if (snapshot.needsRegistration()) {
        const std::optional<QDateTime> written = snapshot.lastUpdated();
        if (written &&
            (!m_account.lastRegistrationAttempt || *written > *m_account.lastRegistrationAttempt))
            registerIfDue();
    }
    schedulePoll();
}

QCoro::Task<void> AppModel::loadActivityHistory() {
    QPointer<AppModel> self(this);
    // Named, not a temporary inside the co_await: g++ 12 destroys a lambda temporary of a
    // co_await expression twice. The same holds for every background read below.
    // A file grown past its last 500 lines is compacted first, on the writer's queue.
    QFuture<QStringList> loaded = QtConcurrent::run(
        &m_pool, [writer = m_activity.writer.get()] { return writer->compactNow(); });
    const QStringList lines = co_await loaded;
    if (!self)
        co_return;
    ActivityBuffer history(activityCapacity);
    for (const QString& line : lines)
        history.ingest(line, *m_setup.clock);
    // A full file may have lost older lines: it reaches back only to its first.
    if (lines.size() >= ActivityStore::maxLines && !history.entries().isEmpty())
        history.markIncompleteBefore(history.entries().first().time);
    // Live calls that arrived meanwhile are newer than anything in the file: they stay, and the
    // file's calls are then missing from the counts.
    if (m_activity.buffer.entries().isEmpty()) {
        assign(Field::activity, m_activity.buffer, std::move(history));
    } else if (!history.entries().isEmpty()) {
        m_activity.buffer.markIncompleteBefore(m_activity.buffer.entries().first().time);
        touch(Field::activity);
    }
}

QCoro::Task<void> AppModel::searchNodeAtStartup(QString override) {
    QPointer<AppModel> self(this);
    const quint64 search = ++m_agent.nodeSearch;
    const std::optional<QString> found = co_await locateNode(override);
    if (!self)
        co_return;
    // A path the user set meanwhile started a newer search, whose answer counts.
    if (search == m_agent.nodeSearch)
        assign(Field::resolvedNode, m_agent.resolvedNode, found);
    assign(Field::nodeSearched, m_agent.nodeSearched, true);
    startDaemonIfPossible();
}

StatusReader AppModel::statusReader() const {
    // A value: the background read may copy it to another thread.
    const std::optional<qint32> ours =
        m_agent.supervisor ? m_agent.supervisor->childPID() : std::nullopt;
    return StatusReader(
        m_paths.statusURL(), *m_setup.clock,
        [alive = m_setup.isAlive, ours](qint32 pid) {
            if (alive)
                return alive(pid);
            // A pid from the file may since have gone to any other program.
            return ProcessProbe::isAlive(pid) && (pid == ours || ProcessProbe::isBridgeAgent(pid));
        },
        [ours](qint32 pid) { return pid == ours; });
}

QCoro::Task<StatusReader::Contents> AppModel::readStatusInBackground() {
    QFuture<StatusReader::Contents> read =
        QtConcurrent::run(&m_pool, [reader = statusReader()] { return reader.readContents(); });
    co_return co_await read;
}

QCoro::Task<std::optional<QString>> AppModel::locateNode(QString override) {
    // The search may ask the login shell, a child of ours.
    if (m_shutDown)
        co_return std::nullopt;
    QFuture<std::optional<QString>> found =
        QtConcurrent::run(&m_pool, [locator = m_setup.nodeLocator, override] {
            return locator.locate(std::optional(override));
        });
    co_return co_await found;
}

void AppModel::watchAgentProgress() {
    const std::optional<qint32> child =
        m_agent.supervisor ? m_agent.supervisor->childPID() : std::nullopt;
    const SteadyClock::TimePoint now = m_setup.steadyClock->now();
    const std::optional<BridgeStatus>& written = m_agent.statusFile->status;
    const std::optional<double> updatedAt =
        written && child && written->pid == child ? written->updatedAt : std::nullopt;
    if (!child) {
        m_agent.watchedChild.reset();
        // A restart is on its way; otherwise nothing is being restarted any more.
        if (m_agent.supervisorState.kind != DaemonSupervisor::State::Kind::backingOff)
            assign(Field::agentUnresponsive, m_agent.agentUnresponsive, false);
        return;
    }
    // A new child is watched afresh: the restart the summary promised has come.
    if (child != m_agent.watchedChild) {
        m_agent.watchedChild = child;
        m_agent.watchedSince = now;
        m_agent.watchedUpdatedAt.reset();
        assign(Field::agentUnresponsive, m_agent.agentUnresponsive, false);
    }
    if (updatedAt && updatedAt != m_agent.watchedUpdatedAt) {
        m_agent.watchedSince = now;
        m_agent.watchedUpdatedAt = updatedAt;
        assign(Field::agentUnresponsive, m_agent.agentUnresponsive, false);
        assign(Field::agentProblem, m_agent.agentProblem, std::nullopt);
        return;
    }
    // The steady clock: a suspend or a step of the wall clock alone never ends the agent.
    if (!m_agent.agentUnresponsive && now - m_agent.watchedSince >= unresponsiveAfter) {
        assign(Field::agentUnresponsive, m_agent.agentUnresponsive, true);
        m_agent.supervisor->endUnresponsiveChild();
    }
}

void AppModel::inspectServersThatCameUp() {
    QSet<QString> up;
    const std::optional<BridgeStatus> running = m_agent.status.status();
    if (running && running->servers && m_file.saved) {
        for (const BridgeStatus::Server& server : *running->servers) {
            if (server.status == u"up" && m_file.saved->servers.contains(server.name))
                up.insert(server.name);
        }
    }
    for (const QString& server : std::as_const(up)) {
        // A server whose first start had to fetch it may have failed its inspection meanwhile.
        if (!m_agent.serversUp.contains(server) &&
            (!hasBeenInspected(server) || m_tools.inspectErrors().contains(server)))
            refreshTools(server);
    }
    m_agent.serversUp = std::move(up);
}

bool AppModel::isOwnChildRunning() const {
    return m_agent.supervisor && m_agent.supervisor->childPID().has_value();
}

} // namespace tw
