#pragma once

#include "views/common/ViewStyle.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tw {

class SymbolView;

// What a pane shows when it has nothing to show: a large symbol, a title, an optional
// description and, where there is a next step, buttons; centred in the space it is given.
class EmptyStatePanel : public QWidget {
    Q_OBJECT

public:
    EmptyStatePanel(const QString& symbol, const QString& title,
                    const QString& description = QString(), QWidget* parent = nullptr);

    QPushButton* addButton(const QString& text, ButtonKind kind = ButtonKind::standard);

    QString title() const;
    QString description() const;

private:
    SymbolView* m_symbol;
    QLabel* m_title;
    QLabel* m_description;
    QHBoxLayout* m_buttons;
};

} // namespace tw
