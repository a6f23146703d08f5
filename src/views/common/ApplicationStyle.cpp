#include "views/common/ApplicationStyle.h"

#include "views/common/Appearance.h"
#include "views/common/ViewStyle.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QToolBar>
#include <cmath>
#include <optional>

namespace tw {

namespace {

// Opaque solid rectangles: the raster engine fills them line by line without blending.
void fillNotched(QPainter* painter, const QRect& rect, const QColor& color) {
    if (rect.width() <= 2 || rect.height() <= 2) {
        painter->fillRect(rect, color);
        return;
    }
    // One pixel off each corner reads as a rounded end without antialiased edges.
    painter->fillRect(rect.adjusted(1, 0, -1, 0), color);
    painter->fillRect(rect.adjusted(0, 1, 0, -1), color);
}

constexpr qreal fieldRadius = 3;

QPalette::ColorGroup groupOf(const QStyleOption& option) {
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
}

// A rounded outline inside `rect`, in the focus colour while the field has focus.
void strokeFieldEdge(QPainter* painter, const QStyleOption& option) {
    const QPalette::ColorGroup group = groupOf(option);
    const bool focused = option.state & QStyle::State_HasFocus;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ApplicationStyle::fieldEdge(option.palette, group, focused), 1));
    painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), fieldRadius,
                             fieldRadius);
    painter->restore();
}

qreal luminance(const QColor& color) {
    const auto linear = [](qreal channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

qreal contrastRatio(const QColor& a, const QColor& b) {
    const qreal first = luminance(a) + 0.05;
    const qreal second = luminance(b) + 0.05;
    return first > second ? first / second : second / first;
}

constexpr qreal focusRingCorner = 4;
// How far a tab's face is from the window colour towards the text, at most.
constexpr qreal tabFaceShare = 0.25;
// What a ring needs against what it is drawn on to be seen.
constexpr qreal focusRingContrast = 3.0;
// A tool bar that sits in a row of a view (not in a window's tool bar area) adds no frame or
// margin of its own: the row pads it, so its buttons stand as tall as the row's others.
std::optional<int> inlineToolBarMetric(QStyle::PixelMetric metric, const QWidget* widget) {
    const auto* bar = qobject_cast<const QToolBar*>(widget);
    if (!bar || !bar->property(ApplicationStyle::inlineToolBarProperty).toBool())
        return std::nullopt;
    switch (metric) {
    case QStyle::PM_ToolBarFrameWidth:
    case QStyle::PM_ToolBarItemMargin:
        return 0;
    case QStyle::PM_ToolBarItemSpacing:
        return Spacing::control;
    default:
        return std::nullopt;
    }
}

// A field's text starts this far inside its frame. The line edit that draws it adds a margin of
// its own (two pixels, fixed in Qt) to the contents rectangle the style gives.
constexpr qreal fieldTextInset = 6; // points
constexpr int lineEditOwnMargin = 2;

int fieldInsetPixels() {
    return qRound(ViewStyle::scaled(fieldTextInset)) - lineEditOwnMargin;
}

// `text`, Fusion's rectangle for a field's text inside `frame`, moved in on both sides so that
// the text stands the inset away from the frame's edges.
QRect insetFieldText(QRect text, const QRect& frame) {
    const int inset = fieldInsetPixels();
    text.setLeft(qMax(text.left(), frame.left() + inset));
    text.setRight(qMin(text.right(), frame.right() - inset));
    return text;
}

} // namespace

ApplicationStyle::ApplicationStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("tw-application-style"));
}

void ApplicationStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        showStartOfProgramText(field);
}

