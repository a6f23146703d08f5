#pragma once

#include <QString>
#include <functional>

class QLineEdit;
class QMessageBox;
class QWidget;

namespace tw {

// Asked before this computer takes a name another computer of the account is listed under:
// the relay would give that name's registration to this computer. "Replace" takes it (a
// computer set up again takes its own name back); the other choice, also Escape and Return,
// leaves the name to be changed.
namespace TakenNameQuestion {

inline const QString replaceText = QStringLiteral("Replace");
inline const QString anotherNameText = QStringLiteral("Choose Another Name");

QString title(const QString& machine);
QString message();

QMessageBox* open(QWidget* parent, const QString& machine, std::function<void()> onReplace,
                  std::function<void()> onAnotherName);

// The name's field takes the focus with the name selected, for another to be typed over it.
// Called once the question has gone, which hands the focus back as it closes.
void focusForAnotherName(QLineEdit* field);

} // namespace TakenNameQuestion

} // namespace tw
