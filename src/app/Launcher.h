#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace tw {

// The process entry: the snapshot mode, or the application.
namespace Launcher {

inline constexpr const char* snapshotDirVariable = "TARN_WICK_SNAPSHOT_DIR";

// In this order: the snapshot mode when TARN_WICK_SNAPSHOT_DIR is not empty (it ends the
// process); the hand-over of this start's links to a running instance (which ends it with
// 0); otherwise the application, until it quits. Answers the exit status.
int main(int argc, char** argv);

// The snapshot folder a value of TARN_WICK_SNAPSHOT_DIR names: as given, untrimmed, a
// relative one taken from the working folder.
QString snapshotFolder(const QString& value);
// The arguments that are URLs, in their order; the rest are Qt's own options.
QList<QUrl> argumentURLs(int argc, char** argv);

} // namespace Launcher

} // namespace tw
