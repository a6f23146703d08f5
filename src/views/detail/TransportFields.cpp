/*
 * Builds the form rows for how a server is reached and keeps them in step with a bound
 * ServerConfig. The rows of both kinds of transport are made once, and updateRows() shows one set
 * according to the bound transport. A user's edit takes a copy of the entry from the binding,
 * changes one part of it and writes the whole copy back. In the other direction, refresh() loads
 * the entry into the type, protocol, URL and command controls without setting off those writes.
 */
#include "views/detail/TransportFields.h"

#include "core/config/Validation.h"
#include "model/AppModel.h"
#include "views/common/Accessibility.h"
#include "views/common/GroupedForm.h"
#include "views/common/LimitedLineEdit.h"
#include "views/common/TextLimit.h"
#include "views/common/ViewStyle.h"
#include "views/detail/ArgumentsEditor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tw {

namespace {

LimitedLineEdit* textField(const QString& name, const QString& placeholder) {
    auto* field = new LimitedLineEdit(TextLimit::characters);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(name);
    field->setFixedWidth(TransportFields::fieldWidth());
    return field;
}

// QLineEdit::setText moves the cursor to the end and drops the selection and undo history, so a
// refresh during typing must not call it with equal text.
void setTextKeepingCursor(LimitedLineEdit* field, const QString& text) {
    // The field usually holds the text already: the user typed it.
    if (field->text() != text)
        field->setText(text);
}

} // namespace

// The order of the addRow calls is the order of the rows on screen. The connections come after the
// controls exist, and refresh() comes last because updateRows() uses m_urlProblemRow and both row
// lists.
TransportFields::TransportFields(FormSection* section, ServerBinding binding, QObject* parent)
    : QObject(parent)
    , m_binding(std::move(binding))
    , m_type(new QComboBox)
    , m_protocol(new QComboBox)
    , m_url(textField(QStringLiteral("URL"), QStringLiteral("http://127.0.0.1:8123/mcp")))
    , m_command(textField(QStringLiteral("Command"), commandPlaceholder(std::nullopt)))
    , m_urlProblem(ViewStyle::formFooter(urlProblem, SystemColor::red)) {
    m_type->setFixedWidth(fieldWidth());
    m_protocol->setFixedWidth(fieldWidth());
    // Local is item 0 and remote item 1. refresh() selects by these positions, while the handler
    // below reads the item's data, so a reordering must change refresh() too.
    m_type->addItem(typeText(false), false);
    m_type->addItem(typeText(true), true);
    m_type->setAccessibleName(QStringLiteral("Type"));
    m_typeRow = section->addRow(QStringLiteral("Type"), m_type);

    m_remoteRows.append(section->addRow(QStringLiteral("URL"), TextLimit::noted(m_url)));
    // Kept out of m_remoteRows because being remote is not enough to show it: the URL must also
    // have been left and be refused.
    m_urlProblemRow = section->addRow(m_urlProblem);
    // Streamable HTTP must stay item 0 and SSE item 1, as refresh() sets the index by position.
    m_protocol->addItem(protocolText(Transport::http), QVariant::fromValue(int(Transport::http)));
    m_protocol->addItem(protocolText(Transport::sse), QVariant::fromValue(int(Transport::sse)));
    m_protocol->setAccessibleName(QStringLiteral("Protocol"));
    m_remoteRows.append(section->addRow(QStringLiteral("Protocol"), m_protocol));

    m_localRows.append(section->addRow(QStringLiteral("Command"), TextLimit::noted(m_command)));
    m_command->setAccessibleDescription(Accessibility::requiredDescription(QString()));
    auto* argumentsGroup = new QWidget;
    auto* column = new QVBoxLayout(argumentsGroup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::item);
    auto* labelLine = new QHBoxLayout;
    labelLine->setSpacing(Spacing::wide);
    auto* label = ViewStyle::plainLabel(QStringLiteral("Arguments"), argumentsGroup);
    auto* hint = ViewStyle::plainLabel(QStringLiteral("One per line"), argumentsGroup);
    ViewStyle::setForeground(hint, SystemColor::secondaryLabel);
    labelLine->addWidget(label);
    labelLine->addStretch();
    labelLine->addWidget(hint);
    column->addLayout(labelLine);
    m_arguments = new ArgumentsEditor(m_binding.get().args, argumentsGroup);
    column->addWidget(m_arguments);
    column->addWidget(TextLimit::note(m_arguments));
    m_localRows.append(section->addRow(argumentsGroup));

    // Only the user's own edits write: activated and textEdited never fire for updates made
    // here, so a refreshed or replaced pane leaves the entry alone.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        write(withRemote(m_binding.get(), m_type->itemData(index).toBool()));
    });
    connect(m_protocol, &QComboBox::activated, this, [this](int index) {
        // The entry is read afresh at each edit, so what other controls have written since is kept
        // when the whole entry goes back.
        ServerConfig server = m_binding.get();
        server.transport = Transport(m_protocol->itemData(index).toInt());
        write(server);
    });
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString& text) {
        ServerConfig server = m_binding.get();
        server.url = text;
        write(server);
        // Comes after the write, since updateRows() takes the URL from the binding and not from
        // the field.
        updateRows();
    });
    // Why a URL is refused is told once the user has left the field, not at each keystroke.
    connect(m_url, &QLineEdit::editingFinished, this, [this] {
        // Nothing here clears this again, so after the first time the problem row comes and goes
        // with each later keystroke.
        m_urlLeft = true;
        updateRows();
    });
    connect(m_command, &QLineEdit::textEdited, this, [this](const QString& text) {
        ServerConfig server = m_binding.get();
        server.command = text;
        write(server);
    });
    connect(m_arguments, &ArgumentsEditor::argumentsEdited, this,
            [this](const QStringList& arguments) {
                ServerConfig server = m_binding.get();
                server.args = arguments;
                write(server);
            });
    refresh();
}

