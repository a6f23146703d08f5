/*
 * Lays out the sign-in column, with an icon, a title, one swappable content widget and an error
 * row, and keeps it in step with AppModel. User actions go to the model, and its changed signal
 * comes back to the switch in the constructor, which either rebuilds the content through
 * showPhaseContent or refreshes it in place with the update methods. Pointers to the current
 * content's controls are nulled at each rebuild, so null means that the control is not on this
 * screen. A name held by another computer takes a detour through m_replacing and the
 * PendingQuestion that reads it.
 */
#include "views/signin/SignInView.h"

#include "core/base/Blanks.h"
#include "core/config/Validation.h"
#include "model/AppModel.h"
#include "views/common/DefaultAction.h"
#include "views/common/DeferredDelete.h"
#include "views/common/FocusOrder.h"
#include "views/common/Spinner.h"
#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"
#include "views/main/BannerStack.h"
#include "views/settings/BackendSettingsSheet.h"
#include "views/signin/TakenNameQuestion.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

namespace {

// Sizes in unscaled points: they go through ViewStyle::scaled and are rounded before a widget gets
// them.
constexpr qreal iconPoints = 96;
constexpr qreal descriptionWidthPoints = 380;
constexpr qreal errorWidthPoints = 420;
constexpr qreal nameFieldWidthPoints = 220;

// A wrapping label centred in a wider column: its height is that of its own width, not of
// the column's.
class CentredText : public QLabel {
public:
    CentredText(const QString& text, QWidget* parent)
        : QLabel(parent) {
        // Plain text is set before the text itself, so a message that happens to contain markup is
        // shown as written instead of being detected as rich text.
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
    }
    // The layout may ask with the width of the whole column. With a maximum width of 380 and a
    // question for 600, the answer is the height at 380; the height at 600 would count too few
    // lines and cut the text off.
    int heightForWidth(int width) const override {
        return QLabel::heightForWidth(qMin(width, maximumWidth()));
    }
};

// A column with the screen's spacing and no margins of its own.
QVBoxLayout* stack(QWidget* content) {
    // Passing the widget to the layout's constructor installs the layout on it, so the widget owns
    // the column and callers just add to it.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::section);
    return column;
}

QPushButton* button(const QString& text, ButtonKind kind, ControlSize size, QWidget* parent) {
    auto* push = new QPushButton(ViewStyle::literalMnemonic(text), parent);
    ViewStyle::styleButton(push, kind, size);
    return push;
}

} // namespace

