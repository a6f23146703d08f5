/*
 * Shows the model's connection as a symbol and one line of text, and keeps both in step with it.
 * The constructor builds the row, subscribes to the summary, the connection state and the paused
 * field, then calls update() once for the starting state. Each signal leads to the same update(),
 * which rereads everything from the model and touches only what differs. The choice of symbol is a
 * static rule that needs no widget.
 */
#include "views/main/ConnectionBadge.h"

#include "model/AppModel.h"
#include "views/common/ElidedLabel.h"
#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"

#include <QHBoxLayout>

namespace tw {

namespace {

// Around the badge's line, inside the sidebar's foot.
constexpr int sidePadding = Spacing::section;
constexpr int endPadding = Spacing::wide;

} // namespace

ConnectionBadge::Look ConnectionBadge::look(bool paused, ConnectionState state) {
    // Paused wins over the state: a paused bridge that is still connected shows the pause symbol,
    // not the green dot.
    if (paused)
        return {QStringLiteral("pause.circle"), SystemColor::secondaryLabel, 11};
    switch (state) {
    case ConnectionState::connecting:
        return {QStringLiteral("circle.dotted"), SystemColor::secondaryLabel, 11};
    case ConnectionState::connected:
        return {QStringLiteral("circle.fill"), SystemColor::green, 8};
    case ConnectionState::offline:
        // Leaves the switch for the warning below, which also serves a state outside the three
        // cases.
        break;
    }
    return {QStringLiteral("exclamationmark.triangle.fill"), SystemColor::orange, 11};
}

ConnectionBadge::ConnectionBadge(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_symbol(new SymbolView(QString(), SystemColor::secondaryLabel, 0, this))
    , m_text(new ElidedLabel(1, ElidedLabel::Cut::end, this)) {
    setObjectName(QStringLiteral("connectionBadge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(sidePadding, endPadding, sidePadding, endPadding);
    row->setSpacing(Spacing::item);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    ViewStyle::setTextStyle(m_text, TextStyle::callout);
    ViewStyle::setForeground(m_text, SystemColor::secondaryLabel);
    // One line: a long error is cut, the tooltip has it whole.
    m_text->setMinimumWidth(0);
    // Ignored drops the text's width hint, so a long summary cannot widen the sidebar.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ViewStyle::keepStyled(m_symbol, QStringLiteral("symbol"), [this](QWidget*) { paintSymbol(); });

    connect(&model, &AppModel::daemonSummaryChanged, this, &ConnectionBadge::update);
    connect(&model, &AppModel::connectionStateChanged, this, &ConnectionBadge::update);
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::paused)
            update();
    });
    update();
}

QString ConnectionBadge::text() const {
    return m_text->fullText();
}

void ConnectionBadge::update() {
    const QString summary = m_model.daemonSummary();
    if (summary != m_text->fullText()) {
        m_text->setFullText(summary);
        setToolTip(summary);
        setAccessibleName(summary);
    }
    const Look wanted = look(m_model.paused(), m_model.connectionState());
    // The first call always paints: m_look starts without a symbol, and look() always names one.
    if (wanted != m_look) {
        m_look = wanted;
        paintSymbol();
    }
}

void ConnectionBadge::paintSymbol() {
    if (m_look.symbol.isEmpty())
        return;
    // The symbol sits in a box of the largest size so the text does not move when it changes.
    const int box = qRound(ViewStyle::scaled(11));
    // The connected dot has 8 points in the box of 11; the other looks fill the box.
    const int side = qRound(ViewStyle::scaled(m_look.points));
    m_symbol->setSymbol(m_look.symbol, m_look.color);
    m_symbol->setSide(box, side);
}

} // namespace tw
