#pragma once

// Looks at files as the tests of writers need: a file's mode, and what else is in a folder.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <sys/stat.h>

namespace tw::test {

// The permission bits of the file a path names (a link's target), or -1 when there is none.
inline mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

// Everything in the folder besides the given names, hidden files included.
inline QStringList strayFiles(const QString& directory, const QStringList& expected) {
    QStringList found =
        QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : expected)
        found.removeAll(name);
    return found;
}

} // namespace tw::test