// Members are initialised in the order the header declares them, so m_errorRow has to stay
// declared ahead of the symbol and label that take it as parent. The two lambdas given to
// m_takenQuestion read m_replacing when they are called, which is why setting or clearing that
// member must be followed by follow() or happen inside an answer.
SignInView::SignInView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_column(new QVBoxLayout(this))
    , m_errorRow(new QWidget(this))
    , m_errorSymbol(new SymbolView(QStringLiteral("exclamationmark.triangle"), SystemColor::red, 0,
                                   m_errorRow))
    , m_error(new CentredText(QString(), m_errorRow))
    , m_takenQuestion(
          [this] { return m_replacing; },
          [this](const PendingQuestion::Answer& answer) { return openTakenNameQuestion(answer); }) {
    auto* icon =
        new SymbolView(QApplication::windowIcon(), qRound(ViewStyle::scaled(iconPoints)), this);

    auto* title = ViewStyle::plainLabel(QStringLiteral("Tarn Wick"), this);
    ViewStyle::setTextStyle(title, TextStyle::largeTitle, QFont::DemiBold);

    auto* errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(Spacing::item);
    errorLine->addWidget(m_errorSymbol, 0, Qt::AlignTop);
    errorLine->addWidget(m_error, 1);
    m_errorRow->setMaximumWidth(qRound(ViewStyle::scaled(errorWidthPoints)));
    m_error->setMaximumWidth(qRound(ViewStyle::scaled(errorWidthPoints)));
    ViewStyle::setTextStyle(m_error, TextStyle::callout);
    ViewStyle::setForeground(m_error, SystemColor::red);
    // The symbol is created with a side of 0 and gets its real size here, the line height of the
    // callout font, so that it matches the error text beside it.
    ViewStyle::keepStyled(m_errorSymbol, QStringLiteral("symbol"), [this](QWidget*) {
        m_errorSymbol->setSide(QFontMetrics(ViewStyle::font(TextStyle::callout)).height());
    });

    m_column->setContentsMargins(Spacing::page, Spacing::page, Spacing::page, Spacing::page);
    m_column->setSpacing(Spacing::section);
    // This stretch and the one added last share the spare height, which keeps the column
    // vertically centred. The phase content is inserted later, between the title and the error
    // row.
    m_column->addStretch();
    m_column->addWidget(icon, 0, Qt::AlignHCenter);
    m_column->addWidget(title, 0, Qt::AlignHCenter);
    m_column->addWidget(m_errorRow, 0, Qt::AlignHCenter);
    m_column->addStretch();

    // With this view as the context object, the connection ends when the view is destroyed.
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        switch (field) {
        case AppModel::Field::phase:
            showPhaseContent();
            break;
        case AppModel::Field::proposedMachineName:
            updateNaming();
            break;
        case AppModel::Field::isRegistering:
            updateNaming();
            break;
        // The list may arrive after the user has pressed Continue, so a name confirmed without it
        // is checked now.
        case AppModel::Field::machinesLoaded:
            takeLoadedList();
            break;
        // Rebuilds when the load state leads to different content, such as signedOut turning into
        // invalidFile. While naming, content() gives naming whether or not the file reads, so the
        // field and what is typed in it survive a reload.
        case AppModel::Field::loadState:
            // A file reloaded with another fault: its banner names the new one.
            if (content(m_model.phase(), m_model.loadState().isInvalid()) != m_shown ||
                m_shown == Content::invalidFile)
                showPhaseContent();
            else
                updateBackend();
            break;
        case AppModel::Field::saved:
        case AppModel::Field::draft:
            updateBackend();
            break;
        case AppModel::Field::accountError:
            updateError();
            break;
        default:
            break;
        }
    });
    // This permission is announced by a signal of its own and not as an AppModel::Field, so the
    // switch above would miss it.
    connect(&model, &AppModel::canChangeBackendChanged, this, &SignInView::updateBackend);
    // The signals report later changes only, so the first state is put on screen by hand.
    showPhaseContent();
    updateError();
}

// The text is judged after trimming: " desk1 " is tested as "desk1". continueNaming trims in the
// same way before it compares names, so both look at the same text.
bool SignInView::canContinue(const QString& proposedName) {
    return ConfigValidator::isValidName(trimmedBlanks(proposedName));
}

std::optional<QString> SignInView::backendCaption(const std::optional<BridgeConfig>& saved,
                                                  const BridgeConfig& draft) {
    // A saved configuration wins even when the draft differs. With the default base saved and
    // another base in the draft, the result is empty and no caption appears.
    const QString base = (saved ? *saved : draft).effectivePublicBase();
    if (base == BridgeConfig::defaultPublicBase())
        return std::nullopt;
    return base;
}

// The browser and naming phases come first, so an invalid file changes the screen only in the
// remaining phases. Those fall to the default, signedIn included.
SignInView::Content SignInView::content(AccountPhase phase, bool fileInvalid) {
    switch (phase) {
    case AccountPhase::waitingForBrowser:
        return Content::waiting;
    case AccountPhase::namingMachine:
        return Content::naming;
    default:
        return fileInvalid ? Content::invalidFile : Content::signedOut;
    }
}

QString SignInView::errorText() const {
    // Looks at the row and not just the label, because updateError hides the row but leaves the
    // last message in the label. isHidden is true for an explicit hide, so an error is reported
    // even before the window is on screen.
    return m_errorRow->isHidden() ? QString() : m_error->text();
}

