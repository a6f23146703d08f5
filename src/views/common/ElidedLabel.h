#pragma once

#include <QLabel>
#include <optional>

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
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayOut();

    struct LineCount {
        int width;
        int lines;
    };

    QString m_fullText;
    int m_maxLines;
    Cut m_cut;
    mutable std::optional<LineCount> m_lineCount; // at the last inner width asked
};

} // namespace tw
