// The key-value editor: seeding order, the dictionary it writes back, the masking of values
// and the user's edits on the real widget.
#include "views/detail/KeyValueEditor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest/QTest>

using namespace tw;

using Row = KeyValueEditor::Row;
using Field = KeyValueEditor::ValueField;
using Values = std::optional<StringMap>;

// Qt Test stores the columns of a data table as QVariants, and the signal spy hands back its
// arguments the same way. These declarations let the types travel through both. The macro
// specialises a Qt template, so it stays at global scope, outside the namespace below.
Q_DECLARE_METATYPE(QList<Row>)
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(KeyValueEditor::Names)

namespace {

// A row as it comes from stored values: the last member, isNew, is false. The fresh id keeps two
// rows apart even when their key and value are equal.
Row loaded(const QString& key, const QString& value) {
    return {QUuid::createUuid(), key, value, false};
}
// A row the user has just added, with isNew true. The flag matters to the masking: the same
// secret-looking key is masked in a loaded row and shown in an added one.
Row added(const QString& key, const QString& value) {
    return {QUuid::createUuid(), key, value, true};
}

// Drops the random ids and the values, so that an order of rows can be compared with a plain list.
// Repeated keys would stay repeated.
QStringList keys(const QList<Row>& rows) {
    QStringList result;
    for (const Row& row : rows)
        result.append(row.key);
    return result;
}

// The editor's lines, top to bottom: each a key field and a value field.
QList<QLineEdit*> fields(const KeyValueEditor& editor, const QString& name) {
    // The result is a snapshot. A value field's accessible name changes as its variable is named,
    // and rows come and go, so the tests call this again after an edit instead of keeping an old
    // list.
    QList<QLineEdit*> result;
    for (QLineEdit* field : editor.findChildren<QLineEdit*>()) {
        // A row's value is named by its variable too: "Value of PATH".
        const QString said = field->accessibleName();
        // Asking for "Value" finds both "Value" and "Value of PATH"; the " of " keeps out a longer
        // word that merely starts the same way. isVisibleTo() judges a field relative to the
        // editor, so it does not depend on the editor itself being on screen.
        if ((said == name || said.startsWith(name + QStringLiteral(" of "))) &&
            field->isVisibleTo(&editor))
            result.append(field);
    }
    // findChildren() follows the object tree, which need not match the screen. Sorting by height
    // inside the editor is what lets the tests read first() as the top row and last() as the
    // bottom one. mapTo() brings fields with different parents into one coordinate system.
    std::sort(result.begin(), result.end(), [&](QLineEdit* a, QLineEdit* b) {
        return a->mapTo(&editor, QPoint()).y() < b->mapTo(&editor, QPoint()).y();
    });
    return result;
}

// Relies on the add button being the first QPushButton in the editor. The remove buttons are
// looked up as QToolButton, which is not a kind of QPushButton, so they cannot be picked up here.
QPushButton* addButton(const KeyValueEditor& editor) {
    return editor.findChild<QPushButton*>();
}

// Needs at least one recorded signal, since last() on an empty list is not allowed. The signal's
// first argument is the whole dictionary, and an empty optional in it means that no dictionary is
// to be written.
Values lastWritten(const QSignalSpy& spy) {
    return spy.last().at(0).value<Values>();
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not run as
// a test of its own: it fills the table, and the slot without the suffix then runs once per row of
// it.
class TestKeyValueEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seedingSortsByScalarValues_data();
    void seedingSortsByScalarValues();
    void writeBack_data();
    void writeBack();
    void masking_data();
    void masking();

    void emptyEditorShowsOnlyTheAddLine();
    void addingAndTypingWriteTheDictionary();
    void removingTheLastRowWritesAbsent();
    void maskFollowsTheTypingAndKeepsFocus();
    void loadedReferenceShowsTheBadge();
    void disabledEditorTakesNoInputAndWritesNothing();
    void nameACannotCarryIsToldUnderItsRow_data();
    void nameACannotCarryIsToldUnderItsRow();
    void valueWithoutANameAndRepeatedNameAreTold_data();
    void valueWithoutANameAndRepeatedNameAreTold();
};

void TestKeyValueEditor::seedingSortsByScalarValues_data() {
    QTest::addColumn<StringMap>("values");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("capitals first")
        << StringMap{{"b", "1"}, {"A", "2"}, {"a", "3"}} << QStringList{"A", "a", "b"};
    QTest::newRow("digits before letters")
        << StringMap{{"x", ""}, {"9", ""}, {"X", ""}} << QStringList{"9", "X", "x"};
    // UTF-16 code units would put the astral key (a surrogate pair) first.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    // U+E000 is a single code unit, 0xE000, while U+1F600 is stored as the pair 0xD83D 0xDE00.
    // Compared by code units, 0xD83D is less than 0xE000 and the emoji would lead; compared as
    // scalar values, 0xE000 is less than 0x1F600 and it comes last.
    const QString privateUse = QString(QChar(0xE000));
    QTest::newRow("beyond U+FFFF after U+E000")
        << StringMap{{astral, ""}, {privateUse, ""}} << QStringList{privateUse, astral};
}

void TestKeyValueEditor::seedingSortsByScalarValues() {
    QFETCH(StringMap, values);
    QFETCH(QStringList, order);
    const QList<Row> rows = KeyValueEditor::seeded(values);
    QCOMPARE(keys(rows), order);
    for (const Row& row : rows) {
        // Seeded rows count as loaded, which is what lets valueField() mask a secret that was
        // already stored.
        QVERIFY(!row.isNew);
        QCOMPARE(row.value, values.value(row.key));
    }
    // An absent dictionary seeds no rows.
    QCOMPARE(KeyValueEditor::seeded(std::nullopt), QList<Row>());
}

void TestKeyValueEditor::writeBack_data() {
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<Values>("written");
    // Without rows the result is an empty optional, not an empty map.
    QTest::newRow("no rows") << QList<Row>() << Values();
    // A value without a name goes back under the empty name, which the configuration refuses:
    // it is not lost, and a save waits until it is named.
    QTest::newRow("a value without a name")
        << QList<Row>{added("", "x")} << Values(StringMap{{"", "x"}});
    // Blanks and tabs trim to the empty name, so this row ends up exactly like the one above: its
    // value survives under "".
    QTest::newRow("a value under blanks and tabs")
        << QList<Row>{added(" \t ", "x")} << Values(StringMap{{"", "x"}});
    // Here both the trimmed key and the value are empty, so the row is left out altogether. As it
    // was the sole row, the result is absent.
    QTest::newRow("a row not filled in") << QList<Row>{added(" ", "")} << Values();
    // A name alone is enough to keep a row, so an empty value is written as such.
    QTest::newRow("empty value kept")
        << QList<Row>{added("PATH", "")} << Values(StringMap{{"PATH", ""}});
    // Both keys trim to TOKEN. The earlier row wins, so the later one cannot overwrite "first"
    // with "second".
    QTest::newRow("spaces and tabs trimmed, the first of a name kept")
        << QList<Row>{loaded(" TOKEN ", "first"), added("\tTOKEN", "second")}
        << Values(StringMap{{"TOKEN", "first"}});
    QTest::newRow("no-break and ideographic spaces trimmed")
        << QList<Row>{added("\u00a0KEY\u3000", "v")} << Values(StringMap{{"KEY", "v"}});
    // The leading space goes but the line break stays, so the trimming is narrower than
    // QString::trimmed(), which would strip "\n" as well.
    QTest::newRow("line breaks kept in keys")
        << QList<Row>{added(" A\n", "v")} << Values(StringMap{{"A\n", "v"}});
    // Trimming applies to keys alone; blanks at either end of a value are part of it.
    QTest::newRow("values exactly as typed")
        << QList<Row>{added("K", "  two sides \t")} << Values(StringMap{{"K", "  two sides \t"}});
}

void TestKeyValueEditor::writeBack() {
    QFETCH(QList<Row>, rows);
    QFETCH(Values, written);
    QCOMPARE(KeyValueEditor::writtenBack(rows), written);
}

void TestKeyValueEditor::masking_data() {
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Field>("field");
    QTest::newRow("loaded secret key") << false << "API_KEY"
                                       << "abc" << Field::secure;
    // The same key and value as in the row above; isNew by itself turns secure into plain.
    QTest::newRow("added secret key") << true << "API_KEY"
                                      << "abc" << Field::plain;
    QTest::newRow("loaded plain") << false << "PATH"
                                  << "/usr/bin" << Field::plain;
    // A reference is recognised before the key is looked at: API_KEY would otherwise make this
    // secure.
    QTest::newRow("loaded reference") << false << "API_KEY"
                                      << "keychain:x" << Field::keychainReference;
    QTest::newRow("added reference") << true << "NOTE"
                                     << "keychain:x" << Field::keychainReference;
    // With nothing after the prefix the value is treated like ordinary text, so the key decides
    // again, and API_KEY in a loaded row gives secure.
    QTest::newRow("bare prefix is no reference") << false << "API_KEY"
                                                 << "keychain:" << Field::secure;
}

void TestKeyValueEditor::masking() {
    QFETCH(bool, isNew);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(Field, field);
    QCOMPARE(KeyValueEditor::valueField({QUuid::createUuid(), key, value, isNew}), field);
}

void TestKeyValueEditor::emptyEditorShowsOnlyTheAddLine() {
    // An absent dictionary and an empty one must look the same on screen, so both go through the
    // same checks.
    for (const Values& values : {Values(), Values(StringMap())}) {
        KeyValueEditor editor(QStringLiteral("Environment"), QStringLiteral("Add Variable"), values,
                              KeyValueEditor::Names::environment);
        QSignalSpy written(&editor, &KeyValueEditor::valuesEdited);
        // isVisible() is false until the window is shown, so the label check below would find
        // nothing without this.
        editor.show();
        QVERIFY(fields(editor, QStringLiteral("Name")).isEmpty());
        QStringList visibleTexts;
        for (QLabel* label : editor.findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty())
                visibleTexts.append(label->text());
        }
        // The title labels the add line, once.
        QCOMPARE(visibleTexts, QStringList{QStringLiteral("Environment")});
        QCOMPARE(addButton(editor)->text(), QStringLiteral("Add Variable"));
        QCOMPARE(written.count(), 0);
    }
}

