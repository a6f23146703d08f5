#pragma once

#include <QLabel>
#include <QList>

namespace tw {

// A label that takes the width it is given and shows its text on at most `maxLines` lines,
// with "…" where it was cut when it does not fit. One long unbroken text (a command line) is
// broken between any characters and cut in the middle; an address keeps what follows its last
// "/" whole on its last line, when that fits, and cuts what comes before in the middle; prose is
// wrapped between words and cut at the end of its last shown line. The whole text stays
// available as fullText(). Always plain text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    enum class Cut { middle, address, end };

    explicit ElidedLabel(int maxLines = 1, QWidget* parent = nullptr);
    ElidedLabel(int maxLines, Cut cut, QWidget* parent = nullptr);

    // How much of a tooltip is shown: rows of a tooltip's width that fit a small screen (1366 by
    // 768), counting each line of the text as at least one row. Beyond them the tooltip ends in
    // "…" and says how much it shows.
    static constexpr int toolTipRows = 24;
    static constexpr qsizetype toolTipRowCharacters = 60;
    static constexpr qsizetype toolTipCharacters = toolTipRows * toolTipRowCharacters;
    // `text` as a tooltip shows it: cut to the rows above, and with a place to wrap in every
    // long run of non-blank characters, which Qt would otherwise show on one line, however wide.
    static QString toolTipText(const QString& text);
    // `text` as a screen reader is given it: as far as a tooltip shows it and in its words, without
    // the places to wrap, which a reader would spell out. A text that fits is given whole.
    static QString heardText(const QString& text);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }
    void setMaxLines(int maxLines);

    // The text as drawn at `width`: lines joined by "\n", with "…" where it was cut.
    static QString layOut(const QString& text, const QFontMetrics& metrics, int width, int maxLines,
                          Cut cut = Cut::middle);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QString cutToToolTip(const QString& text, bool wrapMarks);
    void relayOut();
    // The text as drawn at an inner width, from the few kept.
    const QString& shapedAt(int width) const;

    static constexpr qsizetype keptShapes = 4;
    static constexpr qsizetype hintCharacters = 1'000;
    struct Shape {
        int width;
        QString text;
    };

    QString m_fullText;
    int m_maxLines;
    Cut m_cut;
    mutable QList<Shape> m_shapes; // the latest first
};

} // namespace tw
