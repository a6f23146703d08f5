#pragma once

#include "core/account/AccountClient.h"
#include "core/account/AccountValues.h"
#include "core/account/ClientIDStore.h"
#include "core/account/HTTPTransport.h"
#include "core/account/TokenStore.h"
#include "core/agent/ActivityLog.h"
#include "core/agent/BridgeStatus.h"
#include "core/agent/DaemonSupervisor.h"
#include "core/agent/InspectCache.h"
#include "core/agent/NodeLocator.h"
#include "core/agent/ToolCatalog.h"
#include "core/agent/ToolRunner.h"
#include "core/base/Clock.h"
#include "core/base/Environment.h"
#include "core/base/JSONValue.h"
#include "core/base/SharedOutcome.h"
#include "core/base/SteadyClock.h"
#include "core/config/BridgeConfig.h"
#include "core/config/BridgePaths.h"
#include "core/config/ConfigStore.h"
#include "core/discovery/ServerDiscovery.h"
#include "model/ModelField.h"
#include "model/ModelTypes.h"
#include "model/ServerTools.h"
#include "platform/Clipboard.h"
#include "platform/FileRevealer.h"
#include "platform/LoginItem.h"
#include "platform/UrlOpener.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tw {

struct PreviewState;

// The waits and time-outs of the model; tests shorten them.
struct AppModelTimings {
    std::chrono::milliseconds pollInterval{2000};          // from the end of a pass to the next
    std::chrono::milliseconds registrationInterval{60000}; // least time between registrations
    // A registration that failed on the way to the relay is tried again after the first
    // delay, doubling up to the most; a success starts the schedule over.
    std::chrono::milliseconds registrationRetryFirst{2000};
    std::chrono::milliseconds registrationRetryMost{60000};
    std::chrono::milliseconds otherAgentGrace{1500}; // after signalling a foreign agent
    // The supervised agent.
    std::chrono::milliseconds initialBackoff{1000};
    std::chrono::milliseconds maximumBackoff{60000};
    std::chrono::milliseconds stableAfter{30000};
    std::chrono::milliseconds killGrace{5000};
    // The agent's short commands.
    std::chrono::milliseconds registrationCommandTimeout{30000}; // "init", "pubkey"
    std::chrono::milliseconds inspectTimeout{25000};
    std::chrono::milliseconds callTimeout{65000};
    // A relay request without an answer for this long fails.
    std::chrono::milliseconds accountRequestTimeout = AccountClient::defaultRequestTimeout;
    // A refresh grant's answer is still taken and stored this long after its callers gave up.
    std::chrono::milliseconds lateTokenAnswerLimit = AccountClient::defaultLateAnswerLimit;
    // At quit: the longest wait for a token grant in flight and the saving of its answer.
    std::chrono::milliseconds tokenWaitAtQuit{10000};
};

// Everything the model takes from the process and the desktop. The defaults are this
// process's; tests and tools replace what they need.
struct AppModelSetup {
    BridgePaths paths = BridgePaths::current();
    Environment environment = currentEnvironment();
    QString home = QDir::homePath(); // where other applications' server files are looked for
    // Holds "paused" and "nodePath"; the application's own settings when absent.
    std::shared_ptr<QSettings> settings;
    NodeLocator nodeLocator = NodeLocator::standard();
    // Empty: the earlier version's launch agent is probed as the supervisor does by default.
    DaemonSupervisor::LaunchAgentTest launchAgentLoaded;
    // Whether a pid named in the status file is a live bridge agent. Empty: the process lives,
    // and it is our own agent or runs one (ProcessProbe::isAlive, ProcessProbe::isBridgeAgent).
    StatusReader::IsAlive isAlive;
    // Sends SIGTERM to a foreign bridge agent, answering whether it was sent.
    // Empty: ProcessProbe::terminateBridgeAgent, which checks that the pid is one.
    std::function<bool(qint32 pid)> terminateOtherAgent;
    const Clock* clock = &SystemClock::shared();
    const SteadyClock* steadyClock = &SystemSteadyClock::shared();
    // The account client's parts; absent ones are the application's (the Secret Service, or
    // memory when running without an account; the settings above; the network).
    std::shared_ptr<HTTPTransport> transport;
    std::shared_ptr<TokenStore> tokenStore;
    std::shared_ptr<ClientIDStore> clientIDStore;
    // The desktop's services; an absent one does nothing (a login item then reads as off and
    // refuses changes).
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<FileRevealer> fileRevealer;
    std::shared_ptr<LoginItem> loginItem;
    // Brings the application's windows to the front (a sign-in callback arrived).
    std::function<void()> bringToFront;
    AppModelTimings timings;
};

