/*
 * Shows one server's connector URL, run state, tools and configuration, and writes the user's
 * edits into the model's draft. The entry is not cached: each handler reads it from the draft,
 * changes one part and writes the whole back. Changes return through onModelChanged(), which picks
 * the cheapest update that is enough: a full refresh(), a check of the run state, or the usage row
 * alone. The sections must be built before the first refresh(), as it touches the widgets of all
 * of them. Questions about tools that make changes follow pending values in the model, so
 * confirming or cancelling acts on the model and not on the widgets.
 */
#include "views/detail/ServerDetailView.h"

#include "core/agent/PackageRunner.h"
#include "core/config/Validation.h"
#include "core/discovery/ServerDiscovery.h"
#include "model/AppModel.h"
#include "views/common/Accessibility.h"
#include "views/common/ElidedLabel.h"
#include "views/common/LimitedLineEdit.h"
#include "views/common/Presentation.h"
#include "views/common/StatusIndicator.h"
#include "views/common/SwitchButton.h"
#include "views/common/SymbolView.h"
#include "views/common/Symbols.h"
#include "views/common/TextLimit.h"
#include "views/common/ViewStyle.h"
#include "views/common/WindowKeys.h"
#include "views/detail/KeyValueEditor.h"
#include "views/detail/ToolsSections.h"
#include "views/detail/TransportFields.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr qreal chevronPoints = 11;

// A tool's name as a question shows it: a message box wraps only between words, and a name of
// up to 128 characters would run past its edge. Cut in the middle, where names differ least.
QString nameInQuestion(const QString& name) {
    // A name of 60 characters keeps its first 24 and last 23, which with the ellipsis makes 48.
    constexpr qsizetype most = 48;
    if (name.size() <= most)
        return name;
    qsizetype head = most / 2;
    qsizetype tail = most - head - 1;
    // A cut between the two halves of a surrogate pair would leave a broken character at the
    // ellipsis. The half is dropped instead, so the result may be one or two units shorter than
    // the limit.
    if (name[head - 1].isHighSurrogate())
        --head;
    if (name[name.size() - tail].isLowSurrogate())
        --tail;
    return name.left(head) + QChar(0x2026) + name.right(tail);
}

QString namesInQuestion(const QStringList& names) {
    QStringList shown;
    shown.reserve(names.size());
    for (const QString& name : names)
        shown.append(nameInQuestion(name));
    return shown.join(QStringLiteral(", "));
}
// Two lines: the endpoint identifier, which tells two servers' URLs apart, has the second
// to itself; the tooltip has the URL whole.
constexpr int urlLines = 2;
constexpr int statusLines = 2;

QLabel* secondaryLabel(const QString& text, QWidget* parent = nullptr) {
    QLabel* label = ViewStyle::plainLabel(text, parent);
    ViewStyle::setForeground(label, SystemColor::secondaryLabel);
    return label;
}

// Giving the owner to the layout's constructor installs it there, so the owner must not have a
// layout yet.
QHBoxLayout* line(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

ServerDetailView::ServerDetailView(AppModel* model, const QString& name, const Clock& clock,
                                   QWidget* parent)
    : GroupedForm(parent)
    , m_model(model)
    , m_name(name)
    , m_clock(clock)
    , m_zone(QTimeZone::systemTimeZone())
    , m_writeQuestion(alertFor(pendingWriteTool()))
    , m_bulkQuestion(alertFor(pendingBulkWrite())) {
    setAccessibleName(name);
    buildConnect();
    buildStatus();
    m_tools = new ToolsSections(model, name, this, this);
    buildConfiguration();

    m_refresh = new QAction(Symbols::icon(QStringLiteral("arrow.clockwise")),
                            QStringLiteral("Refresh Tools"), this);
    m_refresh->setToolTip(QStringLiteral("Ask the server which tools it offers"));
    QList<QKeySequence> refreshKeys =
        WindowKeys::keys(QKeySequence::Refresh, QKeySequence(Qt::Key_F5));
    // Ctrl+R is added only where the list lacks it, so that the action does not hold the same
    // shortcut twice.
    if (!refreshKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_R)))
        refreshKeys.append(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_refresh->setShortcuts(refreshKeys);
    connect(m_refresh, &QAction::triggered, this, [this] { m_model->refreshTools(m_name); });

    // Single shot, and started only by callsArrived(): with no calls coming in, the timer does not
    // run.
    m_usageBatch.setSingleShot(true);
    m_usageBatch.setInterval(usageBatchInterval);
    connect(&m_usageBatch, &QTimer::timeout, this, &ServerDetailView::refreshUsage);
    connect(model, &AppModel::changed, this, &ServerDetailView::onModelChanged);
    refresh();
}

