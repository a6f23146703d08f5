#include "views/common/Confirmation.h"

#include "views/common/ViewStyle.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tw {

QMessageBox* Confirmation::open(QWidget* parent, const Question& question,
                                std::function<void()> onAction, std::function<void()> onCancel) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(question.windowTitle.isEmpty() ? question.title : question.windowTitle);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setText(question.title);
    box->setInformativeText(question.message);
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        ViewStyle::setTextStyle(title, TextStyle::headline);
    // The informative label does not follow the text format; names in it come from outside.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setMinimumWidth(qRound(ViewStyle::scaled(280)));
    }

    const bool destructive = question.role == Role::destructive;
    QPushButton* action =
        box->addButton(ViewStyle::literalMnemonic(question.action),
                       destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    box->setDefaultButton(destructive ? cancel : action);

    QObject::connect(box, &QMessageBox::finished, box,
                     [box, action, onAction = std::move(onAction), onCancel = std::move(onCancel)] {
                         if (box->clickedButton() == action) {
                             if (onAction)
                                 onAction();
                         } else if (onCancel) {
                             onCancel();
                         }
                     });
    box->open();
    return box;
}

} // namespace tw