// The one application model: all state the windows show and every operation they trigger.
// Lives on the main thread. Observers connect to changed(Field); the signal is emitted right
// after a value is stored, only when a whole value differs, always for an in-place change.
// Slots only read and schedule a redraw; they never call an operation.
class AppModel final : public QObject {
    Q_OBJECT

public:
    // One per observed property, in declaration order (model/ModelField.h).
    using Field = ModelField;

    // The supervised agent that writes no fresh status for this long is ended and restarted.
    static constexpr std::chrono::seconds unresponsiveAfter{45};

    static constexpr int activityCapacity = 500;
    static inline const QString pausedKey = QStringLiteral("paused");
    static inline const QString nodePathKey = QStringLiteral("nodePath");
    static inline const QString noAccountEnv = QStringLiteral("TARN_WICK_NO_ACCOUNT");

    // Reads the environment and the two settings; reads no file and starts nothing.
    explicit AppModel(AppModelSetup setup = {}, QObject* parent = nullptr);
    // A preview model: made-up state, already started up; it writes no file, starts no
    // process, opens nothing and reaches no server. The folder only anchors its paths.
    AppModel(const PreviewState& state, const QString& directory, QObject* parent = nullptr);
    // Ends the supervisor first (without waiting for its child: call shutdown() for that).
    ~AppModel() override;

    // ---- Fixed values -----------------------------------------------------------------------
    const BridgePaths& paths() const { return m_paths; }
    bool runsWithoutAccount() const { return m_runsWithoutAccount; }
    bool isPreview() const { return m_isPreview; }
    // The machine name proposed for this computer; reads no model state.
    static QString defaultMachineName();