void ServerDetailView::dismissQuestions() {
    m_writeQuestion.dismiss();
    m_bulkQuestion.dismiss();
}

// ---- Rules ----------------------------------------------------------------------------------

QString ServerDetailView::statusText(const ServerRunState& state, const ToolGroups& groups,
                                     bool inspected, bool paused,
                                     const std::optional<QString>& runner) {
    switch (state.kind) {
    case ServerRunState::Kind::up: {
        // The total is told only after an inspection. With 3 of 7 tools on the text ends in "3 of
        // 7 tools on", and before an inspection in "3 tools on".
        const QList<ToolEntry> all = groups.all();
        const qsizetype on = ToolGroups::countOn(all);
        const QString clause =
            inspected
                ? QStringLiteral("%1 of %2 tools on").arg(on).arg(all.size())
                : (on == 1 ? QStringLiteral("1 tool on") : QStringLiteral("%1 tools on").arg(on));
        return QStringLiteral("Running, ") + clause;
    }
    case ServerRunState::Kind::down:
        return Presentation::problem(state.message);
    case ServerRunState::Kind::off:
        return QStringLiteral("Off");
    case ServerRunState::Kind::unsaved:
        return QStringLiteral("Not saved yet");
    case ServerRunState::Kind::starting:
        // A first start of a package runner's server can take minutes: the download.
        if (runner)
            return QStringLiteral("Starting… On its first start %1 downloads the server.")
                .arg(*runner);
        return QStringLiteral("Starting…");
    // Only the unknown state leaves the switch, so a pause is mentioned just when nothing more
    // exact is known about the server.
    case ServerRunState::Kind::unknown:
        break;
    }
    return paused ? QStringLiteral("Bridge paused") : QStringLiteral("Bridge not running");
}

QString ServerDetailView::connectHint(std::optional<ConnectorApp> opened,
                                      const std::optional<AccountIdentity>& identity) {
    const QString signIn = identity ? QStringLiteral("with ") + identity->email
                                    : QStringLiteral("with the email you use here");
    // Before a connector has been opened the hint speaks of both buttons; afterwards it gives the
    // steps for the app that was opened last.
    if (!opened)
        return QStringLiteral("Each button copies the URL and opens that app’s connector "
                              "settings. Paste it there and sign in ") +
               signIn + u'.';
    const QString app = opened->value == ConnectorApp::claude ? QStringLiteral("Claude")
                                                              : QStringLiteral("ChatGPT");
    return QStringLiteral("The URL is copied. In ") + app +
           QStringLiteral(", add a custom connector, paste the URL, and sign in ") + signIn + u'.';
}

bool ServerDetailView::isExpanded(std::optional<bool> choice, const ServerRunState& state,
                                  bool inspected) {
    // The user's choice, once made, overrides the state for good; the rules below apply only while
    // there is none.
    if (choice)
        return *choice;
    switch (state.kind) {
    // A server on its way up opens as a running one does, so that it does not jump.
    case ServerRunState::Kind::up:
    case ServerRunState::Kind::starting:
        // A running server opens its configuration until its tools have been inspected, and keeps
        // it closed from then on.
        return !inspected;
    case ServerRunState::Kind::off:
        return false;
    case ServerRunState::Kind::down:
    case ServerRunState::Kind::unsaved:
    case ServerRunState::Kind::unknown:
        break;
    }
    // A server that is down, unsaved or in an unknown state shows its configuration, whether it
    // has been inspected or not.
    return true;
}

bool ServerDetailView::isReadOnly(const ConfigLoadResult& loadState) {
    // Only a configuration that was loaded as invalid locks the fields; every other kind of result
    // leaves them open to edits.
    return loadState.kind == ConfigLoadResult::Kind::invalid;
}

Confirmation::Question ServerDetailView::writeToolQuestion(const PendingWriteTool& pending) {
    return {QStringLiteral("Let agents use “") + nameInQuestion(pending.tool) +
                QStringLiteral("”?"),
            QStringLiteral("This tool can make changes on this computer. Once you save, any agent "
                           "using this connector URL can call it."),
            QStringLiteral("Turn On"), Confirmation::Role::normal, QStringLiteral("Turn On Tool?")};
}

