#pragma once

#include <QWidget>

class QLabel;

namespace tw {

class SymbolView;

// A failure shown in place: the warning symbol and the text, both red, the text taken as
// plain text and wrapped.
class ErrorLine : public QWidget {
    Q_OBJECT

public:
    explicit ErrorLine(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

private:
    SymbolView* m_symbol;
    QLabel* m_text;
};

} // namespace tw
