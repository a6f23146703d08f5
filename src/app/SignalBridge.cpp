/*
 * Carries SIGTERM and SIGINT from a signal handler into Qt's event loop through a pipe. The
 * handler finds the write end in a process-wide variable, which also tells whether a bridge is
 * installed; a notifier watches the read end and emits one signal per byte. The write end is
 * published before the handlers are set and withdrawn after they are restored.
 */
#include "app/SignalBridge.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tw {

namespace {

// The write end the handler uses; -1 while no bridge is installed.
volatile sig_atomic_t bridgeWriteFd = -1;

void writeSignalNumber(int signalNumber) {
    // The interrupted code may be about to read errno, which write() can change.
    const int savedErrno = errno;
    const int fd = bridgeWriteFd;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a pending request; dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

bool catchSignal(int signalNumber, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signalNumber, &action, previous) == 0;
}

} // namespace

SignalBridge::SignalBridge(QObject* parent)
    : QObject(parent) {
    int fds[2];
    // Non-blocking, so that the handler cannot hang on a full pipe nor readPending() on an empty
    // one.
    if (bridgeWriteFd >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readFd = fds[0];
    bridgeWriteFd = fds[1];
    if (!catchSignal(SIGTERM, &m_previousTerm)) {
        bridgeWriteFd = -1;
        ::close(fds[0]);
        ::close(fds[1]);
        m_readFd = -1;
        return;
    }
    catchSignal(SIGINT, &m_previousInt);
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalBridge::readPending);
}

SignalBridge::~SignalBridge() {
    // Without a notifier this object installed nothing, and the write end may be another bridge's.
    if (!m_notifier)
        return;
    sigaction(SIGTERM, &m_previousTerm, nullptr);
    sigaction(SIGINT, &m_previousInt, nullptr);
    m_notifier.reset();
    const int writeFd = bridgeWriteFd;
    bridgeWriteFd = -1;
    ::close(writeFd);
    ::close(m_readFd);
}

void SignalBridge::readPending() {
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = ::read(m_readFd, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR)
            continue;
        // An emptied pipe gives -1 with EAGAIN, which ends the loop.
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT received(numbers[i]);
    }
}

} // namespace tw