void TestKeyValueEditor::addingAndTypingWriteTheDictionary() {
    KeyValueEditor editor(QStringLiteral("Environment"), QStringLiteral("Add Variable"),
                          std::nullopt, KeyValueEditor::Names::environment);
    QSignalSpy written(&editor, &KeyValueEditor::valuesEdited);
    editor.show();
    QTest::mouseClick(addButton(editor), Qt::LeftButton);
    // Adding a row already emits the signal, although the blank row leaves the dictionary absent.
    QCOMPARE(written.count(), 1);
    QCOMPARE(lastWritten(written), Values());
    QCOMPARE(fields(editor, QStringLiteral("Name")).size(), 1);

    QLineEdit* key = fields(editor, QStringLiteral("Name")).first();
    QTest::keyClicks(key, QStringLiteral("PATH"));
    QCOMPARE(lastWritten(written), Values(StringMap{{"PATH", ""}}));
    // The field is looked up afresh because its accessible name may by now mention PATH. The
    // blanks around /bin must reach the dictionary unchanged.
    QTest::keyClicks(fields(editor, QStringLiteral("Value")).first(), QStringLiteral(" /bin "));
    QCOMPARE(lastWritten(written), Values(StringMap{{"PATH", " /bin "}}));

    // A second row with the same trimmed key does not replace the first, which still shows
    // its spaces.
    key->setFocus();
    // The cursor goes to the front so that the space lands before the name, giving " PATH", which
    // still trims to PATH.
    key->setCursorPosition(0);
    QTest::keyClick(key, Qt::Key_Space);
    QTest::mouseClick(addButton(editor), Qt::LeftButton);
    QTest::keyClicks(fields(editor, QStringLiteral("Name")).last(), QStringLiteral("PATH"));
    QTest::keyClicks(fields(editor, QStringLiteral("Value")).last(), QStringLiteral("/usr"));
    QCOMPARE(lastWritten(written), Values(StringMap{{"PATH", " /bin "}}));
    // The pointer was taken before the second row was added, so this also relies on the editor
    // keeping its existing fields when a row is added.
    QCOMPARE(key->text(), QStringLiteral(" PATH"));
    // The repeated row is missing from the dictionary yet stays in the editor, so what was typed
    // there is not lost.
    QCOMPARE(editor.rows().size(), 2);
}