// The caller works out offNote beforehand, so this function stays static and needs no model.
Confirmation::Question ServerDetailView::bulkWriteQuestion(const PendingBulkWrite& pending,
                                                           const QString& offNote) {
    return {QStringLiteral("Turn on every tool that can make changes?"),
            bulkWriteMessage(pending, offNote), QStringLiteral("Turn All On"),
            Confirmation::Role::normal, QStringLiteral("Turn On All Tools?")};
}

QString ServerDetailView::bulkWriteMessage(const PendingBulkWrite& pending,
                                           const QString& offNote) {
    const QStringList& tools = pending.tools;
    QString message;
    // Up to the limit every name is listed. If the limit were 8, eleven tools would give 8 names
    // and then "and 3 more."; first() is reached only when there are more names than it takes.
    if (tools.size() <= bulkNamesShown) {
        message = QStringLiteral("Once you save, any agent using this connector URL can call: ") +
                  namesInQuestion(tools) + u'.';
    } else {
        // A question of every name would not fit the screen.
        message = QStringLiteral("Once you save, any agent using this connector URL can call "
                                 "these %1 tools: ")
                      .arg(tools.size()) +
                  namesInQuestion(tools.first(bulkNamesShown)) +
                  QStringLiteral(" and %1 more.").arg(tools.size() - bulkNamesShown);
    }
    if (!offNote.isEmpty())
        message += u' ' + offNote;
    return message;
}

// What the group's note will say once the question's tools are on: what stays off, and why.
QString ServerDetailView::bulkOffNote(const PendingBulkWrite& pending) const {
    // A copy of the group, so marking the tools as on for the note does not touch the model. Tools
    // that are on already stay on, and the note then describes the group as it will be after a
    // yes.
    QList<ToolEntry> group = m_model->toolGroups(m_name).write;
    const QSet<QString> turnedOn(pending.tools.cbegin(), pending.tools.cend());
    for (ToolEntry& entry : group)
        entry.isOn = entry.isOn || turnedOn.contains(entry.name);
    return ToolsSections::limitNote(group);
}

QString ServerDetailView::configurationFooter() {
    return QStringLiteral("Values are saved in a settings file only your user can read. A value "
                          "written as keychain:<service> is read from your keyring when the "
                          "server starts.");
}

// ---- Building -------------------------------------------------------------------------------

ServerConfig ServerDetailView::entry() const {
    // A name that the draft does not hold gives a default entry, so a refresh still works when the
    // server has gone from the draft.
    return m_model->draft().servers.value(m_name, ServerConfig{});
}

// Replaces the whole entry, so callers start from a fresh entry() and not from a copy kept
// earlier, which would undo edits made in other fields since.
void ServerDetailView::write(const ServerConfig& entry) {
    m_model->setDraftServer(m_name, entry);
}

// Builds two sets of rows that exclude each other: those in m_urlRows need a connector URL, and
// m_noURLRow stands in for them while there is none. refreshConnect() switches between the two.
void ServerDetailView::buildConnect() {
    m_connect = addSection(QStringLiteral("Connect"));

    auto* urlRow = new QWidget;
    QHBoxLayout* urlLine = line(urlRow, Spacing::wide);
    urlLine->setContentsMargins(0, Spacing::hairline, 0, Spacing::hairline);
    m_url = new ElidedLabel(urlLines, ElidedLabel::Cut::address, urlRow);
    ViewStyle::setTextStyle(m_url, TextStyle::body, std::nullopt, true);
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Reached by Tab, as the Copy beside it: the URL is what a person copies.
    m_url->setFocusPolicy(Qt::StrongFocus);
    m_url->setAccessibleDescription(QStringLiteral("Connector URL"));
    m_copy = new QPushButton(urlRow);
    m_copy->setToolTip(QStringLiteral("Copy the connector URL"));
    urlLine->addWidget(m_url, 1, Qt::AlignTop);
    urlLine->addSpacing(Spacing::control);
    urlLine->addWidget(m_copy, 0, Qt::AlignTop);
    // The URL's first line sits on the baseline of the button's text, which is centred in it.
    ViewStyle::keepStyled(m_url, QStringLiteral("baseline"), [this](QWidget*) {
        // With a button 30 high and text 16 high with an ascent of 12, the button's baseline is at
        // 7 + 12 = 19. A URL font with an ascent of 14 is then lowered by 5. A taller URL font
        // would give a negative margin, which qMax turns into 0.
        const QFontMetrics button = m_copy->fontMetrics();
        const int buttonBaseline =
            (m_copy->sizeHint().height() - button.height()) / 2 + button.ascent();
        const int lowered = qMax(0, buttonBaseline - m_url->fontMetrics().ascent());
        m_url->setContentsMargins(0, lowered, 0, 0);
    });
    m_urlRows.append(m_connect->addRow(urlRow));

    auto* appRow = new QWidget;
    QHBoxLayout* appLine = line(appRow, Spacing::control);
    m_addToClaude = new QPushButton(QStringLiteral("Add to Claude…"), appRow);
    m_addToChatGPT = new QPushButton(QStringLiteral("Add to ChatGPT…"), appRow);
    appLine->addWidget(m_addToClaude);
    appLine->addWidget(m_addToChatGPT);
    appLine->addStretch();
    m_urlRows.append(m_connect->addRow(appRow));

    m_usage = secondaryLabel(QString());
    m_usage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_urlRows.append(m_connect->addRow(QStringLiteral("Last used"), m_usage));

    m_noURL = secondaryLabel(QStringLiteral("Save this server to get its connector URL."));
    m_noURL->setWordWrap(true);
    m_noURLRow = m_connect->addRow(m_noURL);

    connect(m_copy, &QPushButton::clicked, this, &ServerDetailView::copyURL);
    connect(m_addToClaude, &QPushButton::clicked, this,
            [this] { openConnector(ConnectorApp::claude); });
    connect(m_addToChatGPT, &QPushButton::clicked, this,
            [this] { openConnector(ConnectorApp::chatGPT); });
}

