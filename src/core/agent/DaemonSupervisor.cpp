/*
 * Keeps one child process running, restarts it with growing delays when it exits unasked, and
 * stops it with SIGTERM, then SIGKILL. State changes run on one serial queue, which the public
 * methods enter; a detached thread for each child reads its pipes, waits for its exit and posts
 * the results there. Launches are numbered, so a late exit or kill meant for an earlier child is
 * ignored. Posted work holds the implementation weakly and checks a flag, so it does nothing after
 * destruction. Only stopAndWait() can act without the queue, through a locked copy of the child
 * pointer.
 */
#include "core/agent/DaemonSupervisor.h"

#include "core/agent/NodeLocator.h"
#include "core/base/ChildProcess.h"
#include "core/base/LineSplitter.h"
#include "core/base/SerialQueue.h"

#include <QFuture>
#include <QPromise>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <qcoro/qcorofuture.h>
#include <semaphore>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {

using namespace std::chrono_literals;
using Configuration = DaemonSupervisor::Configuration;
using StartError = DaemonSupervisor::StartError;
using State = DaemonSupervisor::State;
using Event = DaemonSupervisor::Event;

namespace {

constexpr qsizetype maxLineBytes = 65536;

// One splitter per output pipe of a child, changed only on the queue.
struct Splitters {
    // Index 0 is standard output and 1 standard error, as in the stream argument of drain.
    std::array<LineSplitter, 2> streams{LineSplitter(maxLineBytes), LineSplitter(maxLineBytes)};
};

} // namespace

// Must be created through make_shared, because weak_from_this() yields nothing for an object that
// no shared pointer owns.
struct DaemonSupervisor::Impl : std::enable_shared_from_this<Impl> {
    // The parameter configuration has been moved from by the time backoff and killGrace are set,
    // so they read the member. That member must stay declared before them.
    Impl(Configuration configuration, LaunchAgentTest launchAgentLoaded, EventHandler onEvent,
         const Clock& clock)
        : launchAgentLoaded(std::move(launchAgentLoaded))
        , onEvent(std::move(onEvent))
        , clock(clock)
        , configuration(std::move(configuration))
        , backoff(this->configuration.initialBackoff)
        , startedAt(clock.now())
        , killGrace(this->configuration.killGrace) {}

    // Everything below `queue` is touched only on it, except where noted.
    SerialQueue queue{QString::fromLatin1(queueLabel)};
    const LaunchAgentTest launchAgentLoaded;
    const EventHandler onEvent;
    const Clock& clock;
    Configuration configuration;
    std::shared_ptr<ChildProcess> process;
    quint64 generation = 0;
    // What the owner asked for, whether or not a child exists. On an exit it decides between a
    // restart and the stopped state.
    bool wantRunning = false;
    // Set once SIGTERM has gone to the current child, so that further stops neither signal again
    // nor restart the grace period.
    bool terminating = false;
    std::chrono::milliseconds backoff;
    QDateTime startedAt;
    std::optional<SerialQueue::Timer> restartWork;
    std::optional<SerialQueue::Timer> killWork;
    std::vector<std::function<void()>> exitWaiters;
    State currentState;
    bool discarded = false;

    // Read and written off the queue, so that stopAndWait() never needs the queue.
    std::atomic<std::chrono::milliseconds> killGrace;
    std::mutex lastResortLock;
    std::shared_ptr<ChildProcess> lastResortTarget; // mirrors `process`

    void emit(const Event& event) {
        if (onEvent)
            onEvent(event);
    }

    // Entering an equal state emits nothing. The state is stored before the event, so a handler
    // runs with the new one in place.
    void enter(const State& state) {
        if (currentState == state)
            return;
        currentState = state;
        emit(Event::stateChanged(state));
    }

    // Every change of process goes through here, which keeps the copy for stopAndWait() in step.
    // That copy needs the lock because it is read off the queue.
    void record(std::shared_ptr<ChildProcess> child) {
        process = child;
        std::lock_guard lock(lastResortLock);
        lastResortTarget = std::move(child);
    }