    // ---- Observed properties ----------------------------------------------------------------
    const ConfigLoadResult& loadState() const { return m_file.loadState; }
    const std::optional<BridgeConfig>& saved() const { return m_file.saved; }
    const BridgeConfig& draft() const { return m_file.draft; }
    int draftGeneration() const { return m_file.draftGeneration; }
    const std::optional<QString>& saveError() const { return m_file.saveError; }
    const std::optional<ConfigFileChange>& configFileChange() const {
        return m_file.configFileChange;
    }
    const std::optional<SidebarItem>& selection() const { return m_window.selection; }
    SettingsTab settingsTab() const { return m_window.settingsTab; }
    bool showingAddServer() const { return m_window.showingAddServer; }
    bool addServerStartsManual() const { return m_window.addServerStartsManual; }
    bool confirmingSave() const { return m_file.confirmingSave; }
    const std::optional<TryTarget>& tryingTool() const { return m_window.tryingTool; }
    const StatusSnapshot& status() const { return m_agent.status; }
    const DaemonSupervisor::State& supervisorState() const { return m_agent.supervisorState; }
    const std::optional<Blocker>& blocker() const { return m_agent.blocker; }
    bool paused() const { return m_agent.paused; }
    const QString& nodeOverride() const { return m_agent.nodeOverride; }
    const std::optional<QString>& resolvedNode() const { return m_agent.resolvedNode; }
    bool nodeSearched() const { return m_agent.nodeSearched; }
    const std::optional<QString>& lastDaemonMessage() const { return m_agent.lastDaemonMessage; }
    const ActivityBuffer& activity() const { return m_activity.buffer; }
    const InspectCache& inspections() const { return m_tools.inspections(); }
    const QSet<QString>& inspecting() const { return m_tools.inspecting(); }
    const QMap<QString, QString>& inspectErrors() const { return m_tools.inspectErrors(); }
    const std::optional<PendingWriteTool>& pendingWriteTool() const {
        return m_tools.pendingWriteTool();
    }
    const std::optional<PendingBulkWrite>& pendingBulkWrite() const {
        return m_tools.pendingBulkWrite();
    }
    const std::optional<DiscoveryResult>& discovery() const { return m_import.discovery; }
    bool isDiscovering() const { return m_import.isDiscovering; }
    AccountPhase phase() const { return m_account.phase; }
    const std::optional<AccountIdentity>& identity() const { return m_account.identity; }
    const QList<AccountMachine>& machines() const { return m_account.machines; }
    bool machinesLoaded() const { return m_account.machinesLoaded; }
    const std::optional<QString>& machinesError() const { return m_account.machinesError; }
    const std::optional<MachineRemovalFailure>& removalFailure() const {
        return m_account.removalFailure;
    }
    bool isRegistering() const { return m_account.isRegistering; }
    // A sign-in callback is being completed, up to the end of the registration it may run.
    bool isCompletingSignIn() const { return m_account.isCompletingSignIn; }
    const std::optional<QString>& accountError() const { return m_account.accountError; }
    const std::optional<QString>& registrationError() const { return m_account.registrationError; }
    const std::optional<RegistrationFollowUp>& registrationFollowUp() const {
        return m_account.registrationFollowUp;
    }
    const QString& proposedMachineName() const { return m_account.proposedMachineName; }
    bool launchAtLogin() const { return m_loginItem.launchAtLogin; }
    const std::optional<QString>& launchAtLoginError() const {
        return m_loginItem.launchAtLoginError;
    }
    // Our agent wrote no fresh status for unresponsiveAfter and is being restarted.
    bool agentUnresponsive() const { return m_agent.agentUnresponsive; }
    // The agent's own words about why it cannot work, until it writes a fresh status.
    const std::optional<QString>& agentProblem() const { return m_agent.agentProblem; }

    // ---- What the views set -----------------------------------------------------------------
    void setSelection(const std::optional<SidebarItem>& selection);
    void setSettingsTab(SettingsTab tab);
    void setShowingAddServer(bool showing);
    void setAddServerStartsManual(bool manual);
    void setConfirmingSave(bool confirming);
    void setTryingTool(const std::optional<TryTarget>& target);
    void setPendingWriteTool(const std::optional<PendingWriteTool>& pending);
    void setPendingBulkWrite(const std::optional<PendingBulkWrite>& pending);
    void setProposedMachineName(const QString& name);
    void setLaunchAtLoginError(const std::optional<QString>& error);
    // The server editor's in-place edit of one draft entry; always notifies `draft`.
    void setDraftServer(const QString& name, const ServerConfig& server);

    // ---- Start-up and the status poll ---------------------------------------------------------
    // Runs once: loads the configuration and the inspect cache, starts the history read, the
    // account phase, the Node search with the agent's start, and the status poll.
    void bootstrap();
    // Reads the configuration file again into loadState, saved and draft.
    void reloadConfig();

    // ---- The bridge agent ---------------------------------------------------------------------
    void startDaemonIfPossible();
    // The environment of every agent process started with that Node.
    Environment childEnvironment(const QString& node) const;
    ConnectionState connectionState() const; // announced by connectionStateChanged()
    QString daemonSummary() const;           // announced by daemonSummaryChanged()
    void retryRegistration();
    void restartDaemon();
    void setPaused(bool paused);
    void setNodeOverride(const QString& path);
    void stopOtherDaemon();
    // At quit: stops the poll, waits for a token grant in flight to be answered and stored (at
    // most tokenWaitAtQuit), then stops the agent, blocking until it has ended (at most the
    // kill grace plus 3 seconds). Afterwards nothing starts the agent again.
    void shutdown();
    // At quit: blocks until every activity line handed to the activity file so far is
    // written and the file is back to its last 500 lines.
    void waitUntilActivityWritten();

