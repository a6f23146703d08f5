/*
 * Shows one tool as a row with its name, a second line, a button and a switch, and sends the
 * user's actions to the model. Data comes in through the constructor or setEntry(), and
 * showEntry() spreads it over the child widgets. Clicks and menu choices go out to AppModel
 * without changing m_entry here; a changed tool is shown once setEntry() brings it. The static
 * helpers hold the rules for text and height, so that a list can size a row without making it.
 */
#include "views/detail/ToolRowView.h"

#include "model/AppModel.h"
#include "views/common/ElidedLabel.h"
#include "views/common/SwitchButton.h"
#include "views/common/ViewStyle.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr int descriptionLines = ToolRowView::secondLineMaxLines;

} // namespace

ToolRowView::ToolRowView(AppModel* model, const QString& server, const ToolEntry& entry,
                         QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_server(server)
    , m_entry(entry)
    , m_name(new ElidedLabel(1, ElidedLabel::Cut::middle, this))
    , m_detail(new ElidedLabel(descriptionLines, ElidedLabel::Cut::end, this))
    , m_try(new QPushButton(QStringLiteral("Try…"), this))
    , m_tryOpacity(new QGraphicsOpacityEffect(m_try))
    , m_switch(new SwitchButton(this)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::wide);

    auto* text = new QVBoxLayout;
    text->setSpacing(Spacing::hairline);
    ViewStyle::setTextStyle(m_name, TextStyle::body, std::nullopt, true);
    ViewStyle::setTextStyle(m_detail, TextStyle::callout);
    ViewStyle::setForeground(m_detail, SystemColor::secondaryLabel);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->addWidget(m_name);
    text->addWidget(m_detail);
    line->addLayout(text, 1);
    line->addSpacing(Spacing::control);

    ViewStyle::styleButton(m_try, ButtonKind::borderless);
    m_try->setFocusPolicy(Qt::StrongFocus);
    m_try->setToolTip(
        QStringLiteral("Run this tool once on this computer and see what it returns"));
    m_try->setGraphicsEffect(m_tryOpacity);
    // The row watches two children: focus changes of the button drive its opacity, and resizes of
    // the name decide whether it needs a tooltip.
    m_try->installEventFilter(this);
    m_name->installEventFilter(this);
    line->addWidget(m_try);
    line->addWidget(m_switch);

    connect(m_try, &QPushButton::clicked, this, &ToolRowView::tryTool);
    connect(m_switch, &SwitchButton::clicked, this, &ToolRowView::flip);
    showEntry();
    updateTryOpacity();
}

// The taller of text and controls wins. With a name of 17, a gap of 2 and two lines of 14, the
// text needs 47 and controls of 24 do not matter; without a second line the text needs 17 and the
// controls set the height at 24.
int ToolRowView::Metrics::contentHeight(int lines) const {
    const int text = nameHeight + (lines > 0 ? Spacing::hairline + lines * detailLine : 0);
    return std::max(text, controlsHeight);
}

// Measures a throwaway row that is never shown. Its description must not be empty, since a hidden
// second line would be left out of the layout and detailInset would be wrong.
ToolRowView::Metrics ToolRowView::metrics() {
    ToolEntry sample;
    sample.description = QStringLiteral("x");
    ToolRowView probe(nullptr, QString(), sample);
    constexpr int width = 1000;
    probe.layout()->setGeometry(QRect(0, 0, width, probe.layout()->totalHeightForWidth(width)));
    Metrics metrics;
    metrics.nameHeight = probe.m_name->sizeHint().height();
    metrics.detailLine = probe.m_detail->fontMetrics().lineSpacing();
    metrics.controlsHeight =
        std::max(probe.m_try->sizeHint().height(), probe.m_switch->sizeHint().height());
    metrics.detailInset = width - probe.m_detail->width();
    metrics.detailFont = probe.m_detail->font();
    return metrics;
}

QString ToolRowView::shownText(const QString& text) {
    if (text.size() <= shownLength)
        return text;
    qsizetype end = shownLength;
    // A cut between the halves of a surrogate pair would leave half a character, so it moves back
    // by one, from 2000 to 1999 code units.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + u'…';
}

// A description wins over the note: a tool that has one and is also not reported shows only the
// description.
ToolRowView::SecondLine ToolRowView::secondLine(const ToolEntry& entry) {
    if (!entry.description.isEmpty())
        return {SecondLine::Kind::description, entry.description};
    if (entry.notReported)
        return {SecondLine::Kind::note,
                QStringLiteral("The server did not list this tool when last checked.")};
    return {};
}

