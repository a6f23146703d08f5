/*
 * Gives dialogs a common frame: window flags, modality, size, placement and keys. setUp() applies
 * the whole set to a sheet, calling frameAsChild() and addWindowKeys(), which also work alone.
 * growWithContent() is a separate step that lets a sheet's fixed height follow what its scroll
 * area holds.
 */
#include "views/common/SheetFrame.h"

#include "views/common/ReturnKeyGuard.h"
#include "views/common/ViewStyle.h"
#include "views/common/WindowKeys.h"
#include "views/common/WindowPlacement.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QScrollBar>

namespace tw {

namespace {

constexpr int headerTop = 18;
constexpr int headerBottom = 4;

} // namespace

// Replaces all the window flags. Qt hides a visible window when they change, so call this before
// showing it.
void SheetFrame::frameAsChild(QWidget* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
}

void SheetFrame::setUp(QDialog* sheet, qreal widthPoints, qreal heightPoints) {
    frameAsChild(sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet must be allocated with new, and a plain pointer to it dangles once it has closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const QSize design(qRound(ViewStyle::scaled(widthPoints)),
                       qRound(ViewStyle::scaled(heightPoints)));
    // On a small or highly scaled screen the design's size may not fit: its footer's buttons
    // must stay within reach.
    sheet->setFixedSize(design.boundedTo(WindowPlacement::room(*sheet)));
    WindowPlacement::keepOnScreen(*sheet);
    // Owned by the sheet, its QObject parent, so nothing else needs to delete it.
    new ReturnKeyGuard(sheet);
    addWindowKeys(sheet);
}

void SheetFrame::addWindowKeys(QDialog* sheet) {
    WindowKeys::addClose(sheet, [sheet] { sheet->reject(); });
    WindowKeys::takeSharedActions(sheet);
}

void SheetFrame::growWithContent(QDialog* sheet, QAbstractScrollArea* area) {
    // Naming the sheet as context drops the connection when the sheet is destroyed, before the
    // lambda could use a dead pointer to it.
    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, sheet,
                     [sheet, area](int, int overflow) {
                         if (overflow <= 0 || !area->isVisibleTo(sheet))
                             return;
                         // The range's maximum is the height that does not fit. A sheet of 400
                         // with 120 hidden wants 520; with room for 480 it stops there and the
                         // rest scrolls.
                         const int height = qMin(sheet->height() + overflow,
                                                 WindowPlacement::room(*sheet).height());
                         // The sheet grows but does not shrink here. Growing changes the scroll
                         // range and can bring control back, and this check ends that once the
                         // room is used up.
                         if (height <= sheet->height())
                             return;
                         sheet->setFixedHeight(height);
                         WindowPlacement::keepOnScreen(*sheet);
                     });
}

QMargins SheetFrame::headerMargins() {
    return {Spacing::window, headerTop, Spacing::window, headerBottom};
}

} // namespace tw
