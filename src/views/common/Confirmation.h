#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace tw {

// Every question the views ask before acting: a window-modal message box over `parent`, the
// title as its text and the message as its informative text, both plain text, with the acting
// button beside Cancel. Escape cancels; Return acts, or cancels when the action is
// destructive; any other way of closing it is Cancel too. The box deletes itself when closed.
namespace Confirmation {

enum class Role { normal, destructive };

struct Question {
    QString title;
    QString message;
    QString action; // the acting button's text
    Role role = Role::normal;
    // The window's own name in a window list ("Remove Server?"); the platform adds the
    // application's name. Empty: the title.
    QString windowTitle = {};
};

QMessageBox* open(QWidget* parent, const Question& question, std::function<void()> onAction,
                  std::function<void()> onCancel = {});

// The box every question is: window-modal over `parent` yet an ordinary dialog with a title
// bar on every platform, `windowTitle` in that bar, the headline `title` and the `message`
// under it, both plain text, deleted when closed. Without buttons yet, and not shown.
QMessageBox* makeBox(QWidget* parent, const QString& windowTitle, const QString& title,
                     const QString& message);

} // namespace Confirmation

} // namespace tw