void TestKeyValueEditor::removingTheLastRowWritesAbsent() {
    KeyValueEditor editor(QStringLiteral("Headers"), QStringLiteral("Add Header"),
                          StringMap{{"Accept", "text/plain"}, {"B", "2"}},
                          KeyValueEditor::Names::headers);
    QSignalSpy written(&editor, &KeyValueEditor::valuesEdited);
    editor.show();
    // Queried anew at each use, since every click removes a row. Hidden buttons are not counted,
    // so a button that is still a child but no longer shown does no harm.
    auto removeButtons = [&] {
        QList<QToolButton*> visible;
        for (QToolButton* button : editor.findChildren<QToolButton*>()) {
            if (button->isVisible())
                visible.append(button);
        }
        return visible;
    };
    QCOMPARE(removeButtons().size(), 2);
    QTest::mouseClick(removeButtons().first(), Qt::LeftButton);
    QCOMPARE(lastWritten(written), Values(StringMap{{"B", "2"}}));
    QTest::mouseClick(removeButtons().first(), Qt::LeftButton);
    // Removing the last row yields an empty optional, not an empty map, the same result
    // writtenBack() gives for no rows.
    QCOMPARE(lastWritten(written), Values());
    QVERIFY(editor.rows().isEmpty());
    QVERIFY(removeButtons().isEmpty());
}

