#pragma once

#include "views/common/Appearance.h"

#include <QFont>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace tw {

// The text styles of the views, from the largest to the smallest.
enum class TextStyle {
    largeTitle,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
};

// How a push button looks: filled with the accent colour, the standard bevel, text only, or a
// link.
enum class ButtonKind { prominent, standard, borderless, link };
enum class ControlSize { small, regular, large };

// Spacing in device-independent pixels: every margin and gap of the views comes from here.
namespace Spacing {
inline constexpr int hairline = 2; // extra air above a row of small buttons
inline constexpr int item = 6;     // between a symbol and its text, or the parts of one line
inline constexpr int control = 8;  // between controls of one row, and between rows
inline constexpr int wide = 10;    // between a row's main parts
inline constexpr int section = 16; // between the elements of a stack and between sections
inline constexpr int window = 20;  // window and sheet margins
inline constexpr int page = 40;    // around a page centred in its window
} // namespace Spacing

// The views' look in one place: text styles on DejaVu Sans and DejaVu Sans Mono sized from the
// application font, button kinds and sizes, and the explanatory footer text under forms.
// Styles set here follow later palette and font changes of the application.
namespace ViewStyle {

// The body style is the application font's size; the others keep their proportion to it.
QFont font(TextStyle style, bool monospaced = false);
QFont font(TextStyle style, QFont::Weight weight, bool monospaced = false);
// A length the designs give in points of a 13-point body text, in pixels of this body text.
qreal scaled(qreal points);

// Without a weight, the style's own (headline is semibold, the rest regular).
void setTextStyle(QWidget* widget, TextStyle style,
                  std::optional<QFont::Weight> weight = std::nullopt, bool monospaced = false);
// The widget's text (and a label's text) in the named colour, in the current appearance.
void setForeground(QWidget* widget, SystemColor color);
void styleButton(QAbstractButton* button, ButtonKind kind, ControlSize size = ControlSize::regular);
// A bordered or prominent push button of `size`: its height, and the room on each side of its
// text.
int buttonHeight(ControlSize size);
int buttonPadding(ControlSize size);

// A label for text that comes from outside: plain text, never rich text or links.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// Footnote text, secondary unless a colour is given, wrapped, taking the full width.
QLabel* formFooter(const QString& text, std::optional<SystemColor> color = std::nullopt,
                   QWidget* parent = nullptr);

// A button or action text shows "&" itself instead of taking it as a mnemonic marker.
QString literalMnemonic(const QString& text);

// A tooltip of text from outside, wrapped as rich text wraps, while a screen reader (which
// reads a tooltip as the widget's description) is given the plain text. Empty removes both.
void setWrappedToolTip(QWidget* widget, const QString& text);

// Runs `apply` now and again whenever the appearance is applied or the application font
// changes, for as long as the widget lives. A later call for the same aspect ("font", "foreground",
// …) replaces the earlier one.
void keepStyled(QWidget* widget, const QString& aspect, std::function<void(QWidget*)> apply);

} // namespace ViewStyle

} // namespace tw
