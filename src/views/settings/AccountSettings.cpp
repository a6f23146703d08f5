/*
 * Shows one of four account views and builds it anew when a model field it reads changes.
 * alternative() picks the view, and the build methods record their sections in m_sections so that
 * the next clear() can remove them. The sign-out and remove buttons do not act at once: they set
 * m_signingOut or m_removing and let the matching PendingQuestion follow that state, and the
 * answers reset it before they call the model. Showing the tab asks the model to load the
 * computers, whose arrival comes back as an ordinary model change.
 */
#include "views/settings/AccountSettings.h"

#include "views/common/Confirmation.h"
#include "views/common/Spinner.h"
#include "views/common/StringOrder.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"
#include "views/settings/ErrorLine.h"
#include "views/settings/MachineRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <algorithm>

namespace tw {

namespace {

// These are the fields the build methods read. A build method that starts to read another one
// needs it listed here, or the tab goes on showing the old value.
constexpr AppModel::Field shownFields[] = {
    AppModel::Field::phase,          AppModel::Field::identity,       AppModel::Field::machines,
    AppModel::Field::machinesLoaded, AppModel::Field::machinesError,  AppModel::Field::accountError,
    AppModel::Field::saved,          AppModel::Field::removalFailure, AppModel::Field::loadState,
};

QLabel* secondaryText(const QString& text, QWidget* parent) {
    QLabel* label = ViewStyle::plainLabel(text, parent);
    label->setWordWrap(true);
    ViewStyle::setTextStyle(label, TextStyle::body);
    ViewStyle::setForeground(label, SystemColor::secondaryLabel);
    return label;
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* pushButton = new QPushButton(text, parent);
    ViewStyle::styleButton(pushButton, ButtonKind::standard);
    return pushButton;
}

} // namespace

// Each question is given functions rather than values: one reads its pending state, the other
// opens its dialog. Sign-out passes its bool through flag(), while removal hands over the optional
// name itself, so the state also says which computer is meant. Both states are declared before the
// questions in the class and so are initialized before anything could read them.
AccountSettings::AccountSettings(AppModel& model, QWidget* parent)
    : GroupedForm(parent)
    , m_model(model)
    , m_signOutConfirmation(
          [this] { return PendingQuestion::flag(m_signingOut); },
          [this](const PendingQuestion::Answer& answer) { return openSignOutConfirmation(answer); })
    , m_removalConfirmation([this] { return m_removing; },
                            [this](const PendingQuestion::Answer& answer) {
                                return openRemovalConfirmation(answer);
                            }) {
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (std::find(std::begin(shownFields), std::end(shownFields), field) !=
            std::end(shownFields))
            rebuild();
    });
    rebuild();
}

// ---- Rules ----------------------------------------------------------------------------------

AccountSettings::Alternative AccountSettings::alternative(bool runsWithoutAccount,
                                                          AccountPhase phase) {
    // This wins over the phase: a run without an account gets noAccount even if the phase is
    // signedIn.
    if (runsWithoutAccount)
        return Alternative::noAccount;
    switch (phase) {
    case AccountPhase::signedOut:
        return Alternative::signedOut;
    case AccountPhase::waitingForBrowser:
        return Alternative::waitingForBrowser;
    // Naming the machine already gets the account view, so signing out is on offer in that phase
    // too.
    case AccountPhase::namingMachine:
    case AccountPhase::signedIn:
        break;
    }
    return Alternative::account;
}

QList<AccountMachine> AccountSettings::ordered(QList<AccountMachine> machines,
                                               const std::optional<QString>& thisComputer) {
    std::stable_sort(machines.begin(), machines.end(),
                     [&thisComputer](const AccountMachine& a, const AccountMachine& b) {
                         // The name decides only when both or neither are this computer, which
                         // keeps the comparison consistent for the sort. With b, a, c and this
                         // computer c, the result is c, a, b.
                         if (thisComputer) {
                             const bool aIsThis = a.machine == *thisComputer;
                             const bool bIsThis = b.machine == *thisComputer;
                             if (aIsThis != bIsThis)
                                 return aIsThis;
                         }
                         return standardStringLess(a.machine, b.machine);
                     });
    return machines;
}

QString AccountSettings::removalTitle(const QString& machine) {
    return QStringLiteral("Remove “") + machine + QStringLiteral("” from your account?");
}