void ServerDetailView::buildStatus() {
    FormSection* status = addSection();
    auto* value = new QWidget;
    QHBoxLayout* valueLine = line(value, Spacing::item);
    m_indicator = new StatusIndicator(ServerRunState::unknown(), value);
    // An error can be long and unbroken: cut at the end of the second line, whole in the tooltip.
    m_statusText = new ElidedLabel(statusLines, ElidedLabel::Cut::end, value);
    ViewStyle::setForeground(m_statusText, SystemColor::secondaryLabel);
    // As wide as its text, so that the row's value keeps to the trailing edge.
    m_statusText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    valueLine->addWidget(m_indicator);
    valueLine->addWidget(m_statusText);
    status->addRow(QStringLiteral("Status"), value);

    m_enabled = new SwitchButton;
    m_enabled->setAccessibleName(QStringLiteral("Enabled"));
    status->addRow(QStringLiteral("Enabled"), m_enabled);
    status->setFooter(
        QStringLiteral("While a server is off it is not started and its connector URL does not "
                       "answer."));
    // After the write the switch is set from the draft again, so it shows what the model holds and
    // not merely what was clicked.
    connect(m_enabled, &SwitchButton::clicked, this, [this](bool on) {
        ServerConfig edited = entry();
        edited.setEnabled(on);
        write(edited);
        m_enabled->setChecked(entry().isEnabled());
    });
}

