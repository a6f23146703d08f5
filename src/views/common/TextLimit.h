#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tw {

class LimitedLineEdit;
class LimitedTextEdit;

// How much text a field takes, and the note that says a field refused more. A paste up to the
// limit is taken at once; a larger one is refused whole, never cut silently.
namespace TextLimit {

// Every text field of a server's settings and of a tool's input. A paste this long is taken
// well within a second on a busy two-core computer; laid out at a field's width it could take
// minutes, so multi-line fields do not wrap.
constexpr qsizetype characters = 100'000;

// "Too long to paste: this field takes at most 100,000 characters."
QString refusal(qsizetype limit);

// A red note, hidden until the field refuses something and again at its next edit, for the
// host to place under the field.
QLabel* note(LimitedLineEdit* field);
QLabel* note(LimitedTextEdit* field);
// The field over its note in one column, placed in the form where the field would go.
QWidget* noted(LimitedLineEdit* field);
QWidget* noted(LimitedTextEdit* field);

} // namespace TextLimit

} // namespace tw
