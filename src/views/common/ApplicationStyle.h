#pragma once

#include <QProxyStyle>

class QLineEdit;
class QStyleOptionSlider;

namespace tw {

// Fusion, with:
// - flat scroll bars: an opaque groove and handle in colours mixed from the palette. Fusion's
//   gradients cost a blend of every pixel of a tall strip, which the raster engine hands out to
//   worker threads on each paint; a flat fill stays on the fast path;
// - the frames of text fields, spin boxes, combo boxes and check boxes drawn with an edge that
//   stands out 3:1 from what surrounds them in both palettes: Fusion darkens the window colour,
//   which in the dark palette is nearly the field's own;
// - a line edit showing the start of a text the program put in it, not its end, and again
//   once the user leaves it;
// - a field's text (line edits, spin boxes, combo boxes) 6 points inside its frame;
// - tool bars standing in a view's row without frame or margins of their own;
// - menus and switches that are off outlined or filled in the fields' edge colour;
// - splitters as one hairline in the separator colour; table cells padded by the spacing;
// - push buttons padded and sized by the views' spacing rules, text-only ones as wide as their
//   text; a dialog's buttons carry no icons (a generic desktop theme would put a red cross on
//   Cancel, beside a destructive button that has none).
// - one focus ring for every control that takes the keyboard (see drawFocusRing).
// Hit testing, other sizes and arrows stay Fusion's.
class ApplicationStyle final : public QProxyStyle {
    Q_OBJECT

public:
    ApplicationStyle();

    using QProxyStyle::polish;
    void polish(QWidget* widget) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;

    // How much of the text colour is mixed into the window colour for each part.
    static constexpr qreal grooveShare = 0.04;
    static constexpr qreal handleShare = 0.28;
    static constexpr qreal hoveredHandleShare = 0.40;
    static constexpr qreal pressedHandleShare = 0.50;
    static constexpr qreal disabledHandleShare = 0.35; // of the already faded disabled text
    static constexpr qreal edgeShare = 0.5;

    // The window colour of `palette`'s group with `share` of its text colour, opaque.
    static QColor mixed(const QPalette& palette, QPalette::ColorGroup group, qreal share);
    // The edge of a field, a check box or a capsule: 3:1 against the window, the text
    // background and a form's box, in every group (a disabled field keeps its outline).
    static QColor edge(const QPalette& palette, QPalette::ColorGroup group);
    // A text field's edge: the accent while it holds the focus, so that the focus shows
    // however it came, else edge().
    static QColor fieldEdge(const QPalette& palette, QPalette::ColorGroup group, bool focused);

    // The keyboard focus ring, drawn for PE_FrameFocusRect: a solid ring inside the option's
    // rectangle, only while the focus came by keyboard (State_KeyboardFocusChange), as the
    // desktops do. It is the accent colour (as filled, else as links write it) where that
    // stands out 3:1 from the option's backgroundColor, else the highlighted text's (on a
    // selected row, a prominent button). Widgets that paint themselves draw it through the
    // style too.
    static void drawFocusRing(const QStyleOption& option, QPainter* painter, const QWidget* widget);
    // The ring's colour on `background` (invalid: the window colour).
    static QColor focusRingColor(const QPalette& palette, const QColor& background);
    static constexpr int focusRingWidth = 2;
    // Room a self-painted widget leaves around its shape for the ring.
    static constexpr int focusRingRoom = focusRingWidth + 1;
    // A widget's ring corner radius in pixels; without it the ring has small rounded corners.
    static constexpr const char* focusRadiusProperty = "tw-focus-radius";

    // A push button's ControlSize, as an int, that sets its padding and height; a bordered
    // button without it is a regular one.
    static constexpr const char* controlSizeProperty = "tw-control-size";
    // Set to true on a tool bar that stands in a row of a view rather than a window's tool
    // bar area.
    static constexpr const char* inlineToolBarProperty = "tw-inline-toolbar";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr const char* startShownProperty = "tw-start-shown";
    void showStartOfProgramText(QLineEdit* field);
    // The text part of a spin box or combo box that has a frame.
    static bool isFramedFieldText(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl part);
    void drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
                       const QWidget* widget) const;
    void drawCheckBox(const QStyleOption& option, QPainter* painter) const;
    void drawControlFocus(ControlElement element, const QStyleOption& option, QPainter* painter,
                          const QWidget* widget) const;
    static void drawMenuEdge(const QStyleOption& option, QPainter* painter);
};

} // namespace tw