void TestKeyValueEditor::maskFollowsTheTypingAndKeepsFocus() {
    KeyValueEditor editor(QStringLiteral("Environment"), QStringLiteral("Add Variable"),
                          StringMap{{"API_KEY", "abc"}}, KeyValueEditor::Names::environment);
    editor.show();
    // hasFocus() is true only in the active window, so the focus checks below need a window that
    // is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QLineEdit* value = fields(editor, QStringLiteral("Value")).first();
    QLineEdit* key = fields(editor, QStringLiteral("Name")).first();
    QCOMPARE(value->echoMode(), QLineEdit::Password);

    // Renaming the key away from a secret-looking one shows the value while the key keeps focus.
    editor.activateWindow();
    key->setFocus();
    key->selectAll();
    QTest::keyClicks(key, QStringLiteral("COLOR"));
    QCOMPARE(value->echoMode(), QLineEdit::Normal);
    QVERIFY(key->hasFocus());
    // Five is the length of COLOR: the cursor stands where the typing left it. Switching the
    // value's echo mode must not disturb the field being typed in.
    QCOMPARE(key->cursorPosition(), 5);

    // Typing a reference into the value field turns it into the badge form, focus kept.
    value->setFocus();
    value->selectAll();
    // After the nine characters of "keychain:" the text is still a bare prefix; the following "s"
    // makes it a reference. The switch thus happens in the middle of typing, with the last letters
    // arriving afterwards.
    QTest::keyClicks(value, QStringLiteral("keychain:svc"));
    QVERIFY(value->hasFocus());
    QCOMPARE(value->echoMode(), QLineEdit::Normal);
    // The badge is identified by its help text, as it has no accessor used here.
    QWidget* badge = nullptr;
    for (QWidget* widget : editor.findChildren<QWidget*>()) {
        if (widget->toolTip() == KeyValueEditor::keychainBadgeHelp())
            badge = widget;
    }
    QVERIFY(badge && badge->isVisible());
}

void TestKeyValueEditor::loadedReferenceShowsTheBadge() {
    KeyValueEditor editor(QStringLiteral("Environment"), QStringLiteral("Add Variable"),
                          StringMap{{"TOKEN", "keychain:github"}, {"PASSWORD", "keychain:"}},
                          KeyValueEditor::Names::environment);
    editor.show();
    const QList<QLineEdit*> values = fields(editor, QStringLiteral("Value"));
    QCOMPARE(values.size(), 2);
    // PASSWORD sorts first; a bare prefix is no reference and its key looks secret.
    QCOMPARE(values[0]->echoMode(), QLineEdit::Password);
    QCOMPARE(values[1]->echoMode(), QLineEdit::Normal);
    int badges = 0;
    // The condition adds 0 or 1, so the sum counts visible badges. TOKEN holds a full reference
    // and gives one; PASSWORD holds the bare prefix and gives none.
    for (QWidget* widget : editor.findChildren<QWidget*>())
        badges += widget->toolTip() == KeyValueEditor::keychainBadgeHelp() && widget->isVisible();
    QCOMPARE(badges, 1);
    // Badge or not, the names and the values keep their columns.
    const QList<QLineEdit*> keys = fields(editor, QStringLiteral("Name"));
    // Positions are taken relative to the editor, because a field's own x() is relative to its
    // parent and would not compare across rows.
    const auto x = [&editor](QWidget* field) { return field->mapTo(&editor, QPoint()).x(); };
    QCOMPARE(keys[0]->width(), keys[1]->width());
    QCOMPARE(x(values[0]), x(values[1]));
    QCOMPARE(values[0]->width(), values[1]->width());
}