// Swaps the content for the one that fits the phase and load state. The control pointers are
// cleared first and the builders set again those their screen has; one left over would lead the
// update methods to a control of the discarded content.
void SignInView::showPhaseContent() {
    m_primary = nullptr;
    m_nameField = nullptr;
    m_namingButtons = nullptr;
    m_namingSpinner = nullptr;
    m_chooseBackend = nullptr;
    m_backendCaption = nullptr;
    // Forgets a name still waiting for the list, so a list that loads late cannot raise a question
    // about an earlier naming screen.
    m_confirmedUnchecked.reset();
    // About a name this screen no longer asks for.
    m_replacing.reset();
    // Comes after the reset because the question decides by reading m_replacing.
    m_takenQuestion.follow();
    // The phase changes inside the click of a button on the old content (Cancel, Sign In).
    const bool focused = deleteWhenIdle(m_content, m_model);
    m_invalidFileBanner = nullptr;
    // Remembered so that the loadState handler can tell whether a new load state needs other
    // content.
    m_shown = content(m_model.phase(), m_model.loadState().isInvalid());
    switch (m_shown) {
    case Content::invalidFile:
        m_content = invalidFileContent();
        break;
    case Content::waiting:
        m_content = waitingContent();
        break;
    case Content::naming:
        m_content = namingContent();
        break;
    case Content::signedOut:
        m_content = signedOutContent();
        break;
    }
    // Under the title, above the error line.
    m_column->insertWidget(m_column->indexOf(m_errorRow), m_content, 0, Qt::AlignHCenter);
    // The builders leave state out: visibility of spinner and buttons, the enabled state and the
    // backend caption are filled in by these two calls. Each returns at once when its controls are
    // not on the new screen.
    updateNaming();
    updateBackend();
    // The screen asks for a name: typing goes there, and Return confirms it, whatever had
    // the focus on the screen before (it may be gone with it). Otherwise a focus the old
    // content held goes to the new content's first control.
    if (m_nameField)
        m_nameField->setFocus(Qt::OtherFocusReason);
    else if (focused)
        FocusOrder::focusFirst(m_content);
}

QWidget* SignInView::signedOutContent() {
    auto* content = new QWidget(this);
    QVBoxLayout* column = stack(content);
    column->addWidget(description(QStringLiteral("Give the MCP servers on this computer their own "
                                                 "private addresses, so your agents can reach "
                                                 "them from anywhere."),
                                  content),
                      0, Qt::AlignHCenter);
    m_primary = button(QStringLiteral("Sign In with Email…"), ButtonKind::prominent,
                       ControlSize::large, content);
    DefaultAction::attach(content, m_primary);
    connect(m_primary, &QPushButton::clicked, this, [this] { m_model.signIn(); });
    column->addWidget(m_primary, 0, Qt::AlignHCenter);
    column->addWidget(caption(QStringLiteral("Your browser opens and a sign-in link is emailed "
                                             "to you. No password."),
                              content),
                      0, Qt::AlignHCenter);
    m_chooseBackend =
        button(QStringLiteral("Choose Backend…"), ButtonKind::link, ControlSize::regular, content);
    connect(m_chooseBackend, &QPushButton::clicked, this, &SignInView::showBackendSheet);
    column->addWidget(m_chooseBackend, 0, Qt::AlignHCenter);
    // Starts empty; updateBackend gives it its text and decides whether it shows.
    m_backendCaption = caption(QString(), content);
    m_backendCaption->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                              Qt::TextSelectableByKeyboard);
    column->addWidget(m_backendCaption, 0, Qt::AlignHCenter);
    return content;
}

Banner::Content SignInView::invalidFileBanner(const QString& problem) {
    // The main window's banner, said of this screen: nothing is shown read-only here.
    Banner::Content content = BannerStack::invalidConfigBanner(problem);
    content.title = QStringLiteral("The config file has an error");
    content.message = invalidFileMessage;
    return content;
}

// A file that does not read names no relay to sign in to: what to mend comes first.
QWidget* SignInView::invalidFileContent() {
    auto* content = new QWidget(this);
    QVBoxLayout* column = stack(content);
    // The message is read once, when the banner is built. A later fault reaches the screen through
    // a rebuild, which the loadState handler does whenever this content is showing.
    m_invalidFileBanner = new Banner(
        invalidFileBanner(m_model.loadState().message),
        [this](Banner::Action action) { performBannerAction(action); }, content);
    // A centred column gives the banner only its size hint: its wrapped lines need the
    // height of its own width.
    const int width = qRound(ViewStyle::scaled(errorWidthPoints));
    m_invalidFileBanner->setFixedSize(width, m_invalidFileBanner->heightForWidth(width));
    column->addWidget(m_invalidFileBanner, 0, Qt::AlignHCenter);
    return content;
}

// Handles the two actions below and ignores others. Revealing does nothing when the model has no
// revealer. A reload can change the load state and so replace this very banner while its callback
// is still running, a case for which showPhaseContent removes old content through deleteWhenIdle.
void SignInView::performBannerAction(Banner::Action action) {
    if (action == Banner::Action::revealConfig) {
        if (FileRevealer* revealer = m_model.fileRevealer())
            revealer->reveal(m_model.paths().configURL);
    } else if (action == Banner::Action::reloadConfig) {
        m_model.reloadConfig();
    }
}

