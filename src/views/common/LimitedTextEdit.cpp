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

bool LimitedTextEdit::takes(const QString& added) const {
    const QTextCursor cursor = textCursor();
    // The document counts the paragraph separator after its last block as well.
    const qsizetype kept =
        document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    return kept + added.size() <= m_limit;
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText() && !takes(source->text())) {
        Q_EMIT refused();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void LimitedTextEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool inserts = !typed.isEmpty() && (typed.front().isPrint() || typed == u"\r");
    if (inserts && !isReadOnly() && !takes(typed)) {
        Q_EMIT refused();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace tw
