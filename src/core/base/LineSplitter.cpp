/*
 * Turns bytes or text into non-empty lines: one way keeps an unfinished tail between chunks, the
 * other takes the whole input and holds no state.
 */
#include "core/base/LineSplitter.h"

namespace tw {

QStringList LineSplitter::feed(const QByteArray& bytes) {
    m_pending.append(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        if (end > start)
            lines.append(QString::fromUtf8(m_pending.constData() + start, end - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
    // Checked only after the complete lines are cut off: with a limit of 4, feeding "ab\ncdefg"
    // returns "ab" and drops the five bytes left over.
    if (m_pending.size() > m_maxLineBytes)
        m_pending.clear();
    return lines;
}

QStringList LineSplitter::splitLines(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f')
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text that ends without a line end still yields its last line.
    if (size > start)
        lines.append(text.mid(start).toString());
    return lines;
}

QStringList LineSplitter::splitLines(const QByteArray& bytes) {
    return splitLines(QString::fromUtf8(bytes));
}

} // namespace tw