    // ---- Editing and saving -------------------------------------------------------------------
    bool isDirty() const; // announced by dirtyChanged()
    void revert();
    // Whole seconds since the agent's last tool call, only while under a minute.
    std::optional<int> secondsSinceLastCall() const;
    void requestSave();
    void save();
    // Writes the draft over the configuration file as it is now, after a change outside this
    // application was noted (configFileChange).
    void replaceConfigFile();
    // A problem text, or nothing on success or when nothing changed.
    std::optional<QString> applyGeneral(const QString& machine);
    bool canChangeBackend() const; // announced by canChangeBackendChanged()
    std::optional<QString> applyBackend(const QString& publicBase, const QString& endpoint);
    void addServer(const QString& name, const ServerConfig& config);
    void removeServer(const QString& name);

    // ---- Server tools -------------------------------------------------------------------------
    void refreshTools(const QString& server);
    // The run state of the draft's entry of that name: a new entry under a saved server's
    // name is not that server, so it is unsaved. Announced by runStatesChanged().
    ServerRunState runState(const QString& server) const;
    // The run state of the saved server of that name, whatever the draft holds under it.
    ServerRunState savedRunState(const QString& server) const;
    // The connector URL of the draft's entry of that name: only a saved entry has one.
    std::optional<QUrl> connectorURL(const QString& server) const;
    bool hasBeenInspected(const QString& server) const;
    std::optional<QDateTime> inspectedAt(const QString& server) const;
    std::optional<QString> inspectError(const QString& server) const;
    ToolGroups toolGroups(const QString& server) const;
    void setTool(const QString& server, const ToolEntry& tool, bool on);
    void confirmPendingWriteTool();
    void setAllTools(const QString& server, ToolAccess access, bool on);
    void confirmPendingBulkWrite();
    void moveTool(const QString& server, const QString& tool, ToolAccess access);

    // ---- Import, connectors and trying a tool -------------------------------------------------
    void loadDiscovery();
    void importServers(const QList<DiscoveredServer>& servers);
    void openConnector(ConnectorApp app, const QString& server);
    // Never fails; stores nothing in the model.
    QCoro::Task<ToolRunOutcome> runTool(QString server, QString tool, JSONValue arguments);

    // ---- Account road -------------------------------------------------------------------------
    void signIn();
    void cancelSignIn();
    void handleCallback(const QUrl& url);
    void handleCallback(const QString& url);
    // Registers the proposed name unless another computer of the account is listed under it
    // (the screen asks first); the list is loaded first when it is not.
    void confirmMachineName();
    // The same, taking the name from the computer listed under it: a computer set up again
    // takes its own name back.
    void confirmMachineNameReplacing();
    // The account's loaded list names another computer so; this computer's own name is not.
    bool isAnotherComputersName(const QString& machine) const;
    QCoro::Task<void> loadMachines();
    void removeMachine(const QString& machine);
    void signOut();
    void refreshLaunchAtLogin();
    void setLaunchAtLogin(bool enabled);
    // The account client of the configuration's relay base (the saved one, else the draft's).
    AccountClient& client();
    // The computer must be named before it is registered.
    bool needsMachineName() const;
    // What a machine name that breaks the name rule is answered with, on every screen.
    static QString nameRuleText();

    // ---- The desktop's services, for the views ------------------------------------------------
    UrlOpener* urlOpener() const { return m_setup.urlOpener.get(); }
    Clipboard* clipboard() const { return m_setup.clipboard.get(); }
    FileRevealer* fileRevealer() const { return m_setup.fileRevealer.get(); }

Q_SIGNALS:
    void changed(tw::ModelField field);
    // A sign-in callback arrived: the shell raises the application's windows.
    void bringToFrontRequested();
    // The derived values: each is emitted right after changed() of any field it reads, so that
    // a view need not know what that is. The value itself may have stayed the same.
    void connectionStateChanged();
    void daemonSummaryChanged();
    void dirtyChanged();
    void canChangeBackendChanged();
    void runStatesChanged(); // of any server

private:
    friend class AppModelTestAccess;