void ServerDetailView::buildConfiguration() {
    m_configuration = addSection();

    m_disclosure = new QPushButton;
    Accessibility::setExpanded(m_disclosure, false);
    m_disclosure->setFlat(true);
    m_disclosure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Set again on each change of appearance: a style sheet holds the palette its children
    // were polished with, so the caption would keep the colour of the scheme before.
    ViewStyle::keepStyled(m_disclosure, QStringLiteral("flat"), [](QWidget* widget) {
        widget->setStyleSheet(QStringLiteral("QPushButton { border: none; background: "
                                             "transparent; text-align: left; padding: 0; }"));
    });
    // The layout sits inside the button itself, so the whole row, caption, summary and chevron,
    // acts as one button.
    QHBoxLayout* disclosureLine = line(m_disclosure, Spacing::control);
    QLabel* caption = ViewStyle::plainLabel(QStringLiteral("Configuration"), m_disclosure);
    ViewStyle::setTextStyle(caption, TextStyle::body);
    m_summary = new ElidedLabel(1, m_disclosure);
    ViewStyle::setForeground(m_summary, SystemColor::secondaryLabel);
    m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_chevron = new SymbolView(QStringLiteral("chevron.right"), SystemColor::secondaryLabel,
                               qRound(ViewStyle::scaled(chevronPoints)), m_disclosure);
    // Without this the labels lying on top of the button could take the mouse events, and a press
    // on the caption might not reach the button.
    for (QWidget* part : std::initializer_list<QWidget*>{caption, m_summary, m_chevron})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    disclosureLine->addWidget(caption);
    disclosureLine->addStretch();
    disclosureLine->addWidget(m_summary, 1);
    disclosureLine->addWidget(m_chevron);
    // A push button's size hint is made from its own text and icon, and this one has neither; the
    // caption's height keeps the row from being too low for it.
    m_disclosure->setMinimumHeight(caption->sizeHint().height());
    m_configuration->addRow(m_disclosure);
    connect(m_disclosure, &QPushButton::clicked, this, &ServerDetailView::toggleConfiguration);

    m_title = new LimitedLineEdit(TextLimit::characters);
    // The placeholder is the name that title() falls back to when no title is set.
    m_title->setPlaceholderText(m_name);
    m_title->setAccessibleName(QStringLiteral("Title"));
    m_title->setFixedWidth(TransportFields::fieldWidth());
    m_title->setText(entry().title.value_or(QString()));
    m_titleRow = m_configuration->addRow(QStringLiteral("Title"), TextLimit::noted(m_title));
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        ServerConfig edited = entry();
        // An emptied field is stored as no title at all, not as an empty one; otherwise title()
        // would return an empty string instead of the name.
        edited.title = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        write(edited);
    });

    // The fields get a binding and not an entry: each read goes to the current draft and each
    // write passes through write(), as with the other editors here.
    m_transport = new TransportFields(
        m_configuration,
        {[this] { return entry(); }, [this](const ServerConfig& edited) { write(edited); }}, this);
    m_transport->followNode(*m_model);

    m_keyValueHolder = new QWidget;
    auto* keyValueColumn = new QVBoxLayout(m_keyValueHolder);
    keyValueColumn->setContentsMargins(0, 0, 0, 0);
    m_keyValueRow = m_configuration->addRow(m_keyValueHolder);
    // The first editor is made here, so refreshConfiguration() can rely on m_keyValues being
    // there.
    placeKeyValueEditor(isRemote(entry().transport));

    auto* removeLine = new QWidget;
    QHBoxLayout* removeLayout = line(removeLine, Spacing::control);
    m_remove = new QPushButton(QStringLiteral("Remove Server…"), removeLine);
    ViewStyle::setForeground(m_remove, SystemColor::red);
    removeLayout->addWidget(m_remove);
    removeLayout->addStretch();
    m_removeRow = m_configuration->addRow(removeLine);
    connect(m_remove, &QPushButton::clicked, this, &ServerDetailView::removeRequested);

    m_configuration->setFooter(configurationFooter());
}

// Replaces the editor with one for headers or for environment variables. What the old one had
// emitted is in the draft already; rows that the dictionary could not carry are lost with it.
void ServerDetailView::placeKeyValueEditor(bool remote) {
    delete m_keyValues;
    m_keyValuesRemote = remote;
    const ServerConfig current = entry();
    m_keyValues =
        remote ? new KeyValueEditor(QStringLiteral("Headers"), QStringLiteral("Add Header"),
                                    current.headers, KeyValueEditor::Names::headers)
               : new KeyValueEditor(QStringLiteral("Environment"), QStringLiteral("Add Variable"),
                                    current.env, KeyValueEditor::Names::environment);
    m_keyValueHolder->layout()->addWidget(m_keyValues);
    // The handler captures remote by value, so an editor writes to the map it was built from even
    // if the transport changes meanwhile, and it leaves the entry's other map alone.
    connect(m_keyValues, &KeyValueEditor::valuesEdited, this,
            [this, remote](const std::optional<StringMap>& values) {
                // Read at the time of the edit, so that changes made to other fields since the
                // editor was built are kept.
                ServerConfig edited = entry();
                (remote ? edited.headers : edited.env) = values;
                write(edited);
            });
}

// ---- Updating -------------------------------------------------------------------------------

void ServerDetailView::onModelChanged(ModelField field) {
    // Sorts the fields by what they can alter. Those that affect the entry, tools, identity or
    // questions need everything redrawn, those about the agent may leave only the times to update,
    // and activity touches just the usage row. Fields not named here are ignored.
    switch (field) {
    case AppModel::Field::loadState:
    case AppModel::Field::saved:
    case AppModel::Field::draft:
    case AppModel::Field::phase:
    case AppModel::Field::inspections:
    case AppModel::Field::inspecting:
    case AppModel::Field::inspectErrors:
    case AppModel::Field::identity:
    case AppModel::Field::pendingWriteTool:
    case AppModel::Field::pendingBulkWrite:
        refresh();
        break;
    case AppModel::Field::status:
    case AppModel::Field::supervisorState:
    case AppModel::Field::blocker:
    case AppModel::Field::paused:
        refreshRunState();
        break;
    case AppModel::Field::activity:
        callsArrived();
        break;
    default:
        break;
    }
}