// A line edit puts its cursor after a text it is given, and scrolls to keep the cursor in
// view: a long command or path would show its end. Text the program sets, while the user is
// not in the field, shows from its start; so does a field the user leaves, as after Tab
// selected its whole text.
void ApplicationStyle::showStartOfProgramText(QLineEdit* field) {
    if (field->property(startShownProperty).toBool())
        return;
    field->setProperty(startShownProperty, true);
    field->installEventFilter(this);
    if (!field->hasFocus())
        field->setCursorPosition(0);
    QObject::connect(field, &QLineEdit::textChanged, field, [field] {
        if (!field->hasFocus())
            field->setCursorPosition(0);
    });
}

bool ApplicationStyle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Another window or a popup taking the keyboard is no leaving: the user comes back
        // to where they were.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (field && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            field->setCursorPosition(0);
    }
    return QProxyStyle::eventFilter(watched, event);
}

QColor ApplicationStyle::mixed(const QPalette& palette, QPalette::ColorGroup group, qreal share) {
    const QColor window = palette.color(group, QPalette::Window);
    const QColor text = palette.color(group, QPalette::WindowText);
    const auto channel = [share](int from, int to) { return qRound(from + (to - from) * share); };
    return QColor(channel(window.red(), text.red()), channel(window.green(), text.green()),
                  channel(window.blue(), text.blue()));
}

QColor ApplicationStyle::edge(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor window = palette.color(group, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const auto channel = [](int from, int to) { return qRound(from + (to - from) * edgeShare); };
    return QColor(channel(window.red(), text.red()), channel(window.green(), text.green()),
                  channel(window.blue(), text.blue()));
}

QColor ApplicationStyle::fieldEdge(const QPalette& palette, QPalette::ColorGroup group,
                                   bool focused) {
    if (focused && group != QPalette::Disabled)
        return palette.color(QPalette::Active, QPalette::Highlight);
    return edge(palette, group);
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case PE_FrameLineEdit:
        strokeFieldEdge(painter, *option);
        return;
    case PE_IndicatorCheckBox:
        drawCheckBox(*option, painter);
        return;
    case PE_FrameFocusRect:
        drawFocusRing(*option, painter, widget);
        return;
    case PE_FrameMenu:
        drawMenuEdge(*option, painter);
        return;
    case PE_PanelMenu:
        // Fusion's menu panel carries its own outline.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        drawMenuEdge(*option, painter);
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    if (element == CE_Splitter) {
        painter->fillRect(option->rect, Appearance::color(SystemColor::separator, option->palette));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
    if (option->state & State_HasFocus)
        drawControlFocus(element, *option, painter, widget);
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        bar && control == CC_ScrollBar) {
        drawScrollBar(*bar, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    const bool framed =
        (control == CC_SpinBox && qstyleoption_cast<const QStyleOptionSpinBox*>(option)->frame) ||
        (control == CC_ComboBox && qstyleoption_cast<const QStyleOptionComboBox*>(option)->frame);
    if (framed)
        strokeFieldEdge(painter, *option);
}

QRect ApplicationStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                       SubControl part, const QWidget* widget) const {
    const QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (isFramedFieldText(control, option, part))
        return insetFieldText(rect, option->rect);
    return rect;
}

bool ApplicationStyle::isFramedFieldText(ComplexControl control, const QStyleOptionComplex* option,
                                         SubControl part) {
    if (control == CC_SpinBox && part == SC_SpinBoxEditField) {
        const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        return spin && spin->frame;
    }
    if (control == CC_ComboBox && part == SC_ComboBoxEditField) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        return combo && combo->frame;
    }
    return false;
}

int ApplicationStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
    if (metric == PM_SplitterWidth)
        return 1;
    // A table's cells and headers are padded by the views' spacing; the cells add one pixel.
    if (metric == PM_FocusFrameHMargin && qobject_cast<const QTableView*>(widget))
        return Spacing::item - 1;
    if (metric == PM_HeaderMargin && widget && qobject_cast<const QTableView*>(widget->parent()))
        return Spacing::item;
    if (const std::optional<int> inline_ = inlineToolBarMetric(metric, widget))
        return *inline_;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QSize ApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& contents, const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    // Fusion leaves about three pixels beside a field's text; the inset takes the rest.
    if (type == CT_LineEdit || type == CT_SpinBox || type == CT_ComboBox)
        return {size.width() + 2 * qMax(0, fieldInsetPixels() - 1), size.height()};
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !button)
        return size;
    // A text-only button is as wide as its text, so that the text lines up with what is above
    // and below it.
    if (button->features & QStyleOptionButton::Flat)
        return {contents.width(), size.height()};
    // A bordered button that the views did not size is a regular one.
    const QVariant controlSize = widget ? widget->property(controlSizeProperty) : QVariant();
    const auto control = controlSize.isValid() ? static_cast<ControlSize>(controlSize.toInt())
                                               : ControlSize::regular;
    size.setWidth(qMax(size.width(), contents.width() + 2 * ViewStyle::buttonPadding(control)));
    size.setHeight(ViewStyle::buttonHeight(control));
    return size;
}

