/*
 * Runs child processes with a deadline while feeding their input and collecting their output, and
 * probes or ends processes known only by pid. A run blocks one thread in a poll loop over the
 * child's pipes and its pidfd; the coroutine form moves that blocking onto a private pool. While a
 * run lasts, its child sits in a locked registry shared by the threads, from which quitting takes
 * the children to signal and reap. The pid probes are separate from this and rely on signals and
 * /proc.
 */
#include "core/base/ProcessRunner.h"

#include "core/base/ChildProcess.h"

#include <QFile>
#include <QList>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <qcoro/qcorofuture.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace tw {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Runs start on several pool threads at once, so call_once makes the later ones wait until the
// disposition is in place.
void ignoreSIGPIPE() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

QThreadPool& runnerPool() {
    // Runs block their thread for up to a minute; they must not starve each other.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        // A 65th simultaneous run queues until a thread is free. Its timeout does not start until
        // then, because runSync computes the deadline itself.
        created->setMaxThreadCount(64);
        return created;
    }();
    return *pool;
}

// The children whose runs are still going, so that quitting can end them.
class RunningChildren {
public:
    static RunningChildren& shared() {
        // Never destroyed, as the pool: a run still going as the process exits leaves the
        // registry after the exit's destructors have run.
        static auto* children = new RunningChildren;
        return *children;
    }

    void add(const std::shared_ptr<ChildProcess>& child) {
        std::lock_guard lock(m_lock);
        m_children.append(child);
    }
    void remove(const std::shared_ptr<ChildProcess>& child) {
        std::lock_guard lock(m_lock);
        m_children.removeOne(child);
    }
    // Hands out a copy, so the caller can signal and wait for seconds without holding the lock.
    // The shared pointers keep each child object valid even if its run ends and unregisters it
    // meanwhile.
    QList<std::shared_ptr<ChildProcess>> snapshot() const {
        std::lock_guard lock(m_lock);
        return m_children;
    }

private:
    mutable std::mutex m_lock;
    QList<std::shared_ptr<ChildProcess>> m_children;
};

// Registers a child for the length of its run.
class RunningChild {
public:
    // Tied to scope so that no return path of a run can leave its child in the registry.
    explicit RunningChild(std::shared_ptr<ChildProcess> child)
        : m_child(std::move(child)) {
        RunningChildren::shared().add(m_child);
    }
    ~RunningChild() { RunningChildren::shared().remove(m_child); }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

private:
    std::shared_ptr<ChildProcess> m_child;
};

// Waits until every child has exited (reaping it) or the deadline passes; answers those
// still running.
QList<std::shared_ptr<ChildProcess>> reapUntil(QList<std::shared_ptr<ChildProcess>> children,
                                               SteadyClock::time_point deadline) {
    for (;;) {
        // Reaping comes before the deadline check, so a deadline already past still gets one pass
        // and the answer holds only children that were not reapable just now.
        children.removeIf([](const std::shared_ptr<ChildProcess>& child) {
            return child->tryReap().has_value();
        });
        // Rounded up: with 0.4 ms left, rounding down would give 0 and end the wait early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (children.isEmpty() || left <= 0ms)
            return children;
        QList<pollfd> fds;
        for (const auto& child : children)
            fds.append(pollfd{child->pidfd(), POLLIN, 0});
        // A pidfd turns readable when its process exits, so this wakes at the first exit. An
        // interrupting signal just starts another round with the remaining time worked out afresh.
        if (poll(fds.data(), nfds_t(fds.size()), int(left.count())) < 0 && errno != EINTR)
            return children;
    }
}

// One run's loop: feeds the input, collects both outputs and notices the exit.
class Run {
public:
    Run(std::shared_ptr<ChildProcess> child, const std::optional<QByteArray>& input)
        : m_child(std::move(child)) {
        if (input)
            m_input = *input;
        // With nothing to write, the input is closed before the first poll, so a child that reads
        // to the end of its input is not kept waiting.
        if (m_input.isEmpty())
            m_child->closeStdin();
    }

    bool exited() const { return m_status.has_value(); }
    std::optional<int> status() const { return m_status; }
    bool stdoutOpen() const { return m_child->stdoutFd() >= 0; }
    bool stderrOpen() const { return m_child->stderrFd() >= 0; }

