#pragma once

#include "core/base/Environment.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tw {

// What a short child process left behind.
struct ProcessOutput {
    // The exit code, or the number of the signal that ended the child; absent when it could
    // not be started or was still running after the last wait.
    std::optional<qint32> status;
    QByteArray stdout; // everything read from standard output (at most 16 MiB)
    QByteArray stderr; // everything read from standard error (at most 16 MiB)
    // The time-out expired while the child was still running (whatever happened after).
    bool timedOut = false;
    // Present only when the child could not be started: "could not start <executable>".
    std::optional<QString> launchError;
    // The child printed more than the bytes kept of its standard output.
    bool stdoutCut = false;

    // The bytes decoded as UTF-8, each ill-formed sequence replaced by U+FFFD.
    QString stdoutText() const { return QString::fromUtf8(stdout); }
    QString stderrText() const { return QString::fromUtf8(stderr); }

    bool operator==(const ProcessOutput&) const = default;
};

// Runs one short child process to completion. Never throws: every failure is reported inside
// the ProcessOutput. Runs are independent and may overlap freely.
namespace ProcessRunner {

// Bytes kept per output stream; a child printing more has the rest read and dropped.
inline constexpr qsizetype maxCapturedBytes = 16 * 1024 * 1024;

// Runs `executable` (a path, not searched in PATH) with `arguments`. `environment`, when
// present, is the child's whole environment (empty map: no variables); absent, the child
// inherits ours. `stdinData` is written to the child's input, which is then closed; absent
// or empty, the input ends at once. The working directory is ours.
//
// When `timeout` expires the child gets SIGTERM, 2 s later SIGKILL, and at most 2 s more to
// die (`timedOut` is set). After the exit each output pipe is read until it ends, for at most
// 0.5 s each (descendants may hold it open). So this blocks for at most timeout + 5 s. Every
// child is reaped, also one that outlives the last wait (in the background).
//
// The first call sets SIGPIPE to ignored process-wide, so that writing to a child that went
// away fails instead of ending the application; children start with default dispositions.
ProcessOutput runSync(const QString& executable, const QStringList& arguments,
                      const std::optional<Environment>& environment,
                      const std::optional<QByteArray>& stdinData,
                      std::chrono::milliseconds timeout);

// The same on the runner's own thread pool; the coroutine resumes on the caller's thread,
// which must run a Qt event loop.
QCoro::Task<ProcessOutput> run(QString executable, QStringList arguments,
                               std::optional<Environment> environment,
                               std::optional<QByteArray> stdinData,
                               std::chrono::milliseconds timeout);

// For quitting: ends every child the runs still wait for. Each gets SIGTERM; those still
// running after `grace` get SIGKILL; then each is reaped (waiting at most 2 s more for the
// last ones). Their runs return as if the child had been killed by that signal. Blocks for at
// most grace + 2 s; a run started meanwhile is not affected.
void terminateAll(std::chrono::milliseconds grace);

} // namespace ProcessRunner

namespace ProcessProbe {

// True exactly when pid > 0 and signal 0 reaches it or is refused with EPERM (it exists but
// belongs to someone else).
bool isAlive(qint32 pid);

// Whether a NUL-separated command line runs a bridge agent: an argument naming a script
// "cli.mjs" (by its last path component) directly followed by "run".
bool isBridgeAgentCommandLine(const QByteArray& commandLine);

// Whether the process belongs to this user and runs a bridge agent (isBridgeAgentCommandLine).
// A pid named in a status file may since have gone to any other program.
bool isBridgeAgent(qint32 pid);

// Sends SIGTERM to a bridge agent that another program started, named only by a pid from a
// file anyone of this user may write. The signal goes out only when the process belongs to
// this user and runs a bridge agent (isBridgeAgentCommandLine); the process is held through a
// pidfd opened before the checks, so a pid recycled meanwhile is never signalled. Answers
// whether the signal was sent.
bool terminateBridgeAgent(qint32 pid);

} // namespace ProcessProbe

} // namespace tw