    // ---- Observation helpers ------------------------------------------------------------------
    // Stores the value; notifies only when it differs from the current one.
    template <class T, class U>
    void assign(Field field, T& member, U&& value) {
        if (member == value)
            return;
        member = std::forward<U>(value);
        announce(field);
    }
    // For a change made in place: always notifies.
    void touch(Field field) { announce(field); }
    // Emits changed(field), then the change of every derived value that reads the field.
    void announce(Field field);

    // Starts a member coroutine on the next turn of the event loop (never inside the caller).
    // `start` returns the coroutine's task; the task runs on by itself.
    template <class Start>
    void startTask(Start start) {
        QTimer::singleShot(0, this, [start = std::move(start)]() mutable { (void)start(); });
    }

    // The user-facing text of an error: its own sentence, else "Something went wrong.".
    static QString describe(const std::exception& error);
    static QString describe(std::exception_ptr error);
    // The account client's answer that the user is not signed in.
    static bool isNotSignedIn(std::exception_ptr error);

    QSettings& settings() const { return *m_setup.settings; }
    BridgeConfig freshConfig(const QString& machine) const;
    void replaceDraft(const BridgeConfig& draft); // assigns and grows draftGeneration
    void repairSelection();

    // ---- Start-up and poll (AppModelStartup.cpp) ----------------------------------------------
    void chooseAccountPhase();
    // The loaded configuration, with missing endpoint identifiers written back when that works.
    BridgeConfig withEndpointIDsWritten(const BridgeConfig& config);
    void startPolling();
    void stopPolling();
    void schedulePoll();
    QCoro::Task<void> poll();
    QCoro::Task<void> loadActivityHistory();
    QCoro::Task<void> searchNodeAtStartup(QString override);
    StatusReader statusReader() const;
    QCoro::Task<StatusReader::Contents> readStatusInBackground();
    // Runs the Node search on the model's pool.
    QCoro::Task<std::optional<QString>> locateNode(QString override);
    bool isOwnChildRunning() const;
    // Ends our agent when it has written no fresh status for too long by the steady clock.
    void watchAgentProgress();
    // A server that has just come up, whose tools no inspection has brought yet, is asked.
    void inspectServersThatCameUp();

    // ---- The agent (AppModelAgent.cpp) --------------------------------------------------------
    DaemonSupervisor::Configuration supervisorConfiguration(const QString& node,
                                                            const QString& script) const;
    struct SupervisorInbox;
    void createSupervisor(const DaemonSupervisor::Configuration& configuration);
    void drainSupervisorInbox();
    void handleSupervisorEvent(quint64 serial, const DaemonSupervisor::Event& event);
    void takeSupervisorEvent(quint64 serial, const DaemonSupervisor::Event& event,
                             QStringList& calls);
    void takeStandardOutputLine(const QString& line, QStringList& calls);
    void announceCalls(const QStringList& calls);
    void registerIfDue();
    QCoro::Task<void> registerAfterStopping(QString machine);
    // The failed registration's next attempt, now.
    void retryRegistrationOnSchedule();
    QCoro::Task<void> stopSupervisor();
    QCoro::Task<void> restartAfterStopping();
    QCoro::Task<void> applyNodeOverride(QString override);
    // The agent script's path when that file exists.
    std::optional<QString> agentScript() const;
    // What to show when agentScript() has none: the path that was looked for.
    Blocker agentMissingBlocker() const;
    bool isRegistrationHeldBack() const;
    void noteRegistrationAttempt();
    void forgetRegistrationAttempt();

