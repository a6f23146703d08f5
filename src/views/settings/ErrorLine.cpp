/*
 * Sets a warning symbol at the top left and gives the rest of the width to a wrapping label, which
 * itself holds the text that setText and text pass on.
 */
#include "views/settings/ErrorLine.h"

#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tw {

ErrorLine::ErrorLine(QWidget* parent)
    : QWidget(parent)
    , m_symbol(
          new SymbolView(QStringLiteral("exclamationmark.triangle"), SystemColor::red, 0, this))
    , m_text(ViewStyle::plainLabel(QString(), this)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::item);
    line->addWidget(m_symbol, 0, Qt::AlignTop);
    line->addWidget(m_text, 1);
    m_text->setWordWrap(true);
    ViewStyle::setTextStyle(m_text, TextStyle::callout);
    ViewStyle::setForeground(m_text, SystemColor::red);
    // The symbol is created with side 0 and gets its size here, from the label's font height, so
    // it stays as tall as one line however far the text wraps.
    ViewStyle::keepStyled(m_symbol, QStringLiteral("symbol"),
                          [this](QWidget*) { m_symbol->setSide(m_text->fontMetrics().height()); });
}

void ErrorLine::setText(const QString& text) {
    m_text->setText(text);
}

QString ErrorLine::text() const {
    return m_text->text();
}

} // namespace tw
