#include "views/common/LimitedLineEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace tw {

LimitedLineEdit::LimitedLineEdit(qsizetype limit, const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
    , m_limit(limit) {
    setMaxLength(int(limit));
    // Typing at the limit: Qt keeps the text and says so.
    connect(this, &QLineEdit::inputRejected, this, &LimitedLineEdit::refused);
}

bool LimitedLineEdit::takes(const QString& added) const {
    return QLineEdit::text().size() - selectedText().size() + added.size() <= m_limit;
}

void LimitedLineEdit::pasteIfItFits() {
    if (takes(QApplication::clipboard()->text()))
        paste();
    else
        Q_EMIT refused();
}

void LimitedLineEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
        pasteIfItFits();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LimitedLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    // The standard menu, whose Paste goes through the same check.
    QMenu* menu = createStandardContextMenu();
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        disconnect(paste, &QAction::triggered, this, nullptr);
        connect(paste, &QAction::triggered, this, &LimitedLineEdit::pasteIfItFits);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LimitedLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly() &&
        !takes(clipboard->text(QClipboard::Selection))) {
        Q_EMIT refused();
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void LimitedLineEdit::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasText() && !takes(event->mimeData()->text())) {
        Q_EMIT refused();
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

} // namespace tw
