/*
 * Asks a three-way question in a message box and reports the choice through a callback, as the box
 * opens without blocking the caller.
 */
#include "views/main/QuitQuestion.h"

#include "views/common/Confirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace tw {

QMessageBox* QuitQuestion::open(QWidget* parent, std::function<void(Answer)> onAnswer) {
    QMessageBox* box = Confirmation::makeBox(
        parent, QStringLiteral("Save Changes?"), QStringLiteral("Save changes before quitting?"),
        QStringLiteral("Your edits to the servers are lost if you don't save them."));

    QPushButton* save = box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box->addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    box->setDefaultButton(save);

    // The box is also the connection's context, so the handler and the callback it owns go away
    // with it.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, save, discard, onAnswer = std::move(onAnswer)] {
                         // Compares button pointers, not the result code. Whatever is neither Save
                         // nor Don't Save, including no button at all, becomes cancel.
                         const QAbstractButton* clicked = box->clickedButton();
                         onAnswer(clicked == save      ? Answer::save
                                  : clicked == discard ? Answer::discard
                                                       : Answer::cancel);
                     });
    box->open();
    return box;
}

} // namespace tw
