#include "views/main/QuitQuestion.h"

#include "views/common/ViewStyle.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tw {

QMessageBox* QuitQuestion::open(QWidget* parent, std::function<void(Answer)> onAnswer) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Save Changes?"));
    box->setText(QStringLiteral("Save changes before quitting?"));
    box->setInformativeText(QStringLiteral("Your edits to the servers are lost if you don't "
                                           "save them."));
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        ViewStyle::setTextStyle(title, TextStyle::headline);

    QPushButton* save = box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box->addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    box->setDefaultButton(save);

    QObject::connect(box, &QMessageBox::finished, box,
                     [box, save, discard, onAnswer = std::move(onAnswer)] {
                         const QAbstractButton* clicked = box->clickedButton();
                         onAnswer(clicked == save      ? Answer::save
                                  : clicked == discard ? Answer::discard
                                                       : Answer::cancel);
                     });
    box->open();
    return box;
}

} // namespace tw
