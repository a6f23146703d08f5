/*
 * Draws the sidebar's rows and answers their tooltips, reading names and kinds from the index and
 * server details from the application model. paint lays down the background, hands the content to
 * paintServer or paintText according to the row's kind, and adds the focus ring last. Server rows
 * get their geometry from placesOf, which helpEvent uses too, so the tooltip test matches what was
 * drawn. The static title and state functions hold the rules for what a server is called and how
 * it stands, and SidebarModel relies on them as well.
 */
#include "views/main/ServerSidebarRow.h"

#include "model/AppModel.h"
#include "views/common/ServerIcon.h"
#include "views/common/StatusIndicator.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"
#include "views/main/SidebarModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QToolTip>

namespace tw {

namespace {

// Size before scaling. placesOf, paintText and sizeHint all scale this same value, which keeps the
// row height in step with the icon.
constexpr qreal iconPoints = 18;
constexpr int flexibleMinimum = 4; // least space before the state

// The group the style paints the row's background in: inactive while the window is.
QPalette::ColorGroup group(const QStyleOptionViewItem& option) {
    // Tested first, so a disabled row gets the Disabled group even in an active window.
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
}

// A selected row drops the requested colour for the highlight's text colour, so that the icon
// stands out from the selection's background.
QColor ink(const QStyleOptionViewItem& option, SystemColor color) {
    if (option.state & QStyle::State_Selected)
        return option.palette.color(group(option), QPalette::HighlightedText);
    return Appearance::color(color, option.palette);
}

QColor textInk(const QStyleOptionViewItem& option) {
    return option.palette.color(group(option), option.state & QStyle::State_Selected
                                                   ? QPalette::HighlightedText
                                                   : QPalette::Text);
}

} // namespace

ServerSidebarRow::ServerSidebarRow(AppModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model) {}

// A name that the draft does not contain falls back to itself too, so callers need not check for
// the entry first.
QString ServerSidebarRow::title(const QString& name, const BridgeConfig& draft) {
    const auto entry = draft.servers.constFind(name);
    if (entry != draft.servers.cend() && entry->title && !entry->title->isEmpty())
        return *entry->title;
    return name;
}

// The draft wins over the report in one direction only. If the bridge reports a server as running
// and the user switches it off, the row reads off before anything is saved; switching it on leaves
// the reported state in place. A name missing from the draft also keeps the reported state.
ServerRunState ServerSidebarRow::state(const QString& name, const BridgeConfig& draft,
                                       const ServerRunState& reported) {
    const auto entry = draft.servers.constFind(name);
    if (entry != draft.servers.cend() && !entry->isEnabled())
        return ServerRunState::off();
    return reported;
}

ServerRunState ServerSidebarRow::state(const AppModel& model, const QString& name) {
    return state(name, model.draft(), model.runState(name));
}

void ServerSidebarRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem shown = option;
    // Fills the copy with the item's own data, such as its font and text. Everything below draws
    // from `shown`, not from the option passed in.
    initStyleOption(&shown, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The selection's and hover's background, without the item's own text.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &shown, painter, widget);

    switch (SidebarModel::kind(index)) {
    case SidebarModel::Kind::server:
        paintServer(painter, shown, index);
        break;
    case SidebarModel::Kind::activity:
        paintText(painter, shown, index, QStringLiteral("clock.arrow.circlepath"));
        break;
    case SidebarModel::Kind::header:
    case SidebarModel::Kind::placeholder:
        paintText(painter, shown, index, QString());
        break;
    }
    // Comes last so that the ring lies on top of the row's content.
    if (shown.state & QStyle::State_HasFocus)
        paintFocusRing(painter, shown, style);
}

void ServerSidebarRow::paintFocusRing(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QStyle* style) const {
    QStyleOptionFocusRect ring;
    // Copies just the part common to all style options, such as state, palette and rectangle; the
    // rectangle is then replaced and the background colour added.
    ring.QStyleOption::operator=(option);
    ring.rect = option.rect.adjusted(1, 1, -1, -1);
    // Follows the row's selection, so the style gets the colour that the ring is drawn against.
    ring.backgroundColor = option.palette.color(group(option), option.state & QStyle::State_Selected
                                                                   ? QPalette::Highlight
                                                                   : QPalette::Base);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, painter, option.widget);
}

void ServerSidebarRow::paintServer(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QString name = index.data(SidebarModel::NameRole).toString();
    const ServerRunState runState = state(m_model, name);
    const Places places = placesOf(option, runState);
    // The draft may lack this name, in which case the icon is painted from the name alone with a
    // null entry.
    const auto entry = m_model.draft().servers.constFind(name);
    ServerIcon::paint(painter, places.icon, name,
                      entry != m_model.draft().servers.cend() ? &*entry : nullptr,
                      ink(option, SystemColor::secondaryLabel));

    // On a selected row the indicator takes the title's colour instead of choosing its own from
    // the palette.
    if (option.state & QStyle::State_Selected)
        StatusIndicator::paint(painter, places.indicator, runState, textInk(option));
    else
        StatusIndicator::paint(painter, places.indicator, runState, option.palette);

    // The view uses one painter for many rows, so the font and pen set here must not leak into the
    // next one.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(textInk(option));
    painter->drawText(places.text, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight,
                                                    places.text.width()));
    painter->restore();
}

