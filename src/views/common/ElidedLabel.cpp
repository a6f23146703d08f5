#include "views/common/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLocale>
#include <QToolTip>
#include <algorithm>

namespace tw {

namespace {

// More characters than can fit in `width` but for text of unusual narrowness (zero-width
// marks): what lies beyond is never measured, so that a label's work is bounded by what it
// can show, however long its text.
qsizetype characterBound(const QFontMetrics& metrics, int width) {
    return 64 + 4 * qsizetype(std::max(width, 1)) / std::max(1, metrics.averageCharWidth());
}

// Whether `text` is wider than `width`, measuring no more than can fit.
bool wider(const QString& text, const QFontMetrics& metrics, int width) {
    return text.size() > characterBound(metrics, width) || metrics.horizontalAdvance(text) > width;
}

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
    qsizetype beyond = std::min(text.size() - from, characterBound(metrics, width)) + 1;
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
// characters; a newline always ends a line. Only as many lines as `enough` asks for are made:
// it is asked after each line.
template <class Enough>
QStringList wrapped(const QString& text, const QFontMetrics& metrics, int width, Enough enough) {
    QStringList lines;
    const auto add = [&](const QString& line) {
        lines.append(line);
        return enough(lines);
    };
    qsizetype paragraphStart = 0;
    while (paragraphStart <= text.size()) {
        qsizetype paragraphEnd = text.indexOf(u'\n', paragraphStart);
        if (paragraphEnd < 0)
            paragraphEnd = text.size();
        QString line;
        qsizetype wordStart = paragraphStart;
        while (wordStart <= paragraphEnd) {
            // Searched within the paragraph only: a text of many lines may have no blank.
            const qsizetype blank =
                QStringView(text).mid(wordStart, paragraphEnd - wordStart).indexOf(u' ');
            const qsizetype wordEnd = blank < 0 ? paragraphEnd : wordStart + blank;
            QString word = text.mid(wordStart, wordEnd - wordStart);
            wordStart = wordEnd + 1;
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            if (!wider(longer, metrics, width)) {
                line = longer;
                continue;
            }
            if (!line.isEmpty() && add(line))
                return lines;
            while (word.size() > 1 && wider(word, metrics, width)) {
                const qsizetype length = fittingLength(word, 0, metrics, width);
                if (add(word.left(length)))
                    return lines;
                word = word.mid(length);
            }
            line = word;
        }
        if (add(line))
            return lines;
        paragraphStart = paragraphEnd + 1;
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
    // The lines past the shown ones only feed the last line's "…": as many as fill one more.
    qsizetype following = 0;
    const QStringList lines = wrapped(text, metrics, width, [&](const QStringList& made) {
        if (made.size() <= maxLines)
            return false;
        following += made.last().size() + 1;
        return following > characterBound(metrics, width);
    });
    if (lines.size() <= maxLines)
        return lines.join(u'\n');
    QStringList shown = lines.mid(0, maxLines - 1);
    shown.append(lastLine(lines[maxLines - 1], lines.mid(maxLines).join(u' '), metrics, width));
    return shown.join(u'\n');
}

QString cutInMiddle(const QString& text, const QFontMetrics& metrics, int width, int maxLines) {
    // Of a text far longer than the lines can hold only its two ends can show.
    const qsizetype bound = characterBound(metrics, width * maxLines);
    QString shown = text.size() > 2 * bound ? text.left(bound) + text.right(bound) : text;
    if (wider(shown, metrics, width * maxLines)) {
        // A little slack, since lines break between characters rather than at the pixel.
        const int room = width * maxLines - metrics.averageCharWidth() * maxLines;
        shown = metrics.elidedText(shown, Qt::ElideMiddle, std::max(room, width));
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
    if (maxLines < 2 || solidus < 0 || last.isEmpty() || !wider(text, metrics, width) ||
        wider(last, metrics, width))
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
    m_shapes.clear();
    relayOut();
    updateGeometry();
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == m_fullText && !QLabel::text().isEmpty())
        return;
    m_fullText = text;
    m_shapes.clear();
    relayOut();
    updateGeometry();
}

QString ElidedLabel::layOut(const QString& text, const QFontMetrics& metrics, int width,
                            int maxLines, Cut cut) {
    if (text.isEmpty())
        return text;
    // Before the label has a width: no more than a screenful, for whatever reads it.
    if (width <= 0)
        return text.size() > hintCharacters ? text.left(hintCharacters) : text;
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
    // A screenful of the text is as wide as any layout can make room for.
    int width = metrics.horizontalAdvance(m_fullText.left(hintCharacters));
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
    const int lines = int(shapedAt(inner).count(u'\n')) + 1;
    return fontMetrics().lineSpacing() * lines + margins.top() + margins.bottom() + 2 * margin();
}

// Nested layouts ask for a few widths in turn, again and again: the last few are kept.
const QString& ElidedLabel::shapedAt(int width) const {
    for (qsizetype i = 0; i < m_shapes.size(); ++i) {
        if (m_shapes[i].width == width) {
            m_shapes.move(i, 0);
            return m_shapes.front().text;
        }
    }
    if (m_shapes.size() == keptShapes)
        m_shapes.removeLast();
    m_shapes.prepend({width, layOut(m_fullText, fontMetrics(), width, m_maxLines, m_cut)});
    return m_shapes.front().text;
}

QString ElidedLabel::toolTipText(const QString& text) {
    return cutToToolTip(text, true);
}

QString ElidedLabel::heardText(const QString& text) {
    return cutToToolTip(text, false);
}

QString ElidedLabel::cutToToolTip(const QString& text, bool wrapMarks) {
    constexpr qsizetype wrapEvery = 12;
    const QChar wrapHere(0x200B); // zero-width space: a place to wrap, not drawn
    QString shown;
    shown.reserve(std::min(text.size(), toolTipCharacters + toolTipCharacters / wrapEvery));
    int rows = 1;
    qsizetype rowLength = 0;
    qsizetype runLength = 0;
    qsizetype at = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        const bool newLine = c == u'\n';
        if (newLine || rowLength == toolTipRowCharacters) {
            if (++rows > toolTipRows)
                break;
            rowLength = 0;
        }
        if (newLine) {
            shown += c;
            runLength = 0;
            continue;
        }
        if (c.isSpace()) {
            runLength = 0;
        } else if (++runLength > wrapEvery && wrapMarks && !c.isLowSurrogate() && !c.isMark()) {
            shown += wrapHere;
            runLength = 1;
        }
        shown += c;
        ++rowLength;
    }
    if (at == text.size())
        return shown;
    if (!shown.isEmpty() && shown.back().isHighSurrogate()) {
        shown.chop(1);
        --at;
    }
    const QLocale locale;
    return shown + QChar(0x2026) +
           QStringLiteral("\n\nShown: the first %1 of %2 characters.")
               .arg(locale.toString(at), locale.toString(text.size()));
}

bool ElidedLabel::event(QEvent* event) {
    // A plain tooltip is shown as toolTipText() has it; laying out a long one whole at each hover
    // could take seconds. A rich one is its setter's to keep short.
    if (event->type() == QEvent::ToolTip && !toolTip().isEmpty() &&
        !Qt::mightBeRichText(toolTip())) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), toolTipText(toolTip()), this);
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayOut();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_shapes.clear();
        relayOut();
    }
}

void ElidedLabel::relayOut() {
    const QString shown = shapedAt(contentsRect().width());
    if (shown == QLabel::text())
        return;
    const bool linesChanged = shown.count(u'\n') != QLabel::text().count(u'\n');
    setText(shown);
    if (linesChanged)
        updateGeometry();
}

} // namespace tw
