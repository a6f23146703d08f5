#pragma once

class QAction;
class QMessageBox;

namespace tw {

// Said once, when the main window is first closed where no tray icon can bring it back: the
// application keeps running, how to get the window back, and how to quit. `quit` is the
// application's Quit command, whose key works in the note too. The box deletes itself when
// closed.
namespace KeepsRunningNote {

QMessageBox* open(QAction* quit);

} // namespace KeepsRunningNote

} // namespace tw
