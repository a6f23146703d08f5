/*
 * Derives fonts, sizes and colours from the application's font and palette and keeps widgets in
 * step with them. The setters hand a styling function to keepStyled(), which runs it at once and
 * leaves a StyleKeeper child on the widget to run it again after a change. Such a function
 * outlives the call that made it, so it captures its settings by value and looks up fonts and
 * colours anew on each run. A prominent button also gets a ProminentPainter, which draws in place
 * of the button's own painting.
 */
#include "views/common/ViewStyle.h"

#include "views/common/ApplicationStyle.h"
#include "views/common/ElidedLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyleOptionFocusRect>

namespace tw {

namespace {

// The body size that the sizes of designPoints() and the lengths given to scaled() relate to;
// dividing by it gives a proportion of the real body font.
constexpr qreal designBodyPoints = 13.0;

qreal designPoints(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::callout:
        return 12;
    case TextStyle::footnote:
    case TextStyle::caption:
        return 10;
    }
    return designBodyPoints;
}

// A font set in pixels has no point size (pointSizeF() is -1), so its pixels are converted at 96
// per inch: 16 pixels give 12 points.
qreal bodyPoints() {
    const QFont base = QApplication::font();
    return base.pointSizeF() > 0 ? base.pointSizeF() : base.pixelSize() * 72.0 / 96.0;
}

QString keeperName(const QString& aspect) {
    return QStringLiteral("tw-style:") + aspect;
}

// Re-applies a style when the appearance or the application font changes; owned by the
// widget.
class StyleKeeper final : public QObject {
public:
    // The widget is the parent, so the keeper, its event filter and its connection end with it.
    StyleKeeper(QWidget* widget, const QString& aspect, std::function<void(QWidget*)> apply)
        : QObject(widget)
        , m_widget(widget)
        , m_apply(std::move(apply)) {
        setObjectName(keeperName(aspect));
        m_apply(m_widget);
        widget->installEventFilter(this);
        connect(Appearance::notifier(), &AppearanceNotifier::applied, this,
                [this] { m_apply(m_widget); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Setting a widget's font sends it FontChange, not ApplicationFontChange, so a function
        // that sets the font does not trigger itself here.
        if (watched == m_widget && event->type() == QEvent::ApplicationFontChange)
            m_apply(m_widget);
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void(QWidget*)> m_apply;
};

// Draws a prominent button as a flat accent-coloured capsule: Fusion's bevel lightens the
// accent until white text on it is hard to read in the dark palette.
class ProminentPainter final : public QObject {
public:
    explicit ProminentPainter(QAbstractButton* button)
        : QObject(button)
        , m_button(button) {
        setObjectName(QStringLiteral("tw-style:prominent"));
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_button || event->type() != QEvent::Paint)
            return false;
        paint();
        // Stops the button's own paint event, so paint() has to draw everything that is to be
        // seen: fill, text and focus ring.
        return true;
    }

private:
    void paint() {
        QPainter painter(m_button);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read at each paint, so the capsule needs no keeper for its colours.
        const QPalette colors = QApplication::palette();
        const bool enabled = m_button->isEnabled();
        // An enabled button takes the active colours even in a window without the focus, so the
        // capsule looks the same there.
        QColor fill = enabled ? colors.color(QPalette::Active, QPalette::Highlight)
                              : colors.color(QPalette::Disabled, QPalette::Highlight);
        if (m_button->isDown())
            fill = fill.darker(115);
        // The bevel of a bordered button fills the whole rectangle, so the fill does too and
        // both kinds stand as tall; only the ring's stroke is inset to stay on the pixels.
        const QRectF frame = QRectF(m_button->rect());
        // At most half the height, beyond which the corners would overlap: with a 13-point body
        // the radius is 8 pixels, but 7 on a button 14 pixels high.
        const qreal radius = qMin<qreal>(ViewStyle::scaled(6), frame.height() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, radius, radius);
        painter.setPen(enabled ? colors.color(QPalette::Active, QPalette::HighlightedText)
                               : colors.color(QPalette::Disabled, QPalette::HighlightedText));
        painter.setFont(m_button->font());
        painter.drawText(m_button->rect(), Qt::AlignCenter | Qt::TextShowMnemonic,
                         m_button->text());
        if (m_button->hasFocus())
            drawFocusRing(painter, fill, radius);
    }

    // Inside the capsule, on the accent.
    void drawFocusRing(QPainter& painter, const QColor& fill, qreal radius) {
        constexpr int inset = 2;
        QStyleOptionFocusRect ring;
        ring.initFrom(m_button);
        ring.rect = m_button->rect().adjusted(inset, inset, -inset, -inset);
        ring.backgroundColor = fill;
        // The ring lies 2 pixels inside the capsule, so its radius is 2 smaller and its corners
        // run parallel to the capsule's: 8 becomes 6.
        m_button->setProperty(ApplicationStyle::focusRadiusProperty, radius - inset);
        m_button->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &painter, m_button);
    }

    QAbstractButton* m_button;
};

TextStyle textStyle(ControlSize size) {
    return size == ControlSize::small ? TextStyle::subheadline : TextStyle::body;
}

void applyButtonLook(QAbstractButton* button, ButtonKind kind, ControlSize size) {
    // Only the text colour is the kind's; the other roles keep following the button's parents.
    const QPalette application = QApplication::palette();
    // Text-only buttons take the accent colour, so that they still read as buttons.
    const bool textOnly = kind == ButtonKind::link || kind == ButtonKind::borderless;
    const QPalette::ColorRole text = textOnly ? QPalette::Link : QPalette::ButtonText;
    QPalette palette = button->palette();
    // The disabled group is set as well, from the application's disabled colour, so a disabled
    // button still looks disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::ButtonText, application.color(group, text));
    button->setPalette(palette);
    button->setFont(ViewStyle::font(textStyle(size)));
    // A link stands as low as its text; the 0 also clears the minimum height that an earlier kind
    // set.
    button->setMinimumHeight(kind == ButtonKind::link ? 0 : ViewStyle::buttonHeight(size));
}

} // namespace

// Scales by the body font first, then turns points into pixels at 96 per inch: 24 points give 32
// pixels with a 13-point body and 24 pixels with a 9.75-point one.
qreal ViewStyle::scaled(qreal points) {
    return points * bodyPoints() / designBodyPoints * (96.0 / 72.0);
}

QFont ViewStyle::font(TextStyle style, bool monospaced) {
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal, monospaced);
}