QRect ApplicationStyle::subElementRect(SubElement element, const QStyleOption* option,
                                       const QWidget* widget) const {
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        element == SE_LineEditContents && frame && frame->lineWidth > 0)
        return insetFieldText(QProxyStyle::subElementRect(element, option, widget), option->rect);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // The ring goes round the whole button: a text-only button is no wider than its text.
    if (element == SE_PushButtonFocusRect && button)
        return option->rect;
    if (element == SE_PushButtonContents && button && button->features & QStyleOptionButton::Flat)
        return option->rect;
    return QProxyStyle::subElementRect(element, option, widget);
}

void ApplicationStyle::drawControlFocus(ControlElement element, const QStyleOption& option,
                                        QPainter* painter, const QWidget* widget) const {
    // Fusion marks a push button's focus only by a faint tint of its outline (a flat one's not
    // at all), and a tab's not at all.
    QStyleOptionFocusRect ring;
    ring.QStyleOption::operator=(option);
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
        element == CE_PushButton && button) {
        ring.rect = subElementRect(SE_PushButtonFocusRect, &option, widget);
        const bool flat = button->features & QStyleOptionButton::Flat;
        ring.backgroundColor = option.palette.color(flat ? QPalette::Window : QPalette::Button);
    } else if (element == CE_TabBarTab) {
        // On the tab's face, clear of its outline. Fusion shades the face away from the window
        // colour, most on the selected tab in the dark palette.
        const int inset = focusRingRoom;
        ring.rect = option.rect.adjusted(inset, inset, -inset, -1);
        ring.backgroundColor = mixed(option.palette, QPalette::Active, tabFaceShare);
    } else {
        return;
    }
    drawFocusRing(ring, painter, widget);
}

QColor ApplicationStyle::focusRingColor(const QPalette& palette, const QColor& background) {
    const QColor behind =
        background.isValid() ? background : palette.color(QPalette::Active, QPalette::Window);
    // The accent, as filled or as written (lighter in the dark palette), else the text on it.
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::Link}) {
        const QColor accent = palette.color(QPalette::Active, role);
        if (contrastRatio(accent, behind) >= focusRingContrast)
            return accent;
    }
    return palette.color(QPalette::Active, QPalette::HighlightedText);
}

void ApplicationStyle::drawFocusRing(const QStyleOption& option, QPainter* painter,
                                     const QWidget* widget) {
    if (!(option.state & State_KeyboardFocusChange))
        return;
    const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(&option);
    const QColor ring = focusRingColor(option.palette, focus ? focus->backgroundColor : QColor());
    const QVariant radius = widget ? widget->property(focusRadiusProperty) : QVariant();
    const qreal inset = focusRingWidth / 2.0;
    const QRectF path = QRectF(option.rect).adjusted(inset, inset, -inset, -inset);
    const qreal corner =
        radius.isValid() ? qMax<qreal>(0, radius.toReal() - inset) : focusRingCorner;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ring, focusRingWidth));
    painter->drawRoundedRect(path, qMin(corner, path.height() / 2),
                             qMin(corner, path.height() / 2));
    painter->restore();
}