QString AccountSettings::removalMessage(const QString& machine,
                                        const std::optional<QString>& thisComputer) {
    // An absent name equals no machine, so without a saved config the general message is used.
    if (thisComputer == machine)
        return QStringLiteral("This is the computer you are using. Its connector URLs stop working "
                              "until it registers again.");
    return QStringLiteral("Its connector URLs stop working. It can join again by signing in on "
                          "that computer.");
}

// ---- Building -------------------------------------------------------------------------------

void AccountSettings::clear() {
    // Later: a section's own button may be what asked for the change.
    for (FormSection* section : std::as_const(m_sections)) {
        // Deletion waits for the event loop, so the old section is hidden now; otherwise it would
        // show together with its replacement until then.
        section->hide();
        section->deleteLater();
    }
    // Forgets the sections at once, so that a second rebuild before the deletion does not touch
    // them again.
    m_sections.clear();
}

// The view is made from the model alone, with nothing carried over from the old widgets. The
// pending questions live in members outside the sections, so they outlast a rebuild.
void AccountSettings::rebuild() {
    clear();
    switch (alternative(m_model.runsWithoutAccount(), m_model.phase())) {
    case Alternative::noAccount:
        buildNoAccount();
        break;
    case Alternative::signedOut:
        buildSignedOut(false);
        break;
    case Alternative::waitingForBrowser:
        buildSignedOut(true);
        break;
    case Alternative::account:
        buildAccount();
        buildMachines();
        break;
    }
}

void AccountSettings::buildNoAccount() {
    FormSection* section = addSection(QStringLiteral("Account"));
    section->addRow(secondaryText(
        QStringLiteral("This run has no account (TARN_WICK_NO_ACCOUNT is set)."), section));
    m_sections.append(section);
}

// Serves both signed-out phases. While the browser step is under way the section looks the same,
// but the button is disabled so that a second sign-in cannot be started from here.
void AccountSettings::buildSignedOut(bool waiting) {
    FormSection* section = addSection(QStringLiteral("Account"));
    QPushButton* signIn = button(QStringLiteral("Sign In with Email…"), section);
    // A file that does not read names no relay: the model signs in nowhere then, and whether
    // this computer is signed in is not known until it reads.
    const bool fileInvalid = m_model.loadState().isInvalid();
    signIn->setEnabled(!waiting && !fileInvalid);
    connect(signIn, &QPushButton::clicked, &m_model, &AppModel::signIn);
    section->addRow(fileInvalid ? waitingForFileLabel : QStringLiteral("Not signed in"), signIn);
    if (fileInvalid) {
        signIn->setToolTip(waitingForFileText);
        signIn->setAccessibleDescription(waitingForFileText);
        section->addRow(secondaryText(waitingForFileText, section));
    }
    // The error is read from the model at each rebuild, so it stays in view for as long as the
    // model holds it.
    if (const auto& error = m_model.accountError()) {
        QLabel* text = ViewStyle::plainLabel(*error, section);
        text->setWordWrap(true);
        ViewStyle::setForeground(text, SystemColor::red);
        section->addRow(text);
    }
    m_sections.append(section);
}

void AccountSettings::buildAccount() {
    FormSection* section = addSection(QStringLiteral("Account"));
    const auto& identity = m_model.identity();
    QPushButton* signOut = button(QStringLiteral("Sign Out…"), section);
    connect(signOut, &QPushButton::clicked, this, &AccountSettings::confirmSignOut);
    // The identity can be absent in this view, so the row falls back to a plain text and still
    // offers the sign-out button.
    section->addRow(identity ? identity->email : QStringLiteral("Signed in"), signOut);
    m_sections.append(section);
}