    // ---- Account road (AppModelAccount.cpp) ---------------------------------------------------
    // A callback being completed, until its identity is known: cancelSignIn() abandons it.
    struct SignInCompletion {
        AccountClient* account = nullptr; // one of m_account.clients
        std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
        bool tokensStored = false;
    };
    // How a registration treats the bridge agent.
    enum class RegistrationKind {
        // The caller stopped the agent (or it is not running): it starts when registered.
        fresh,
        // The computer is registered under this name already and its registration is being
        // confirmed: the agent runs on under it, also when the confirmation fails.
        confirming,
    };
    // Registers this computer under the name; answers whether it was registered and saved.
    QCoro::Task<bool> registerThisMac(QString machine,
                                      RegistrationKind kind = RegistrationKind::fresh);
    QCoro::Task<void> signedOutLocally();
    // The start-up's look into the token store, off the main thread.
    QCoro::Task<void> readStoredSignIn();
    // The keyring holds the sign-in but cannot give it now: a registered computer's bridge
    // runs on under its registration, and the window says what to do.
    void keepSignInWhileKeyringFails(const QString& reason);
    static bool isKeyringProblem(std::exception_ptr error);
    // At quit: runs the event loop until no client has a token grant in flight, or the bound.
    void waitForTokenWork();
    // The relay no longer takes this sign-in: signs out locally and says so.
    QCoro::Task<void> signInEnded();
    QCoro::Task<void> refreshAccount();
    // The tasks behind the account operations that return at once. The client is one of
    // m_account.clients, which lives as long as the model.
    QCoro::Task<void> beginSignIn(QUuid attempt, AccountClient* account);
    QCoro::Task<void> completeSignIn(QString callback, AuthSession session,
                                     std::shared_ptr<SignInCompletion> completion);
    void confirmName(bool replacing);
    QCoro::Task<void> registerNamedComputer(QString machine, bool replacing);
    // The name to offer for this computer: the wanted one, or with a number added when
    // another computer of the account has it.
    QString unlistedMachineName(const QString& wanted) const;
    // The name the model offers at the naming screen, before the account's list is known.
    QString firstProposedMachineName() const;
    // Once the list is known: an offer the user has not changed moves off a listed name.
    void proposeUnlistedMachineName();
    QCoro::Task<void> removeMachineFromAccount(QString machine);
    QCoro::Task<void> signOutAndForget();
    // Ends the sign-in attempt now wanted, showing why.
    void abandonSignIn(const QString& reason);
    // Ends the completion of a callback: nothing of it is stored, its tokens are deleted.
    void abandonCompletion();
    // After a registration: the list that names this computer, not one asked for before.
    void reloadMachinesAfterRegistration();
    // loadMachines() without waiting for a registration.
    QCoro::Task<void> fetchMachines();
    // After a failed one: the list asked for while it ran, if any.
    void loadDeferredMachines();
    void bringToFront();
    std::optional<QString> strayLinkText() const;
    // A note on what to do after a stray link goes once there is nothing to go on with.
    void forgetStrayLinkNote();
    // Registration steps 3 to 9: the account identifier the relay answered. Throws. A
    // registration of the saved name stops before the relay when a rename left that name.
    QCoro::Task<QString> registerDeviceKey(QString machine, bool ofTheSavedName);
    // Writes the machine name and account into the configuration and the draft. Throws.
    void saveRegistration(const QString& machine, const QString& account);
    void noteRegistrationFailure(std::exception_ptr failure, RegistrationKind kind);
    // The signed-in computer whose file names the identity's account: registered before.
    bool isRegisteredWithIdentity() const;
    void scheduleRegistrationRetry();
    void cancelRegistrationRetry();

    // ---- Editing and saving (AppModelEditing.cpp) ---------------------------------------------
    // A save of `before` that came back as `written` may have drawn endpoint identifiers; the
    // draft's servers still without one take them, when they are those saved servers.
    void adoptDrawnEndpointIDs(BridgeConfig& draft, const BridgeConfig& before,
                               const BridgeConfig& written) const;
    void saveDraft(bool overChangedFile);
    void growDraftGeneration();
    // The first server by title, or nothing when the draft has none.
    void selectFirstServer();