QString ToolRowView::moveText(ToolAccess access) {
    return access == ToolAccess::write ? QStringLiteral("Treat as Read-Only")
                                       : QStringLiteral("Treat as Able to Make Changes");
}

void ToolRowView::setEntry(const ToolEntry& entry) {
    if (entry == m_entry)
        return;
    m_entry = entry;
    showEntry();
}

void ToolRowView::setSwitchEnabled(bool enabled) {
    m_switch->setEnabled(enabled);
}

void ToolRowView::showEntry() {
    m_name->setFullText(shownText(m_entry.name));
    // A server's name for its tool is heard as its tooltip shows it, as its description is.
    const QString name = ElidedLabel::heardText(m_entry.name);
    m_name->setAccessibleName(name);
    // Measures the text set above, so it has to follow setFullText().
    updateNameTip();
    const SecondLine second = secondLine(m_entry);
    m_detail->setFullText(shownText(second.text));
    m_detail->setVisible(second.kind != SecondLine::Kind::none);
    // Two lines at most; the whole description is in the tooltip.
    m_detail->setToolTip(second.kind == SecondLine::Kind::description ? second.text : QString());
    // Heard as far as its tooltip shows it, and said how much of how much that is.
    const QString heard = ElidedLabel::heardText(second.text);
    m_detail->setAccessibleName(heard);
    m_try->setAccessibleName(QStringLiteral("Try ") + name);
    m_switch->setAccessibleName(name);
    // Heard on the switch too: a person tabbing to it hears what the tool does.
    m_switch->setAccessibleDescription(heard);
    m_switch->setChecked(m_entry.isOn);
}

// The name gets a tooltip only when part of it is missing from view: a name 300 pixels wide in a
// label of 200 has one, and loses it when the label grows to 300. The length is checked as well
// because the label holds an already shortened text.
void ToolRowView::updateNameTip() {
    const bool cut = m_entry.name.size() > shownLength ||
                     m_name->fontMetrics().horizontalAdvance(m_name->fullText()) >
                         m_name->contentsRect().width();
    m_name->setToolTip(cut ? m_entry.name : QString());
}

// Asks for the opacity because the button stays visible to Qt even while it is fully transparent.
bool ToolRowView::isTryVisible() const {
    return m_tryOpacity->opacity() > 0;
}

void ToolRowView::updateTryOpacity() {
    // Transparent rather than hidden, so that the row keeps its layout and the button its
    // place in the focus chain.
    m_tryOpacity->setOpacity(m_hovered || m_try->hasFocus() ? 1.0 : 0.0);
}

void ToolRowView::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    updateTryOpacity();
    QWidget::enterEvent(event);
}

void ToolRowView::leaveEvent(QEvent* event) {
    m_hovered = false;
    updateTryOpacity();
    QWidget::leaveEvent(event);
}

bool ToolRowView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_try && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        updateTryOpacity();
    // The name has its new width when it hears of it.
    if (watched == m_name && event->type() == QEvent::Resize)
        updateNameTip();
    return QWidget::eventFilter(watched, event);
}

void ToolRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const ToolAccess other =
        m_entry.access == ToolAccess::write ? ToolAccess::read : ToolAccess::write;
    // The menu runs an event loop of its own, during which this row may be released. The actions
    // therefore hold copies or a guarded pointer, not the row itself.
    QPointer<ToolRowView> self(this);
    const QString server = m_server;
    const QString tool = m_entry.name;
    AppModel* model = m_model;
    menu.addAction(moveText(m_entry.access),
                   [model, server, tool, other] { model->moveTool(server, tool, other); });
    menu.addAction(QStringLiteral("Try…"), [self] {
        if (self)
            self->tryTool();
    });
    menu.exec(event->globalPos());
}

// Uses the model unchecked, so a row made with a null model, like the probe in metrics(), must not
// receive clicks.
void ToolRowView::tryTool() {
    m_model->setTryingTool(TryTarget{m_server, m_entry});
}

void ToolRowView::flip(bool on) {
    // The call into the model may end with this row deleted, hence the guard. If setEntry() ran
    // meanwhile, m_entry already holds the new state; if not, the switch goes back to the old one.
    const QPointer<ToolRowView> self(this);
    m_model->setTool(m_server, m_entry, on);
    // The model may refuse or wait for a confirmation: show what it holds now.
    if (self)
        m_switch->setChecked(m_entry.isOn);
}

} // namespace tw