QWidget* SignInView::waitingContent() {
    auto* content = new QWidget(this);
    QVBoxLayout* column = stack(content);
    column->addWidget(description(QStringLiteral("Finish signing in in your browser. Enter your "
                                                 "email there, then open the link that is "
                                                 "emailed to you."),
                                  content),
                      0, Qt::AlignHCenter);
    column->addWidget(new Spinner(ControlSize::small, content), 0, Qt::AlignHCenter);
    auto* cancel =
        button(QStringLiteral("Cancel"), ButtonKind::borderless, ControlSize::regular, content);
    // Cancelling changes nothing here directly: the screen moves on when the model reports a new
    // phase.
    connect(cancel, &QPushButton::clicked, this, [this] { m_model.cancelSignIn(); });
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    return content;
}

QWidget* SignInView::namingContent() {
    auto* content = new QWidget(this);
    QVBoxLayout* column = stack(content);
    column->addWidget(description(QStringLiteral("Give this computer a short name so you can "
                                                 "identify it in your Tarn Wick account."),
                                  content),
                      0, Qt::AlignHCenter);

    m_nameField = new QLineEdit(content);
    m_nameField->setPlaceholderText(QStringLiteral("Name"));
    m_nameField->setAccessibleName(QStringLiteral("Name of this computer"));
    m_nameField->setFixedWidth(qRound(ViewStyle::scaled(nameFieldWidthPoints)));
    m_nameField->setText(m_model.proposedMachineName());
    // textEdited fires for the user's typing and not for setText, so when updateNaming writes the
    // model's name into the field, it does not come back to the model as an edit.
    connect(m_nameField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setProposedMachineName(text); });
    connect(m_nameField, &QLineEdit::returnPressed, this, &SignInView::continueNaming);
    column->addWidget(m_nameField, 0, Qt::AlignHCenter);
    column->addWidget(caption(QStringLiteral("Lowercase letters and digits, up to 16."), content),
                      0, Qt::AlignHCenter);

    m_namingSpinner = new Spinner(ControlSize::small, content);
    column->addWidget(m_namingSpinner, 0, Qt::AlignHCenter);

    // Both buttons share one widget, so that updateNaming can hide them together while the spinner
    // shows.
    m_namingButtons = new QWidget(content);
    auto* buttons = new QVBoxLayout(m_namingButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(Spacing::control);
    m_primary = button(QStringLiteral("Continue"), ButtonKind::prominent, ControlSize::large,
                       m_namingButtons);
    connect(m_primary, &QPushButton::clicked, this, &SignInView::continueNaming);
    auto* signOut =
        button(QStringLiteral("Sign Out"), ButtonKind::link, ControlSize::regular, m_namingButtons);
    connect(signOut, &QPushButton::clicked, this, [this] { m_model.signOut(); });
    buttons->addWidget(m_primary, 0, Qt::AlignHCenter);
    buttons->addWidget(signOut, 0, Qt::AlignHCenter);
    column->addWidget(m_namingButtons, 0, Qt::AlignHCenter);
    return content;
}

QLabel* SignInView::description(const QString& text, QWidget* parent) {
    QLabel* label = new CentredText(text, parent);
    // A fixed width also sets the maximum width, the limit CentredText uses when it works out its
    // height.
    label->setFixedWidth(qRound(ViewStyle::scaled(descriptionWidthPoints)));
    ViewStyle::setTextStyle(label, TextStyle::body);
    ViewStyle::setForeground(label, SystemColor::secondaryLabel);
    return label;
}

QLabel* SignInView::caption(const QString& text, QWidget* parent) {
    QLabel* label = ViewStyle::plainLabel(text, parent);
    ViewStyle::setTextStyle(label, TextStyle::caption);
    ViewStyle::setForeground(label, SystemColor::secondaryLabel);
    return label;
}

void SignInView::updateNaming() {
    if (!m_nameField)
        return;
    // Writing the text again would move the cursor to the end. When the user types in the middle
    // of the name and the model keeps it as typed, the two are equal here and the cursor stays
    // where it was.
    if (m_nameField->text() != m_model.proposedMachineName())
        m_nameField->setText(m_model.proposedMachineName());
    const bool registering = m_model.isRegistering();
    // The name is being registered: a change now would not be the one registered.
    m_nameField->setReadOnly(registering);
    m_namingSpinner->setVisible(registering);
    m_namingButtons->setVisible(!registering);
    // Judged by the model's name, since that is the one confirmMachineName works with; it takes no
    // argument.
    m_primary->setEnabled(canContinue(m_model.proposedMachineName()));
}

