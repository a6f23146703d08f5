#include "views/settings/ErrorLine.h"

#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tw {

ErrorLine::ErrorLine(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_text(ViewStyle::plainLabel(QString(), this)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::item);
    line->addWidget(m_symbol, 0, Qt::AlignTop);
    line->addWidget(m_text, 1);
    m_text->setWordWrap(true);
    ViewStyle::setTextStyle(m_text, TextStyle::callout);
    ViewStyle::setForeground(m_text, SystemColor::red);
    ViewStyle::keepStyled(m_symbol, QStringLiteral("symbol"), [this](QWidget*) {
        const int side = m_text->fontMetrics().height();
        m_symbol->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle"),
                                            Appearance::color(SystemColor::red, palette()), side,
                                            devicePixelRatioF()));
    });
}

void ErrorLine::setText(const QString& text) {
    m_text->setText(text);
}

QString ErrorLine::text() const {
    return m_text->text();
}

} // namespace tw
