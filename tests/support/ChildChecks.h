#pragma once

// Checks shared by the tests that start child processes.

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::test {

inline int openDescriptorCount() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// The processes whose parent is `parent`, running or not yet reaped, read from /proc.
inline QList<qint64> childrenOf(qint64 parent) {
    QList<qint64> children;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …"; the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == parent)
            children.append(pid);
    }
    return children;
}

// Gone, or only waiting to be reaped.
inline bool processEnded(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// The lines a child wrote to a file, empty ones left out; none when there is no file.
inline QStringList writtenLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The processes this process started that are still there (running or not yet reaped).
inline int childProcessCount() {
    return int(childrenOf(getpid()).size());
}

// True when some child of this process has exited and not been reaped.
inline bool hasZombieChild() {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false; // ECHILD: no children at all
    return info.si_pid != 0;
}

// Sets a signal's disposition for the lifetime of the object.
class ScopedDisposition {
public:
    ScopedDisposition(int signal, void (*handler)(int))
        : m_signal(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &m_old);
    }
    ~ScopedDisposition() { sigaction(m_signal, &m_old, nullptr); }

private:
    int m_signal;
    struct sigaction m_old {};
};

} // namespace tw::test
