/*
 * Keeps two parallel lists, the rows as typed and the widgets that show them, joined by an id that
 * each row gets when it is made. Typing, adding and removing change the row list first, then the
 * widgets, and end in rowsChanged(), which tells each row's problem anew and emits the dictionary
 * built from the rows. The static functions hold the rules and work only on the rows passed to
 * them, so display, problem check and result follow the same data. The constructor fills both
 * lists without going through rowsChanged(), so building the editor emits nothing.
 */
#include "views/detail/KeyValueEditor.h"

#include "core/base/Blanks.h"
#include "core/config/Permissions.h"
#include "core/config/Validation.h"
#include "views/common/LimitedLineEdit.h"
#include "views/common/StringOrder.h"
#include "views/common/SymbolView.h"
#include "views/common/Symbols.h"
#include "views/common/TextLimit.h"
#include "views/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

constexpr int keyFieldWidth = 200;
constexpr int symbolSide = 16;

} // namespace

KeyValueEditor::KeyValueEditor(const QString& title, const QString& addLabel,
                               const std::optional<StringMap>& values, Names names, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_names(names)
    , m_rows(seeded(values))
    , m_titleLine(ViewStyle::plainLabel(title, this))
    , m_lineColumn(new QVBoxLayout)
    , m_addLabel(ViewStyle::plainLabel(title, this))
    , m_add(new QPushButton(ViewStyle::literalMnemonic(addLabel), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::control);
    ViewStyle::setForeground(m_titleLine, SystemColor::secondaryLabel);
    column->addWidget(m_titleLine);
    m_lineColumn->setContentsMargins(0, 0, 0, 0);
    m_lineColumn->setSpacing(Spacing::control);
    column->addLayout(m_lineColumn);

    auto* addRowLine = new QHBoxLayout;
    addRowLine->setContentsMargins(0, 0, 0, 0);
    addRowLine->setSpacing(Spacing::wide);
    addRowLine->addWidget(m_addLabel);
    addRowLine->addStretch();
    ViewStyle::styleButton(m_add, ButtonKind::standard, ControlSize::small);
    addRowLine->addWidget(m_add);
    column->addLayout(addRowLine);
    connect(m_add, &QPushButton::clicked, this, &KeyValueEditor::appendRow);

    // addLine() only builds widgets and leaves the problem labels empty, so applyProblems() has to
    // follow once all lines exist.
    for (const Row& row : std::as_const(m_rows))
        addLine(row);
    applyProblems();
    updateTitles();
}

QList<KeyValueEditor::Row> KeyValueEditor::seeded(const std::optional<StringMap>& values) {
    QList<Row> rows;
    if (!values)
        return rows;
    // The id is made here and is not part of the dictionary. Keys cannot serve to find a row,
    // because they change while typed and may repeat.
    for (auto it = values->cbegin(); it != values->cend(); ++it)
        rows.append({QUuid::createUuid(), it.key(), it.value(), false});
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return standardStringLess(a.key, b.key); });
    return rows;
}

std::optional<StringMap> KeyValueEditor::writtenBack(const QList<Row>& rows) {
    StringMap values;
    for (const Row& row : rows) {
        const QString key = trimmedBlanks(row.key);
        // Only a row with neither name nor value is blank. A value without a name goes in under
        // the empty key, and a second such row is dropped as a repeat. The rows " A "=1, "A"=2 and
        // an empty one give just A=1.
        if ((key.isEmpty() && row.value.isEmpty()) || values.contains(key))
            continue;
        values.insert(key, row.value);
    }
    if (values.isEmpty())
        return std::nullopt;
    return values;
}

// The order of the tests decides. A keychain reference gets its badge even in a new row, and a new
// row is otherwise plain whatever it holds, so only rows seeded from the dictionary can be masked.
KeyValueEditor::ValueField KeyValueEditor::valueField(const Row& row) {
    if (SecretHeuristics::isKeychainReference(row.value))
        return ValueField::keychainReference;
    if (row.isNew || !SecretHeuristics::looksSecret(row.key, row.value))
        return ValueField::plain;
    return ValueField::secure;
}

QString KeyValueEditor::repeatedNameText(Names names) {
    return names == Names::headers
               ? QStringLiteral("header names must not repeat; only the first one is kept")
               : QStringLiteral("variable names must not repeat; only the first one is kept");
}

