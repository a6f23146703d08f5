#pragma once

#include <QString>

namespace tw {

// The developer mode that renders the application's screens into image files.
namespace SnapshotRunner {

// Renders into `directory` (created with its missing parents) and ends the process: status 2
// after "cannot create <path>" on standard error when the folder cannot be created, else 1
// while no screen can be rendered yet. Never returns, and never ends with 0 until it renders.
[[noreturn]] void run(const QString& directory);

} // namespace SnapshotRunner

} // namespace tw
