#include "views/common/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace tw {

namespace {

// How many characters from `from` fit in `width`, at least one. A prefix never gets narrower
// as it grows, so the longest fitting one is found by halving, never splitting a surrogate pair.
qsizetype fittingLength(const QString& text, qsizetype from, const QFontMetrics& metrics,
                        int width) {
    const auto fits = [&](qsizetype length) {
        return metrics.horizontalAdvance(text.mid(from, length)) <= width;
    };
    const auto whole = [&](qsizetype length) {
        return length > 0 && text[from + length - 1].isHighSurrogate() ? length - 1 : length;
    };
    qsizetype fitting = 0;
    qsizetype beyond = text.size() - from + 1;
    while (beyond - fitting > 1) {
        const qsizetype middle = fitting + (beyond - fitting) / 2;
        if (fits(middle))
            fitting = middle;
        else
            beyond = middle;
    }
    fitting = whole(fitting);
    if (fitting > 0)
        return fitting;
    return text[from].isHighSurrogate() && from + 1 < text.size() ? 2 : 1;
}

const QChar ellipsis(0x2026);

// Lines as a label wraps prose: broken between words, a word wider than the line between
// characters; a newline always ends a line.
QStringList wrapped(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    const QStringList paragraphs = text.split(u'\n');
    for (const QString& paragraph : paragraphs) {
        QString line;
        const QStringList words = paragraph.split(u' ');
        for (QString word : words) {
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            if (metrics.horizontalAdvance(longer) <= width) {
                line = longer;
                continue;
            }
            if (!line.isEmpty())
                lines.append(line);
            while (word.size() > 1 && metrics.horizontalAdvance(word) > width) {
                const qsizetype length = fittingLength(word, 0, metrics, width);
                lines.append(word.left(length));
                word = word.mid(length);
            }
            line = word;
        }
        lines.append(line);
    }
    return lines;
}

// The last shown line of a cut text: as much of what follows as fits, then "…".
QString lastLine(const QString& line, const QString& rest, const QFontMetrics& metrics, int width) {
    const QString cut = metrics.elidedText(line + u' ' + rest, Qt::ElideRight, width);
    if (cut.endsWith(ellipsis))
        return cut;
    // A line that a newline ended: the mark goes after it.
    const int room = width - metrics.horizontalAdvance(ellipsis);
    QString kept = line;
    if (metrics.horizontalAdvance(kept) > room)
        kept.truncate(room > 0 ? fittingLength(kept, 0, metrics, room) : 0);
    return kept + ellipsis;
}

QString cutAtEnd(const QString& text, const QFontMetrics& metrics, int width, int maxLines) {
    const QStringList lines = wrapped(text, metrics, width);
    if (lines.size() <= maxLines)
        return lines.join(u'\n');
    QStringList shown = lines.mid(0, maxLines - 1);
    shown.append(lastLine(lines[maxLines - 1], lines.mid(maxLines).join(u' '), metrics, width));
    return shown.join(u'\n');
}

QString cutInMiddle(const QString& text, const QFontMetrics& metrics, int width, int maxLines) {
    QString shown = text;
    if (metrics.horizontalAdvance(text) > width * maxLines) {
        // A little slack, since lines break between characters rather than at the pixel.
        const int room = width * maxLines - metrics.averageCharWidth() * maxLines;
        shown = metrics.elidedText(text, Qt::ElideMiddle, std::max(room, width));
    }
    QStringList lines;
    qsizetype from = 0;
    while (from < shown.size() && lines.size() < maxLines) {
        const qsizetype length = lines.size() + 1 == maxLines
                                     ? shown.size() - from
                                     : fittingLength(shown, from, metrics, width);
        lines.append(shown.mid(from, length));
        from += length;
    }
    return lines.join(u'\n');
}

// The last segment of an address tells it apart from its neighbours: it gets the last line to
// itself, and the rest is cut in the middle to the lines before.
QString cutAddress(const QString& text, const QFontMetrics& metrics, int width, int maxLines) {
    const qsizetype solidus = text.lastIndexOf(u'/');
    const QString last = text.mid(solidus + 1);
    if (maxLines < 2 || solidus < 0 || last.isEmpty() || metrics.horizontalAdvance(text) <= width ||
        metrics.horizontalAdvance(last) > width)
        return cutInMiddle(text, metrics, width, maxLines);
    return cutInMiddle(text.left(solidus + 1), metrics, width, maxLines - 1) + u'\n' + last;
}

} // namespace

ElidedLabel::ElidedLabel(int maxLines, QWidget* parent)
    : ElidedLabel(maxLines, Cut::middle, parent) {}

ElidedLabel::ElidedLabel(int maxLines, Cut cut, QWidget* parent)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines))
    , m_cut(cut) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setMaxLines(int maxLines) {
    maxLines = std::max(1, maxLines);
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    m_lineCount.reset();
    relayOut();
    updateGeometry();
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == m_fullText && !QLabel::text().isEmpty())
        return;
    m_fullText = text;
    m_lineCount.reset();
    relayOut();
    updateGeometry();
}

QString ElidedLabel::layOut(const QString& text, const QFontMetrics& metrics, int width,
                            int maxLines, Cut cut) {
    if (text.isEmpty() || width <= 0)
        return text;
    switch (cut) {
    case Cut::end:
        return cutAtEnd(text, metrics, width, maxLines);
    case Cut::address:
        return cutAddress(text, metrics, width, maxLines);
    case Cut::middle:
        break;
    }
    return cutInMiddle(text, metrics, width, maxLines);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int lines = std::max<qsizetype>(1, QLabel::text().count(u'\n') + 1);
    int width = metrics.horizontalAdvance(m_fullText);
    // Prose asks for no more than a wrapping label would: about 80 characters a line.
    if (m_cut == Cut::end)
        width = std::min(width, metrics.averageCharWidth() * 80);
    return {width + 2 * margin(), metrics.lineSpacing() * lines + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int lines = std::max<qsizetype>(1, QLabel::text().count(u'\n') + 1);
    return {metrics.averageCharWidth() * 8, metrics.lineSpacing() * lines + 2 * margin()};
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - 2 * margin();
    // Layouts ask again and again for the same width; each answer shapes the whole text.
    if (!m_lineCount || m_lineCount->width != inner) {
        const int lines =
            layOut(m_fullText, fontMetrics(), inner, m_maxLines, m_cut).count(u'\n') + 1;
        m_lineCount = LineCount{inner, lines};
    }
    return fontMetrics().lineSpacing() * m_lineCount->lines + margins.top() + margins.bottom() +
           2 * margin();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayOut();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_lineCount.reset();
        relayOut();
    }
}

void ElidedLabel::relayOut() {
    const QString shown =
        layOut(m_fullText, fontMetrics(), contentsRect().width(), m_maxLines, m_cut);
    if (shown == QLabel::text())
        return;
    const bool linesChanged = shown.count(u'\n') != QLabel::text().count(u'\n');
    setText(shown);
    if (linesChanged)
        updateGeometry();
}

} // namespace tw
