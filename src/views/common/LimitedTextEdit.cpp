/*
 * Puts a size check in front of the ways text enters a QPlainTextEdit. Keys arrive through
 * keyPressEvent() and pasted or dropped data through insertFromMimeData(); both ask takes() first
 * and emit refused() in place of calling the base class. The state they share is m_whole, written
 * by setPlainText(): while it holds a value, the document contains no more than the start of the
 * text.
 */
#include "views/common/LimitedTextEdit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

namespace tw {

LimitedTextEdit::LimitedTextEdit(qsizetype limit, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_limit(limit) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void LimitedTextEdit::setPlainText(const QString& text) {
    // Read before m_whole changes, so that overLimitChanged() is emitted on crossing the limit and
    // not on each new text.
    const bool wasOver = isOverLimit();
    if (text.size() > m_limit)
        m_whole = text;
    else
        m_whole.reset();
    setReadOnly(isOverLimit());
    QPlainTextEdit::setPlainText(isOverLimit() ? TextLimit::shownStart(text) : text);
    if (wasOver != isOverLimit())
        Q_EMIT overLimitChanged();
}

QString LimitedTextEdit::toPlainText() const {
    return m_whole.value_or(QPlainTextEdit::toPlainText());
}

bool LimitedTextEdit::takes(const QString& added) const {
    if (isOverLimit())
        return false;
    // With a limit of 10, eight characters and three of them selected, kept is 9 - 1 - 3 = 5, so
    // five more characters fit and six do not.
    const QTextCursor cursor = textCursor();
    // The document counts the paragraph separator after its last block as well.
    const qsizetype kept =
        document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    return kept + added.size() <= m_limit;
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText() && !takes(source->text())) {
        Q_EMIT refused(isOverLimit() ? TextLimit::Refusal::overLimit : TextLimit::Refusal::paste);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

// Selected whole, a text shown by its start is copied (or dragged) whole.
QMimeData* LimitedTextEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    // The end is measured against the shown start, since positions in the document know nothing of
    // the length of m_whole.
    if (!isOverLimit() || cursor.selectionStart() != 0 ||
        cursor.selectionEnd() < document()->characterCount() - 1)
        return QPlainTextEdit::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(*m_whole);
    return data;
}

void LimitedTextEdit::keyPressEvent(QKeyEvent* event) {
    // Must come before the test below, which skips read-only fields: an over-limit field is
    // read-only, so its refusal would otherwise go unreported.
    if (isOverLimit() && TextLimit::changesText(event, true)) {
        Q_EMIT refused(TextLimit::Refusal::overLimit);
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool inserts = TextLimit::types(event) || typed == u"\r";
    if (inserts && !isReadOnly() && !takes(typed)) {
        Q_EMIT refused(TextLimit::Refusal::typing);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace tw