    // Runs before restarts as well, since the files may have gone in the meantime. The first
    // problem found is the one reported. Node must be executable, while the script only has to
    // exist.
    std::optional<StartError> preflight() {
        if (launchAgentLoaded())
            return StartError::launchAgentLoaded();
        const QByteArray node = configuration.nodePath.toUtf8();
        if (access(node.constData(), X_OK) != 0)
            return StartError::nodeNotFound(configuration.nodePath);
        const QByteArray script = configuration.scriptPath.toUtf8();
        struct stat info {};
        if (stat(script.constData(), &info) != 0)
            return StartError::scriptNotFound(configuration.scriptPath);
        return std::nullopt;
    }

    void start() {
        if (wantRunning && (process || restartWork))
            return;
        if (std::optional<StartError> error = preflight()) {
            wantRunning = false;
            enter(State::blocked(*error));
            throw *error;
        }
        wantRunning = true;
        backoff = configuration.initialBackoff;
        // A child may still be here because a stop is under way. Then only the wish to run is
        // recorded, and handleExit() schedules the new launch once that child has gone.
        if (!process)
            spawn();
    }

    void spawn() {
        const quint64 launch = ++generation;
        terminating = false;
        startedAt = clock.now();
        // Standard input is a pipe we hold and never write to: it reaches its end when this
        // process is gone, however it ended, which tells the agent to stop with its servers.
        std::shared_ptr<ChildProcess> child = ChildProcess::spawn(
            configuration.nodePath, QStringList{configuration.scriptPath} + configuration.arguments,
            configuration.environment, ChildProcess::Input::Pipe);
        if (!child) {
            // No child means no exit to react to, so the retry is arranged here, with -1 in place
            // of an exit status.
            scheduleRestart(-1);
            return;
        }
        record(child);
        // The thread shares ownership of the child and can reap it even after the supervisor has
        // gone. An exit it posts waits behind the current queue work, so the running state is
        // entered first.
        std::thread(&Impl::watch, weak_from_this(), child, launch).detach();
        enter(State::running(child->pid()));
    }

