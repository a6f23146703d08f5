/*
 * Shows the menu bar icon and the opened menu together in one frameless widget, as a still view of
 * what is otherwise a popup. The real menu content is used: it becomes an ordinary child of a
 * painted, rounded panel, while a style of its own suppresses the background and frame it would
 * draw. The colours painted here follow the application's palette, and the outer layout fixes the
 * widget's size to its contents.
 */
#include "snapshot/MenuSnapshot.h"

#include "model/AppUpdater.h"
#include "snapshot/PreviewWindows.h"
#include "views/common/Appearance.h"
#include "views/common/ApplicationStyle.h"
#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"
#include "views/menubar/MenuBarContent.h"
#include "views/menubar/MenuBarLabel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QVBoxLayout>

namespace tw {

namespace {

// The menu without its own panel and frame: the rounded panel behind it stands for them.
class PanelFreeMenuStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the style it wraps.
    PanelFreeMenuStyle()
        : QProxyStyle(new ApplicationStyle) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelMenu || element == PE_FrameMenu)
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Not drawing the frame would still leave room for it around the commands; a width of 0
        // takes that room away as well.
        if (metric == PM_MenuPanelWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The rounded panel the opened menu sits on.
class MenuPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Looked up at each paint, so that a repaint after a change of palette uses the new
        // colours.
        const ColorScheme scheme = Appearance::schemeOf(QGuiApplication::palette());
        // The border lies inside the panel: half a pixel in from each edge.
        const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(outline, MenuSnapshot::panelRadius, MenuSnapshot::panelRadius);
        painter.fillPath(path, Appearance::color(SystemColor::windowBackground, scheme));
        // Drawn after the fill so that the fill does not cover it. The pen reaches half a pixel to
        // each side of the outline: in a panel 300 wide, the line at 0.5 covers 0 to 1 and the one
        // at 299.5 covers 299 to 300.
        painter.setPen(QPen(Appearance::color(SystemColor::separator, scheme), 1));
        painter.drawPath(path);
    }
};

QWidget* labelRow(AppModel& model, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::item);
    // The label object is a temporary that only supplies the icon; the row is built once from what
    // it answers here.
    auto* icon = new SymbolView(MenuBarLabel(model).icon(),
                                qRound(ViewStyle::scaled(MenuSnapshot::labelPointSize)), row);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* caption = new QLabel(QStringLiteral("Menu bar item"), row);
    ViewStyle::setTextStyle(caption, TextStyle::caption);
    ViewStyle::setForeground(caption, SystemColor::secondaryLabel);
    line->addWidget(caption, 0, Qt::AlignVCenter);
    // Takes up the spare width, so that icon and caption stay together at the left.
    line->addStretch();
    return row;
}

} // namespace

// The menu's initializer dereferences m_updater, so that member must stay declared ahead of
// m_menu: members are initialized in the order of their declaration.
MenuSnapshot::MenuSnapshot(AppModel& model, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , m_updater(new AppUpdater(this))
    , m_menu(new MenuBarContent(model, PreviewWindows::shared(), *m_updater, this)) {
    // Lets Qt fill the widget from its palette's Window colour, which the function below sets.
    setAutoFillBackground(true);
    ViewStyle::keepStyled(this, QStringLiteral("background"), [](QWidget* widget) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, Appearance::color(SystemColor::underPageBackground,
                                                             QGuiApplication::palette()));
        widget->setPalette(palette);
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(rowSpacing);
    // Ties the widget to the layout's size hint: it grows and shrinks with its content and cannot
    // be resized otherwise.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(labelRow(model, this), 0, Qt::AlignLeft);

    auto* panel = new MenuPanel(this);
    panel->setFixedWidth(panelWidth);
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(panelPaddingX, panelPaddingY, panelPaddingX, panelPaddingY);
    // Held in the panel as an ordinary child: a popup cannot live in a layout. The opened
    // menu shows its commands as plain buttons, without keyboard shortcuts.
    m_menu->setParent(panel, Qt::Widget);
    // A widget does not take ownership of the style it is given, so the style gets this object as
    // its parent.
    auto* style = new PanelFreeMenuStyle;
    style->setParent(this);
    m_menu->setStyle(style);
    const QList<QAction*> actions = m_menu->actions();
    for (QAction* action : actions)
        action->setShortcut(QKeySequence());
    // The panel's width less the padding on both sides: a panel of 300 with a padding of 5 would
    // leave 290.
    m_menu->setFixedWidth(panelWidth - 2 * panelPaddingX);
    inside->addWidget(m_menu);
    column->addWidget(panel, 0, Qt::AlignLeft);
}

MenuSnapshot::~MenuSnapshot() = default;

} // namespace tw