// Returns exactly one entry per row, in the order of the rows; applyProblems() looks problems up
// by that index.
QList<std::optional<QString>> KeyValueEditor::problems(Names names, const QList<Row>& rows) {
    const bool headers = names == Names::headers;
    const QString rule =
        headers ? ConfigValidator::headerNameRule : ConfigValidator::environmentNameRule;
    QList<std::optional<QString>> found;
    QSet<QString> used;
    for (const Row& row : rows) {
        const QString name = trimmedBlanks(row.key);
        std::optional<QString> problem;
        // The empty name is settled here, before the test for repeats, so two values without names
        // both get the naming rule and not the text about repeated names.
        if (name.isEmpty()) {
            if (!row.value.isEmpty())
                problem = rule;
        } else if (!(headers ? ConfigValidator::isValidHeaderName(name)
                             : ConfigValidator::isValidEnvironmentName(name))) {
            problem = rule;
        } else if (used.contains(name)) {
            problem = repeatedNameText(names);
        }
        // Refused names are recorded too. That changes nothing for a later row, as the same name
        // fails the rule again before the repeat is tested.
        used.insert(name);
        found.append(problem);
    }
    return found;
}

// Works from the rows and not from the labels, so a notice about an over-long value or a refused
// edit does not count as a problem here.
bool KeyValueEditor::hasProblems() const {
    const QList<std::optional<QString>> found = problems(m_names, m_rows);
    return std::any_of(found.cbegin(), found.cend(),
                       [](const std::optional<QString>& problem) { return problem.has_value(); });
}

QString KeyValueEditor::keychainBadgeHelp() {
    return QStringLiteral(
        "A reference to an item in your keyring. The value itself is not in the config file.");
}

// Builds the widgets for one row and appends them to m_lines. The row is used only for its id and
// first texts: the handlers capture the id, because a Row's address does not last when m_rows
// grows or shrinks.
void KeyValueEditor::addLine(const Row& row) {
    Line line;
    line.id = row.id;
    line.widget = new QWidget(this);
    auto* column = new QVBoxLayout(line.widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::control);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::control);
    column->addLayout(layout);

    line.key = new LimitedLineEdit(TextLimit::characters, row.key, line.widget);
    line.key->setPlaceholderText(QStringLiteral("Name"));
    line.key->setAccessibleName(QStringLiteral("Name"));
    line.key->setMaximumWidth(qRound(ViewStyle::scaled(keyFieldWidth)));
    layout->addWidget(line.key, 1);

    line.badge = new SymbolView(QStringLiteral("key.fill"), SystemColor::secondaryLabel,
                                qRound(ViewStyle::scaled(symbolSide)), line.widget);
    // The badge's place stays when it is hidden, so every row's value starts at one column.
    QSizePolicy keepsPlace = line.badge->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    line.badge->setSizePolicy(keepsPlace);
    line.badge->setToolTip(keychainBadgeHelp());
    line.badge->setAccessibleName(keychainBadgeHelp());
    layout->addWidget(line.badge);

    line.value = new LimitedLineEdit(TextLimit::characters, row.value, line.widget);
    line.value->setPlaceholderText(QStringLiteral("Value"));
    layout->addWidget(line.value, 2);

    auto* remove = new QToolButton(line.widget);
    remove->setIcon(Symbols::icon(QStringLiteral("minus.circle"), QPalette::WindowText));
    remove->setAutoRaise(true);
    remove->setToolTip(QStringLiteral("Remove"));
    layout->addWidget(remove);

    line.problem = ViewStyle::formFooter(QString(), SystemColor::red, line.widget);
    column->addWidget(line.problem);
    // A refused edit is told where the row's problem is, until the next edit tells anew.
    for (LimitedLineEdit* field : {line.key, line.value}) {
        // The label is the connection's context as well as its target, so the connection ends when
        // the label is destroyed.
        connect(field, &LimitedLineEdit::refused, line.problem,
                [problem = line.problem](TextLimit::Refusal why) {
                    problem->setText(
                        TextLimit::said(why, TextLimit::characters, TextLimit::fileAdvice()));
                    problem->show();
                });
    }

    const QUuid id = row.id;
    // textEdited comes only from the user's editing, not from setText(). The null pointer tells
    // edit() which of the two fields to leave alone.
    connect(line.key, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { edit(id, &text, nullptr); });
    connect(line.value, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { edit(id, nullptr, &text); });
    connect(remove, &QToolButton::clicked, this, [this, id] { removeRow(id); });
    // The row's value and Remove say whose they are, as the name beside them shows.
    const auto name = [value = line.value, remove](const QString& key) {
        const QString trimmed = key.trimmed();
        value->setAccessibleName(trimmed.isEmpty() ? QStringLiteral("Value")
                                                   : QStringLiteral("Value of ") + trimmed);
        remove->setAccessibleName(trimmed.isEmpty() ? QStringLiteral("Remove")
                                                    : QStringLiteral("Remove ") + trimmed);
    };
    // Called once by hand for the starting name; the connection below covers later changes.
    name(line.key->text());
    connect(line.key, &QLineEdit::textChanged, this, name);

    applyValueField(line, row);
    m_lineColumn->addWidget(line.widget);
    // Qt does not show a child that is added to an already visible parent, which is the case for
    // rows added later.
    line.widget->show();
    m_lines.append(line);
}

