#pragma once

#include <QKeySequence>
#include <QList>
#include <functional>

class QAction;
class QWidget;

namespace tw {

// The keys every desktop gives its windows: the close key closes the window that has the
// focus, the quit key quits from any window. Shortcuts are the platform's standard keys, with
// the usual Linux key first (and always present, so a platform theme without a binding still
// answers it and the menus show it).
namespace WindowKeys {

// `usual` followed by the platform's bindings of `key`, without repeats.
QList<QKeySequence> keys(QKeySequence::StandardKey key, const QKeySequence& usual);

// An action on `window` that closes it (or runs `close`, when given) on Ctrl+W.
QAction* addClose(QWidget* window, std::function<void()> close = {});
// Marks an action (the quit command) that a sheet takes over from the window it covers: the
// window's own shortcuts do not reach past a window-modal sheet.
void shareWithSheets(QAction* action);
// Adds the shared actions of the window under `sheet` to the sheet.
void takeSharedActions(QWidget* sheet);

} // namespace WindowKeys

} // namespace tw
