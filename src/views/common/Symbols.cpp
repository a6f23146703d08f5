#include "views/common/Symbols.h"

#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QWidget>
#include <cmath>
#include <memory>
#include <variant>

// The resource lives in a static library, so it registers only when asked; outside any
// namespace, as the macro requires.
static void registerSymbolResources() {
    Q_INIT_RESOURCE(symbols);
}

namespace tw {

namespace {

const QString& resourceFolder() {
    static const QString folder = (registerSymbolResources(), QStringLiteral(":/symbols"));
    return folder;
}

QString resourcePath(const QString& name) {
    return resourceFolder() + u'/' + name + QStringLiteral(".svg");
}

// One parsed drawing per symbol for the life of the process; main thread only.
QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.constFind(name);
    if (found != renderers.constEnd())
        return found->get();
    const QString path = resourcePath(name);
    if (name.isEmpty() || name.contains(u'/') || !QFile::exists(path))
        return nullptr;
    auto parsed = std::make_shared<QSvgRenderer>(path);
    if (!parsed->isValid())
        return nullptr;
    renderers.insert(name, parsed);
    return parsed.get();
}

// The drawing in `color`, `glyph` pixels square, centred on a transparent canvas; on a round
// plate of that size when `plate` is a valid colour.
QImage tinted(QSvgRenderer* drawing, const QColor& color, const QSize& canvas, const QSize& glyph,
              const QColor& plate) {
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPointF corner((canvas.width() - glyph.width()) / 2,
                         (canvas.height() - glyph.height()) / 2);
    drawing->render(&painter, QRectF(corner, QSizeF(glyph)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    if (plate.isValid()) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawEllipse(QRectF(corner, QSizeF(glyph)));
    }
    return image;
}

// Rows and toolbars paint the same few symbols over and over; rendering the drawing is what
// costs, so each tint at each size is rendered once and kept in the shared pixmap cache.
QPixmap tintedPixmap(const QString& name, QSvgRenderer* drawing, const QColor& color,
                     const QSize& canvas, const QSize& glyph, qreal ratio,
                     const QColor& plate = QColor()) {
    const QString key =
        QStringLiteral("tw-symbol/%1/%2/%3/%4x%5/%6x%7@%8")
            .arg(name)
            .arg(quint64(color.rgba64()), 16, 16, QLatin1Char('0'))
            .arg(plate.isValid() ? quint64(plate.rgba64()) : 0, 16, 16, QLatin1Char('0'))
            .arg(canvas.width())
            .arg(canvas.height())
            .arg(glyph.width())
            .arg(glyph.height())
            .arg(ratio);
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    result = QPixmap::fromImage(tinted(drawing, color, canvas, glyph, plate));
    result.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, result);
    return result;
}

QPixmap tintedPixmap(const QString& name, QSvgRenderer* drawing, const QColor& color,
                     const QSize& pixels, qreal ratio) {
    return tintedPixmap(name, drawing, color, pixels, pixels, ratio);
}

QColor faded(QColor color) {
    color.setAlphaF(color.alphaF() * 0.4);
    return color;
}

// A fixed colour, faded when disabled unless `keepsColour`, optionally on a plate; or a
// palette role.
struct FixedColor {
    QColor color;
    bool keepsColour = false;
    QColor plate = QColor();
};
using Ink = std::variant<FixedColor, QPalette::ColorRole>;

class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(QString name, Ink ink, QSize naturalSize = {})
        : m_name(std::move(name))
        , m_ink(std::move(ink))
        , m_naturalSize(naturalSize) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QSvgRenderer* drawing = renderer(m_name);
        if (!drawing)
            return;
        const QPalette palette = paletteOf(painter->device());
        const int side = qMin(rect.width(), rect.height());
        const qreal ratio = Symbols::deviceRatio(*painter);
        const QSize pixels = QSize(side, side) * ratio;
        const QPixmap image =
            tintedPixmap(m_name, drawing, colorFor(mode, palette), pixels, pixels, ratio, plate());
        const QRect target(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(target, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Asked for `size` device pixels at `scale` (the logical size times the scale). At scale 1
    // a pixmap of a smaller natural size is drawn as it is; at other scales QIcon stretches
    // whatever comes back over the asked-for square, so the symbol is centred in a canvas of it.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        QSvgRenderer* drawing = renderer(m_name);
        if (!drawing || size.isEmpty())
            return {};
        const QSize glyph = actualSize(size / scale, mode, QIcon::Off) * scale;
        return tintedPixmap(m_name, drawing, colorFor(mode, QApplication::palette()),
                            scale == 1.0 ? glyph : size, glyph, scale, plate());
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = qMin(size.width(), size.height());
        if (m_naturalSize.isValid())
            return m_naturalSize.boundedTo(QSize(side, side));
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return m_naturalSize.isValid() ? QList<QSize>{m_naturalSize} : QList<QSize>{};
    }

    QIconEngine* clone() const override { return new SymbolEngine(m_name, m_ink, m_naturalSize); }
    QString key() const override { return QStringLiteral("tw-symbol"); }
    // No icon theme has our symbols: a tray or menu drawn by the desktop that is given a name
    // looks it up in vain and shows nothing, where without one it takes the pixels.
    QString iconName() override { return {}; }
    bool isNull() override { return renderer(m_name) == nullptr; }

private:
    static QPalette paletteOf(QPaintDevice* device) {
        if (device && device->devType() == QInternal::Widget)
            return static_cast<QWidget*>(device)->palette();
        return QApplication::palette();
    }

    QColor plate() const {
        const FixedColor* fixed = std::get_if<FixedColor>(&m_ink);
        return fixed ? fixed->plate : QColor();
    }

    QColor colorFor(QIcon::Mode mode, const QPalette& palette) const {
        if (const FixedColor* fixed = std::get_if<FixedColor>(&m_ink))
            return mode == QIcon::Disabled && !fixed->keepsColour ? faded(fixed->color)
                                                                  : fixed->color;
        const auto role = std::get<QPalette::ColorRole>(m_ink);
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, role);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::Active, role);
    }

    QString m_name;
    Ink m_ink;
    QSize m_naturalSize;
};

