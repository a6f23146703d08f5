// The limited text fields: a value over the limit kept whole and refused edits in words that
// fit what the user did, on the real widgets.
#include "views/common/LimitedLineEdit.h"
#include "views/common/LimitedTextEdit.h"
#include "views/common/TextLimit.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <functional>

using namespace tw;

namespace {

constexpr qsizetype fieldLimit = 1'000;

const QString cutMark(QChar(0x2026));

// One field of either kind under test, with its note, in a window.
struct LimitedField {
    // The window is shown here because note() relies on isVisible(), which is false for a child of
    // a hidden window. The layout gives what noted() returns to the window as a child, so the
    // input pointer and the lambda in whole are only good while this object lives.
    explicit LimitedField(bool multiLine, const QString& text) {
        auto* column = new QVBoxLayout(&window);
        if (multiLine) {
            auto* edit = new LimitedTextEdit(fieldLimit);
            edit->setPlainText(text);
            input = edit;
            whole = [edit] { return edit->toPlainText(); };
            column->addWidget(TextLimit::noted(edit));
        } else {
            auto* edit = new LimitedLineEdit(fieldLimit, text);
            input = edit;
            whole = [edit] { return edit->text(); };
            column->addWidget(TextLimit::noted(edit));
        }
        window.show();
        input->setFocus();
    }
    // The note under the field, when shown.
    QString note() const {
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (label->isVisible())
                return label->text();
        }
        // No visible label gives a null string, so comparing note() with QString() checks that no
        // note is shown.
        return {};
    }
    QWidget window;
    QWidget* input = nullptr;
    std::function<QString()> whole;
};

// Builds the expected note with the function that the views share, so these checks follow a change
// of wording. The literal sentences in refusalsSayWhatWasRefused_data are what pin the words
// themselves.
QString limitWords(TextLimit::Refusal why) {
    return TextLimit::said(why, fieldLimit, TextLimit::fileAdvice());
}

} // namespace

class TestTextLimit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shownStart_data();
    void shownStart();
    void valueOverTheLimitIsKeptWhole_data();
    void valueOverTheLimitIsKeptWhole();
    void refusalsSayWhatWasRefused_data();
    void refusalsSayWhatWasRefused();
};

void TestTextLimit::shownStart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString line(TextLimit::shownLineCharacters, u'a');
    QTest::newRow("short lines whole") << u"a\nbc\n"_qs << u"a\nbc\n"_qs;
    QTest::newRow("a long line is cut")
        << line + u"bcd\nshort"_qs << line + cutMark + u"\nshort"_qs;
    QTest::newRow("a line of the limit is whole") << line + u"\nb"_qs << line + u"\nb"_qs;
    // A character outside the first plane is kept whole or left out whole.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // The limit falls inside the emoji, which takes two UTF-16 units: limit - 1 letters plus 2
    // units is one unit too many. Cutting at the unit count would leave half a pair, so the whole
    // emoji must go.
    QTest::newRow("never half a pair")
        << QString(TextLimit::shownLineCharacters - 1, u'a') + pair + u"b"_qs
        << QString(TextLimit::shownLineCharacters - 1, u'a') + cutMark;
    // With N for shownCharacters the text is 2N characters long, and the first N + 1 are expected
    // back. For an even N, such as 10, the last one kept is the "x" at index 10, and the mark then
    // stands on a line of its own.
    const QString many = QString(u"x\n"_qs).repeated(TextLimit::shownCharacters);
    QTest::newRow("many lines end in the mark")
        << many << many.left(TextLimit::shownCharacters + 1) + u'\n' + cutMark;
}

void TestTextLimit::shownStart() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(TextLimit::shownStart(text), shown);
}

void TestTextLimit::valueOverTheLimitIsKeptWhole_data() {
    QTest::addColumn<bool>("multiLine");
    QTest::newRow("line") << false;
    QTest::newRow("text") << true;
}

// Whatever the user tries, the field keeps the whole value and says why; a value that fits
// makes the field editable again.
void TestTextLimit::valueOverTheLimitIsKeptWhole() {
    QFETCH(bool, multiLine);
    // 1,000 / 5 = 200 copies of ten digits make 2,000 characters, twice the limit.
    const QString value = QString(u"0123456789"_qs).repeated(fieldLimit / 5);
    LimitedField field(multiLine, value);
    QCOMPARE(field.whole(), value);
    QCOMPARE(field.note(), limitWords(TextLimit::Refusal::overLimit));

    QApplication::clipboard()->setText(u"p"_qs);
    // The order matters: the cursor goes to the end before Backspace and to the start before the
    // second Delete, so each has a character it could remove. Ctrl+A then selects everything, so
    // that the cut after it, and Return, could wipe the value. The value and the note are compared
    // after each key, not just at the end.
    const QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
        {Qt::Key_End, Qt::ControlModifier},  {Qt::Key_Backspace, Qt::NoModifier},
        {Qt::Key_X, Qt::NoModifier},         {Qt::Key_Delete, Qt::NoModifier},
        {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_Delete, Qt::NoModifier},
        {Qt::Key_V, Qt::ControlModifier},    {Qt::Key_A, Qt::ControlModifier},
        {Qt::Key_X, Qt::ControlModifier},    {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Z, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(field.input, key, modifiers);
        QCOMPARE(field.whole(), value);
        QCOMPARE(field.note(), limitWords(TextLimit::Refusal::overLimit));
    }

    if (auto* line = qobject_cast<LimitedLineEdit*>(field.input))
        line->setText(u"short"_qs);
    else
        qobject_cast<LimitedTextEdit*>(field.input)->setPlainText(u"short"_qs);
    QCOMPARE(field.note(), QString());
    // The cursor is moved to the end first, so that "er" lands behind "short" wherever setting the
    // text left it.
    QTest::keyClick(field.input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field.input, u"er"_qs);
    QCOMPARE(field.whole(), u"shorter"_qs);
}

void TestTextLimit::refusalsSayWhatWasRefused_data() {
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<bool>("pasting");
    QTest::addColumn<QString>("note");
    for (const bool multiLine : {false, true}) {
        const char* kind = multiLine ? "text" : "line";
        QTest::addRow("%s: typing at the limit", kind)
            << multiLine << false << u"This field takes at most 1,000 characters."_qs;
        QTest::addRow("%s: pasting past it", kind)
            << multiLine << true
            << u"Too long to paste: this field takes at most 1,000 characters."_qs;
    }
}

void TestTextLimit::refusalsSayWhatWasRefused() {
    QFETCH(bool, multiLine);
    QFETCH(bool, pasting);
    QFETCH(QString, note);
    // Exactly 1,000 characters still fit, so the field opens without a note. The note compared at
    // the end can therefore only come from the refused edit.
    const QString full(fieldLimit, u'a');
    LimitedField field(multiLine, full);
    QCOMPARE(field.note(), QString());
    QTest::keyClick(field.input, Qt::Key_End, Qt::ControlModifier);
    if (pasting) {
        QApplication::clipboard()->setText(u"bc"_qs);
        QTest::keyClick(field.input, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(field.input, u"b"_qs);
    }
    QCOMPARE(field.whole(), full);
    QCOMPARE(field.note(), note);
}

QTEST_MAIN(TestTextLimit)
#include "tst_textlimit.moc"
