/*
 * Shows a list of arguments as editable text, one to a line, and turns the text back into a list
 * on each change. The constructor sets font, height limits and frame, fills in the text and only
 * then listens for changes. From there each change passes the document's raw text through split()
 * and goes out as argumentsEdited; the list itself is not stored here.
 */
#include "views/detail/ArgumentsEditor.h"

#include "views/common/ApplicationStyle.h"
#include "views/common/TextLimit.h"
#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QTextDocument>

namespace tw {

namespace {

constexpr qreal leastHeight = 40;
constexpr qreal mostHeight = 110;
constexpr qreal cornerRadius = 6;

// The raw text of a QTextDocument parts its lines with U+2029, so without that case all typed
// lines would come back as one argument.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

QString editorFrameStyle(const QPalette& palette) {
    // A Qt style sheet writes the namespace's "::" as "--", so this selector matches
    // tw::ArgumentsEditor.
    return QStringLiteral("tw--ArgumentsEditor { background: %1; border: 1px solid %2; "
                          "border-radius: %3px; padding: %4px; } "
                          "tw--ArgumentsEditor:focus { border-color: %5; }")
        .arg(Appearance::color(SystemColor::textBackground, palette).name(),
             ApplicationStyle::fieldEdge(palette, QPalette::Active, false).name())
        .arg(qRound(ViewStyle::scaled(cornerRadius)))
        .arg(Spacing::item)
        .arg(ApplicationStyle::fieldEdge(palette, QPalette::Active, true).name());
}

} // namespace

ArgumentsEditor::ArgumentsEditor(const QStringList& arguments, QWidget* parent)
    : LimitedTextEdit(TextLimit::characters, parent) {
    setFont(ViewStyle::font(TextStyle::callout, true));
    setTabChangesFocus(true);
    setMinimumHeight(qRound(ViewStyle::scaled(leastHeight)));
    setMaximumHeight(qRound(ViewStyle::scaled(mostHeight)));
    setAccessibleName(QStringLiteral("Arguments"));
    ViewStyle::keepStyled(this, QStringLiteral("frame"), [](QWidget* widget) {
        widget->setStyleSheet(editorFrameStyle(QApplication::palette()));
    });
    setPlainText(arguments.join(u'\n'));
    // Connected after the first text is in, so that showing the editor writes nothing.
    connect(this, &QPlainTextEdit::textChanged, this,
            [this] { Q_EMIT argumentsEdited(split(document()->toRawText())); });
}

QStringList ArgumentsEditor::split(const QString& text) {
    QStringList arguments;
    qsizetype start = 0;
    // Runs one step past the end to close the last piece. For "a", two line feeds and "b", the
    // pieces close at 1, 2 and 4; the one at 2 is empty and dropped.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        if (i > start)
            arguments.append(text.mid(start, i - start));
        start = i + 1;
    }
    return arguments;
}

QSize ArgumentsEditor::sizeHint() const {
    const QSize hint = LimitedTextEdit::sizeHint();
    // Asks for 80 before scaling, which lies between the limits of 40 and 110 set in the
    // constructor.
    return {hint.width(), qRound(ViewStyle::scaled(leastHeight * 2))};
}

} // namespace tw
