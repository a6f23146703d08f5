#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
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

// The Qt platform to run on in `environment`, when Qt's own choice would serve the desktop
// badly: "xcb" in a GNOME Wayland session with Xwayland, where the shell frames Wayland
// windows not at all and places sheets loose at the screen's corner. Empty: Qt's choice, and
// always when the user named a platform.
QByteArray preferredPlatform(const QProcessEnvironment& environment);

} // namespace Launcher

} // namespace tw
