#pragma once

#include <QLineEdit>

namespace tw {

// A single-line text field that takes at most `limit` characters: a paste, a drop or a
// middle-click that would take it past the limit is refused whole before the field sees the
// text, and refused() says so, as it does for a key typed at the limit. Qt alone would cut
// the text at its own maximum without a word.
class LimitedLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit LimitedLineEdit(qsizetype limit, const QString& text = QString(),
                             QWidget* parent = nullptr);

    qsizetype limit() const { return m_limit; }
    // Whether `text` fits in place of the selection.
    bool takes(const QString& text) const;

Q_SIGNALS:
    void refused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void pasteIfItFits();

    qsizetype m_limit;
};

} // namespace tw
