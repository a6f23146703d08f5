/*
 * Edits one new server and adds it to the model's draft. What the user enters is kept in the
 * shared AddServerState: the fields start from it and write back to it, so the entry does not
 * depend on this widget's lifetime. Every edit changes the state first and then calls update(),
 * which derives the note under the name and the Add button from the state and the draft. add()
 * applies the same checks, stores the normalized server and asks for the sheet to be closed. The
 * static functions hold the rules for names and titles.
 */
#include "views/sheets/AddServerManualForm.h"

#include "core/config/Validation.h"
#include "views/common/Accessibility.h"
#include "views/common/CharacterLimit.h"
#include "views/common/Divider.h"
#include "views/common/GroupedForm.h"
#include "views/common/LimitedLineEdit.h"
#include "views/common/TextLimit.h"
#include "views/common/ViewStyle.h"
#include "views/detail/KeyValueEditor.h"
#include "views/detail/TransportFields.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

AddServerManualForm::AddServerManualForm(AppModel& model, AddServerState* state, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_state(state)
    , m_title(new QLineEdit(state->title))
    , m_name(new LimitedLineEdit(TextLimit::characters, state->name))
    , m_nameSection(nullptr)
    , m_serverSection(nullptr)
    , m_keyValueSlot(new QVBoxLayout)
    , m_found(new QPushButton(QStringLiteral("Found on This Computer…"), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_add(new QPushButton(QStringLiteral("Add"), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_form = new GroupedForm(this);
    GroupedForm* form = m_form;
    m_nameSection = form->addSection();
    // A neutral example: a named application would read as a promise to connect it.
    m_title->setPlaceholderText(QStringLiteral("Project Files"));
    m_title->setValidator(new CharacterLimit(ConfigValidator::maxTitleCharacters, m_title));
    m_name->setPlaceholderText(QStringLiteral("projectfiles"));
    m_name->setFont(ViewStyle::font(TextStyle::body, true));
    // Its row's label names the column that holds it and its note.
    m_name->setAccessibleName(QStringLiteral("Name"));
    // As wide as the server's fields, so that all of them line up under one another.
    for (QLineEdit* field : {m_title, static_cast<QLineEdit*>(m_name)})
        field->setFixedWidth(TransportFields::fieldWidth());
    m_nameSection->addRow(QStringLiteral("Title"), m_title);
    m_nameSection->addRow(QStringLiteral("Name"), TextLimit::noted(m_name));

    m_serverSection = form->addSection(QStringLiteral("Server"));
    // The fields hold no server of their own here: they read it from the state and hand changes to
    // setServer, which also swaps the editor below when the transport calls for it.
    m_transport = new TransportFields(
        m_serverSection,
        ServerBinding{[this] { return m_state->server; },
                      [this](const ServerConfig& server) { setServer(server); }},
        this);
    m_transport->followNode(m_model);
    // Holds the editor's place in the section, so that rebuildKeyValueEditor can replace the
    // editor without touching the form's rows.
    auto* slot = new QWidget;
    slot->setLayout(m_keyValueSlot);
    m_keyValueSlot->setContentsMargins(0, 0, 0, 0);
    m_serverSection->addRow(slot);
    // Must run before the first update(), because canAddNow asks m_keyValues for its problems.
    rebuildKeyValueEditor();
    column->addWidget(form, 1);
    column->addWidget(horizontalDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(Spacing::section, Spacing::section, Spacing::section,
                               Spacing::section);
    footer->setSpacing(Spacing::control);
    footer->addWidget(m_found);
    footer->addStretch();
    footer->addWidget(m_cancel);
    footer->addWidget(m_add);
    column->addLayout(footer);
    ViewStyle::styleButton(m_found, ButtonKind::standard);
    ViewStyle::styleButton(m_cancel, ButtonKind::standard);
    ViewStyle::styleButton(m_add, ButtonKind::prominent);

    // Reacts to every change of the text. The name field is written only when titleChanged gave
    // the state another name, and setText does not emit textEdited, so a name filled in this way
    // is not marked as the user's own.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) {
        titleChanged(*m_state, text);
        if (m_name->text() != m_state->name)
            m_name->setText(m_state->name);
        update();
    });
    // Only the user's typing: filling the field from the title is not an edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        nameTyped(*m_state, text);
        update();
    });
    connect(m_found, &QPushButton::clicked, this, &AddServerManualForm::foundRequested);
    connect(m_cancel, &QPushButton::clicked, this, &AddServerManualForm::closeRequested);
    connect(m_add, &QPushButton::clicked, this, &AddServerManualForm::add);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::draft)
            update();
    });
    update();
}

// The state is replaced first, because the steps after it work from the state:
// rebuildKeyValueEditor reads the new transport and update() checks the new server.
void AddServerManualForm::setServer(const ServerConfig& server) {
    m_state->server = server;
    m_transport->refresh();
    rebuildKeyValueEditor();
    update();
}