// QRect::right() is the last pixel inside, which explains the added ones. In a row covering y 0 to
// 27, the centre is 13 and an 18 pixel icon starts at 13 - 9 + 1 = 5, leaving 5 pixels above and
// below. The indicator is placed from the trailing edge, and the title gets what remains between
// the two, less the gaps.
ServerSidebarRow::Places ServerSidebarRow::placesOf(const QStyleOptionViewItem& option,
                                                    const ServerRunState& runState) const {
    const QRect area = option.rect.adjusted(Spacing::control, 0, -Spacing::control, 0);
    const int side = qRound(ViewStyle::scaled(iconPoints));
    const QRect icon(area.left(), area.center().y() - side / 2 + 1, side, side);
    const QSize indicatorSize = StatusIndicator::sizeFor(runState);
    const QRect indicator(area.right() - indicatorSize.width() + 1,
                          area.center().y() - indicatorSize.height() / 2 + 1, indicatorSize.width(),
                          indicatorSize.height());
    // With the icon ending at 25, an item gap of 6 and the indicator starting at 190, the text
    // starts at 32 and is 154 wide. It ends at 185, which leaves the 4 pixels of flexibleMinimum
    // free.
    const QRect text(icon.right() + 1 + Spacing::item, area.top(),
                     indicator.left() - flexibleMinimum - icon.right() - 1 - Spacing::item,
                     area.height());
    return {icon, indicator, text};
}

bool ServerSidebarRow::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event && event->type() == QEvent::ToolTip &&
        SidebarModel::kind(index) == SidebarModel::Kind::server) {
        // Prepared as in paint, so that the font measured here is the one the title was drawn
        // with.
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        const QString title = index.data().toString();
        const QRect text =
            placesOf(shown, state(m_model, index.data(SidebarModel::NameRole).toString())).text;
        // Both must hold: a 180 pixel title in a 154 pixel space shows in full when pointed at,
        // while a 120 pixel one falls through to the base class.
        if (text.contains(event->pos()) &&
            shown.fontMetrics.horizontalAdvance(title) > text.width()) {
            // The rectangle ties the tooltip to this row: it disappears once the pointer leaves
            // it.
            QToolTip::showText(event->globalPos(), title, view, option.rect);
            return true;
        }
    }
    // The base class shows the index's ToolTipRole, for which SidebarModel returns the state's
    // text on server rows and nothing on others.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void ServerSidebarRow::paintText(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index, const QString& symbol) const {
    const SidebarModel::Kind kind = SidebarModel::kind(index);
    QRect area = option.rect.adjusted(Spacing::control, 0, -Spacing::control, 0);
    // Without a symbol the text keeps the full width; with one, it starts after the icon and an
    // item gap.
    if (!symbol.isEmpty()) {
        const int side = qRound(ViewStyle::scaled(iconPoints));
        const QRect icon(area.left(), area.center().y() - side / 2 + 1, side, side);
        Symbols::icon(symbol, ink(option, SystemColor::accent)).paint(painter, icon);
        area.setLeft(icon.right() + 1 + Spacing::item);
    }
    painter->save();
    if (kind == SidebarModel::Kind::header) {
        painter->setFont(ViewStyle::font(TextStyle::subheadline, QFont::DemiBold));
        painter->setPen(Appearance::color(SystemColor::secondaryLabel, option.palette));
    } else if (kind == SidebarModel::Kind::placeholder) {
        painter->setFont(option.font);
        painter->setPen(Appearance::color(SystemColor::secondaryLabel, option.palette));
    } else {
        painter->setFont(option.font);
        painter->setPen(textInk(option));
    }
    // Measured with the painter's current font, as headers use a different one from option.font
    // and would be cut at the wrong place.
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font())
                          .elidedText(index.data().toString(), Qt::ElideRight, area.width()));
    painter->restore();
}

// Rows with an icon need the taller of text and icon: a 16 pixel line beside an 18 pixel icon
// gives 18 plus the control spacing. Headers ignore the icon size and add the item spacing as
// well, which sets the sections apart.
QSize ServerSidebarRow::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const int line = option.fontMetrics.height();
    const int side = qRound(ViewStyle::scaled(iconPoints));
    const bool header = SidebarModel::kind(index) == SidebarModel::Kind::header;
    const int height =
        header ? line + Spacing::control + Spacing::item : qMax(line, side) + Spacing::control;
    return {option.rect.width(), height};
}

} // namespace tw
