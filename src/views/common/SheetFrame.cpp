#include "views/common/SheetFrame.h"

#include "views/common/ReturnKeyGuard.h"
#include "views/common/ViewStyle.h"

#include <QDialog>

namespace tw {

namespace {

constexpr int headerTop = 18;
constexpr int headerBottom = 4;

} // namespace

void SheetFrame::setUp(QDialog* sheet, qreal widthPoints, qreal heightPoints) {
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedSize(qRound(ViewStyle::scaled(widthPoints)),
                        qRound(ViewStyle::scaled(heightPoints)));
    new ReturnKeyGuard(sheet);
}

QMargins SheetFrame::headerMargins() {
    return {Spacing::window, headerTop, Spacing::window, headerBottom};
}

} // namespace tw