void ServerDetailView::refreshRunState() {
    // The agent rewrites its status every few seconds, mostly with new times only; then only
    // the relative times may read differently.
    if (m_model->runState(m_name) == m_shownState && m_model->paused() == m_shownPaused) {
        refreshTimes();
        return;
    }
    refresh();
}

// Covers the texts that grow old by themselves: the last use of the server and the footer of the
// tools.
void ServerDetailView::refreshTimes() {
    refreshUsage();
    m_tools->refreshFooter(m_clock.now());
}

// Calls can come many a second, to any server: they change only the usage row, at most once a
// batch, and not at all while the pane is not shown.
void ServerDetailView::callsArrived() {
    // A hidden pane only notes that it is behind; showEvent() catches up once, however many calls
    // came in.
    if (!isVisible()) {
        m_usageBehind = true;
        return;
    }
    // A running timer is left alone. Restarting it on each call would put the update off for as
    // long as calls keep coming.
    if (!m_usageBatch.isActive())
        m_usageBatch.start();
}

void ServerDetailView::refreshUsage() {
    // Cleared before the early returns, which are sound: a usage row that is hidden for want of a
    // URL is filled by refreshConnect() when it appears, and an unchanged text needs no work.
    m_usageBehind = false;
    // Asks whether the row would show if the pane did, so a full refresh updates the text even
    // while the pane itself is hidden.
    if (!m_usage->isVisibleTo(this))
        return;
    const QDateTime now = m_clock.now();
    const QString text = Presentation::usage(m_model->activity().usage(m_name, now, m_zone), now);
    if (text == m_usage->text())
        return;
    // A label of a fixed size takes a new text without laying the whole form out again; it
    // grows when a text needs more room than it has.
    const QFontMetrics metrics = m_usage->fontMetrics();
    // The fixed width doubles as a memory of the widest text so far, and QWIDGETSIZE_MAX means
    // none has been fixed yet. A text 100 wide with an average character of 7 fixes 107; a later
    // one needing 104 fits, and one needing 115 widens the label. It does not shrink again.
    const int width = metrics.horizontalAdvance(text) + metrics.averageCharWidth();
    if (width > m_usage->maximumWidth() || m_usage->maximumWidth() == QWIDGETSIZE_MAX)
        m_usage->setFixedSize(width, m_usage->sizeHint().height());
    m_usage->setText(text);
}

// The base class runs first, then the usage text is renewed if calls came in while the pane was
// hidden.
void ServerDetailView::showEvent(QShowEvent* event) {
    GroupedForm::showEvent(event);
    if (m_usageBehind)
        refreshUsage();
}

// Redraws everything from the model. The state and tool groups are read once and handed on, so the
// status, tools and configuration sections agree with each other within one pass.
void ServerDetailView::refresh() {
    const ServerRunState state = m_model->runState(m_name);
    // Recorded for refreshRunState(), which skips the full redraw as long as these two values stay
    // the same.
    m_shownState = state;
    m_shownPaused = m_model->paused();
    const ToolGroups groups = m_model->toolGroups(m_name);
    refreshConnect();
    refreshStatus(state, groups);
    m_tools->refresh(groups, m_clock.now());
    refreshConfiguration(state);
    // Off while this server is being inspected, so that a second request cannot be started from
    // here on top of the first.
    m_refresh->setEnabled(!m_model->inspecting().contains(m_name));

    const QString title = this->title();
    const QString subtitle = this->subtitle();
    // The signal goes out only for a real change; refresh() runs on many kinds of model change,
    // and most of these leave the titles alone.
    if (title != m_shownTitle || subtitle != m_shownSubtitle) {
        m_shownTitle = title;
        m_shownSubtitle = subtitle;
        Q_EMIT titlesChanged();
    }
    // Comes last, so the pane behind a question already shows the state that the question is
    // about.
    refreshAlerts();
}

void ServerDetailView::refreshConnect() {
    const std::optional<QUrl> url = m_model->connectorURL(m_name);
    // Visibility is set before refreshUsage() is called below, because that function returns early
    // while its row is hidden.
    for (QWidget* row : std::as_const(m_urlRows))
        row->setVisible(url.has_value());
    m_noURLRow->setVisible(!url);
    // Without a URL there is nothing to paste, so the sign-in hint goes as well, and the widgets
    // in the hidden rows keep their old contents.
    if (!url) {
        m_connect->setFooter(QString());
        return;
    }
    m_url->setFullText(url->toString());
    m_url->setToolTip(url->toString());
    refreshCopy();
    refreshUsage();
    m_connect->setFooter(connectHint(m_openedConnector, m_model->identity()));
}

