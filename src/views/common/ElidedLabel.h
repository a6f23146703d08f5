#pragma once

#include <QLabel>
#include <optional>

namespace tw {

// A label for one long unbroken text (a URL, a command line) that takes the width it is given
// and shows the text on at most `maxLines` lines, cut in the middle with "…" when it does not
// fit. The whole text stays available as fullText(). Always plain text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(int maxLines = 1, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }

    // The text as drawn at `width`: lines joined by "\n", middle-elided when too long.
    static QString layOut(const QString& text, const QFontMetrics& metrics, int width,
                          int maxLines);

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
    mutable std::optional<LineCount> m_lineCount; // at the last inner width asked
};

} // namespace tw
