/*
 * Breaks an answer into short lines for display and maps selections back to the answer, so that
 * copying never picks up the added breaks. setResult() records where each shown line starts;
 * resultPosition() reads those starts, and createMimeDataFromSelection() relies on it for both
 * ends of a selection.
 */
#include "views/sheets/ToolResultView.h"

#include <QLocale>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace tw {

namespace {

// A piece of at most `length` units from `from`, never ending inside a surrogate pair.
qsizetype pieceLength(const QString& text, qsizetype from, qsizetype length) {
    // A piece of one unit is never shortened, so the loop in setResult() always moves forward.
    if (length > 1 && from + length < text.size() && text[from + length - 1].isHighSurrogate())
        --length;
    return length;
}

} // namespace

ToolResultView::ToolResultView(QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void ToolResultView::setResult(const QString& text) {
    m_result = text;
    m_shown = pieceLength(text, 0, std::min(text.size(), shownCharacters));
    m_blockStarts.clear();
    QString shown;
    shown.reserve(m_shown + m_shown / pieceCharacters + 1);
    qsizetype from = 0;
    while (true) {
        m_blockStarts.append(from);
        // Only as far as one piece: a long line is not searched to its end for each piece.
        const qsizetype room = std::min(pieceCharacters, m_shown - from);
        // The extra unit finds a line break right after a full piece: a line of exactly 1,000
        // units gets no second break.
        const qsizetype lineEnd = QStringView(text).mid(from, room + 1).indexOf(u'\n');
        if (lineEnd >= 0 && from + lineEnd < m_shown) {
            shown += QStringView(text).mid(from, lineEnd);
            shown += u'\n';
            from += lineEnd + 1;
            continue;
        }
        const qsizetype length = pieceLength(text, from, room);
        shown += QStringView(text).mid(from, length);
        from += length;
        if (from >= m_shown)
            break;
        shown += u'\n'; // a break made for showing, not in the answer
    }
    setPlainText(shown);
}

qsizetype ToolResultView::resultPosition(int position) const {
    const QTextBlock block = document()->findBlock(position);
    // Positions 1000 and 1001, either side of a break added after 1,000 units, both map to 1000.
    const qsizetype start = m_blockStarts.value(block.blockNumber(), m_shown);
    return std::min(start + position - block.position(), m_shown);
}

QMimeData* ToolResultView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    // characterCount() includes the document's closing paragraph mark, which cannot be selected.
    const bool everything =
        cursor.selectionStart() == 0 && cursor.selectionEnd() == document()->characterCount() - 1;
    const qsizetype start = resultPosition(cursor.selectionStart());
    const qsizetype end = everything ? m_result.size() : resultPosition(cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(m_result.mid(start, end - start));
    return data;
}

QString ToolResultView::hiddenText(qsizetype hidden) {
    return QStringLiteral("… %1 more characters not shown")
        .arg(QLocale(QLocale::English).toString(hidden));
}

} // namespace tw
