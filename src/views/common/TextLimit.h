#pragma once

#include <QString>

class QKeyEvent;
class QLabel;
class QWidget;

namespace tw {

class LimitedLineEdit;
class LimitedTextEdit;

// How much text a field takes, and the note that says a field refused more. A paste up to the
// limit is taken at once; a larger one is refused whole, never cut silently. A value already
// longer than the limit (from the configuration file, or a tool's default) is kept whole and
// shown by its start, read only.
namespace TextLimit {

// Every text field of a server's settings and of a tool's input. A paste this long is taken
// well within a second on a busy two-core computer; laid out at a field's width it could take
// minutes, so multi-line fields do not wrap.
constexpr qsizetype characters = 100'000;
// How much of each line of a value over the limit its field shows.
constexpr qsizetype shownLineCharacters = 1'000;
// How much of a value over the limit its field shows in all.
constexpr qsizetype shownCharacters = 20'000;

// Why a field kept its text.
enum class Refusal { paste, typing, overLimit };

// "Too long to paste: this field takes at most 100,000 characters."
QString refusal(qsizetype limit);
// What a field says for each refusal; `advice` ends the words for a value over the limit.
QString said(Refusal why, qsizetype limit, const QString& advice);
// The advice of a field whose value comes from the configuration file.
QString fileAdvice();

// The start of a value over the limit as its field shows it: each line cut to
// shownLineCharacters and the whole to about shownCharacters, "…" where something was left out.
QString shownStart(const QString& text);
// Whether a key types a character.
bool types(const QKeyEvent* event);
// Whether a key would change a field's text (typing, deleting, cutting, pasting, undoing);
// Return starts a line only in a multi-line field.
bool changesText(const QKeyEvent* event, bool multiLine);

// A red note for the host to place under the field: hidden until the field refuses something
// and again at its next edit, and shown for as long as the field holds a value over its limit.
QLabel* note(LimitedLineEdit* field);
QLabel* note(LimitedTextEdit* field);
// The field over its note in one column, placed in the form where the field would go.
QWidget* noted(LimitedLineEdit* field);
QWidget* noted(LimitedTextEdit* field);

} // namespace TextLimit

} // namespace tw
