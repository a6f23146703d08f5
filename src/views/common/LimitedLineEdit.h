#pragma once

#include "views/common/TextLimit.h"

#include <QLineEdit>
#include <optional>

namespace tw {

// A single-line text field that takes at most `limit` characters: a paste, a drop or a
// middle-click that would take it past the limit is refused whole before the field sees the
// text, and refused() says so, as it does for a key typed at the limit. Qt alone would cut
// the text at its own maximum without a word.
//
// A value longer than the limit is kept whole and never cut: the field shows its start, read
// only, and refuses every edit. Laying the whole of it out would cost seconds at each key.
// setText() and text() take and give the whole value; call them on this class, since
// QLineEdit's own would cut it.
class LimitedLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit LimitedLineEdit(qsizetype limit, const QString& text = QString(),
                             QWidget* parent = nullptr);

    qsizetype limit() const { return m_limit; }
    // Whether `text` fits in place of the selection.
    bool takes(const QString& text) const;

    void setText(const QString& text);
    QString text() const;
    bool isOverLimit() const { return m_whole.has_value(); }
    // What the field's note advises for a value over the limit.
    const QString& advice() const { return m_advice; }
    void setAdvice(const QString& advice) { m_advice = advice; }

Q_SIGNALS:
    void refused(TextLimit::Refusal why);
    void overLimitChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void pasteIfItFits();
    void copySelection();
    void refuse(TextLimit::Refusal why);

    qsizetype m_limit;
    std::optional<QString> m_whole; // a value over the limit, shown by its start
    QString m_advice = TextLimit::fileAdvice();
};

} // namespace tw
