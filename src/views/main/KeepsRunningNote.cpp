/*
 * Builds and shows a message box without blocking, then hands it back to the caller. It is
 * non-modal, so the rest of the application stays usable while it is open.
 */
#include "views/main/KeepsRunningNote.h"

#include "views/common/Confirmation.h"

#include <QAction>
#include <QMessageBox>

namespace tw {

QMessageBox* KeepsRunningNote::open(QAction* quit) {
    // Without a parent: the window it follows has just been closed.
    QMessageBox* box = Confirmation::makeBox(
        nullptr, QStringLiteral("Keeps Running"), QStringLiteral("Tarn Wick keeps running"),
        QStringLiteral("Your servers stay connected while the window is closed. To get the window "
                       "back, open Tarn Wick again. To quit, choose Quit Tarn Wick in the File "
                       "menu or press Ctrl+Q."));
    box->setWindowModality(Qt::NonModal);
    box->setStandardButtons(QMessageBox::Ok);
    // Shares the caller's action instead of making a second Quit.
    box->addAction(quit);
    box->show();
    return box;
}

} // namespace tw