// Runs again on each edit of the row, since the name counts as well as the value: a seeded value
// can turn masked or readable while its name is being typed.
void KeyValueEditor::applyValueField(const Line& line, const Row& row) {
    const ValueField field = valueField(row);
    line.badge->setVisible(field == ValueField::keychainReference);
    // Changing only the echo mode keeps the field, its focus and its cursor.
    line.value->setEchoMode(field == ValueField::secure ? QLineEdit::Password : QLineEdit::Normal);
}

// An edit of one row can tell or clear another's repeated name: every row is told anew.
void KeyValueEditor::applyProblems() {
    const QList<std::optional<QString>> found = problems(m_names, m_rows);
    for (const Line& line : std::as_const(m_lines)) {
        // Lines are matched to rows by id. If no row has the id, the index equals the number of
        // rows, which is also found.size(), and the line shows no problem.
        const auto index = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                        [&](const Row& row) { return row.id == line.id; }) -
                           m_rows.cbegin();
        std::optional<QString> problem = index < found.size() ? found[index] : std::nullopt;
        // A value from the file too long to edit here says so for as long as it is there.
        if (!problem && (line.key->isOverLimit() || line.value->isOverLimit()))
            problem = TextLimit::said(TextLimit::Refusal::overLimit, TextLimit::characters,
                                      TextLimit::fileAdvice());
        line.problem->setText(problem.value_or(QString()));
        line.problem->setVisible(problem.has_value());
    }
}

// The pointer leads into m_rows and holds only until that list is next changed.
KeyValueEditor::Row* KeyValueEditor::row(const QUuid& id) {
    for (Row& candidate : m_rows) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

// A null key or value means that this field was not edited; the strings are copied into the row
// during the call.
void KeyValueEditor::edit(const QUuid& id, const QString* key, const QString* value) {
    Row* edited = row(id);
    // A removed line's widgets live on until the event loop deletes them, so an unknown id is
    // simply ignored.
    if (!edited)
        return;
    if (key)
        edited->key = *key;
    if (value)
        edited->value = *value;
    for (const Line& line : std::as_const(m_lines)) {
        if (line.id == id)
            applyValueField(line, *edited);
    }
    rowsChanged();
}

// The row joins m_rows before its line is built, and the line must be in m_lines before last() can
// give it the focus. The new row is blank and adds nothing to the dictionary, yet valuesEdited is
// still emitted.
void KeyValueEditor::appendRow() {
    const Row added{QUuid::createUuid(), {}, {}, true};
    m_rows.append(added);
    addLine(added);
    updateTitles();
    m_lines.last().key->setFocus();
    rowsChanged();
}

void KeyValueEditor::removeRow(const QUuid& id) {
    m_rows.removeIf([&](const Row& row) { return row.id == id; });
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (it->id == id) {
            // The call comes from the clicked signal of a button inside this widget. Deleting the
            // widget at once would destroy the sender while it is still emitting, so it is hidden
            // now and deleted later.
            it->widget->deleteLater();
            it->widget->hide();
            it = m_lines.erase(it);
        } else {
            ++it;
        }
    }
    updateTitles();
    rowsChanged();
}

// The common end of every user change. The labels are brought up to date first, so a host that
// reacts to the signal finds them matching the rows.
void KeyValueEditor::rowsChanged() {
    applyProblems();
    Q_EMIT valuesEdited(writtenBack(m_rows));
}

void KeyValueEditor::updateTitles() {
    // The title names the list above the rows, or labels the add line when there are none.
    m_titleLine->setVisible(!m_rows.isEmpty());
    // Only the text is emptied: the label stays in its layout, and the stretch after it keeps the
    // add button at the trailing edge.
    m_addLabel->setText(m_rows.isEmpty() ? m_title : QString());
}

} // namespace tw