    // Services the pipes and the exit until `done()` holds or the deadline passes.
    template <typename Done>
    void pumpUntil(SteadyClock::time_point deadline, Done done) {
        // The condition is tested before each poll, never between the descriptors of one round, so
        // a round that sees the exit still services whatever else was ready.
        while (!done()) {
            pollfd fds[4];
            int count = 0;
            auto add = [&](int fd, short events) {
                // A closed pipe shows as a negative descriptor and is left out; once nothing is
                // left to watch, the loop gives up instead of sleeping until the deadline.
                if (fd >= 0)
                    fds[count++] = pollfd{fd, events, 0};
            };
            add(m_child->stdinFd(), POLLOUT);
            add(m_child->stdoutFd(), POLLIN);
            add(m_child->stderrFd(), POLLIN);
            // The pidfd of an exited process stays readable. Watching it after the status is known
            // would make every poll return at once and spin.
            if (!m_status)
                add(m_child->pidfd(), POLLIN);
            if (count == 0)
                return;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left <= 0ms)
                return;
            // The wait is capped at a minute, which keeps the cast to int in range. A longer
            // deadline takes several rounds: 150 s on a silent child is waited out as 60, 60 and
            // 30.
            const int ready =
                poll(fds, count, static_cast<int>(std::min<qint64>(left.count(), 60000)));
            if (ready < 0 && errno != EINTR)
                return;
            for (int i = 0; i < count && ready > 0; ++i) {
                // Tests for any event, not just the requested one: poll also reports hang-up and
                // error, and those must reach the handlers for the pipe to be closed.
                if (fds[i].revents == 0)
                    continue;
                if (fds[i].fd == m_child->stdinFd())
                    writeInput();
                else if (fds[i].fd == m_child->stdoutFd())
                    drain(m_child->stdoutFd(), m_stdout, &m_stdoutCut,
                          [this] { m_child->closeStdout(); });
                else if (fds[i].fd == m_child->stderrFd())
                    drain(m_child->stderrFd(), m_stderr, nullptr,
                          [this] { m_child->closeStderr(); });
                else if (fds[i].fd == m_child->pidfd())
                    m_status = m_child->tryReap();
            }
        }
    }

    void stopWriting() { m_child->closeStdin(); }
    QByteArray takeStdout() { return std::move(m_stdout); }
    bool stdoutCut() const { return m_stdoutCut; }
    QByteArray takeStderr() { return std::move(m_stderr); }

private:
    // Writes as much as the pipe takes. On EAGAIN it returns with m_written marking the place, and
    // the next POLLOUT carries on from there. When all is written, or the write fails for good,
    // the input is closed, which is how the child learns that no more comes.
    void writeInput() {
        while (m_written < m_input.size()) {
            const ssize_t n = ::write(m_child->stdinFd(), m_input.constData() + m_written,
                                      static_cast<size_t>(m_input.size() - m_written));
            if (n > 0) {
                m_written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            break; // EPIPE and the like: the child does not want the rest
        }
        m_child->closeStdin();
    }

    // Keeps reading past the cap so that a talkative child does not block on a full pipe. With 6
    // bytes of room and a chunk of 10, 6 are kept and `cut` is set; a chunk that fits exactly
    // leaves it unset.
    template <typename Close>
    // `cut`, where given, learns whether bytes past the cap were dropped.
    void drain(int fd, QByteArray& into, bool* cut, Close close) {
        const bool open =
            ChildProcess::readAvailable(fd, [&into, cut](const char* data, qsizetype n) {
                const qsizetype room = ProcessRunner::maxCapturedBytes - into.size();
                if (room > 0)
                    into.append(data, std::min(room, n));
                if (cut && n > room)
                    *cut = true;
            });
        // An ended pipe must leave the poll set, or its hang-up would wake each later round.
        if (!open)
            close();
    }

    std::shared_ptr<ChildProcess> m_child;
    QByteArray m_input;
    qsizetype m_written = 0;
    QByteArray m_stdout;
    QByteArray m_stderr;
    bool m_stdoutCut = false;
    // Empty until the child has been reaped; exited() rests on this alone, not on the pipes having
    // ended.
    std::optional<int> m_status;
};

} // namespace

ProcessOutput ProcessRunner::runSync(const QString& executable, const QStringList& arguments,
                                     const std::optional<Environment>& environment,
                                     const std::optional<QByteArray>& stdinData,
                                     std::chrono::milliseconds timeout) {
    ignoreSIGPIPE();
    std::shared_ptr<ChildProcess> child =
        ChildProcess::spawn(executable, arguments, environment, ChildProcess::Input::Pipe);
    if (!child)
        return ProcessOutput{
            std::nullopt, {}, {}, false, QStringLiteral("could not start ") + executable};

    const RunningChild registered(child);
    ProcessOutput output;
    Run run(child, stdinData);
    // Waits for the exit rather than for the end of output, since a descendant can hold the pipes
    // open. The outputs are drained meanwhile, because a child stuck on a full pipe would never
    // exit.
    auto exited = [&run] { return run.exited(); };
    run.pumpUntil(SteadyClock::now() + timeout, exited);
    if (!run.exited()) {
        // Set before any signal, so it stays true even if the child then exits by itself with
        // status 0. A timeout of zero comes here without a single poll.
        output.timedOut = true;
        child->sendSignal(SIGTERM);
        run.pumpUntil(SteadyClock::now() + 2s, exited);
        if (!run.exited()) {
            child->sendSignal(SIGKILL);
            run.pumpUntil(SteadyClock::now() + 2s, exited);
        }
    }
    // The child is gone or given up on; unwritten input is dropped here so that the last two waits
    // deal with output only.
    run.stopWriting();
    // Both pipes are serviced during either wait, so the second one often finds standard error
    // already ended and returns at once.
    run.pumpUntil(SteadyClock::now() + 500ms, [&run] { return !run.stdoutOpen(); });
    run.pumpUntil(SteadyClock::now() + 500ms, [&run] { return !run.stderrOpen(); });

    std::optional<int> status = run.status();
    // Last chance for a child that outlasted the waits for its exit but ended while the output was
    // being read.
    if (!status)
        status = child->tryReap();
    output.status = status;
    output.stdout = run.takeStdout();
    output.stdoutCut = run.stdoutCut();
    output.stderr = run.takeStderr();
    return output;
}

