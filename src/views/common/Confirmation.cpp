/*
 * Builds a question box in two steps: makeBox sets up the window, its texts and their styling,
 * then open adds the buttons, connects the outcome and shows the box. The call returns at once.
 * The answer arrives later through the box's finished signal, which runs at most one of the two
 * callbacks.
 */
#include "views/common/Confirmation.h"

#include "views/common/SheetFrame.h"
#include "views/common/ViewStyle.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tw {

QMessageBox* Confirmation::makeBox(QWidget* parent, const QString& windowTitle,
                                   const QString& title, const QString& message) {
    auto* box = new QMessageBox(parent);
    SheetFrame::frameAsChild(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not QMessageBox::setWindowModality: that makes the box a sheet, which Wayland shows
    // without a title bar. open() makes the dialog window-modal.
    box->QWidget::setWindowModality(Qt::WindowModal);
    box->setWindowTitle(windowTitle);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    // Both labels are looked up by the object names Qt gives them inside the box; if a lookup
    // finds nothing, that label's styling is skipped.
    if (auto* headline = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        ViewStyle::setTextStyle(headline, TextStyle::headline);
    // The informative label does not follow the text format; names in it come from outside.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setMinimumWidth(qRound(ViewStyle::scaled(280)));
    }
    return box;
}

QMessageBox* Confirmation::open(QWidget* parent, const Question& question,
                                std::function<void()> onAction, std::function<void()> onCancel) {
    QMessageBox* box =
        makeBox(parent, question.windowTitle.isEmpty() ? question.title : question.windowTitle,
                question.title, question.message);

    const bool destructive = question.role == Role::destructive;
    QPushButton* action =
        box->addButton(ViewStyle::literalMnemonic(question.action),
                       destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    box->setDefaultButton(destructive ? cancel : action);

    // With the box as context, the connection and the callbacks moved into it last no longer than
    // the box.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, action, onAction = std::move(onAction), onCancel = std::move(onCancel)] {
                         // The clicked button is compared, not the result code, so every outcome
                         // but the acting button lands in onCancel.
                         if (box->clickedButton() == action) {
                             if (onAction)
                                 onAction();
                         } else if (onCancel) {
                             onCancel();
                         }
                     });
    box->open();
    // WA_DeleteOnClose makes this pointer valid only until the box closes, so a caller that keeps
    // it needs a QPointer.
    return box;
}

} // namespace tw