QIcon makeIcon(const QString& name, Ink ink, QSize naturalSize = {}) {
    if (!renderer(name))
        return {};
    return QIcon(new SymbolEngine(name, std::move(ink), naturalSize));
}

} // namespace

bool Symbols::exists(const QString& name) {
    return renderer(name) != nullptr;
}

QStringList Symbols::names() {
    resourcePath(QString());
    QStringList names;
    const QStringList files =
        QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")});
    for (const QString& file : files)
        names.append(file.chopped(4));
    return names;
}

QIcon Symbols::icon(const QString& name, QPalette::ColorRole role) {
    return makeIcon(name, role);
}

QIcon Symbols::icon(const QString& name, const QColor& color) {
    return makeIcon(name, FixedColor{color});
}

QPixmap Symbols::pixmap(const QString& name, const QColor& color, int side,
                        qreal devicePixelRatio) {
    QSvgRenderer* drawing = renderer(name);
    if (!drawing || side <= 0)
        return {};
    return tintedPixmap(name, drawing, color, QSize(side, side) * devicePixelRatio,
                        devicePixelRatio);
}

qreal Symbols::deviceRatio(const QPainter& painter) {
    const QTransform transform = painter.deviceTransform();
    // The length of a logical unit along x in device pixels: scaling and rotation alike.
    const qreal ratio = std::hypot(transform.m11(), transform.m12());
    return ratio > 0 ? ratio : 1.0;
}

void Symbols::paint(QPainter& painter, const QIcon& icon, const QRect& rect, QIcon::Mode mode) {
    if (icon.isNull() || rect.isEmpty())
        return;
    const int side = qMin(rect.width(), rect.height());
    const QPixmap image = icon.pixmap(QSize(side, side), deviceRatio(painter), mode);
    if (image.isNull())
        return;
    const QSize shown = image.deviceIndependentSize().toSize();
    const QRect target(rect.x() + (rect.width() - shown.width()) / 2,
                       rect.y() + (rect.height() - shown.height()) / 2, shown.width(),
                       shown.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, image);
    painter.restore();
}

QIcon Symbols::plated(const QString& name, const QColor& ink, const QColor& plate) {
    return makeIcon(name, FixedColor{ink, true, plate});
}

QIcon Symbols::menuSymbol(const QString& name, const QColor& color) {
    const int side = qRound(ViewStyle::scaled(12));
    return makeIcon(name, FixedColor{color, true}, QSize(side, side));
}

} // namespace tw
