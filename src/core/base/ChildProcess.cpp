#include "core/base/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <vector>

extern char** environ;

namespace tw {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void close() {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
        read = write = -1;
    }
};

void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// NUL-terminated strings with a stable char* array pointing into them.
struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
    char** finish() {
        pointers.clear();
        for (QByteArray& item : storage)
            pointers.push_back(item.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

} // namespace

std::shared_ptr<ChildProcess> ChildProcess::spawn(const QString& executable,
                                                  const QStringList& arguments,
                                                  const std::optional<Environment>& environment,
                                                  Input input, int* error) {
    auto fail = [error](int code) -> std::shared_ptr<ChildProcess> {
        if (error)
            *error = code;
        return nullptr;
    };

    const QByteArray path = executable.toUtf8();
    CStrings argv;
    argv.storage.push_back(path);
    for (const QString& argument : arguments)
        argv.storage.push_back(argument.toUtf8());
    CStrings envp;
    if (environment) {
        for (auto it = environment->cbegin(); it != environment->cend(); ++it)
            envp.storage.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
    }

    Pipe in, out, err;
    if ((input == Input::Pipe && !in.open()) || !out.open() || !err.open()) {
        const int code = errno;
        in.close();
        out.close();
        err.close();
        return fail(code);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == Input::Pipe)
        posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    // Whatever other code opened without close-on-exec stays out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // Ignored signals would stay ignored across exec (a child deaf to SIGTERM), and a blocked
    // mask would be inherited as well.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.finish(),
                                   environment ? envp.finish() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends belong to the child now.
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (result != 0) {
        in.close();
        out.close();
        err.close();
        return fail(result);
    }

    // The child cannot be reaped by anyone else before this, so the pid still names it.
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) {
        const int code = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        in.close();
        out.close();
        err.close();
        return fail(code);
    }

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->m_pid = pid;
    child->m_pidfd = pidfd;
    child->m_stdin = in.write;
    child->m_stdout = out.read;
    child->m_stderr = err.read;
    if (child->m_stdin >= 0)
        setNonBlocking(child->m_stdin);
    setNonBlocking(child->m_stdout);
    setNonBlocking(child->m_stderr);
    return child;
}

ChildProcess::~ChildProcess() {
    closeFd(m_stdin);
    closeFd(m_stdout);
    closeFd(m_stderr);
    if (m_pidfd < 0)
        return;
    if (m_status || tryReap()) {
        closeFd(m_pidfd);
        return;
    }
    // Still running (it ignored even SIGKILL's 2 s, or its owner gave up): reap it later so
    // that it never stays a zombie.
    std::thread([pidfd = m_pidfd] {
        siginfo_t info{};
        while (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) != 0 && errno == EINTR) {
        }
        ::close(pidfd);
    }).detach();
    m_pidfd = -1;
}

void ChildProcess::closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void ChildProcess::closeStdin() {
    closeFd(m_stdin);
}
void ChildProcess::closeStdout() {
    closeFd(m_stdout);
}
void ChildProcess::closeStderr() {
    closeFd(m_stderr);
}

bool ChildProcess::readAvailable(int fd, const std::function<void(const char*, qsizetype)>& sink) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            sink(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && errno == EAGAIN;
    }
}

bool ChildProcess::sendSignal(int signal) {
    std::lock_guard lock(m_reapLock);
    if (m_status)
        return false;
    return pidfd_send_signal(m_pidfd, signal, nullptr, 0) == 0;
}

std::optional<int> ChildProcess::reapWith(int options) {
    std::lock_guard lock(m_reapLock);
    if (m_status)
        return m_status;
    siginfo_t info{};
    for (;;) {
        info.si_pid = 0;
        if (waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, WEXITED | options) == 0)
            break;
        if (errno != EINTR)
            return std::nullopt;
    }
    if (info.si_pid == 0)
        return std::nullopt; // WNOHANG and still running
    // CLD_EXITED carries the exit code, CLD_KILLED and CLD_DUMPED the signal number.
    m_status = info.si_status;
    return m_status;
}

std::optional<int> ChildProcess::tryReap() {
    return reapWith(WNOHANG);
}

int ChildProcess::reap() {
    // Wait outside the lock, so that signals can still be sent meanwhile.
    pollfd exited{m_pidfd, POLLIN, 0};
    while (poll(&exited, 1, -1) < 0 && errno == EINTR) {
    }
    return reapWith(0).value_or(-1);
}

} // namespace tw
