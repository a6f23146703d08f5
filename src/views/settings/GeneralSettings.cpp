/*
 * Builds the tab's sections once and afterwards rewrites their contents from the model, which
 * holds the settings; kept here are the error about the machine name and the state of a running
 * question. An edit goes to the model when Return is pressed or the focus leaves a field, and the
 * model's change signal comes back through refresh to the show methods. A machine name that
 * another computer has takes a detour: commitMachine opens a question, and until endAsking has
 * done its work further commits of that field are ignored.
 */
#include "views/settings/GeneralSettings.h"

#include "core/agent/NodeLocator.h"
#include "core/base/Blanks.h"
#include "model/AppModel.h"
#include "model/AppUpdater.h"
#include "views/common/Accessibility.h"
#include "views/common/CheckForUpdatesButton.h"
#include "views/common/SwitchButton.h"
#include "views/common/ViewStyle.h"
#include "views/settings/BackendSettingsSheet.h"
#include "views/signin/TakenNameQuestion.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

namespace tw {

namespace {

// Names the places the locator tries, in its order.
QString nodeFooter() {
    // The places are taken from the locator itself, so this text follows a change to its list.
    return QStringLiteral("The bridge runs on Node. Leave the path empty to use ") +
           NodeLocator::standardCandidates().join(QStringLiteral(", ")) +
           QStringLiteral(", or the one your shell finds.");
}

QLabel* selectableValue(QWidget* parent, bool monospaced = false) {
    QLabel* label = ViewStyle::plainLabel(QString(), parent);
    ViewStyle::setTextStyle(label, TextStyle::body, std::nullopt, monospaced);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLineEdit* textField(const QString& prompt, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(prompt);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return field;
}

// A switch shows the model's value without reporting it as a flip.
void showChecked(SwitchButton* button, bool on) {
    const QSignalBlocker blocker(button);
    button->setChecked(on);
}

} // namespace

// The question is tied to m_replacing: the first callback hands out the name to ask about, and the
// second opens the dialog, which relies on a name being there.
GeneralSettings::GeneralSettings(AppModel& model, AppUpdater* updater, QWidget* parent)
    : GroupedForm(parent)
    , m_model(model)
    , m_updater(updater)
    , m_takenQuestion(
          [this] { return m_replacing; },
          [this](const PendingQuestion::Answer& answer) { return openTakenNameQuestion(answer); }) {
    addSection(buildMachineSection());
    addSection(buildNodeSection());
    addSection(buildBackendSection());
    addSection(buildUpdatesSection());
    addSection(buildLoginSection());

    connect(&model, &AppModel::changed, this, &GeneralSettings::refresh);
    connect(&model, &AppModel::canChangeBackendChanged, this, &GeneralSettings::showBackend);
    // The application reports focus moves between all its widgets, so onFocusChanged has to pick
    // out the two fields. The connection is kept for the destructor to end.
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, &GeneralSettings::onFocusChanged);
    if (m_updater)
        connect(m_updater, &AppUpdater::automaticallyChecksChanged, this,
                [this](bool on) { showChecked(m_automaticChecks, on); });

    // The signals tell of later changes, so the first state is drawn by hand, once the widgets
    // these methods write to exist. The two text fields are filled later, by load when the tab is
    // shown.
    showMachineFooter();
    showInUse();
    showBackend();
    showUpdates();
    showLaunchAtLogin();
}

// The fields give up their focus while they are destroyed, after this tab's own part is
// gone: that is no commit.
GeneralSettings::~GeneralSettings() {
    // Left alone, the connection would last until the QObject destructor, which runs after the
    // QWidget destructor has deleted the fields. A focus change in between would call into a
    // half-destroyed object.
    disconnect(m_focusWatch);
}

FormSection* GeneralSettings::buildMachineSection() {
    m_machineSection = new FormSection;
    m_machine = textField(QString(), m_machineSection);
    m_machineSection->addRow(QStringLiteral("Name of this computer"), m_machine);
    // Return commits while the focus stays in the field. Leaving the field afterwards commits the
    // same text again, so the model also gets names that have not changed.
    connect(m_machine, &QLineEdit::returnPressed, this, [this] { commit(Field::machine); });
    return m_machineSection;
}

FormSection* GeneralSettings::buildNodeSection() {
    auto* section = new FormSection(QStringLiteral("Node"));
    m_node = textField(QStringLiteral("Found automatically"), section);
    section->addRow(QStringLiteral("Path to node"), m_node);
    connect(m_node, &QLineEdit::returnPressed, this, [this] { commit(Field::node); });

    auto* value = new QWidget;
    auto* line = new QHBoxLayout(value);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::control);
    m_inUse = selectableValue(value, true);
    auto* choose = new QPushButton(QStringLiteral("Choose…"), value);
    ViewStyle::styleButton(choose, ButtonKind::standard);
    // Heard apart from its row, the button says what it chooses.
    choose->setAccessibleDescription(QStringLiteral("Choose the Node program for the bridge."));
    connect(choose, &QPushButton::clicked, this, &GeneralSettings::chooseNode);
    line->addWidget(m_inUse, 0, Qt::AlignVCenter);
    line->addWidget(choose, 0, Qt::AlignVCenter);
    section->addRow(QStringLiteral("In use"), value);
    section->setFooter(nodeFooter());
    return section;
}

