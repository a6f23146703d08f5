#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace tw {

// Writes a file whole: a hidden temporary file beside the target, flushed to disk and
// renamed over it, so that a reader sees either the old file or the complete new one.
namespace AtomicFile {

// Creates missing parent folders with mode 0700. After writing, removes the target's own
// temporary files that interrupted writes left and that are older than ten minutes.
// Throws ConfigError (writeFailed).
void write(const QByteArray& bytes, const QString& path, mode_t mode);

// Removes the target's temporary files that interrupted writes left beside it, whatever their
// age. Only for a process that alone writes the target: another writer's file would go too.
void removeLeftTemporaries(const QString& path);

// Writes every byte to an open descriptor, resuming after partial writes and EINTR.
bool writeAll(int fd, const QByteArray& bytes);

} // namespace AtomicFile

} // namespace tw
