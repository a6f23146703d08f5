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

} // namespace

ElidedLabel::ElidedLabel(int maxLines, QWidget* parent)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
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
                            int maxLines) {
    if (text.isEmpty() || width <= 0)
        return text;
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

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int lines = std::max<qsizetype>(1, QLabel::text().count(u'\n') + 1);
    return {metrics.horizontalAdvance(m_fullText) + 2 * margin(),
            metrics.lineSpacing() * lines + 2 * margin()};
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
        const int lines = layOut(m_fullText, fontMetrics(), inner, m_maxLines).count(u'\n') + 1;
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
    const QString shown = layOut(m_fullText, fontMetrics(), contentsRect().width(), m_maxLines);
    if (shown == QLabel::text())
        return;
    const bool linesChanged = shown.count(u'\n') != QLabel::text().count(u'\n');
    setText(shown);
    if (linesChanged)
        updateGeometry();
}

} // namespace tw
