/*
 * Keeps a line of text within a limit by refusing input that would exceed it, rather than cutting
 * it. A longer text given to setText is kept whole in m_whole while the field shows only its
 * start, read-only, and text() returns the whole. Keys, the context menu, middle-click and drops
 * are checked before QLineEdit acts on them, and what does not fit is reported through refused().
 */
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
    : QLineEdit(parent)
    , m_limit(limit) {
    // What the field shows is never longer than the limit, so Qt's maximum never cuts it.
    setMaxLength(int(limit));
    // Signals emitted here reach nobody yet, so the creator has to ask isOverLimit() itself.
    setText(text);
    // Typing at the limit: Qt keeps the text and says so.
    connect(this, &QLineEdit::inputRejected, this, [this] { refuse(TextLimit::Refusal::typing); });
}

void LimitedLineEdit::setText(const QString& text) {
    const bool wasOver = isOverLimit();
    if (text.size() > m_limit) {
        // Set before the shown text, because QLineEdit::setText can emit textChanged, and a
        // listener calling text() must then get the new value.
        m_whole = text;
        QLineEdit::setText(TextLimit::shownStart(text));
        setCursorPosition(0);
    } else {
        m_whole.reset();
        QLineEdit::setText(text);
    }
    // Decided anew on each call: a read-only state set from outside lasts only until the next
    // setText.
    setReadOnly(isOverLimit());
    if (wasOver != isOverLimit())
        Q_EMIT overLimitChanged();
}

QString LimitedLineEdit::text() const {
    return m_whole.value_or(QLineEdit::text());
}

// The selection counts as replaced. With a limit of 10, 8 characters and 3 of them selected, 5
// more fit (8 - 3 + 5 = 10) and 6 do not.
bool LimitedLineEdit::takes(const QString& added) const {
    return !isOverLimit() &&
           QLineEdit::text().size() - selectedText().size() + added.size() <= m_limit;
}

void LimitedLineEdit::refuse(TextLimit::Refusal why) {
    Q_EMIT refused(isOverLimit() ? TextLimit::Refusal::overLimit : why);
}

void LimitedLineEdit::pasteIfItFits() {
    if (takes(QApplication::clipboard()->text()))
        paste();
    else
        refuse(TextLimit::Refusal::paste);
}

void LimitedLineEdit::copySelection() {
    // Selected whole, a value shown by its start is copied whole; a hidden one never is.
    if (isOverLimit() && echoMode() == QLineEdit::Normal &&
        selectedText().size() == QLineEdit::text().size())
        QApplication::clipboard()->setText(*m_whole);
    else
        copy();
}

void LimitedLineEdit::keyPressEvent(QKeyEvent* event) {
    if (isOverLimit() && event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    // A read-only field would drop these keys without a word; this way the user learns why.
    if (isOverLimit() && TextLimit::changesText(event, false)) {
        refuse(TextLimit::Refusal::overLimit);
        event->accept();
        return;
    }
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
    // Absent from the menu of a read-only field, hence the test.
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        disconnect(paste, &QAction::triggered, this, nullptr);
        connect(paste, &QAction::triggered, this, &LimitedLineEdit::pasteIfItFits);
    }
    if (auto* copying = menu->findChild<QAction*>(QStringLiteral("edit-copy"))) {
        disconnect(copying, &QAction::triggered, this, nullptr);
        connect(copying, &QAction::triggered, this, &LimitedLineEdit::copySelection);
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LimitedLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly() &&
        !takes(clipboard->text(QClipboard::Selection))) {
        refuse(TextLimit::Refusal::paste);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void LimitedLineEdit::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasText() && !takes(event->mimeData()->text())) {
        refuse(TextLimit::Refusal::paste);
        // Leaves the drop unaccepted, so its source learns that the text was not taken.
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

} // namespace tw
