// The supervised bridge agent: starting it, its events, and the user's controls.
#include "core/base/Graphemes.h"
#include "core/base/ProcessRunner.h"
#include "model/AgentSummary.h"
#include "model/AppModel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <mutex>

namespace tw {

namespace {

const QString fallbackSearchPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
// Where the agent is looked for inside an installation.
const QString installedAgentScript = QStringLiteral("share/tarn-wick/agent/cli.mjs");
constexpr int daemonMessageLength = 200;
// The supervisor's events are handled in chunks, for at most a slice at a time.
constexpr qsizetype inboxChunk = 64;
constexpr std::chrono::milliseconds inboxSlice{10};

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString agentSearchPath(const QString& node, const QString& current) {
    QStringList pieces{folderOf(node), QStringLiteral("/usr/local/bin")};
    pieces += current.split(u':');
    QStringList kept;
    for (const QString& piece : std::as_const(pieces)) {
        if (!piece.isEmpty() && !kept.contains(piece))
            kept.append(piece);
    }
    return kept.join(u':');
}

std::optional<JSONValue::Object> lineObject(const QString& line) {
    const std::optional<JSONValue> value = JSONValue::parse(line);
    const JSONValue::Object* object = value ? value->objectRef() : nullptr;
    return object ? std::optional(*object) : std::nullopt;
}

// The error line's "event" and "errorClass", joined; nothing when neither is there.
std::optional<QString> errorLineMessage(const QString& line) {
    const std::optional<JSONValue::Object> object = lineObject(line);
    if (!object)
        return std::nullopt;
    QStringList parts;
    for (const char* key : {"event", "errorClass"}) {
        if (const std::optional<QString> text =
                object->value(QString::fromLatin1(key)).stringValue())
            parts.append(*text);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(": "));
}

// An error line's "message": what the agent means the user to read.
std::optional<QString> problemLineMessage(const QString& line) {
    const std::optional<JSONValue::Object> object = lineObject(line);
    if (!object)
        return std::nullopt;
    const std::optional<QString> message = object->value(QStringLiteral("message")).stringValue();
    if (!message || message->trimmed().isEmpty())
        return std::nullopt;
    return firstGraphemes(*message, daemonMessageLength);
}

std::optional<Blocker> blockerFor(const DaemonSupervisor::StartError& error) {
    switch (error.kind) {
    case DaemonSupervisor::StartError::Kind::nodeNotFound:
        return Blocker::nodeMissing();
    case DaemonSupervisor::StartError::Kind::scriptNotFound:
        return Blocker::agentMissing(error.path);
    case DaemonSupervisor::StartError::Kind::launchAgentLoaded:
        return Blocker::launchAgentLoaded();
    }
    return std::nullopt;
}

} // namespace

void AppModel::startDaemonIfPossible() {
    if (isPreview() || m_shutDown)
        return;
    assign(Field::blocker, m_agent.blocker, std::nullopt);
    if (m_account.phase != AccountPhase::signedIn || m_agent.paused || !m_agent.nodeSearched ||
        !m_file.loadState.isLoaded() || !m_file.saved)
        return;
    if (!m_agent.resolvedNode) {
        assign(Field::blocker, m_agent.blocker, std::optional(Blocker::nodeMissing()));
        return;
    }
    const std::optional<QString> script = agentScript();
    if (!script) {
        assign(Field::blocker, m_agent.blocker, std::optional(agentMissingBlocker()));
        return;
    }
    if (!m_runsWithoutAccount && !m_file.saved->account) {
        registerIfDue();
        return;
    }
    assign(Field::status, m_agent.status, statusReader().read());
    if (!isOwnChildRunning() && m_agent.status.isRunning() && m_agent.status.status()->pid) {
        // A fresh status of a living process we did not start: another agent runs.
        assign(Field::blocker, m_agent.blocker,
               std::optional(Blocker::otherDaemon(*m_agent.status.status()->pid)));
        return;
    }
    const DaemonSupervisor::Configuration configuration =
        supervisorConfiguration(*m_agent.resolvedNode, *script);
    if (!m_agent.supervisor)
        createSupervisor(configuration);
    m_agent.supervisor->update(configuration);
    try {
        m_agent.supervisor->start();
    } catch (const DaemonSupervisor::StartError& error) {
        assign(Field::blocker, m_agent.blocker, blockerFor(error));
    }
}

Environment AppModel::childEnvironment(const QString& node) const {
    Environment environment = m_setup.environment;
    environment.insert(QString::fromLatin1(BridgePaths::configEnv), m_paths.configURL);
    // Our state folder differs from the one the agent would assume, so it is always named.
    environment.insert(QString::fromLatin1(BridgePaths::stateDirEnv), m_paths.stateDirectory);
    const QString path = QStringLiteral("PATH");
    const QString current =
        environment.contains(path) ? environment.value(path) : fallbackSearchPath;
    environment.insert(path, agentSearchPath(node, current));
    return environment;
}

ConnectionState AppModel::connectionState() const {
    return AgentSummary::connectionState(m_account.phase, m_agent.paused, m_agent.blocker,
                                         m_agent.status, m_agent.supervisorState);
}

QString AppModel::daemonSummary() const {
    // The agent is stopped meanwhile; "Offline" would tell only half of it.
    if (m_account.isRegistering && !m_account.registrationKeepsAgent &&
        m_account.phase == AccountPhase::signedIn && !m_agent.paused &&
        !m_file.loadState.isInvalid() && m_file.saved)
        return AgentSummary::registering(m_file.saved->machine);
    return AgentSummary::daemonSummary(m_account.phase, m_agent.paused, m_agent.blocker,
                                       m_agent.status, m_agent.supervisorState, m_file.loadState,
                                       m_file.saved, m_file.draft,
                                       {m_agent.agentUnresponsive, m_agent.agentProblem});
}

void AppModel::retryRegistration() {
    if (isPreview())
        return;
    forgetRegistrationAttempt();
    // After a failure: the attempt the schedule would make, now.
    if (m_account.registrationFollowUp)
        retryRegistrationOnSchedule();
    else
        registerIfDue();
}

void AppModel::restartDaemon() {
    if (isPreview())
        return;
    startTask([this] { return restartAfterStopping(); });
}

void AppModel::setPaused(bool paused) {
    if (isPreview())
        return;
    assign(Field::paused, m_agent.paused, paused);
    settings().setValue(pausedKey, paused);
    if (paused)
        startTask([this] { return stopSupervisor(); });
    else
        startDaemonIfPossible();
}

void AppModel::setNodeOverride(const QString& path) {
    if (isPreview())
        return;
    const QString trimmed = path.trimmed();
    if (trimmed == m_agent.nodeOverride)
        return;
    assign(Field::nodeOverride, m_agent.nodeOverride, trimmed);
    settings().setValue(nodePathKey, trimmed);
    startTask([this, trimmed] { return applyNodeOverride(trimmed); });
}

void AppModel::stopOtherDaemon() {
    if (isPreview() || !m_agent.blocker || m_agent.blocker->kind != Blocker::Kind::otherDaemon)
        return;
    const qint32 pid = m_agent.blocker->pid;
    // Whether it went out is not examined: the next start shows the state as it is.
    if (m_setup.terminateOtherAgent)
        m_setup.terminateOtherAgent(pid);
    else
        ProcessProbe::terminateBridgeAgent(pid);
    // A timer of the model's own: a wait still running when the model goes ends with it.
    QTimer::singleShot(m_setup.timings.otherAgentGrace, this, [this] { startDaemonIfPossible(); });
}

void AppModel::shutdown() {
    if (isPreview())
        return;
    m_shutDown = true;
    stopPolling();
    // The answer to a token grant is the only copy of the new refresh token: quitting before
    // it is stored would end the sign-in at the next start.
    waitForTokenWork();
    if (m_agent.supervisor)
        m_agent.supervisor->stopAndWait();
}

DaemonSupervisor::Configuration AppModel::supervisorConfiguration(const QString& node,
                                                                  const QString& script) const {
    const AppModelTimings& timings = m_setup.timings;
    DaemonSupervisor::Configuration configuration;
    configuration.nodePath = node;
    configuration.scriptPath = script;
    configuration.arguments = {QStringLiteral("run")};
    configuration.environment = childEnvironment(node);
    configuration.initialBackoff = timings.initialBackoff;
    configuration.maximumBackoff = timings.maximumBackoff;
    configuration.stableAfter = timings.stableAfter;
    configuration.killGrace = timings.killGrace;
    return configuration;
}

// The supervisor's events on their way to the main thread. The first event of a batch posts
// one drain; the main thread takes them in slices, so that a burst of lines neither posts an
// event per line nor holds the main thread for longer than a slice.
struct AppModel::SupervisorInbox {
    struct Pending {
        quint64 serial;
        DaemonSupervisor::Event event;
    };
    std::mutex lock;
    std::deque<Pending> events;
    bool drainPosted = false;
};

void AppModel::createSupervisor(const DaemonSupervisor::Configuration& configuration) {
    const quint64 serial = ++m_agent.supervisorSerial;
    if (!m_agent.supervisorInbox)
        m_agent.supervisorInbox = std::make_shared<SupervisorInbox>();
    // Runs on the supervisor's queue; the destructor ends the supervisor before the model goes.
    auto onEvent = [this, serial,
                    inbox = m_agent.supervisorInbox](const DaemonSupervisor::Event& event) {
        std::lock_guard lock(inbox->lock);
        inbox->events.push_back({serial, event});
        if (inbox->drainPosted)
            return;
        inbox->drainPosted = true;
        QMetaObject::invokeMethod(
            this, [this] { drainSupervisorInbox(); }, Qt::QueuedConnection);
    };
    m_agent.supervisor = std::make_unique<DaemonSupervisor>(
        configuration, m_setup.launchAgentLoaded, std::move(onEvent), *m_setup.clock);
}

void AppModel::drainSupervisorInbox() {
    QElapsedTimer slice;
    slice.start();
    bool more = true;
    while (more && !slice.hasExpired(inboxSlice.count())) {
        std::vector<SupervisorInbox::Pending> taken;
        {
            std::lock_guard lock(m_agent.supervisorInbox->lock);
            auto& events = m_agent.supervisorInbox->events;
            const auto end = events.begin() + std::min<qsizetype>(inboxChunk, events.size());
            taken.assign(std::make_move_iterator(events.begin()), std::make_move_iterator(end));
            events.erase(events.begin(), end);
            more = !events.empty();
            m_agent.supervisorInbox->drainPosted = more;
        }
        QStringList calls;
        for (const SupervisorInbox::Pending& pending : taken)
            takeSupervisorEvent(pending.serial, pending.event, calls);
        announceCalls(calls);
    }
    // The rest after a turn of the event loop: timers, input and paints come first.
    if (more)
        QMetaObject::invokeMethod(
            this, [this] { drainSupervisorInbox(); }, Qt::QueuedConnection);
}

void AppModel::handleSupervisorEvent(quint64 serial, const DaemonSupervisor::Event& event) {
    QStringList calls;
    takeSupervisorEvent(serial, event, calls);
    announceCalls(calls);
}

void AppModel::takeSupervisorEvent(quint64 serial, const DaemonSupervisor::Event& event,
                                   QStringList& calls) {
    if (serial != m_agent.supervisorSerial)
        return;
    switch (event.kind) {
    case DaemonSupervisor::Event::Kind::state: {
        assign(Field::supervisorState, m_agent.supervisorState, event.state);
        const auto& error = event.state.error;
        if (event.state.kind == DaemonSupervisor::State::Kind::blocked && error &&
            error->kind == DaemonSupervisor::StartError::Kind::launchAgentLoaded)
            assign(Field::blocker, m_agent.blocker, std::optional(Blocker::launchAgentLoaded()));
        // An exit: the file the agent reads may be why.
        if (event.state.kind == DaemonSupervisor::State::Kind::backingOff)
            startTask([this] { return stopAgentIfConfigUnreadable(); });
        break;
    }
    case DaemonSupervisor::Event::Kind::stderrLine:
        assign(Field::lastDaemonMessage, m_agent.lastDaemonMessage,
               std::optional(firstGraphemes(event.line, daemonMessageLength)));
        break;
    case DaemonSupervisor::Event::Kind::stdoutLine:
        takeStandardOutputLine(event.line, calls);
        break;
    }
}

// A call line joins the list and the calls to announce; an error line may become the last
// agent message.
void AppModel::takeStandardOutputLine(const QString& line, QStringList& calls) {
    if (m_activity.buffer.ingest(line, *m_setup.clock)) {
        calls.append(line);
        return;
    }
    // One substring test keeps ordinary log lines away from the JSON parser.
    if (!line.contains(QStringLiteral("\"level\":\"error\"")))
        return;
    if (std::optional<QString> message = errorLineMessage(line))
        assign(Field::lastDaemonMessage, m_agent.lastDaemonMessage, std::move(message));
    if (std::optional<QString> problem = problemLineMessage(line))
        assign(Field::agentProblem, m_agent.agentProblem, std::move(problem));
}

// One notification and one trip to the activity file for all the calls taken together.
void AppModel::announceCalls(const QStringList& calls) {
    if (calls.isEmpty())
        return;
    touch(Field::activity);
    if (m_activity.writer)
        m_activity.writer->enqueueCalls(calls);
}

void AppModel::registerIfDue() {
    // A preview never runs the agent's "init".
    if (m_isPreview)
        return;
    if (m_account.phase != AccountPhase::signedIn || m_runsWithoutAccount ||
        m_account.isRegistering || !m_file.saved)
        return;
    // A failed registration's next attempt follows its own schedule.
    if (isRegistrationHeldBack() || m_account.registrationRetry.isActive())
        return;
    const QString machine = m_file.saved->machine;
    startTask([this, machine] { return registerAfterStopping(machine); });
}

QCoro::Task<void> AppModel::registerAfterStopping(QString machine) {
    QPointer<AppModel> self(this);
    co_await stopSupervisor();
    if (!self)
        co_return;
    co_await registerThisMac(machine);
}

QCoro::Task<void> AppModel::stopSupervisor() {
    if (m_agent.supervisor)
        co_await m_agent.supervisor->stop();
}

QCoro::Task<void> AppModel::restartAfterStopping() {
    QPointer<AppModel> self(this);
    co_await stopSupervisor();
    if (self)
        startDaemonIfPossible();
}

QCoro::Task<void> AppModel::applyNodeOverride(QString override) {
    QPointer<AppModel> self(this);
    const quint64 search = ++m_agent.nodeSearch;
    const std::optional<QString> found = co_await locateNode(override);
    if (!self || search != m_agent.nodeSearch)
        co_return;
    const bool differs = found != m_agent.resolvedNode;
    assign(Field::resolvedNode, m_agent.resolvedNode, found);
    if (differs || m_agent.blocker == Blocker::nodeMissing())
        restartDaemon();
}

std::optional<QString> AppModel::agentScript() const {
    const std::optional<QString> script = m_paths.cliURL();
    if (!script || !QFileInfo(*script).isFile())
        return std::nullopt;
    return script;
}

Blocker AppModel::agentMissingBlocker() const {
    return Blocker::agentMissing(m_paths.cliURL().value_or(installedAgentScript));
}

bool AppModel::isRegistrationHeldBack() const {
    return m_account.lastRegistrationSteady &&
           m_setup.steadyClock->now() - *m_account.lastRegistrationSteady <
               m_setup.timings.registrationInterval;
}

void AppModel::noteRegistrationAttempt() {
    m_account.lastRegistrationAttempt = m_setup.clock->now();
    m_account.lastRegistrationSteady = m_setup.steadyClock->now();
}

void AppModel::forgetRegistrationAttempt() {
    m_account.lastRegistrationAttempt.reset();
    m_account.lastRegistrationSteady.reset();
    cancelRegistrationRetry();
}

void AppModel::waitUntilActivityWritten() {
    if (m_activity.writer)
        (void)m_activity.writer->compactNow();
}

} // namespace tw
