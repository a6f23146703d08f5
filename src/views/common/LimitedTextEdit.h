#pragma once

#include "views/common/TextLimit.h"

#include <QPlainTextEdit>
#include <optional>

namespace tw {

// A multi-line text field that takes at most `limit` characters: a paste, a drop or a key that
// would take it past the limit is refused whole, and refused() says so, so that the host can
// tell the user. Lines are not wrapped: laying out one long unbroken line at the field's width
// costs far more than the text is worth, and would stop the whole application.
//
// A text longer than the limit is kept whole and never cut: the field shows its start, read
// only, and refuses every edit. setPlainText() and toPlainText() take and give the whole text;
// call them on this class.
class LimitedTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LimitedTextEdit(qsizetype limit, QWidget* parent = nullptr);

    qsizetype limit() const { return m_limit; }

    void setPlainText(const QString& text);
    QString toPlainText() const;
    bool isOverLimit() const { return m_whole.has_value(); }
    // What the field's note advises for a text over the limit.
    const QString& advice() const { return m_advice; }
    void setAdvice(const QString& advice) { m_advice = advice; }

Q_SIGNALS:
    void refused(TextLimit::Refusal why);
    void overLimitChanged();

protected:
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether `added` fits in place of the selection.
    bool takes(const QString& added) const;

    qsizetype m_limit;
    std::optional<QString> m_whole; // a text over the limit, shown by its start
    QString m_advice = TextLimit::fileAdvice();
};

} // namespace tw