void TestKeyValueEditor::disabledEditorTakesNoInputAndWritesNothing() {
    KeyValueEditor editor(QStringLiteral("Environment"), QStringLiteral("Add Variable"),
                          StringMap{{"A", "1"}}, KeyValueEditor::Names::environment);
    QSignalSpy written(&editor, &KeyValueEditor::valuesEdited);
    // Disabling the editor disables its child widgets too, so the clicks and keys sent below are
    // ignored by the button and the fields.
    editor.setEnabled(false);
    editor.show();
    QTest::mouseClick(addButton(editor), Qt::LeftButton);
    QTest::keyClicks(fields(editor, QStringLiteral("Name")).first(), QStringLiteral("B"));
    for (QToolButton* remove : editor.findChildren<QToolButton*>())
        QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(written.count(), 0);
    QCOMPARE(editor.rows().size(), 1);
}

void TestKeyValueEditor::nameACannotCarryIsToldUnderItsRow_data() {
    QTest::addColumn<KeyValueEditor::Names>("names");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: none shown
    using Names = KeyValueEditor::Names;
    // These texts are compared whole with the label further down, so a change of wording in the
    // editor has to be made here as well.
    const QString env =
        QStringLiteral("variable names must not be empty or hold = or a NUL character");
    const QString headers = QStringLiteral("header names must not be empty and may hold only ASCII "
                                           "letters, digits and !#$%&'*+-.^_`|~");
    QTest::newRow("= in a variable name") << Names::environment << "KEY=WITH=EQ" << env;
    QTest::newRow("a good variable name") << Names::environment << "KEY" << QString();
    // The name is judged after trimming: "  KEY " counts as KEY and brings up no message.
    QTest::newRow("blanks around a name are trimmed")
        << Names::environment << "  KEY " << QString();
    // Three blanks trim to an empty name. The test gives the row the value "1", so it does not
    // pass as a row that is merely not filled in.
    QTest::newRow("only blanks, with a value") << Names::environment << "   " << env;
    QTest::newRow("a colon in a header name") << Names::headers << "X-Key:" << headers;
    QTest::newRow("a blank in a header name") << Names::headers << "X Key" << headers;
    QTest::newRow("a good header name") << Names::headers << "X-Key" << QString();
    // What a header name may hold, an environment name may too.
    QTest::newRow("a blank in a variable name") << Names::environment << "MY KEY" << QString();
}

// The message sits under the row whose name is wrong, above the next row, as loaded and as
// typed, and goes when the name is mended.
void TestKeyValueEditor::nameACannotCarryIsToldUnderItsRow() {
    QFETCH(KeyValueEditor::Names, names);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // The name sorts before "zzz", so its row comes first.
    KeyValueEditor editor(QStringLiteral("Settings"), QStringLiteral("Add"),
                          StringMap{{typed, "1"}, {"zzz", "2"}}, names);
    editor.show();
    const auto shown = [&editor] {
        QList<QLabel*> labels;
        for (QLabel* label : editor.findChildren<QLabel*>()) {
            // Both rules contain "names must", so one filter serves environment and headers alike
            // and skips the title.
            if (label->isVisible() && label->text().contains(u"names must"))
                labels.append(label);
        }
        return labels;
    };
    const auto top = [&editor](QWidget* widget) { return widget->mapTo(&editor, QPoint()).y(); };
    const QList<QLineEdit*> keys = fields(editor, QStringLiteral("Name"));
    QCOMPARE(keys.size(), 2);
    // The field shows the name as loaded, blanks included; trimming affects the check and the
    // dictionary, not the text on screen.
    QCOMPARE(keys[0]->text(), typed);
    if (message.isEmpty()) {
        QCOMPARE(shown().size(), 0);
        return;
    }
    QCOMPARE(shown().size(), 1);
    QLabel* label = shown().first();
    QCOMPARE(label->text(), message);
    // Plain text keeps QLabel from guessing whether the message is markup; the header rule holds
    // characters such as & that must appear literally.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Together these two checks place the label between the rows: its top is not above the bottom
    // of the first name field, and its bottom is not below the top of the second.
    QVERIFY(top(label) >= top(keys[0]) + keys[0]->height());
    QVERIFY(top(label) + label->height() <= top(keys[1]));

    // Typed into the other row: told there as well, at once.
    keys[1]->selectAll();
    // This replaces "zzz", so both rows now carry the same unusable name, and a message must stand
    // under each.
    QTest::keyClicks(keys[1], typed);
    QCOMPARE(shown().size(), 2);
    QVERIFY(top(shown().last()) >= top(keys[1]) + keys[1]->height());
    // Mended: the message under that row goes, the other stays.
    keys[0]->selectAll();
    // GOOD is valid as a variable name and as a header name, so one replacement serves both kinds
    // of table row.
    QTest::keyClicks(keys[0], QStringLiteral("GOOD"));
    QCOMPARE(shown().size(), 1);
    QVERIFY(top(shown().first()) > top(keys[1]));
}