void ServerDetailView::refreshCopy() {
    m_copy->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}

void ServerDetailView::refreshStatus(const ServerRunState& state, const ToolGroups& groups) {
    m_indicator->setState(state);
    // For a server that is off the word alone is shown; its indicator is hidden.
    m_indicator->setVisible(state.kind != ServerRunState::Kind::off);
    const ServerConfig current = entry();
    const QString text = statusText(state, groups, m_model->hasBeenInspected(m_name),
                                    m_model->paused(), PackageRunner::name(current));
    // The label may cut the text, so the tooltip gets the same string in full.
    m_statusText->setFullText(text);
    m_statusText->setToolTip(text);
    m_enabled->setChecked(current.isEnabled());
    m_enabled->setEnabled(!isReadOnly(m_model->loadState()));
}

// Applies the expanded or collapsed form to every row of the section, along with the lock for an
// invalid configuration. It takes the run state as an argument, so that toggleConfiguration() can
// call it without a full refresh.
void ServerDetailView::refreshConfiguration(const ServerRunState& state) {
    const ServerConfig current = entry();
    const bool readOnly = isReadOnly(m_model->loadState());
    const bool expanded =
        isExpanded(m_configurationExpanded, state, m_model->hasBeenInspected(m_name));

    m_summary->setVisible(!expanded);
    if (!expanded)
        m_summary->setFullText(ServerDiscovery::summary(current));
    m_chevron->setTurned(expanded);
    m_disclosure->setAccessibleName(expanded ? QStringLiteral("Hide configuration")
                                             : QStringLiteral("Show configuration"));
    // Heard on the button as it is seen on it: the summary while it shows.
    m_disclosure->setAccessibleDescription(
        expanded ? QString() : ElidedLabel::heardText(ServerDiscovery::summary(current)));
    Accessibility::setExpanded(m_disclosure, expanded);

    m_titleRow->setVisible(expanded);
    // Set only when it differs. The user's own typing comes back here through the draft, and
    // setText() would move the cursor to the end after each key.
    if (m_title->text() != current.title.value_or(QString()))
        m_title->setText(current.title.value_or(QString()));
    m_title->setEnabled(!readOnly);

    // The fields are refreshed from the entry before they are shown or hidden for the new form of
    // the section.
    m_transport->refresh();
    m_transport->setShown(expanded);
    m_transport->setDisabled(readOnly);

    // Rebuilt only when the transport changes between remote and local. The editor's own edits
    // lead back here too, and a rebuild on each would throw away half-typed rows and the focus.
    if (isRemote(current.transport) != m_keyValuesRemote)
        placeKeyValueEditor(isRemote(current.transport));
    m_keyValueRow->setVisible(expanded);
    // Has to come after the possible rebuild, as a new editor starts out enabled.
    m_keyValues->setEnabled(!readOnly);

    m_removeRow->setVisible(expanded);
    m_remove->setEnabled(!readOnly);
    m_configuration->setFooter(expanded ? configurationFooter() : QString());
}

void ServerDetailView::refreshAlerts() {
    // Each question compares its pending value with the one it has open, so these calls can be
    // made on every refresh.
    m_writeQuestion.follow();
    m_bulkQuestion.follow();
}

// The four functions give the pending value's id, the question for it, the action on yes and the
// way to clear it. An empty id stands for nothing pending. The second one dereferences the value,
// so it may run only while the id is not empty.
ServerDetailView::PendingAlert ServerDetailView::pendingWriteTool() {
    return {[this] {
                const std::optional<PendingWriteTool>& pending = m_model->pendingWriteTool();
                return pending ? pending->id() : QString();
            },
            [this] { return writeToolQuestion(*m_model->pendingWriteTool()); },
            [this] { m_model->confirmPendingWriteTool(); },
            [this] { m_model->setPendingWriteTool(std::nullopt); }};
}

ServerDetailView::PendingAlert ServerDetailView::pendingBulkWrite() {
    // Another list of tools for the same server is another question.
    return {[this] {
                const std::optional<PendingBulkWrite>& pending = m_model->pendingBulkWrite();
                // The tool names are part of the identity, since the pending value's own id does
                // not by itself tell two lists apart.
                return pending ? pending->id() + u'\n' + pending->tools.join(u'\n') : QString();
            },
            [this] {
                const PendingBulkWrite& pending = *m_model->pendingBulkWrite();
                return bulkWriteQuestion(pending, bulkOffNote(pending));
            },
            [this] { m_model->confirmPendingBulkWrite(); },
            [this] { m_model->setPendingBulkWrite(std::nullopt); }};
}