    // ---- The configuration file against what the model knows (AppModelConfigFile.cpp) -------
    void rememberConfigFile(const FileDigest& digest);
    // What the file holds now, when that is not what the model last read or wrote.
    std::optional<ConfigLoadResult> configFileChangedOutside() const;
    // Notes the change for the banner and throws ConfigError::changedOutside.
    [[noreturn]] void refuseChangedConfigFile(const ConfigLoadResult& now);
    void noteConfigFileChange(const ConfigLoadResult& now, bool agentStopped);
    // Writes the configuration and remembers the file; throws ConfigError.
    BridgeConfig writeConfigFile(const BridgeConfig& config);
    // The same, but only while the file still holds what the model last read or wrote.
    BridgeConfig writeConfigFileIfUnchanged(const BridgeConfig& config);
    // After the agent exited: keeps it stopped while the file does not load.
    QCoro::Task<void> stopAgentIfConfigUnreadable();

    // ---- Server tools (AppModelTools.cpp) -----------------------------------------------------
    // What the tools area reads and edits of the rest of the model.
    ServerTools::Context toolsContext();
    QCoro::Task<void> inspectServer(InspectRunner runner, QString server, quint64 ticket,
                                    ServerConfig config);

    // ---- Import (AppModelImport.cpp) ----------------------------------------------------------
    QCoro::Task<void> discoverServers(BridgeConfig draft);

    // ---- The model's state, one struct per area -----------------------------------------------
    // Each area holds its observed properties (its Fields, in their order), then the state no
    // view reads, and names the files of its operations; where another area's file reads or
    // changes it, `m_<area>.` shows it. An area with rules of its own is a class of its own
    // that keeps its state private (the tools: ServerTools).

    // The configuration file, what was read of it and the draft edited against it
    // (AppModelEditing.cpp, AppModelConfigFile.cpp).
    struct DraftAndFile {
        explicit DraftAndFile(const QString& configURL)
            : store(configURL) {}

        ConfigLoadResult loadState = ConfigLoadResult::missing();
        std::optional<BridgeConfig> saved;
        BridgeConfig draft;
        int draftGeneration = 0;
        std::optional<QString> saveError;
        std::optional<ConfigFileChange> configFileChange;
        bool confirmingSave = false;
        // Unobserved.
        ConfigStore store;
        // The configuration file's bytes as last read or written; every write checks the file
        // against it. The version grows with each, so that a slow look can tell it is outdated.
        FileDigest configDigest;
        quint64 configFileVersion = 0;
    };

    // What the windows show and have open, as the views set it (AppModel.cpp).
    struct WindowState {
        std::optional<SidebarItem> selection;
        SettingsTab settingsTab = SettingsTab::general;
        bool showingAddServer = false;
        bool addServerStartsManual = false;
        std::optional<TryTarget> tryingTool;
    };

    // The calls the agent made: the list shown and the file it is kept in (AppModelAgent.cpp,
    // AppModelStartup.cpp).
    struct Activity {
        ActivityBuffer buffer{activityCapacity};
        std::unique_ptr<ActivityWriter> writer; // absent in a preview
    };

