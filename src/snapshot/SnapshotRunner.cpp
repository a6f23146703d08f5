#include "snapshot/SnapshotRunner.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>

namespace tw {

namespace {

constexpr int exitCannotCreate = 2;
// No screen is rendered yet, so no run can claim that every image came out usable.
constexpr int exitNotRendered = 1;

} // namespace

void SnapshotRunner::run(const QString& directory) {
    if (!QDir().mkpath(directory)) {
        const QByteArray message = "cannot create " + QFile::encodeName(directory) + '\n';
        std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
        std::fflush(stderr);
        std::exit(exitCannotCreate);
    }
    std::exit(exitNotRendered);
}

} // namespace tw
