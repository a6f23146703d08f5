/*
 * Builds a centred placeholder from a symbol, a title, an optional description and buttons. The
 * constructor stacks them in a column of limited width and puts stretches on all four sides, so
 * spare room is shared around it. Buttons come later through addButton, which places each one
 * between two stretches left in the button row.
 */
#include "views/common/EmptyStatePanel.h"

#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr qreal symbolPoints = 40;
constexpr qreal textWidthPoints = 380;

} // namespace

EmptyStatePanel::EmptyStatePanel(const QString& symbol, const QString& title,
                                 const QString& description, QWidget* parent)
    : QWidget(parent)
    , m_symbol(new SymbolView(symbol, SystemColor::secondaryLabel,
                              qRound(ViewStyle::scaled(symbolPoints)), this))
    , m_title(ViewStyle::plainLabel(title, this))
    , m_description(ViewStyle::plainLabel(description, this))
    , m_buttons(new QHBoxLayout) {
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    ViewStyle::setTextStyle(m_title, TextStyle::title2, QFont::DemiBold);

    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    // Hidden, it takes no room in the column, so a title alone leaves no blank line below it.
    m_description->setVisible(!description.isEmpty());
    ViewStyle::setTextStyle(m_description, TextStyle::body);
    ViewStyle::setForeground(m_description, SystemColor::secondaryLabel);

    m_buttons->setSpacing(Spacing::control);
    // addButton inserts before the second stretch, so the buttons stay centred as a group in the
    // order added: the first goes in at index 1, the next at index 2.
    m_buttons->addStretch();
    m_buttons->addStretch();

    // The texts wrap within a column of at most textWidthPoints, centred in the panel.
    auto* content = new QWidget(this);
    content->setMaximumWidth(qRound(ViewStyle::scaled(textWidthPoints)));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::control);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::hairline);
    column->addWidget(m_title);
    column->addWidget(m_description);
    column->addSpacing(Spacing::control);
    column->addLayout(m_buttons);
    m_symbol->setParent(content);
    m_title->setParent(content);
    m_description->setParent(content);

    auto* row = new QHBoxLayout;
    row->addStretch();
    // Stretch 1 lets the column grow to its maximum width before the side stretches get any.
    row->addWidget(content, 1);
    row->addStretch();

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(Spacing::window, Spacing::window, Spacing::window, Spacing::window);
    page->addStretch();
    page->addLayout(row);
    page->addStretch();
}

QPushButton* EmptyStatePanel::addButton(const QString& text, ButtonKind kind) {
    // The title's parent is by now the column widget, whose layout holds the button row.
    auto* button = new QPushButton(ViewStyle::literalMnemonic(text), m_title->parentWidget());
    ViewStyle::styleButton(button, kind);
    m_buttons->insertWidget(m_buttons->count() - 1, button);
    return button;
}

QString EmptyStatePanel::title() const {
    return m_title->text();
}

QString EmptyStatePanel::description() const {
    return m_description->text();
}

} // namespace tw