    // The child's reader and termination handler: runs on a thread of its own, copies the
    // bytes and enqueues everything else. Holds the supervisor weakly.
    static void watch(std::weak_ptr<Impl> weak, std::shared_ptr<ChildProcess> child,
                      quint64 launch) {
        auto splitters = std::make_shared<Splitters>();
        // Locks the weak pointer twice: now, to reach the queue, and again when the work runs, as
        // the supervisor may be discarded in between.
        auto enqueue = [&weak](std::function<void(Impl&)> work) {
            if (std::shared_ptr<Impl> self = weak.lock())
                self->queue.async([weak, work = std::move(work)] {
                    if (std::shared_ptr<Impl> alive = weak.lock(); alive && !alive->discarded)
                        work(*alive);
                });
        };
        auto drain = [&](int stream) {
            const int fd = stream == 0 ? child->stdoutFd() : child->stderrFd();
            if (fd < 0)
                return;
            const bool open = ChildProcess::readAvailable(fd, [&](const char* data, qsizetype n) {
                QByteArray chunk(data, n);
                // Chunks are fed in the order read because the queue is serial. The splitters
                // belong to this launch, so an unfinished line is never joined to output of the
                // next child.
                enqueue([splitters, stream, chunk](Impl& self) {
                    for (const QString& line : splitters->streams[stream].feed(chunk))
                        self.emit(stream == 0 ? Event::stdoutLine(line) : Event::stderrLine(line));
                });
            });
            // At the end of a stream an unterminated last line is never delivered.
            if (!open)
                stream == 0 ? child->closeStdout() : child->closeStderr();
        };

        bool exited = false;
        for (;;) {
            pollfd fds[3];
            int count = 0;
            // The set is rebuilt on each round because streams close one by one. After the exit
            // the loop goes on until both pipes end, as a descendant of the child may still hold
            // them open.
            if (child->stdoutFd() >= 0)
                fds[count++] = pollfd{child->stdoutFd(), POLLIN, 0};
            if (child->stderrFd() >= 0)
                fds[count++] = pollfd{child->stderrFd(), POLLIN, 0};
            if (!exited)
                fds[count++] = pollfd{child->pidfd(), POLLIN, 0};
            if (count == 0)
                break;
            if (poll(fds, count, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < count; ++i) {
                // Hang-up and error bits arrive without being asked for and count too. Draining
                // then finds the end of the stream and closes it; if ignored, they would make poll
                // return at once, again and again.
                if (fds[i].revents == 0)
                    continue;
                if (fds[i].fd == child->pidfd()) {
                    // What the child wrote before it exited comes before its exit.
                    drain(0);
                    drain(1);
                    const int status = child->reap();
                    exited = true;
                    enqueue([launch, status](Impl& self) { self.handleExit(launch, status); });
                } else if (fds[i].fd == child->stdoutFd()) {
                    drain(0);
                } else if (fds[i].fd == child->stderrFd()) {
                    drain(1);
                }
            }
        }
        // Reached without an exit only when poll itself failed. The child is still reaped and its
        // exit posted, or those waiting in stop() would never be told.
        if (!exited) {
            const int status = child->reap();
            enqueue([launch, status](Impl& self) { self.handleExit(launch, status); });
        }
    }

    void handleExit(quint64 launch, int status) {
        // Ignores an exit that belongs to an earlier launch or has already been handled.
        if (launch != generation || !process)
            return;
        record(nullptr);
        terminating = false;
        if (killWork) {
            killWork->cancel();
            killWork.reset();
        }
        std::vector<std::function<void()>> waiters;
        // Taken out of the member first, so a waiter that asks for another stop does not change
        // the list being walked.
        waiters.swap(exitWaiters);
        if (wantRunning) {
            // A child that lived for at least stableAfter counts as healthy, so its exit starts
            // again from the shortest delay.
            if (startedAt.msecsTo(clock.now()) >= configuration.stableAfter.count())
                backoff = configuration.initialBackoff;
            scheduleRestart(status);
        } else {
            enter(State::stopped());
        }
        for (const auto& waiter : waiters)
            waiter();
    }

    void scheduleRestart(qint32 exitStatus) {
        const std::chrono::milliseconds delay = backoff;
        // The doubled value is for the next failure. With an initial 1 s and a maximum of 60 s the
        // waits run 1, 2, 4, 8, 16, 32, 60. The inner max matters when update() has raised the
        // initial delay above twice the current one.
        backoff = std::min(configuration.maximumBackoff,
                           std::max(configuration.initialBackoff, 2 * delay));
        enter(State::backingOff(delay, exitStatus));
        restartWork = queue.asyncAfter(delay, [weak = weak_from_this()] {
            std::shared_ptr<Impl> self = weak.lock();
            if (!self || self->discarded || !self->wantRunning || self->process)
                return;
            // Cleared before spawn(), which sets a new timer if the launch fails; clearing
            // afterwards would drop that one.
            self->restartWork.reset();
            if (std::optional<StartError> error = self->preflight()) {
                // No caller is waiting to catch an error here, so it shows only as a state, and
                // retries end until start() is called.
                self->wantRunning = false;
                self->enter(State::blocked(*error));
                return;
            }
            self->spawn();
        });
    }

    void stop(std::function<void()> completion) {
        wantRunning = false;
        if (restartWork) {
            restartWork->cancel();
            restartWork.reset();
        }
        if (!process) {
            // A blocked state is kept, so that the reason for it stays visible after a stop.
            if (currentState.kind != State::Kind::blocked)
                enter(State::stopped());
            completion();
            return;
        }
        // Several stops can wait for the same exit; terminate() acts only for the first.
        exitWaiters.push_back(std::move(completion));
        terminate();
    }

    void terminate() {
        if (!process || terminating)
            return;
        terminating = true;
        process->sendSignal(SIGTERM);
        // Bound to this launch and this child, so a timer that fires late cannot kill a successor.
        // handleExit() cancels it when the child ends within the grace period.
        killWork = queue.asyncAfter(configuration.killGrace,
                                    [weak = weak_from_this(), launch = generation,
                                     target = std::weak_ptr<ChildProcess>(process)] {
                                        std::shared_ptr<Impl> self = weak.lock();
                                        std::shared_ptr<ChildProcess> child = target.lock();
                                        if (self && !self->discarded &&
                                            self->generation == launch && self->process && child)
                                            child->sendSignal(SIGKILL);
                                    });
    }
};

DaemonSupervisor::DaemonSupervisor(Configuration configuration, LaunchAgentTest launchAgentLoaded,
                                   EventHandler onEvent, const Clock& clock) {
    if (!launchAgentLoaded)
        launchAgentLoaded = [] { return LaunchAgentProbe::isLoaded(LaunchAgentProbe::v1Label); };
    m_impl = std::make_shared<Impl>(std::move(configuration), std::move(launchAgentLoaded),
                                    std::move(onEvent), clock);
}

DaemonSupervisor::DaemonSupervisor(Configuration configuration, EventHandler onEvent)
    : DaemonSupervisor(std::move(configuration), {}, std::move(onEvent)) {}

DaemonSupervisor::~DaemonSupervisor() {
    std::shared_ptr<Impl> impl = std::move(m_impl);
    // Waits for queue work already under way; whatever runs later sees the flag and returns. The
    // child gets no signal here, so an owner who needs it ended must stop it first.
    impl->queue.sync([&impl] {
        impl->discarded = true;
        if (impl->restartWork)
            impl->restartWork->cancel();
        if (impl->killWork)
            impl->killWork->cancel();
    });
}

SerialQueue& DaemonSupervisor::queue() const {
    return m_impl->queue;
}

State DaemonSupervisor::state() const {
    return m_impl->queue.sync([impl = m_impl.get()] { return impl->currentState; });
}

std::optional<qint32> DaemonSupervisor::childPID() const {
    return m_impl->queue.sync([impl = m_impl.get()]() -> std::optional<qint32> {
        if (!impl->process)
            return std::nullopt;
        return impl->process->pid();
    });
}

void DaemonSupervisor::update(const Configuration& configuration) {
    m_impl->queue.sync([impl = m_impl.get(), &configuration] {
        // A running child keeps the settings it was launched with, and new paths and arguments
        // apply from the next launch. A restart already scheduled keeps its delay.
        impl->configuration = configuration;
        impl->killGrace = configuration.killGrace;
        if (!impl->process)
            impl->backoff = configuration.initialBackoff;
    });
}

void DaemonSupervisor::start() {
    m_impl->queue.sync([impl = m_impl.get()] { impl->start(); });
}

QCoro::Task<void> DaemonSupervisor::stop() {
    // QPromise's destructor finishes the future, so the caller also resumes if the supervisor
    // is discarded before the child's exit.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    std::weak_ptr<Impl> weak = m_impl;
    m_impl->queue.async([weak, promise]() mutable {
        if (std::shared_ptr<Impl> self = weak.lock(); self && !self->discarded)
            self->stop([promise] { promise->finish(); });
        else
            promise->finish();
    });
    // Gives up this coroutine's own share. Otherwise the promise would live as long as the wait,
    // and a discarded callback could not finish the future.
    promise.reset();
    co_await done;
}

void DaemonSupervisor::stopAndWait() {
    Impl& impl = *m_impl;
    const std::chrono::milliseconds grace = impl.killGrace.load();
    // Shared with the callback, which may release it after this method has timed out and returned.
    auto stopped = std::make_shared<std::binary_semaphore>(0);
    std::weak_ptr<Impl> weak = m_impl;
    impl.queue.async([weak, stopped] {
        if (std::shared_ptr<Impl> self = weak.lock(); self && !self->discarded)
            self->stop([stopped] { stopped->release(); });
        else
            stopped->release();
    });
    // Allows for the grace period, the SIGKILL and the exit: a grace of 5 s waits up to 8 s.
    // Called on the queue itself, it would use up that time, since the stop could not begin.
    if (stopped->try_acquire_for(grace + 3s))
        return;
    // The queue may be busy (a long launch-agent test): the last SIGKILL does without it.
    std::lock_guard lock(impl.lastResortLock);
    // Signals while holding the lock, so record() cannot swap the child meanwhile, and does not
    // wait for the exit.
    if (impl.lastResortTarget)
        impl.lastResortTarget->sendSignal(SIGKILL);
}

void DaemonSupervisor::endUnresponsiveChild() {
    m_impl->queue.async([weak = std::weak_ptr<Impl>(m_impl)] {
        // Leaves wantRunning alone, unlike stop(), so the exit leads to a restart after the usual
        // delay.
        if (std::shared_ptr<Impl> self = weak.lock(); self && !self->discarded)
            self->terminate();
    });
}

QCoro::Task<void> DaemonSupervisor::restart() {
    // Coroutines resume on this object; the owner keeps it alive across the await.
    co_await stop();
    // The stop has cleared wantRunning and any pending restart, so this launches at once with the
    // initial delay restored.
    start();
}

} // namespace tw