void TestKeyValueEditor::valueWithoutANameAndRepeatedNameAreTold_data() {
    QTest::addColumn<KeyValueEditor::Names>("names");
    QTest::addColumn<QString>("rule");
    QTest::newRow("environment")
        << KeyValueEditor::Names::environment
        << QStringLiteral("variable names must not be empty or hold = or a NUL character");
    QTest::newRow("headers") << KeyValueEditor::Names::headers
                             << QStringLiteral("header names must not be empty and may hold "
                                               "only ASCII letters, digits and !#$%&'*+-.^_`|~");
}

// A value typed before its name, and a second row under a name used above, are told under
// the row; the value is kept and the first row's value is not replaced.
void TestKeyValueEditor::valueWithoutANameAndRepeatedNameAreTold() {
    QFETCH(KeyValueEditor::Names, names);
    QFETCH(QString, rule);
    KeyValueEditor editor(QStringLiteral("Settings"), QStringLiteral("Add"), std::nullopt, names);
    QSignalSpy written(&editor, &KeyValueEditor::valuesEdited);
    editor.show();
    const auto told = [&editor] {
        QStringList texts;
        for (QLabel* label : editor.findChildren<QLabel*>()) {
            // The filter catches the message for a repeated name as well as the rule itself; the
            // check on repeatedNameText() below depends on that.
            if (label->isVisible() && label->text().contains(u" names must"))
                texts.append(label->text());
        }
        return texts;
    };

    QTest::mouseClick(addButton(editor), Qt::LeftButton);
    QVERIFY(told().isEmpty()); // a row not filled in is not wrong yet
    QVERIFY(!editor.hasProblems());
    QTest::keyClicks(fields(editor, QStringLiteral("Value")).first(), QStringLiteral("s3cret"));
    QCOMPARE(told(), QStringList{rule});
    QVERIFY(editor.hasProblems());
    // The value is written under the empty name while hasProblems() is true, so a caller has to
    // consult hasProblems() to tell that this dictionary is not ready.
    QCOMPARE(lastWritten(written), Values(StringMap{{"", "s3cret"}}));
    QTest::keyClicks(fields(editor, QStringLiteral("Name")).first(), QStringLiteral("Token"));
    QVERIFY(told().isEmpty());
    // The entry under "" is gone instead of staying beside Token: the dictionary follows the rows
    // as they are now.
    QCOMPARE(lastWritten(written), Values(StringMap{{"Token", "s3cret"}}));

    QTest::mouseClick(addButton(editor), Qt::LeftButton);
    // While typing, "T" to "Toke" are names of their own; the fifth letter makes the row repeat
    // the one above.
    QTest::keyClicks(fields(editor, QStringLiteral("Name")).last(), QStringLiteral("Token"));
    QTest::keyClicks(fields(editor, QStringLiteral("Value")).last(), QStringLiteral("other"));
    QCOMPARE(told(), QStringList{KeyValueEditor::repeatedNameText(names)});
    QCOMPARE(lastWritten(written), Values(StringMap{{"Token", "s3cret"}}));
    QVERIFY(editor.hasProblems());
    // The first row goes: the second one's value is the one now.
    QList<QToolButton*> removes;
    for (QToolButton* button : editor.findChildren<QToolButton*>()) {
        if (button->isVisible())
            removes.append(button);
    }
    // The upper row has to go, and findChildren() promises no screen order, so the buttons are
    // sorted by height before first() is used.
    std::sort(removes.begin(), removes.end(), [&](QToolButton* a, QToolButton* b) {
        return a->mapTo(&editor, QPoint()).y() < b->mapTo(&editor, QPoint()).y();
    });
    QTest::mouseClick(removes.first(), Qt::LeftButton);
    QVERIFY(told().isEmpty());
    QVERIFY(!editor.hasProblems());
    // The second row kept "other" all along. Once it is the sole holder of Token its value is
    // written and the problem clears, without further typing.
    QCOMPARE(lastWritten(written), Values(StringMap{{"Token", "other"}}));
}

QTEST_MAIN(TestKeyValueEditor)
#include "tst_keyvalueeditor.moc"
