/*
 * Words the messages for fields with a length limit, builds the note that shows them under a
 * field, tells which key presses would change text, and cuts long text down to a start fit for
 * display. noted() makes the note and stacks it below the field in a new holder. From then on the
 * field's signals drive the note: a refusal shows its reason, and a later change of text or of the
 * over-limit state sets it back to what the field's state calls for.
 */
#include "views/common/TextLimit.h"

#include "views/common/LimitedLineEdit.h"
#include "views/common/LimitedTextEdit.h"
#include "views/common/ViewStyle.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

const QChar ellipsis(0x2026);

QString number(qsizetype count) {
    // English grouping whatever the user's locale, to match the English sentences: 20000 reads
    // 20,000.
    return QLocale(QLocale::English).toString(count);
}

// At most `length` units of `text` from `from`, never half of a surrogate pair.
QString piece(const QString& text, qsizetype from, qsizetype length) {
    // Only a cut before the end of the text can split a pair. With `from` 0 and `length` 5, a high
    // surrogate at index 4 shortens the piece to 4 units; a length of 1 can drop to 0.
    if (length < text.size() - from && length > 0 && text[from + length - 1].isHighSurrogate())
        --length;
    return text.mid(from, length);
}

// The note follows the field: told at each refusal, and at each change of its text whether
// the field holds a value over its limit.
template <class Field, class Changed>
QLabel* noteFor(Field* field, Changed changed) {
    QLabel* note = ViewStyle::formFooter(QString(), SystemColor::red);
    const auto tellState = [note, field] {
        note->setText(field->isOverLimit() ? TextLimit::said(TextLimit::Refusal::overLimit,
                                                             field->limit(), field->advice())
                                           : QString());
        note->setVisible(field->isOverLimit());
    };
    tellState();
    // The note is the context object of these connections, so they end when it is destroyed.
    QObject::connect(field, &Field::refused, note, [note, field](TextLimit::Refusal why) {
        note->setText(TextLimit::said(why, field->limit(), field->advice()));
        note->show();
    });
    // A refusal's words stay until one of these two signals; tellState then hides the note or puts
    // the over-limit words back.
    QObject::connect(field, changed, note, tellState);
    QObject::connect(field, &Field::overLimitChanged, note, tellState);
    return note;
}

QWidget* column(QWidget* field, QLabel* note) {
    // Has no parent yet, so the caller must place it. Adding the field and the note to its layout
    // makes it their parent.
    auto* holder = new QWidget;
    // A label that names the column gives its focus to the field.
    holder->setFocusProxy(field);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::hairline);
    holder->setSizePolicy(field->sizePolicy());
    // Equal minimum and maximum mean a fixed width, which the holder copies so that a long note
    // wraps or is confined within it. The copy is taken once; a later change of the field's width
    // is not followed.
    if (field->minimumWidth() == field->maximumWidth())
        holder->setFixedWidth(field->maximumWidth());
    layout->addWidget(field);
    layout->addWidget(note);
    return holder;
}

} // namespace

QString TextLimit::refusal(qsizetype limit) {
    return QStringLiteral("Too long to paste: this field takes at most %1 characters.")
        .arg(number(limit));
}

QString TextLimit::said(Refusal why, qsizetype limit, const QString& advice) {
    // Only the over-limit wording uses the advice; the other two reasons ignore it.
    switch (why) {
    case Refusal::paste:
        return refusal(limit);
    case Refusal::typing:
        return QStringLiteral("This field takes at most %1 characters.").arg(number(limit));
    case Refusal::overLimit:
        break;
    }
    return QStringLiteral("Too long to edit here: this field takes at most %1 characters. %2")
        .arg(number(limit), advice);
}

QString TextLimit::fileAdvice() {
    return QStringLiteral("Edit it in the configuration file; it is saved unchanged.");
}

QString TextLimit::shownStart(const QString& text) {
    QString shown;
    qsizetype from = 0;
    // Equality lets an empty last line count: for "a\n" the second pass starts at 2, the text's
    // size, and adds the line break. Empty text makes one pass and gives an empty result.
    while (from <= text.size()) {
        // Tested between lines only, so the result can run past shownCharacters by the last line
        // added. Text that ends just as the limit is reached gets no closing ellipsis.
        if (shown.size() >= shownCharacters) {
            // A line of its own for the lines left out.
            shown += u'\n';
            shown += ellipsis;
            break;
        }
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        const qsizetype length = std::min(end - from, shownLineCharacters);
        if (from > 0)
            shown += u'\n';
        shown += piece(text, from, length);
        if (length < end - from)
            shown += ellipsis;
        from = end + 1;
    }
    return shown;
}

bool TextLimit::types(const QKeyEvent* event) {
    // A shortcut carries its letter as text too.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString typed = event->text();
    // The empty test must come first, as front() needs a character. Return and Backspace carry
    // control characters, which are not printable, so changesText() handles them by key.
    return !typed.isEmpty() && typed.front().isPrint();
}

bool TextLimit::changesText(const QKeyEvent* event, bool multiLine) {
    if (TextLimit::types(event))
        return true;
    if (multiLine && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    // Matched as standard keys, so each platform's own bindings for these edits count.
    for (const QKeySequence::StandardKey key :
         {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo,
          QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
          QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine}) {
        if (event->matches(key))
            return true;
    }
    return false;
}

QLabel* TextLimit::note(LimitedLineEdit* field) {
    // textEdited reports the user's edits but not setText(); overLimitChanged is the signal left
    // to cover text set by code.
    return noteFor(field, &QLineEdit::textEdited);
}

QLabel* TextLimit::note(LimitedTextEdit* field) {
    return noteFor(field, &QPlainTextEdit::textChanged);
}

QWidget* TextLimit::noted(LimitedLineEdit* field) {
    return column(field, note(field));
}

QWidget* TextLimit::noted(LimitedTextEdit* field) {
    return column(field, note(field));
}

} // namespace tw
