/*
 * Paints one symbol or icon from stored fields. A non-null m_icon takes precedence; otherwise
 * m_symbol is coloured from the palette during the paint. The setters store new values and request
 * a repaint, with the box and the glyph inside it sized separately. Constructing a view also
 * installs, once per process, the accessibility factory that hides unnamed views.
 */
#include "views/common/SymbolView.h"

#include "views/common/Symbols.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace tw {

namespace {

// A symbol beside its text only decorates it: assistive technology passes over it, unless it
// was given a name of its own (it then stands for something the text does not say).
class SymbolAccessible final : public QAccessibleWidget {
public:
    explicit SymbolAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QAccessible::State state() const override {
        QAccessible::State shown = QAccessibleWidget::state();
        // Checked at each query, so a name given later makes the view visible to assistive
        // technology.
        if (widget()->accessibleName().isEmpty())
            shown.invisible = true;
        return shown;
    }
};

QAccessibleInterface* symbolAccessible(const QString& key, QObject* object) {
    // The widget check makes the cast valid. Returning null for other classes leaves them to Qt's
    // remaining factories.
    if (key == QLatin1String(SymbolView::staticMetaObject.className()) && object->isWidgetType())
        return new SymbolAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void describeSymbolsOnce() {
    // The lambda runs when the static is first initialised, so later views skip the installation.
    static const bool installed = [] {
        QAccessible::installFactory(&symbolAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace

SymbolView::SymbolView(const QString& symbol, SystemColor color, int side, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_box(side)
    , m_glyph(side) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(side, side);
    describeSymbolsOnce();
}

SymbolView::SymbolView(const QIcon& icon, int side, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_box(side)
    , m_glyph(side) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(side, side);
    describeSymbolsOnce();
}

void SymbolView::setSymbol(const QString& symbol, SystemColor color) {
    // The icon test matters: a view showing an icon must switch over even when the symbol and
    // colour equal the stored ones.
    if (symbol == m_symbol && color == m_color && m_icon.isNull())
        return;
    m_icon = QIcon();
    m_symbol = symbol;
    m_color = color;
    update();
}

void SymbolView::setSide(int box, std::optional<int> glyph) {
    m_box = box;
    m_glyph = glyph.value_or(box);
    setFixedSize(box, box);
    // The box may be unchanged while the glyph differs, and then setFixedSize() alone would cause
    // no repaint.
    update();
}

void SymbolView::setTurned(bool turned) {
    if (turned == m_turned)
        return;
    m_turned = turned;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    const QIcon shown =
        m_icon.isNull() ? Symbols::icon(m_symbol, Appearance::color(m_color, palette())) : m_icon;
    QPainter painter(this);
    if (m_turned) {
        // QRectF gives the true middle: 8 for a width of 16, where the integer QRect::center()
        // gives 7 and the turned glyph would shift.
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.rotate(90);
        painter.translate(-centre);
    }
    const QRect glyph((width() - m_glyph) / 2, (height() - m_glyph) / 2, m_glyph, m_glyph);
    Symbols::paint(painter, shown, glyph, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace tw
