#pragma once

#include "core/base/Clock.h"
#include "core/base/Environment.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tw {

class SerialQueue;

// Owns the one long-running bridge agent: checks that it can start, starts it, turns its
// output into lines, restarts it after unexpected exits with a doubling delay, and stops it
// with SIGTERM and, after a grace period, SIGKILL. All state lives on a private serial queue;
// every state change and output line is reported through one callback, called on that queue.
// The child's standard input is a pipe held by this process, so that the child can tell when
// this process is gone. Discarding the supervisor does not stop a running child: stop it first.
class DaemonSupervisor {
public:
    static constexpr const char* queueLabel = "com.fernhollow.tarnwick.supervisor";

    struct Configuration {
        QString nodePath;                                // the Node executable
        QString scriptPath;                              // the agent's cli.mjs
        QStringList arguments;                           // after the script, e.g. {"run"}
        Environment environment;                         // the child's whole environment
        std::chrono::milliseconds initialBackoff{1000};  // first restart delay
        std::chrono::milliseconds maximumBackoff{60000}; // largest restart delay
        std::chrono::milliseconds stableAfter{30000};    // a run this long resets the delay
        std::chrono::milliseconds killGrace{5000};       // from SIGTERM to SIGKILL

        bool operator==(const Configuration&) const = default;
    };

    // Why a start was refused. Carries no text; the owner words it.
    struct StartError : std::exception {
        enum class Kind {
            nodeNotFound,     // the current user may not execute `path` (the Node path)
            scriptNotFound,   // nothing exists at `path` (the script path)
            launchAgentLoaded // the earlier version's launch agent is still loaded
        };
        Kind kind;
        QString path;

        explicit StartError(Kind kind, QString path = {})
            : kind(kind)
            , path(std::move(path)) {}
        static StartError nodeNotFound(QString path) {
            return StartError(Kind::nodeNotFound, std::move(path));
        }
        static StartError scriptNotFound(QString path) {
            return StartError(Kind::scriptNotFound, std::move(path));
        }
        static StartError launchAgentLoaded() { return StartError(Kind::launchAgentLoaded); }

        const char* what() const noexcept override { return "the bridge agent cannot be started"; }
        bool operator==(const StartError& other) const {
            return kind == other.kind && path == other.path;
        }
    };

    struct State {
        enum class Kind {
            running,    // a child runs as `pid`
            backingOff, // the next launch is due `delay` after entering; `exitStatus` is the
                        // exit code or ending signal of the exit that led here, −1 for a
                        // failed launch
            blocked,    // a start was refused with `error`; nothing happens until start()
            stopped     // nothing runs, nothing is due (the initial state)
        };
        Kind kind = Kind::stopped;
        qint32 pid = 0;
        std::chrono::milliseconds delay{0};
        qint32 exitStatus = 0;
        std::optional<StartError> error;

        static State running(qint32 pid) { return State{Kind::running, pid, {}, 0, {}}; }
        static State backingOff(std::chrono::milliseconds delay, qint32 exitStatus) {
            return State{Kind::backingOff, 0, delay, exitStatus, {}};
        }
        static State blocked(StartError error) { return State{Kind::blocked, 0, {}, 0, error}; }
        static State stopped() { return State{}; }

        bool operator==(const State&) const = default;
    };

    struct Event {
        enum class Kind { state, stdoutLine, stderrLine };
        Kind kind = Kind::state;
        State state;  // for Kind::state
        QString line; // for the two line kinds

        static Event stateChanged(State state) { return Event{Kind::state, std::move(state), {}}; }
        static Event stdoutLine(QString line) {
            return Event{Kind::stdoutLine, {}, std::move(line)};
        }
        static Event stderrLine(QString line) {
            return Event{Kind::stderrLine, {}, std::move(line)};
        }

        bool operator==(const Event&) const = default;
    };

    // Thread-safe; runs on the queue during the start check and may take seconds.
    using LaunchAgentTest = std::function<bool()>;
    // Called on the queue, one event at a time, in the order the queue produced them. It must
    // not call back into the supervisor synchronously.
    using EventHandler = std::function<void(const Event&)>;

    // Nothing starts. An empty `launchAgentLoaded` means LaunchAgentProbe::isLoaded(v1Label).
    // The clock is read once here, at every launch and at every exit, to tell stable runs.
    DaemonSupervisor(Configuration configuration, LaunchAgentTest launchAgentLoaded,
                     EventHandler onEvent, const Clock& clock = SystemClock::shared());
    DaemonSupervisor(Configuration configuration, EventHandler onEvent);
    // Afterwards no event is delivered; a running child keeps running.
    ~DaemonSupervisor();
    DaemonSupervisor(const DaemonSupervisor&) = delete;
    DaemonSupervisor& operator=(const DaemonSupervisor&) = delete;

    // The last state, read synchronously on the queue.
    State state() const;
    // The recorded child's pid, read synchronously on the queue.
    std::optional<qint32> childPID() const;

    // Synchronously replaces the configuration; with no child recorded the restart delay also
    // returns to the new initialBackoff. A running child keeps its settings until relaunched.
    void update(const Configuration& configuration);

    // Synchronously, on the queue: does nothing when already wanted with a child or a restart
    // pending. Otherwise runs the start check (launch agent, Node executable, script present);
    // on failure enters blocked(E) and throws E. Else wants the agent running, resets the delay
    // and launches unless a stopping child is still recorded (its exit then counts as
    // unexpected and a restart follows). May block for the launch-agent test (up to ~10 s).
    void start();

    // Returns once the stop is complete: at once without a child, else after its exit has been
    // handled (and after the `stopped` event). Cancels a pending restart; a `blocked` state is
    // kept. Sends one SIGTERM however often it is called, SIGKILL after killGrace. Never
    // throws. Resumes on the caller's thread, which must run a Qt event loop.
    QCoro::Task<void> stop();

    // For application termination: stops as stop() does and blocks at most killGrace + 3 s,
    // even when the queue is busy; if the child's exit has not been handled by then, it is
    // sent SIGKILL and this returns without waiting further.
    void stopAndWait();

    // The child has stopped answering: it gets SIGTERM, SIGKILL after killGrace, and its exit
    // is handled as an unexpected one (a restart after the back-off). Without a child, or with
    // one already being ended, nothing happens.
    void endUnresponsiveChild();

    // stop(), then start(); a start failure is thrown.
    QCoro::Task<void> restart();

private:
    friend class DaemonSupervisorTestAccess; // lets a test mark a time on the queue's timers
    SerialQueue& queue() const;

    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace tw
