/*
 * Makes the line from a plain HLine frame, coloured by the palette's Mid role.
 */
#include "views/common/Divider.h"

#include <QFrame>

namespace tw {

QFrame* horizontalDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace tw