// Shared by the button and the Return key. A name known to belong to another computer goes to the
// question and nothing is registered yet; otherwise the model is told to confirm, and without a
// list the name is also kept for takeLoadedList.
void SignInView::continueNaming() {
    const QString machine = trimmedBlanks(m_model.proposedMachineName());
    if (m_model.isAnotherComputersName(machine)) {
        askToReplace(machine);
        return;
    }
    // Without the list the model loads it first and registers only a name it does not hold.
    if (!m_model.machinesLoaded())
        m_confirmedUnchecked = machine;
    // Called after the name is stored, so that a list reported as loaded during this call already
    // finds it.
    m_model.confirmMachineName();
}

void SignInView::takeLoadedList() {
    if (!m_model.machinesLoaded() || !m_confirmedUnchecked)
        return;
    // Takes the name and empties the member in one step, so one confirmation leads to at most one
    // question. It is the name as it was when confirmed, not what the field holds now.
    const QString machine = *std::exchange(m_confirmedUnchecked, std::nullopt);
    // A name that no other computer has needs nothing more here.
    if (m_nameField && m_model.isAnotherComputersName(machine))
        askToReplace(machine);
}

// One question at a time: while a name is pending, further requests are dropped. The name is
// stored before follow(), because the question's condition and openTakenNameQuestion both read it.
void SignInView::askToReplace(const QString& machine) {
    if (m_replacing)
        return;
    m_replacing = machine;
    m_takenQuestion.follow();
}

QDialog* SignInView::openTakenNameQuestion(const PendingQuestion::Answer& answer) {
    // Needs m_replacing to hold a name, since it is dereferenced without a check. Both answers
    // clear it first: while it is set, the question still counts as pending and askToReplace
    // refuses a new one.
    return TakenNameQuestion::open(this, *m_replacing, answer([this] {
                                       m_replacing.reset();
                                       m_model.confirmMachineNameReplacing();
                                   }),
                                   answer([this] {
                                       m_replacing.reset();
                                       // The field is where the new name goes, once the
                                       // question has gone.
                                       QTimer::singleShot(0, this, [this] {
                                           // Checked again because the phase can change before the
                                           // timer fires and take the field with it. The timer has
                                           // this view as its context, so it does not fire once
                                           // the view is gone.
                                           if (m_nameField)
                                               TakenNameQuestion::focusForAnotherName(m_nameField);
                                       });
                                   }));
}

void SignInView::updateError() {
    const std::optional<QString>& error = m_model.accountError();
    m_errorRow->setVisible(error.has_value());
    if (!error)
        return;
    m_error->setText(*error);
    // A centred column gives the line only its size hint: size the text by its own width.
    const int widest =
        qRound(ViewStyle::scaled(errorWidthPoints)) - m_errorSymbol->width() - Spacing::item;
    // The text takes its own length up to the limit above. With a scaled width of 420, a symbol 16
    // wide and an item spacing of 8, the limit is 396: a message 120 wide gets 120 plus the
    // hairline, and one 900 wide gets 396 and wraps.
    const int width =
        qMin(m_error->fontMetrics().horizontalAdvance(*error) + Spacing::hairline, widest);
    m_error->setFixedSize(width, m_error->heightForWidth(width));
}

void SignInView::updateBackend() {
    if (!m_chooseBackend)
        return;
    // Runs on changes of the saved or draft configuration, of the load state and of the permission
    // itself, so the button and caption are brought up to date together.
    m_chooseBackend->setEnabled(m_model.canChangeBackend());
    const std::optional<QString> base = backendCaption(m_model.saved(), m_model.draft());
    m_backendCaption->setVisible(base.has_value());
    m_backendCaption->setText(base.value_or(QString()));
}

void SignInView::showBackendSheet() {
    // One sheet at a time. The sheet deletes itself on closing and the QPointer then turns null,
    // which lets the next click open a new one.
    if (m_backendSheet)
        return;
    m_backendSheet = new BackendSettingsSheet(m_model, this);
    m_backendSheet->setObjectName(QStringLiteral("backendSheet"));
    m_backendSheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and leaves the sheet modal to its window, so model changes keep
    // arriving while it is up.
    m_backendSheet->open();
}

QMessageBox* SignInView::takenNameQuestion() const {
    // The cast gives null when there is no dialog, so callers can use the result as a test for an
    // open question.
    return qobject_cast<QMessageBox*>(m_takenQuestion.dialog());
}

} // namespace tw