void AddServerManualForm::rebuildKeyValueEditor() {
    const bool remote = isRemote(m_state->server.transport);
    // The editor is kept as long as the transport stays on the same side, local or remote.
    // Replacing it on every change to the server would throw away rows the user is still typing.
    if (m_keyValues && m_keyValuesRemote == remote)
        return;
    delete m_keyValues;
    m_keyValuesRemote = remote;
    // Each dictionary has its own editor, seeded from it when it appears.
    m_keyValues =
        remote ? new KeyValueEditor(QStringLiteral("Headers"), QStringLiteral("Add Header"),
                                    m_state->server.headers, KeyValueEditor::Names::headers)
               : new KeyValueEditor(QStringLiteral("Environment"), QStringLiteral("Add Variable"),
                                    m_state->server.env, KeyValueEditor::Names::environment);
    // remote is captured by value, so this editor goes on writing to the dictionary it was seeded
    // from, headers or env, whatever the transport is by then.
    connect(m_keyValues, &KeyValueEditor::valuesEdited, this,
            [this, remote](const std::optional<StringMap>& values) {
                (remote ? m_state->server.headers : m_state->server.env) = values;
                update();
            });
    m_keyValueSlot->addWidget(m_keyValues);
}

// Hides QWidget::update(), so calling it on this type refreshes the form's note and button and
// does not schedule a repaint. It runs for draft changes too, since a name can become taken, or
// free again, while the form is open.
void AddServerManualForm::update() {
    const std::optional<QString> found = problem(m_state->name, m_model.draft());
    if (found)
        m_nameSection->setFooter(*found, SystemColor::red);
    else
        m_nameSection->setFooter(connectorNote);
    // Gives assistive technology the same problem as the red footer, or an empty text when there
    // is none.
    Accessibility::setProblem(m_name, found.value_or(QString()),
                              Accessibility::requiredDescription(connectorNote));
    m_add->setEnabled(canAddNow());
}

// A row the environment or headers editor tells a problem of waits to be mended too.
bool AddServerManualForm::canAddNow() const {
    // Checks the server as configured() would store it, not as typed, so the button and add()
    // judge the same value.
    return canAdd(m_state->name, problem(m_state->name, m_model.draft()),
                  configured(m_state->server, m_state->title)) &&
           !m_keyValues->hasProblems();
}

void AddServerManualForm::add() {
    const ServerConfig entry = configured(m_state->server, m_state->title);
    if (!canAddNow())
        return;
    // problem() checks the trimmed name, so the trimmed name is also what must be stored.
    m_model.addServer(trimmed(m_state->name), entry);
    Q_EMIT closeRequested();
}

// Strips only spaces and tabs, unlike QString::trimmed, so a line break stays and is left to the
// name check. For a space followed by a tab, start moves to 2 and meets end, the second loop does
// not run, and the result is empty.
QString AddServerManualForm::trimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> AddServerManualForm::problem(const QString& name,
                                                    const BridgeConfig& draft) {
    const QString candidate = trimmed(name);
    // An empty name is not reported, so an untouched form shows the ordinary note and no red text.
    // canAdd refuses it separately.
    if (candidate.isEmpty())
        return std::nullopt;
    if (!ConfigValidator::isValidName(candidate))
        return QStringLiteral("The name ") + ConfigValidator::nameRule + u'.';
    // Only the first problem is told. In a full draft a name already in use is reported as taken,
    // and a new valid name is told of the limit.
    if (draft.servers.contains(candidate))
        return QStringLiteral("There is already a server with that name.");
    if (draft.servers.size() >= BridgeConfig::maxServers)
        return QStringLiteral("A computer can have at most ") +
               QString::number(BridgeConfig::maxServers) + QStringLiteral(" servers.");
    return std::nullopt;
}

// Works on a copy, so the state keeps exactly what the user typed. A title of nothing but white
// space is removed; any other is set as typed before normalized() runs.
ServerConfig AddServerManualForm::configured(const ServerConfig& server, const QString& title) {
    ServerConfig entry = server;
    if (title.trimmed().isEmpty())
        entry.title.reset();
    else
        entry.title = title;
    return entry.normalized();
}

bool AddServerManualForm::canAdd(const QString& name, const std::optional<QString>& problem,
                                 const ServerConfig& configured) {
    return !trimmed(name).isEmpty() && !problem &&
           ConfigValidator::validate(configured, QStringLiteral("server")).isEmpty();
}

// The name follows the title until the user types a name. From then on only the title changes.
void AddServerManualForm::titleChanged(AddServerState& state, const QString& title) {
    state.title = title;
    if (!state.nameEdited)
        state.name = ConfigValidator::proposedServerName(title);
}

void AddServerManualForm::nameTyped(AddServerState& state, const QString& text) {
    // Text equal to the stored name is no edit, so it does not cut the name's tie to the title.
    if (text == state.name)
        return;
    // Clearing the field ties the name to the title again. It stays empty for now, and the next
    // change of the title fills it.
    state.nameEdited = !text.isEmpty();
    state.name = text;
}

} // namespace tw