// Arguments are taken by value because the coroutine suspends: references could outlive the
// caller's objects. The lambda copies them again for the pool thread.
QCoro::Task<ProcessOutput> ProcessRunner::run(QString executable, QStringList arguments,
                                              std::optional<Environment> environment,
                                              std::optional<QByteArray> stdinData,
                                              std::chrono::milliseconds timeout) {
    // Named, not a temporary inside the co_await: g++ 12 destroys a lambda temporary of a
    // co_await expression twice.
    QFuture<ProcessOutput> finished = QtConcurrent::run(&runnerPool(), [=] {
        return runSync(executable, arguments, environment, stdinData, timeout);
    });
    co_return co_await finished;
}

void ProcessRunner::terminateAll(std::chrono::milliseconds grace) {
    QList<std::shared_ptr<ChildProcess>> children = RunningChildren::shared().snapshot();
    // All are signalled before any wait, so they share one grace period: five children with a
    // grace of 3 s take at most 3 s here, not 15.
    for (const auto& child : children)
        child->sendSignal(SIGTERM);
    children = reapUntil(std::move(children), SteadyClock::now() + grace);
    for (const auto& child : children)
        child->sendSignal(SIGKILL);
    reapUntil(std::move(children), SteadyClock::now() + 2s);
}

bool ProcessProbe::isAlive(qint32 pid) {
    // Zero and negative pids address process groups in kill(), so they would answer a different
    // question.
    if (pid <= 0)
        return false;
    // An exited process that its parent has not reaped yet still counts as alive here.
    return kill(pid, 0) == 0 || errno == EPERM;
}

namespace {

// /proc files are small; a command line beyond this is not an agent's.
constexpr qint64 procReadLimit = 64 * 1024;

// Empty when the file cannot be opened, for instance because the process is gone; the callers then
// find no owner or no matching argument and answer no.
QByteArray readProcFile(qint32 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(procReadLimit);
}

// The real user of the process, from the "Uid:" line of its status file.
std::optional<uid_t> processOwner(qint32 pid) {
    const QList<QByteArray> lines = readProcFile(pid, "status").split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("Uid:"))
            continue;
        // "Uid:\t1000\t1000\t1000\t1000" becomes "1000 1000 1000 1000", whose first field is the
        // real uid. With no field there, toUInt reports failure and the search goes on.
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint uid = fields.value(0).toUInt(&ok);
        if (ok)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

} // namespace

bool ProcessProbe::isBridgeAgentCommandLine(const QByteArray& commandLine) {
    const QList<QByteArray> arguments = commandLine.split('\0');
    // Starts at 1 because the first entry is the program itself, and stops one short so that a
    // following argument exists. "node", "/x/cli.mjs", "run" matches at 1; "/x/mycli.mjs" does
    // not, as the slash must come right before the name.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        const bool namesScript = argument == "cli.mjs" || argument.endsWith("/cli.mjs");
        if (namesScript && arguments[i + 1] == "run")
            return true;
    }
    return false;
}

bool ProcessProbe::isBridgeAgent(qint32 pid) {
    // An owner that could not be read compares unequal to our uid, so an unreadable process is
    // refused.
    return pid > 0 && processOwner(pid) == getuid() &&
           isBridgeAgentCommandLine(readProcFile(pid, "cmdline"));
}

bool ProcessProbe::terminateBridgeAgent(qint32 pid) {
    if (pid <= 0)
        return false;
    // Must come before the checks: the descriptor stays bound to this one process, whereas the
    // number can pass to another.
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0)
        return false;
    const auto closePidfd = qScopeGuard([pidfd] { close(pidfd); });
    if (!isBridgeAgent(pid))
        return false;
    // The process held by the pidfd still lives, so /proc/<pid> was read from it and not
    // from a newcomer that took over the pid.
    if (pidfd_send_signal(pidfd, 0, nullptr, 0) != 0)
        return false;
    return pidfd_send_signal(pidfd, SIGTERM, nullptr, 0) == 0;
}

} // namespace tw
