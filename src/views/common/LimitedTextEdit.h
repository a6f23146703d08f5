#pragma once

#include <QPlainTextEdit>

namespace tw {

// A multi-line text field that takes at most `limit` characters: a paste, a drop or a key that
// would take it past the limit is refused whole, and refused() says so, so that the host can
// tell the user. Lines are not wrapped: laying out one long unbroken line at the field's width
// costs far more than the text is worth, and would stop the whole application.
class LimitedTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LimitedTextEdit(qsizetype limit, QWidget* parent = nullptr);

    qsizetype limit() const { return m_limit; }

Q_SIGNALS:
    void refused();

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether `added` fits in place of the selection.
    bool takes(const QString& added) const;

    qsizetype m_limit;
};

} // namespace tw
