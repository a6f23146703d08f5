#include "views/signin/TakenNameQuestion.h"

#include "views/common/Confirmation.h"
#include "views/common/ViewStyle.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace tw {

QString TakenNameQuestion::title(const QString& machine) {
    return QStringLiteral("Another computer is named “") + machine + QStringLiteral("”");
}

QString TakenNameQuestion::message() {
    return QStringLiteral(
        "Replace it only if it is this computer, set up again: the other computer’s connector "
        "URLs stop working. Otherwise choose another name for this computer.");
}

QMessageBox* TakenNameQuestion::open(QWidget* parent, const QString& machine,
                                     std::function<void()> onReplace,
                                     std::function<void()> onAnotherName) {
    QMessageBox* box = Confirmation::makeBox(parent, QStringLiteral("Replace Computer?"),
                                             title(machine), message());
    QPushButton* replace =
        box->addButton(ViewStyle::literalMnemonic(replaceText), QMessageBox::DestructiveRole);
    QPushButton* another =
        box->addButton(ViewStyle::literalMnemonic(anotherNameText), QMessageBox::RejectRole);
    box->setEscapeButton(another);
    box->setDefaultButton(another);
    QObject::connect(
        box, &QMessageBox::finished, box,
        [box, replace, onReplace = std::move(onReplace), onAnotherName = std::move(onAnotherName)] {
            if (box->clickedButton() == replace)
                onReplace();
            else
                onAnotherName();
        });
    box->open();
    return box;
}

void TakenNameQuestion::focusForAnotherName(QLineEdit* field) {
    field->window()->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

} // namespace tw