QFont ViewStyle::font(TextStyle style, QFont::Weight weight, bool monospaced) {
    QFont font(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(monospaced ? QFont::Monospace : QFont::SansSerif);
    // Footnote (10 of 13) comes to 8 points when the body is 10.4 points.
    font.setPointSizeF(bodyPoints() * designPoints(style) / designBodyPoints);
    // DejaVu Sans comes in book and bold only; a semibold request would fall back to book.
    font.setWeight(weight >= QFont::DemiBold ? QFont::Bold : weight);
    return font;
}

void ViewStyle::setTextStyle(QWidget* widget, TextStyle style, std::optional<QFont::Weight> weight,
                             bool monospaced) {
    keepStyled(widget, QStringLiteral("font"), [style, weight, monospaced](QWidget* w) {
        w->setFont(weight ? font(style, *weight, monospaced) : font(style, monospaced));
    });
}

void ViewStyle::setForeground(QWidget* widget, SystemColor color) {
    keepStyled(widget, QStringLiteral("foreground"), [color](QWidget* w) {
        QPalette palette = w->palette();
        const QColor ink = Appearance::color(color, QApplication::palette());
        // The disabled group is left alone, so that a disabled widget still greys out. On a
        // button, the "button" aspect writes ButtonText too, and whichever runs last wins.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, ink);
            palette.setColor(group, QPalette::Text, ink);
            palette.setColor(group, QPalette::ButtonText, ink);
        }
        w->setPalette(palette);
    });
}

// With a 13-point body the heights are 27, 32 and 40 pixels.
int ViewStyle::buttonHeight(ControlSize size) {
    switch (size) {
    case ControlSize::small:
        return qRound(scaled(20));
    case ControlSize::regular:
        return qRound(scaled(24));
    case ControlSize::large:
        return qRound(scaled(30));
    }
    return 0;
}

// 8 pixels for small and 12 for the other sizes; unlike the height, it does not grow with the
// font.
int ViewStyle::buttonPadding(ControlSize size) {
    return size == ControlSize::small ? Spacing::control : Spacing::wide + Spacing::hairline;
}

void ViewStyle::styleButton(QAbstractButton* button, ButtonKind kind, ControlSize size) {
    button->setProperty(ApplicationStyle::controlSizeProperty, int(size));
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setFlat(kind == ButtonKind::borderless || kind == ButtonKind::link);
    if (kind == ButtonKind::link)
        button->setCursor(Qt::PointingHandCursor);
    // An earlier painter must go first, or a button restyled to another kind would still be drawn
    // as a capsule. Deleting null, when there was none, does nothing.
    delete button->findChild<ProminentPainter*>(QStringLiteral("tw-style:prominent"),
                                                Qt::FindDirectChildrenOnly);
    if (kind == ButtonKind::prominent)
        new ProminentPainter(button);
    keepStyled(button, QStringLiteral("button"), [kind, size](QWidget* w) {
        applyButtonLook(static_cast<QAbstractButton*>(w), kind, size);
    });
}

QLabel* ViewStyle::plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so that the label never interprets the text as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* ViewStyle::formFooter(const QString& text, std::optional<SystemColor> color,
                              QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextStyle(label, TextStyle::footnote);
    setForeground(label, color.value_or(SystemColor::secondaryLabel));
    return label;
}

// "Save & Quit" becomes "Save && Quit", which a button draws with a single "&".
QString ViewStyle::literalMnemonic(const QString& text) {
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

void ViewStyle::setWrappedToolTip(QWidget* widget, const QString& text) {
    // Normal white space, as pre-wrap makes Qt lay a tooltip out on one line however long.
    widget->setToolTip(text.isEmpty() ? QString()
                                      : Qt::convertFromPlainText(ElidedLabel::toolTipText(text),
                                                                 Qt::WhiteSpaceNormal));
    widget->setAccessibleDescription(ElidedLabel::heardText(text));
}

// The function must not call keepStyled() for its own widget and aspect, as that would delete the
// keeper that is running it.
void ViewStyle::keepStyled(QWidget* widget, const QString& aspect,
                           std::function<void(QWidget*)> apply) {
    // Only direct children count: a child widget's keeper for the same aspect belongs to that
    // child.
    const QList<QObject*> earlier =
        widget->findChildren<QObject*>(keeperName(aspect), Qt::FindDirectChildrenOnly);
    for (QObject* child : earlier) {
        // StyleKeeper has no Q_OBJECT, so qobject_cast cannot tell it apart; the dynamic cast
        // spares other children that bear the same name.
        if (dynamic_cast<StyleKeeper*>(child))
            delete child;
    }
    new StyleKeeper(widget, aspect, std::move(apply));
}

} // namespace tw