void AccountSettings::buildMachines() {
    FormSection* section = addSection();
    m_sections.append(section);

    auto* header = new QWidget(section);
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(Spacing::wide, 0, Spacing::wide, 0);
    auto* title = new QLabel(QStringLiteral("Computers on This Account"), header);
    ViewStyle::setTextStyle(title, TextStyle::headline);
    auto* refresh = new QToolButton(header);
    refresh->setAutoRaise(true);
    refresh->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise")));
    refresh->setToolTip(QStringLiteral("Refresh the list"));
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    connect(refresh, &QToolButton::clicked, this, &AccountSettings::loadMachines);
    headerLine->addWidget(title, 0, Qt::AlignVCenter);
    headerLine->addStretch();
    headerLine->addWidget(refresh, 0, Qt::AlignVCenter);
    // The section's own header is text only; this one sits where it would.
    if (auto* column = qobject_cast<QVBoxLayout*>(section->layout()))
        column->insertWidget(0, header);
    // First among the section's widgets too, so that a screen reader reads it before its rows.
    header->lower();

    const bool loaded = m_model.machinesLoaded();
    const auto& error = m_model.machinesError();
    // The spinner is only for a list that has neither arrived nor failed. An error does not hide
    // the computers: if the model holds both, the error line stands above the rows.
    if (!loaded && !error) {
        auto* loading = new QWidget(section);
        auto* line = new QHBoxLayout(loading);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(Spacing::item);
        line->addWidget(new Spinner(ControlSize::small, loading));
        line->addWidget(secondaryText(QStringLiteral("Loading…"), loading), 1);
        section->addRow(loading);
    }
    if (error) {
        auto* line = new ErrorLine(section);
        line->setText(*error);
        section->addRow(line);
    }
    if (loaded && m_model.machines().isEmpty())
        section->addRow(secondaryText(QStringLiteral("No computers are registered yet."), section));

    const std::optional<QString> saved = thisComputer();
    // Read once for the whole list, so that no two rows work from different moments.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const AccountMachine& machine : ordered(m_model.machines(), saved)) {
        // The click handler keeps its own copy of the name, because the sorted list is gone once
        // the loop ends.
        const QString name = machine.machine;
        auto* row = new MachineRow(
            machine, saved == name, [this, name] { confirmRemoval(name); }, now);
        // A failure belongs to the row of the computer it names. If that computer is no longer
        // listed, the failure is not shown.
        if (const auto& failure = m_model.removalFailure(); failure && failure->machine == name)
            row->setRemovalFailure(failure->message);
        section->addRow(row);
    }
    section->setFooter(machinesFooter);
}

// ---- Actions --------------------------------------------------------------------------------

void AccountSettings::showEvent(QShowEvent* event) {
    GroupedForm::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. Only a show made by the application, such as switching to this tab, loads the list
    // again.
    if (!event->spontaneous())
        loadMachines();
}

void AccountSettings::loadMachines() {
    // The model's task runs on by itself; its results arrive as model changes.
    (void)m_model.loadMachines();
}

// Reads the saved config and not the draft, so unsaved edits do not change which row counts as
// this computer.
std::optional<QString> AccountSettings::thisComputer() const {
    if (!m_model.saved())
        return std::nullopt;
    return m_model.saved()->machine;
}

QMessageBox* AccountSettings::confirmation() const {
    // An open sign-out question comes first. With neither dialog open the cast gets null and
    // returns null.
    QDialog* open = m_signOutConfirmation.dialog();
    return qobject_cast<QMessageBox*>(open ? open : m_removalConfirmation.dialog());
}

void AccountSettings::confirmSignOut() {
    // Set before follow(), since the question learns of it only through the function given in the
    // constructor.
    m_signingOut = true;
    m_signOutConfirmation.follow();
}

QDialog* AccountSettings::openSignOutConfirmation(const PendingQuestion::Answer& answer) {
    // Opened on the tab rather than on a section, because a model change can replace the sections
    // while the question is open.
    return Confirmation::open(
        this,
        {QStringLiteral("Sign out of Tarn Wick?"),
         QStringLiteral(
             "The bridge stops on this computer. Your servers and this computer’s key are kept, "
             "so signing in again picks up where you left off."),
         QStringLiteral("Sign Out"), Confirmation::Role::destructive, QStringLiteral("Sign Out?")},
        answer([this] {
            // Reset before the model acts, so that the changes it sends out find no question
            // pending.
            m_signingOut = false;
            m_model.signOut();
        }),
        answer([this] { m_signingOut = false; }));
}

void AccountSettings::confirmRemoval(const QString& machine) {
    // Holds a copy, since the row whose handler passed the name can be deleted by a rebuild before
    // the answer comes.
    m_removing = machine;
    m_removalConfirmation.follow();
}

QDialog* AccountSettings::openRemovalConfirmation(const PendingQuestion::Answer& answer) {
    // Needs m_removing to be set. confirmRemoval() sets it before the question is asked to follow.
    const QString machine = *m_removing;
    return Confirmation::open(this,
                              {removalTitle(machine), removalMessage(machine, thisComputer()),
                               QStringLiteral("Remove"), Confirmation::Role::destructive,
                               QStringLiteral("Remove Computer?")},
                              answer([this] {
                                  // Takes the name out and empties the state in one step. The
                                  // model then gets the local copy, as m_removing no longer holds
                                  // a name.
                                  const QString name = *std::exchange(m_removing, std::nullopt);
                                  m_model.removeMachine(name);
                              }),
                              answer([this] { m_removing.reset(); }));
}

} // namespace tw