// A menu's edge in the fields' edge colour: Fusion darkens the window colour, which in the
// dark palette leaves a menu without an edge against the window under it.
void ApplicationStyle::drawMenuEdge(const QStyleOption& option, QPainter* painter) {
    painter->save();
    painter->setPen(QPen(edge(option.palette, groupOf(option)), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void ApplicationStyle::drawCheckBox(const QStyleOption& option, QPainter* painter) const {
    const QPalette::ColorGroup group = groupOf(option);
    const bool ticked = option.state & (State_On | State_NoChange);
    const QColor accent = option.palette.color(group, QPalette::Highlight);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ticked ? accent : edge(option.palette, group), 1));
    painter->setBrush(ticked ? accent : option.palette.color(group, QPalette::Base));
    painter->drawRoundedRect(box, fieldRadius, fieldRadius);
    if (ticked) {
        QPen mark(option.palette.color(group, QPalette::HighlightedText), box.width() / 7.0);
        mark.setCapStyle(Qt::RoundCap);
        mark.setJoinStyle(Qt::RoundJoin);
        painter->setPen(mark);
        painter->setBrush(Qt::NoBrush);
        const qreal w = box.width();
        const qreal h = box.height();
        const QPointF o = box.topLeft();
        if (option.state & State_NoChange) {
            painter->drawLine(o + QPointF(w * 0.28, h * 0.5), o + QPointF(w * 0.72, h * 0.5));
        } else {
            QPainterPath tick;
            tick.moveTo(o + QPointF(w * 0.26, h * 0.52));
            tick.lineTo(o + QPointF(w * 0.43, h * 0.69));
            tick.lineTo(o + QPointF(w * 0.74, h * 0.33));
            painter->drawPath(tick);
        }
    }
    painter->restore();
}

void ApplicationStyle::drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
                                     const QWidget* widget) const {
    const bool enabled = bar.state & State_Enabled;
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    painter->fillRect(bar.rect, mixed(bar.palette, group, grooveShare));

    const QRect handle = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
    if (handle.isValid() && bar.maximum > bar.minimum) {
        const bool active = bar.activeSubControls & SC_ScrollBarSlider;
        qreal share = handleShare;
        if (!enabled)
            share = disabledHandleShare;
        else if (active && (bar.state & State_Sunken))
            share = pressedHandleShare;
        else if (active && (bar.state & State_MouseOver))
            share = hoveredHandleShare;
        // A margin across the bar, so the handle stands free of the groove's edges.
        const int margin = qMax(2, pixelMetric(PM_ScrollBarExtent, &bar, widget) / 5);
        const QRect inset = bar.orientation == Qt::Horizontal
                                ? handle.adjusted(1, margin, -1, -margin)
                                : handle.adjusted(margin, 1, -margin, -1);
        fillNotched(painter, inset, mixed(bar.palette, group, share));
    }

    const bool horizontal = bar.orientation == Qt::Horizontal;
    const struct {
        SubControl part;
        PrimitiveElement arrow;
    } buttons[] = {
        {SC_ScrollBarSubLine, horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp},
        {SC_ScrollBarAddLine, horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown},
    };
    for (const auto& button : buttons) {
        QStyleOption arrow = bar;
        arrow.rect = subControlRect(CC_ScrollBar, &bar, button.part, widget);
        if (arrow.rect.isEmpty())
            continue;
        arrow.rect = arrow.rect.adjusted(3, 3, -3, -3);
        arrow.palette.setColor(QPalette::ButtonText, mixed(bar.palette, group, handleShare * 2));
        arrow.state = bar.state & ~State_Sunken;
        proxy()->drawPrimitive(button.arrow, &arrow, painter, widget);
    }
}

} // namespace tw
