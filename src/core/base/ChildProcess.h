#pragma once

#include "core/base/Environment.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace tw {

// One child process started with posix_spawn, watched and signalled through its pidfd.
//
// The child starts with default dispositions for every signal, an empty signal mask, and no
// descriptors of ours beyond its standard three. All descriptors here are close-on-exec in
// this process, so they never reach other children. The object is thread-safe; its pipe ends
// are owned by whichever thread reads or writes them.
class ChildProcess {
public:
    enum class Input {
        Null, // standard input is the null device
        Pipe, // standard input is a pipe; write to stdinFd()
    };

    // Starts `executable` (a path; no PATH search) with argv[0] = executable followed by
    // `arguments`. `environment`, when present, is the child's whole environment (an empty
    // map is an empty environment); absent, the child inherits ours. Standard output and
    // error are two pipes whose read ends are non-blocking. On failure returns nullptr with the
    // errno value in *error; nothing is left open or running.
    static std::shared_ptr<ChildProcess> spawn(const QString& executable,
                                               const QStringList& arguments,
                                               const std::optional<Environment>& environment,
                                               Input input, int* error = nullptr);

    // A child that has not been reaped by then is reaped in the background once it exits.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Becomes readable (POLLIN) once the child has exited.
    int pidfd() const { return m_pidfd; }
    // Pipe ends, or -1 once closed. stdinFd() is non-blocking and -1 with Input::Null.
    int stdinFd() const { return m_stdin; }
    int stdoutFd() const { return m_stdout; }
    int stderrFd() const { return m_stderr; }
    void closeStdin();
    void closeStdout();
    void closeStderr();

    // Sends the signal through the pidfd, so it can never reach a recycled pid. False when
    // the child has already been reaped or the signal could not be sent.
    bool sendSignal(int signal);

    // Reads what a non-blocking descriptor has available now, handing each chunk to `sink`.
    // Returns false at the end of the stream or on a read error, true when it would block.
    static bool readAvailable(int fd, const std::function<void(const char*, qsizetype)>& sink);

    // Reaps the child when it has exited, without blocking. Returns its termination status:
    // the exit code, or the number of the signal that ended it; nothing while it still runs.
    std::optional<int> tryReap();
    // Blocks until the child has exited and returns its termination status.
    int reap();

private:
    ChildProcess() = default;
    std::optional<int> reapWith(int options);
    static void closeFd(int& fd);

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    std::mutex m_reapLock;
    std::optional<int> m_status;
};

} // namespace tw
