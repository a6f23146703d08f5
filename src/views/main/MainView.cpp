#include "views/main/MainView.h"

#include "model/AppModel.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

constexpr qreal symbolPoints = 40;

} // namespace

MainView::MainView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_summary(ViewStyle::plainLabel(QString(), this)) {
    auto* symbol = ViewStyle::plainLabel(QString(), this);
    symbol->setAlignment(Qt::AlignCenter);
    ViewStyle::keepStyled(symbol, QStringLiteral("symbol"), [symbol](QWidget*) {
        symbol->setPixmap(
            Symbols::pixmap(QStringLiteral("server.rack"),
                            Appearance::color(SystemColor::secondaryLabel, symbol->palette()),
                            qRound(ViewStyle::scaled(symbolPoints)), symbol->devicePixelRatioF()));
    });
    m_summary->setAlignment(Qt::AlignCenter);
    m_summary->setWordWrap(true);
    ViewStyle::setTextStyle(m_summary, TextStyle::title3);
    ViewStyle::setForeground(m_summary, SystemColor::secondaryLabel);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Spacing::page, Spacing::page, Spacing::page, Spacing::page);
    column->setSpacing(Spacing::section);
    column->addStretch();
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(m_summary, 0, Qt::AlignHCenter);
    column->addStretch();

    const auto update = [this] { m_summary->setText(m_model.daemonSummary()); };
    connect(&model, &AppModel::changed, this, [update](AppModel::Field field) {
        const auto& inputs = AppModel::daemonSummaryInputs;
        if (std::find(inputs.begin(), inputs.end(), field) != inputs.end())
            update();
    });
    update();
}

QString MainView::summary() const {
    return m_summary->text();
}

} // namespace tw