// Turns the four functions into a PendingQuestion, which is how both kinds of question share one
// set of rules. The lambdas hold pending by value because they outlive this call.
PendingQuestion ServerDetailView::alertFor(PendingAlert pending) {
    // An alert belongs to one pending value; every way out leaves it cleared.
    const auto identity = [current = pending.currentID]() -> std::optional<QString> {
        // Translates the empty id into no value, the form in which PendingQuestion is told that
        // nothing is pending.
        QString id = current();
        return id.isEmpty() ? std::nullopt : std::optional(std::move(id));
    };
    return PendingQuestion(identity, [this, pending](const PendingQuestion::Answer& answer) {
        // Taken when the question opens, so that the answer can be checked against the value it
        // was given for.
        const QString id = pending.currentID();
        return Confirmation::open(this, pending.question(), answer([pending, id] {
                                      pending.confirm();
                                      // Confirming may itself clear the value or bring up another.
                                      // Clearing only while the id is still the same leaves a
                                      // newer question standing.
                                      if (pending.currentID() == id)
                                          pending.clear();
                                  }),
                                  answer(pending.clear));
    });
}

// ---- Actions --------------------------------------------------------------------------------

void ServerDetailView::copyURL() {
    const std::optional<QUrl> url = m_model->connectorURL(m_name);
    // The button is hidden without a URL, but the URL is read anew at the press and may be gone by
    // then.
    if (!url)
        return;
    if (Clipboard* clipboard = m_model->clipboard())
        clipboard->setText(url->toString());
    m_copied = true;
    refreshCopy();
    // The button's new name is heard only when the focus comes back to it.
    Accessibility::announce(m_copy->parentWidget(), QStringLiteral("Connector URL copied."));
    // Each press has its own wait; the first to end shows "Copy" again.
    QTimer::singleShot(m_copiedResetDelay, this, [this] {
        m_copied = false;
        refreshCopy();
    });
}

void ServerDetailView::openConnector(ConnectorApp app) {
    m_model->openConnector(app, m_name);
    // Remembered so that the footer names this app from now on, also after later refreshes;
    // refreshConnect() shows it at once.
    m_openedConnector = app;
    refreshConnect();
}

void ServerDetailView::toggleConfiguration() {
    // Negates what is shown, not the stored choice, which is empty until the first press. A
    // running server not yet inspected is shown open, so the first press stores false, and the
    // automatic rules no longer apply to this pane.
    m_configurationExpanded = !isConfigurationExpanded();
    // Only this section depends on the choice, so the rest of the pane is not redrawn.
    refreshConfiguration(m_model->runState(m_name));
}

// Scrolls to a place that the page may not be tall enough for yet, and tries again whenever the
// scroll range changes. With place 900 and a maximum of 400 the bar goes to 400 and the wish is
// kept; when the maximum grows to 1200 it goes to 900 and the wish ends.
void ServerDetailView::keepPlace(int place) {
    QScrollBar* bar = verticalScrollBar();
    m_keptPlace = place;
    // The page grows as its sections are laid out and its tool rows measured.
    const auto reach = [this, bar] {
        // A negative value means that no place is wanted any more, which turns later range changes
        // into no-ops.
        if (m_keptPlace < 0)
            return;
        bar->setValue(std::min(m_keptPlace, bar->maximum()));
        if (bar->value() == m_keptPlace)
            m_keptPlace = -1;
    };
    connect(bar, &QScrollBar::rangeChanged, this, reach);
    // actionTriggered comes from the user's scrolling and not from setValue(), so the first scroll
    // by hand ends the pull towards the kept place.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_keptPlace = -1; });
    // Tried at once as well, since the page may be tall enough already and then no range change
    // need follow.
    reach();
}

// ---- Reading --------------------------------------------------------------------------------

QList<QAction*> ServerDetailView::toolbarActions() const {
    return {m_refresh};
}

QString ServerDetailView::title() const {
    // Reads the draft, so a title that is still being typed shows before it is saved.
    return entry().title.value_or(m_name);
}

QString ServerDetailView::subtitle() const {
    return m_model->isDirty() ? QStringLiteral("Edited") : QString();
}

bool ServerDetailView::isConfigurationExpanded() const {
    // Uses the same rule and inputs as refreshConfiguration(), so the answer matches what that
    // function would draw now.
    return isExpanded(m_configurationExpanded, m_model->runState(m_name),
                      m_model->hasBeenInspected(m_name));
}

} // namespace tw
