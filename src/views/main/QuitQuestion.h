#pragma once

#include <functional>

class QMessageBox;
class QWidget;

namespace tw {

// The question before quitting with unsaved edits: a window-modal box over `parent` with
// Save (the default), Don't Save and Cancel. Escape and any other way of closing it cancel.
// The box deletes itself when closed.
namespace QuitQuestion {

enum class Answer { save, discard, cancel };

QMessageBox* open(QWidget* parent, std::function<void(Answer)> onAnswer);

} // namespace QuitQuestion

} // namespace tw