// Sets the placeholder at once and then on each change of the resolved Node. Each call adds
// another connection, so one call per object is enough.
void TransportFields::followNode(const AppModel& model) {
    m_command->setPlaceholderText(commandPlaceholder(model.resolvedNode()));
    connect(&model, &AppModel::changed, m_command, [this, &model](AppModel::Field field) {
        if (field == AppModel::Field::resolvedNode)
            m_command->setPlaceholderText(commandPlaceholder(model.resolvedNode()));
    });
}

QString TransportFields::commandPlaceholder(const std::optional<QString>& resolvedNode) {
    // An absent path and an empty one both give "node".
    return resolvedNode && !resolvedNode->isEmpty() ? *resolvedNode : QStringLiteral("node");
}

int TransportFields::fieldWidth() {
    return qRound(ViewStyle::scaled(320));
}

ServerConfig TransportFields::withRemote(ServerConfig server, bool remote) {
    // Changes the transport only when the kind differs: choosing remote again on an SSE entry
    // keeps SSE, while a stdio entry becomes http.
    if (remote != isRemote(server.transport))
        server.transport = remote ? Transport::http : Transport::stdio;
    return server;
}

QString TransportFields::typeText(bool remote) {
    return remote ? QStringLiteral("Connects to a URL")
                  : QStringLiteral("Runs a command on this computer");
}

QString TransportFields::protocolText(Transport transport) {
    return transport == Transport::sse ? QStringLiteral("Server-sent events (SSE)")
                                       : QStringLiteral("Streamable HTTP");
}

void TransportFields::refresh() {
    const ServerConfig server = m_binding.get();
    const bool remote = isRemote(server.transport);
    // setCurrentIndex does not emit activated, so loading the entry writes nothing back.
    m_type->setCurrentIndex(remote ? 1 : 0);
    m_protocol->setCurrentIndex(server.transport == Transport::sse ? 1 : 0);
    setTextKeepingCursor(m_url, server.url);
    setTextKeepingCursor(m_command, server.command);
    updateRows();
}

void TransportFields::setDisabled(bool disabled) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_type, m_protocol, m_url, m_command, m_arguments})
        control->setEnabled(!disabled);
}

// The flag is stored so that later calls of updateRows(), from a refresh or a URL edit, do not
// bring back rows the host has hidden.
void TransportFields::setShown(bool shown) {
    m_shown = shown;
    updateRows();
}

void TransportFields::updateRows() {
    const bool remote = isRemote(m_binding.get().transport);
    m_typeRow->setVisible(m_shown);
    for (QWidget* row : std::as_const(m_remoteRows))
        row->setVisible(m_shown && remote);
    // All four conditions must hold. A new remote entry with an unusable URL shows no problem
    // while m_urlLeft is false, and switching to a local command hides one already shown.
    const bool urlProblemShown =
        m_shown && remote && m_urlLeft && !ConfigValidator::isHTTPURL(m_binding.get().url, false);
    m_urlProblemRow->setVisible(urlProblemShown);
    // Without it the server cannot start: a reader hears that it must be filled in.
    Accessibility::setProblem(m_url, urlProblemShown ? m_urlProblem->text() : QString(),
                              Accessibility::requiredDescription(QString()));
    for (QWidget* row : std::as_const(m_localRows))
        row->setVisible(m_shown && !remote);
}

} // namespace tw
