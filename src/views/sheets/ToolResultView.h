#pragma once

#include <QList>
#include <QPlainTextEdit>

namespace tw {

// A tool's answer, read only and selectable. It shows at most `shownCharacters` of it and
// shows a line longer than `pieceCharacters` as several, so that one long line costs no more
// to lay out than as many short ones. Copying gives the answer's own text: the selected part
// without the breaks made for showing, and all of it when everything shown is selected.
class ToolResultView : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr qsizetype shownCharacters = 100'000;
    static constexpr qsizetype pieceCharacters = 1'000;

    explicit ToolResultView(QWidget* parent = nullptr);

    void setResult(const QString& text);
    const QString& result() const { return m_result; }
    // How much of the answer is not shown.
    qsizetype hiddenCharacters() const { return m_result.size() - m_shown; }
    // "… 4,900,000 more characters not shown"
    static QString hiddenText(qsizetype hidden);

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Where a place in the document is in the answer.
    qsizetype resultPosition(int position) const;

    QString m_result;
    qsizetype m_shown = 0;
    QList<qsizetype> m_blockStarts; // where each shown line starts in the answer
};

} // namespace tw
