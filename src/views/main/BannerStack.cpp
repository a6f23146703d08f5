/*
 * Turns the model's state into a column of banners and carries out what their buttons ask for. On
 * each connected model signal, update() takes a copy of the relevant values through inputs(), lets
 * banners() choose the content wanted in each slot, and compares that with the widgets in m_slots.
 * A slot with equal content keeps its widget; otherwise the old banner is retired and a new one is
 * built if content is wanted. A click comes back through the callback into perform(), which calls
 * the model, and a signal from there runs update() again. Choosing the content is static and needs
 * no widget.
 */
#include "views/main/BannerStack.h"

#include "core/agent/NodeLocator.h"
#include "core/config/ConfigError.h"
#include "model/AppModel.h"
#include "views/common/DeferredDelete.h"
#include "views/common/FocusOrder.h"
#include "views/common/WindowActions.h"

#include <QVBoxLayout>
#include <utility>

namespace tw {

namespace {

const QString warningSymbol = QStringLiteral("exclamationmark.triangle.fill");
const QString failureSymbol = QStringLiteral("xmark.octagon.fill");
const QString twoAgents = QStringLiteral("Two agents would compete for this computer's connection");

// Shared by the blockers that the user clears outside the app or that may clear by themselves; the
// one for a missing Node offers the settings instead.
Banner::Button checkAgain() {
    return {QStringLiteral("Check Again"), Banner::Action::checkAgain};
}

Banner::Content warning(const QString& title, const QString& message,
                        const std::optional<QString>& detail, QList<Banner::Button> buttons) {
    // The members are filled by position, in the order Content declares them, so a member added or
    // moved there must be matched here and in the other braced lists below. The last one, the
    // path, starts empty.
    return {warningSymbol, SystemColor::orange, title,       message,
            detail,        std::move(buttons),  std::nullopt};
}

} // namespace

// Each kind of blocker has its own text and buttons. The override only matters when Node is
// missing. There is no default case, so a compiler can warn about a kind left out; the return
// after the switch covers a value that matches none.
std::optional<Banner::Content> BannerStack::blockerBanner(const Blocker& blocker,
                                                          const QString& nodeOverride) {
    switch (blocker.kind) {
    case Blocker::Kind::agentMissing:
        return warning(QStringLiteral("The bridge agent is missing from this app"),
                       QStringLiteral("Reinstall the app so its agent folder is included, or set "
                                      "TARN_WICK_AGENT_DIR to the folder that holds cli.mjs."),
                       blocker.path, {checkAgain()});
    case Blocker::Kind::otherDaemon:
        return warning(QStringLiteral("Another bridge agent is already running"),
                       QStringLiteral("Process %1 was not started by this app. ").arg(blocker.pid) +
                           twoAgents + u'.',
                       std::nullopt,
                       {{QStringLiteral("Stop It and Start Here"), Banner::Action::stopOtherAgent},
                        checkAgain()});
    // An empty override means no path was set, so the text suggests installing Node or setting
    // one. Otherwise the path itself is named: with /opt/node it reads "There is no runnable node
    // at /opt/node. Nothing is running."
    case Blocker::Kind::nodeMissing:
        return warning(
            QStringLiteral("Node was not found"),
            nodeOverride.isEmpty()
                ? QStringLiteral("The bridge agent runs on Node. Install it, or set its path in "
                                 "Settings. Nothing is running.")
                : QStringLiteral("There is no runnable node at ") + nodeOverride +
                      QStringLiteral(". Nothing is running."),
            std::nullopt, {{QStringLiteral("Open Settings…"), Banner::Action::openSettings}});
    // The detail shows the command, and perform() copies the result of the same call for Copy
    // Command. Keep the two calls alike, or the user will paste something other than what the
    // banner shows.
    case Blocker::Kind::launchAgentLoaded:
        return warning(
            QStringLiteral("The old background agent is still loaded"),
            twoAgents + QStringLiteral(", so this app has not started one. Remove the old one "
                                       "with:"),
            LaunchAgentProbe::uninstallCommand(LaunchAgentProbe::v1Label),
            {{QStringLiteral("Copy Command"), Banner::Action::copyUninstallCommand}, checkAgain()});
    }
    return std::nullopt;
}

Banner::Content BannerStack::configChangeBanner(const ConfigFileChange& change, bool isDirty,
                                                const QString& configPath) {
    // Two conditions choose the text: whether the file still reads, which is when there is no
    // problem, and whether there are unsaved changes. For a problem with a stopped agent and
    // unsaved changes it becomes "It no longer reads, so the bridge agent was stopped. Fix it,
    // then Reload, which discards your unsaved changes; or Replace It with your changes."
    QString message;
    if (!change.problem)
        message = isDirty ? QStringLiteral("Reload reads it as it is now and discards your unsaved "
                                           "changes. Replace It writes your changes over it.")
                          : QStringLiteral("Reload reads it as it is now. Replace It writes the "
                                           "configuration shown here over it.");
    else
        message = (change.agentStopped
                       ? QStringLiteral("It no longer reads, so the bridge agent was stopped. ")
                       : QStringLiteral("It no longer reads. ")) +
                  (isDirty ? QStringLiteral("Fix it, then Reload, which discards your unsaved "
                                            "changes; or Replace It with your changes.")
                           : QStringLiteral("Fix it, then Reload; or Replace It with the "
                                            "configuration shown here."));
    Banner::Content content = warning(
        QStringLiteral("The config file was changed outside Tarn Wick"), message, change.problem,
        {{QStringLiteral("Reload"), Banner::Action::reloadConfig},
         {QStringLiteral("Replace It"), Banner::Action::replaceConfig}});
    // Set afterwards because warning() has no parameter for the path.
    content.path = configPath;
    return content;
}

Banner::Content BannerStack::invalidConfigBanner(const QString& problem) {
    return warning(QStringLiteral("The config file has an error, so it is shown read-only"),
                   QStringLiteral("Nothing is written and the bridge is not started until the "
                                  "file is fixed."),
                   problem,
                   {{QStringLiteral("Show in Folder"), Banner::Action::revealConfig},
                    {QStringLiteral("Reload"), Banner::Action::reloadConfig}});
}

// The follow-up decides two things separately. While retrying, a second line is added to the
// error, so "Timed out" becomes "Timed out" and below it "Tarn Wick tries again by itself." Under
// an earlier registration the banner is an orange warning; otherwise, also without any follow-up,
// it is the red failure. Try Again is offered in both cases.
Banner::Content
BannerStack::registrationBanner(const QString& error,
                                const std::optional<RegistrationFollowUp>& followUp) {
    const QList<Banner::Button> tryAgain{
        {QStringLiteral("Try Again"), Banner::Action::retryRegistration}};
    const QString message = followUp && followUp->retrying
                                ? error + QStringLiteral("\nTarn Wick tries again by itself.")
                                : error;
    // The relay still knows this computer: the bridge works, only the check is owed.
    if (followUp && followUp->underEarlierRegistration)
        return warning(QStringLiteral("The bridge runs under this computer\u2019s earlier "
                                      "registration"),
                       message, std::nullopt, tryAgain);
    return Banner::Content{
        failureSymbol, SystemColor::red, QStringLiteral("This computer is not registered"),
        message,       std::nullopt,     tryAgain,
        std::nullopt};
}

// Each slot is decided from the inputs alone, and a slot left empty shows nothing. Slots are
// filled independently, so several banners can stand at once; the index is the position from the
// top.
BannerStack::Slots BannerStack::banners(const Inputs& inputs) {
    Slots slots;
    if (inputs.loadState.isInvalid()) {
        slots[0] = invalidConfigBanner(inputs.loadState.message);
    }
    if (inputs.configFileChange)
        slots[1] = configChangeBanner(*inputs.configFileChange, inputs.isDirty, inputs.configPath);
    if (inputs.blocker)
        slots[2] = blockerBanner(*inputs.blocker, inputs.nodeOverride);
    // A save refused because the file changed outside says what the change's banner says.
    const bool saidByTheChange = inputs.configFileChange && inputs.saveError &&
                                 *inputs.saveError == ConfigError::changedOutside().message();
    // The comparison above is on the message text, so the save banner is dropped only when the
    // change banner is up and the error is exactly that message. Another save error still gets its
    // own banner beside it.
    if (inputs.saveError && !saidByTheChange) {
        slots[3] = Banner::Content{
            failureSymbol, SystemColor::red, QStringLiteral("The changes were not saved"),
            std::nullopt,  inputs.saveError, {},
            std::nullopt};
    }
    const std::optional<RegistrationFollowUp>& followUp = inputs.registrationFollowUp;
    // During a scheduled attempt both isRegistering and retrying are true, so the progress banner
    // is passed over and the last error, if there is one, stays up. An attempt without a retrying
    // follow-up shows progress, even when an older error is still set.
    const bool retrying = followUp && followUp->retrying;
    // An attempt of the schedule leaves its banner standing: the outcome replaces it.
    if (inputs.isRegistering && !retrying) {
        slots[4] = Banner::Content{QStringLiteral("arrow.triangle.2.circlepath"),
                                   SystemColor::secondaryLabel,
                                   QStringLiteral("Registering this computer with your account…"),
                                   std::nullopt,
                                   std::nullopt,
                                   {},
                                   std::nullopt};
    } else if (inputs.registrationError) {
        slots[4] = registrationBanner(*inputs.registrationError, followUp);
    }
    if (inputs.paused) {
        slots[5] = Banner::Content{
            QStringLiteral("pause.circle.fill"),
            SystemColor::secondaryLabel,
            QStringLiteral("The bridge is paused"),
            QStringLiteral("No endpoint on this computer answers until you resume."),
            std::nullopt,
            {{QStringLiteral("Resume"), Banner::Action::resume}},
            std::nullopt};
    }
    if (inputs.runsWithoutAccount) {
        slots[6] = Banner::Content{QStringLiteral("hammer.fill"),
                                   SystemColor::secondaryLabel,
                                   QStringLiteral("Running without an account"),
                                   QStringLiteral("TARN_WICK_NO_ACCOUNT is set. This is for "
                                                  "development against a local endpoint."),
                                   std::nullopt,
                                   {},
                                   std::nullopt};
    }
    return slots;
}

// The one place where the stack reads the state it shows. A new condition for a banner needs a
// member in Inputs and a line here, and the model has to emit one of the two connected signals
// when it changes.
BannerStack::Inputs BannerStack::inputs(const AppModel& model) {
    Inputs inputs;
    inputs.loadState = model.loadState();
    inputs.configFileChange = model.configFileChange();
    inputs.isDirty = model.isDirty();
    inputs.configPath = model.paths().configURL;
    inputs.blocker = model.blocker();
    inputs.nodeOverride = model.nodeOverride();
    inputs.saveError = model.saveError();
    inputs.isRegistering = model.isRegistering();
    inputs.registrationError = model.registrationError();
    inputs.registrationFollowUp = model.registrationFollowUp();
    inputs.paused = model.paused();
    inputs.runsWithoutAccount = model.runsWithoutAccount();
    return inputs;
}

BannerStack::BannerStack(AppModel& model, WindowActions* windows, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_windows(windows)
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    // No gap between banners: each paints its own divider along its bottom edge.
    m_column->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Chosen again on every change: update() replaces only the banners whose content differs.
    connect(&model, &AppModel::changed, this, &BannerStack::update);
    connect(&model, &AppModel::dirtyChanged, this, &BannerStack::update);
    // The first fill, as no signal has arrived yet; it also hides the stack when there is nothing
    // to show.
    update();
}

// Empty slots are skipped, so an index in this list is not a slot number.
QList<Banner*> BannerStack::shown() const {
    QList<Banner*> banners;
    for (Banner* banner : m_slots) {
        if (banner)
            banners.append(banner);
    }
    return banners;
}

// Walks the slots from top to bottom and brings each widget in line with its wanted content. Equal
// banners are left untouched, which keeps their focus and text selection through the many signals
// that do not concern them.
void BannerStack::update() {
    const Slots wanted = banners(inputs(m_model));
    // The layout index for the next banner, which differs from the slot number because empty slots
    // take no place. With slots 1 and 5 on show and slot 2 newly wanted, slot 1 moves it to 1, the
    // new banner goes in at 1, and the banner of slot 5 is pushed down to 2.
    int position = 0;
    // A retired banner's focus goes to the next banner put up, its successor in the slot first.
    bool focusToHand = false;
    for (int slot = 0; slot < slotCount; ++slot) {
        Banner*& banner = m_slots[slot];
        const std::optional<Banner::Content>& content = wanted[slot];
        if (banner && content && banner->content() == *content) {
            ++position;
            continue;
        }
        if (banner) {
            // Its own button's click may be what changed the model; out of the layout now, so
            // that the banners placed after it keep their order.
            m_column->removeWidget(banner);
            // The call stands before the || so that it runs for every retired banner, even once
            // the flag is set; the other way round, short-circuiting would skip the deletion.
            focusToHand = deleteWhenIdle(banner, m_model) || focusToHand;
            // Clears the slot itself, since banner is a reference into m_slots. Without this a
            // slot with no new content would keep pointing at a widget that is due to be deleted.
            banner = nullptr;
        }
        if (!content)
            continue;
        banner = new Banner(
            *content, [this](Banner::Action action) { perform(action); }, this);
        m_column->insertWidget(position++, banner);
        // Reads and clears the flag in one step, so that one new banner at most takes the focus in
        // a pass.
        if (std::exchange(focusToHand, false))
            FocusOrder::focusFirst(banner);
    }
    // By now position is the number of banners in place, kept and new together.
    setVisible(position > 0);
}

// Runs inside the click of a banner's button, and the model may signal before the call returns.
// update() can then retire that very banner, which is why it uses deleteWhenIdle() and not a plain
// delete.
void BannerStack::perform(Banner::Action action) {
    switch (action) {
    case Banner::Action::revealConfig:
        if (FileRevealer* revealer = m_model.fileRevealer())
            revealer->reveal(m_model.paths().configURL);
        break;
    case Banner::Action::reloadConfig:
        // The file is read first, so that the restart comes after the reload and not before it.
        m_model.reloadConfig();
        m_model.restartDaemon();
        break;
    case Banner::Action::replaceConfig:
        m_model.replaceConfigFile();
        break;
    case Banner::Action::checkAgain:
        m_model.startDaemonIfPossible();
        break;
    case Banner::Action::stopOtherAgent:
        m_model.stopOtherDaemon();
        break;
    case Banner::Action::openSettings:
        // The tab is chosen before the window is opened, and left alone when it is already the
        // right one. Without a WindowActions the tab is still set, but no window is opened.
        if (m_model.settingsTab() != SettingsTab::general)
            m_model.setSettingsTab(SettingsTab::general);
        if (m_windows)
            m_windows->openSettings();
        break;
    case Banner::Action::copyUninstallCommand:
        // The clipboard, like the file revealer above, may be absent from the model; the button
        // then does nothing.
        if (Clipboard* clipboard = m_model.clipboard())
            clipboard->setText(LaunchAgentProbe::uninstallCommand(LaunchAgentProbe::v1Label));
        break;
    case Banner::Action::retryRegistration:
        m_model.retryRegistration();
        break;
    case Banner::Action::resume:
        m_model.setPaused(false);
        break;
    }
}

} // namespace tw