    // The bridge agent: Node, the supervisor and the status poll (AppModelAgent.cpp,
    // AppModelStartup.cpp).
    struct AgentState {
        StatusSnapshot status = StatusSnapshot::notRunning();
        DaemonSupervisor::State supervisorState = DaemonSupervisor::State::stopped();
        std::optional<Blocker> blocker;
        bool paused = false;
        QString nodeOverride;
        std::optional<QString> resolvedNode;
        bool nodeSearched = false;
        std::optional<QString> lastDaemonMessage;
        bool agentUnresponsive = false;
        std::optional<QString> agentProblem;
        // Unobserved.
        std::unique_ptr<DaemonSupervisor> supervisor;
        quint64 supervisorSerial = 0; // tags the events of the current supervisor
        std::shared_ptr<SupervisorInbox> supervisorInbox; // its events on their way here
        QTimer pollTimer;
        quint64 pollPass = 0; // a pass in flight is dropped when this moves on
        std::optional<StatusReader::Contents> statusFile; // as the poll last read it
        bool polling = false;
        // The child the poll watches, since when, and the status it last wrote.
        std::optional<qint32> watchedChild;
        SteadyClock::TimePoint watchedSince{};
        std::optional<double> watchedUpdatedAt;
        // The saved servers the running agent reported up at the last poll.
        QSet<QString> serversUp;
        quint64 nodeSearch = 0; // only the newest Node search sets resolvedNode
    };

    // What other applications configure (AppModelImport.cpp).
    struct ImportState {
        std::optional<DiscoveryResult> discovery;
        bool isDiscovering = false;
    };

    // The sign-in, the account's computers and this computer's registration
    // (AppModelAccount.cpp, AppModelRegistration.cpp).
    struct AccountState {
        AccountPhase phase = AccountPhase::signedOut;
        std::optional<AccountIdentity> identity;
        QList<AccountMachine> machines;
        bool machinesLoaded = false;
        std::optional<QString> machinesError;
        std::optional<MachineRemovalFailure> removalFailure;
        bool isRegistering = false;
        bool isCompletingSignIn = false;
        std::optional<QString> accountError;
        std::optional<QString> registrationError;
        std::optional<RegistrationFollowUp> registrationFollowUp;
        QString proposedMachineName;
        // Unobserved.
        std::optional<AuthSession> pendingSession;
        std::optional<QUuid> signInAttempt;
        std::shared_ptr<SignInCompletion> completion;
        // The machine-list request in flight; callers meanwhile wait for its answer.
        std::shared_ptr<SharedOutcome<bool>> machinesRequest;
        // The list was asked for while a registration that reloads it was under way.
        bool machinesDeferred = false;
        // The identity is being asked for at start-up; the list need not ask as well.
        bool refreshingIdentity = false;
        // Children: QObject deletes them once the model's guards read it gone, so the requests
        // their transports end on the way resume into no half-destroyed model.
        std::map<QString, AccountClient*> clients;
        // The registration interval is measured on the steady clock; the wall time serves only
        // the comparison with the status file's time.
        std::optional<QDateTime> lastRegistrationAttempt;
        std::optional<SteadyClock::TimePoint> lastRegistrationSteady;
        // The failed registration's next attempt, and the delay after the attempt after that.
        QTimer registrationRetry;
        std::chrono::milliseconds registrationRetryDelay{0};
        // The registration under way keeps the agent running.
        bool registrationKeepsAgent = false;
        // The name the relay has this computer under, as far as this run knows.
        std::optional<QString> registeredMachine;
    };

    // Whether the application starts at login (AppModelAccount.cpp).
    struct LoginItemState {
        bool launchAtLogin = false;
        std::optional<QString> launchAtLoginError;
    };

    // ---- The model as a whole -----------------------------------------------------------------
    AppModelSetup m_setup;
    BridgePaths m_paths;
    bool m_runsWithoutAccount = false;
    bool m_isPreview = false;

    // ---- The areas ----------------------------------------------------------------------------
    // The activity file's writer outlives the pool, whose work may still use it; the agent's
    // supervisor goes before both.
    DraftAndFile m_file;
    WindowState m_window;
    Activity m_activity;
    QThreadPool m_pool; // background reads and Node searches
    AgentState m_agent;
    // The servers' tools, the inspections and the write tools' confirmations (ServerTools.h).
    ServerTools m_tools{toolsContext()};
    ImportState m_import;
    AccountState m_account;
    LoginItemState m_loginItem;
    bool m_bootstrapped = false;
    bool m_shutDown = false;
};

} // namespace tw