FormSection* GeneralSettings::buildBackendSection() {
    m_backendSection = new FormSection(QStringLiteral("Backend"));
    m_publicBase = selectableValue(m_backendSection);
    m_endpoint = selectableValue(m_backendSection);
    m_backendSection->addRow(QStringLiteral("Public HTTPS URL"), m_publicBase);
    m_backendSection->addRow(QStringLiteral("WebSocket URL"), m_endpoint);

    auto* buttonRow = new QWidget;
    auto* line = new QHBoxLayout(buttonRow);
    line->setContentsMargins(0, 0, 0, 0);
    m_chooseBackend = new QPushButton(QStringLiteral("Choose Backend…"), buttonRow);
    ViewStyle::styleButton(m_chooseBackend, ButtonKind::standard);
    connect(m_chooseBackend, &QPushButton::clicked, this, &GeneralSettings::presentBackendSheet);
    line->addWidget(m_chooseBackend);
    line->addStretch();
    m_backendSection->addRow(buttonRow);
    return m_backendSection;
}

FormSection* GeneralSettings::buildUpdatesSection() {
    m_updatesSection = new FormSection(QStringLiteral("Software Updates"));
    m_automaticChecks = new SwitchButton(m_updatesSection);
    m_automaticChecks->setAccessibleName(QStringLiteral("Automatically check for updates"));
    m_updatesSection->addRow(QStringLiteral("Automatically check for updates"), m_automaticChecks);
    connect(m_automaticChecks, &SwitchButton::clicked, this, &GeneralSettings::flipAutomaticChecks);

    // Without an updater the section holds the switch alone, and showUpdates hides the section as
    // a whole.
    if (m_updater) {
        auto* check = new QToolButton(m_updatesSection);
        // Despite its name this object is an action: the tool button takes its text, its enabled
        // state and what a click does from it.
        check->setDefaultAction(new CheckForUpdatesButton(*m_updater, check));
        check->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto* buttonRow = new QWidget;
        auto* line = new QHBoxLayout(buttonRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(check);
        line->addStretch();
        m_updatesSection->addRow(buttonRow);
    }
    return m_updatesSection;
}

FormSection* GeneralSettings::buildLoginSection() {
    m_loginSection = new FormSection;
    m_launchAtLogin = new SwitchButton(m_loginSection);
    m_launchAtLogin->setAccessibleName(QStringLiteral("Open at login"));
    m_loginSection->addRow(QStringLiteral("Open at login"), m_launchAtLogin);
    connect(m_launchAtLogin, &SwitchButton::clicked, this, &GeneralSettings::flipLaunchAtLogin);
    return m_loginSection;
}

// ---- Rules ----------------------------------------------------------------------------------

GeneralSettings::InUse GeneralSettings::inUse(const std::optional<QString>& resolvedNode,
                                              bool nodeSearched) {
    // A resolved path wins whether or not the search has ended. Without one, nodeSearched tells a
    // failed search, shown in red, from one still under way: no path and false gives "Looking…".
    if (resolvedNode)
        return {*resolvedNode, std::nullopt};
    if (nodeSearched)
        return {QStringLiteral("Not found"), SystemColor::red};
    return {QStringLiteral("Looking…"), std::nullopt};
}

QString GeneralSettings::backendFooter(AccountPhase phase, bool withoutAccount) {
    // Such a run counts as signed in, yet it has no sign-out to offer.
    if (withoutAccount)
        return QStringLiteral("Tarn Wick runs without an account this time, so the backend it "
                              "was started with stays in use.");
    if (phase == AccountPhase::signedIn)
        return QStringLiteral("Sign out in Account settings to switch backends.");
    return QStringLiteral("Choose Tarn Wick hosting or enter the URLs from your AWS deployment.");
}

const BridgeConfig& GeneralSettings::shown(const AppModel& model) {
    // The result refers to the model's own data. Its users here read it at once and do not store
    // it, as a change of the model could replace what it refers to.
    return model.saved() ? *model.saved() : model.draft();
}

// ---- Actions --------------------------------------------------------------------------------

void GeneralSettings::showEvent(QShowEvent* event) {
    GroupedForm::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Loading then would overwrite what the user is typing; a show by the program itself
    // starts again from the model.
    if (event->spontaneous())
        return;
    load();
    m_model.refreshLaunchAtLogin();
    // Whether the updates section is visible depends on isConfigured, for which no signal is
    // connected here, so it is checked again at each such show.
    showUpdates();
}

// Setting the text commits nothing, because commits hang on Return and on focus changes. refresh
// does not call this method, so a model change leaves half-typed text as it is.
void GeneralSettings::load() {
    m_machine->setText(shown(m_model).machine);
    m_node->setText(m_model.nodeOverride());
}

void GeneralSettings::commit(Field field) {
    switch (field) {
    case Field::machine:
        commitMachine();
        break;
    case Field::node:
        // The path goes over as typed, without the trimming the machine name gets. Empty text is
        // passed on too and stands for the automatic search the footer describes.
        m_model.setNodeOverride(m_node->text());
        break;
    }
}

void GeneralSettings::commitMachine() {
    // This turns away Return as well as a loss of focus, so a second question cannot start while
    // one is open.
    if (m_asking)
        return;
    // The trimmed name is used both for the comparison and for applying, so blanks around a name
    // cannot hide that another computer has it.
    const QString machine = trimmedBlanks(m_machine->text());
    if (m_model.isAnotherComputersName(machine))
        askToReplace(machine);
    else
        applyMachine(machine);
}

void GeneralSettings::applyMachine(const QString& machine) {
    // applyGeneral returns an error when it refuses the name and nothing when it takes it. The
    // refused text stays in the field to be corrected, and its error stays in the footer until a
    // later name is accepted.
    if (const auto error = m_model.applyGeneral(machine))
        m_errors.insert(Field::machine, *error);
    else
        m_errors.remove(Field::machine);
    showMachineFooter();
}

void GeneralSettings::askToReplace(const QString& machine) {
    m_asking = true; // the question takes the focus as it opens
    // The name must be in place before follow runs, because the question's callbacks read it and
    // openTakenNameQuestion dereferences it without a check.
    m_replacing = machine;
    m_takenQuestion.follow();
}

QDialog* GeneralSettings::openTakenNameQuestion(const PendingQuestion::Answer& answer) {
    // If the user takes the name, the exchange empties m_replacing before applyMachine starts, so
    // model changes set off from there find no question pending. Otherwise the name is dropped
    // unapplied and the focus returns to the field.
    return TakenNameQuestion::open(this, *m_replacing, answer([this] {
                                       applyMachine(*std::exchange(m_replacing, std::nullopt));
                                       endAsking(false);
                                   }),
                                   answer([this] {
                                       m_replacing.reset();
                                       endAsking(true);
                                   }));
}

// Once the question has gone: the focus it hands back on closing is no commit.
void GeneralSettings::endAsking(bool toField) {
    // A delay of zero puts this off until control is back in the event loop. With this object as
    // the context, the call is dropped if the tab is destroyed first.
    QTimer::singleShot(0, this, [this, toField] {
        m_asking = false;
        // The new name goes where the old one was typed.
        if (toField)
            TakenNameQuestion::focusForAnotherName(m_machine);
    });
}

void GeneralSettings::onFocusChanged(QWidget* old, QWidget* now) {
    if (old == now)
        return;
    // What counts is the field that loses the focus, whether or not it was edited. The new widget
    // may be null, as when the user switches to another program, and that commits too.
    if (old == m_machine)
        commit(Field::machine);
    else if (old == m_node)
        commit(Field::node);
}

std::optional<QString> GeneralSettings::chooseWithFileDialog(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Choose the node program"),
                       QStringLiteral("/usr/local/bin"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Hidden entries are listed so that a program below a dot directory can be reached. Qt's own
    // dialog, chosen next, honours this filter, which a native one need not do.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The empty check guards constFirst, which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void GeneralSettings::chooseNode() {
    const std::optional<QString> path = m_chooseNode(this);
    if (!path)
        return;
    // Setting the text raises neither Return nor a focus change, so the model has to be told
    // separately.
    m_node->setText(*path);
    m_model.setNodeOverride(*path);
}

void GeneralSettings::presentBackendSheet() {
    // open returns at once and the sheet lives on by itself, so no pointer is kept: it deletes
    // itself on closing, and the next click builds a new one.
    auto* sheet = new BackendSettingsSheet(m_model, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void GeneralSettings::flipAutomaticChecks(bool on) {
    // The switch has already flipped when this runs. Without a controller to take the request it
    // is put back to the updater's value, or to off when there is no updater.
    if (UpdateController* controller = m_updater ? m_updater->controller() : nullptr) {
        controller->setAutomaticallyChecksForUpdates(on);
        return;
    }
    showChecked(m_automaticChecks, m_updater && m_updater->automaticallyChecks());
}

void GeneralSettings::flipLaunchAtLogin(bool on) {
    // The model may fail to carry out the request, so the switch is set from what it holds
    // afterwards: flipped on while launchAtLogin stays false, it goes back to off.
    m_model.setLaunchAtLogin(on);
    showChecked(m_launchAtLogin, m_model.launchAtLogin());
}

// ---- Redrawing ------------------------------------------------------------------------------

void GeneralSettings::refresh(ModelField field) {
    using F = AppModel::Field;
    // Each case redraws the parts that read the changed field. When a show method starts to read
    // another model field, that field needs a case here, or the display goes stale.
    switch (field) {
    case F::loadState:
        showMachineFooter();
        showBackend();
        break;
    case F::paused:
        showMachineFooter();
        break;
    case F::saved:
    case F::draft:
    case F::phase:
        showBackend();
        break;
    case F::resolvedNode:
    case F::nodeSearched:
        showInUse();
        break;
    case F::launchAtLogin:
    case F::launchAtLoginError:
        showLaunchAtLogin();
        break;
    default:
        break;
    }
}

void GeneralSettings::showMachineFooter() {
    m_machine->setEnabled(!m_model.loadState().isInvalid());
    const auto error = m_errors.constFind(Field::machine);
    const QString hint = m_model.paused() ? pausedMachineHint : machineHint;
    // An error takes the place of the hint in the footer, while the accessibility call below gets
    // both, with an empty text when there is no error.
    if (error != m_errors.cend())
        m_machineSection->setFooter(*error, SystemColor::red);
    else
        m_machineSection->setFooter(hint);
    Accessibility::setProblem(m_machine, error != m_errors.cend() ? *error : QString(), hint);
}

void GeneralSettings::showInUse() {
    const InUse shownNode = inUse(m_model.resolvedNode(), m_model.nodeSearched());
    m_inUse->setText(shownNode.text);
    ViewStyle::setForeground(m_inUse, shownNode.color.value_or(SystemColor::secondaryLabel));
}

void GeneralSettings::showBackend() {
    const BridgeConfig& config = shown(m_model);
    m_publicBase->setText(config.effectivePublicBase());
    m_endpoint->setText(config.endpoint);
    // The button follows canChangeBackend alone. The footer that explains it is chosen separately,
    // from the phase and the run without an account, so a change to one rule may call for a change
    // to the other.
    m_chooseBackend->setEnabled(m_model.canChangeBackend());
    m_backendSection->setFooter(backendFooter(m_model.phase(), m_model.runsWithoutAccount()));
}

void GeneralSettings::showUpdates() {
    m_updatesSection->setVisible(m_updater && m_updater->isConfigured());
    showChecked(m_automaticChecks, m_updater && m_updater->automaticallyChecks());
}

void GeneralSettings::showLaunchAtLogin() {
    showChecked(m_launchAtLogin, m_model.launchAtLogin());
    // Without an error the footer is set to empty text, which clears the message of an earlier
    // failure.
    const auto& error = m_model.launchAtLoginError();
    m_loginSection->setFooter(error.value_or(QString()), SystemColor::red);
}

QMessageBox* GeneralSettings::takenNameQuestion() const {
    // The cast gives null both when no dialog is open and when the dialog is of another type.
    return qobject_cast<QMessageBox*>(m_takenQuestion.dialog());
}

} // namespace tw
