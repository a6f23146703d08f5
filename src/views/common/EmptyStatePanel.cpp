#include "views/common/EmptyStatePanel.h"

#include "views/common/Symbols.h"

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
    , m_symbol(ViewStyle::plainLabel(QString(), this))
    , m_title(ViewStyle::plainLabel(title, this))
    , m_description(ViewStyle::plainLabel(description, this))
    , m_buttons(new QHBoxLayout)
    , m_symbolName(symbol) {
    m_symbol->setAlignment(Qt::AlignCenter);
    ViewStyle::keepStyled(m_symbol, QStringLiteral("symbol"), [this](QWidget*) {
        const int side = qRound(ViewStyle::scaled(symbolPoints));
        m_symbol->setPixmap(
            Symbols::pixmap(m_symbolName, Appearance::color(SystemColor::secondaryLabel, palette()),
                            side, devicePixelRatioF()));
    });

    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    ViewStyle::setTextStyle(m_title, TextStyle::title2, QFont::DemiBold);

    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setVisible(!description.isEmpty());
    ViewStyle::setTextStyle(m_description, TextStyle::body);
    ViewStyle::setForeground(m_description, SystemColor::secondaryLabel);

    const int textWidth = qRound(ViewStyle::scaled(textWidthPoints));
    m_title->setMaximumWidth(textWidth);
    m_description->setMaximumWidth(textWidth);

    m_buttons->setSpacing(Spacing::control);
    m_buttons->addStretch();
    m_buttons->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Spacing::window, Spacing::window, Spacing::window, Spacing::window);
    column->setSpacing(Spacing::control);
    column->addStretch();
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::hairline);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addWidget(m_description, 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::control);
    column->addLayout(m_buttons);
    column->addStretch();
}

QPushButton* EmptyStatePanel::addButton(const QString& text, ButtonKind kind) {
    auto* button = new QPushButton(ViewStyle::literalMnemonic(text), this);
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
