/*
 * Checks that an AppModel built from a PreviewState and a folder shows that state and leaves the
 * world outside it alone. Tables pair a state with one operation; callTheRow runs each pair over a
 * folder of tempting files, with recorders in place of the desktop services, and compares files,
 * child processes and requests afterwards. The editing operations also run side by side on a real
 * model in a sandbox and on a preview, and must end alike. A reader of the model's header ties the
 * tables to its public operations, so an operation without a row fails. Checks come after
 * settle(), because an operation may queue work.
 */
#include "AppModelTestAccess.h"
#include "FileChecks.h"
#include "ModelSandbox.h"
#include "RecordingPlatform.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "ToolEntries.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace tw;
using tw::test::tool;
using tw::test::writeFile;

using Operation = std::function<void(AppModel&)>;
// addColumn and QFETCH pass values by meta type, so the function type has to be registered before
// it can be a column of a test table.
Q_DECLARE_METATYPE(Operation)

namespace {

// Everything through which a model reaches the desktop or another process, each noting what
// it was asked.
struct Recorders {
    // The recorders are held by shared pointer because record() hands the same objects to the
    // model: what the model notes in them can then be read here after the operation.
    std::shared_ptr<test::RecordingUrlOpener> urlOpener =
        std::make_shared<test::RecordingUrlOpener>();
    std::shared_ptr<test::RecordingClipboard> clipboard =
        std::make_shared<test::RecordingClipboard>();
    std::shared_ptr<test::RecordingFileRevealer> fileRevealer =
        std::make_shared<test::RecordingFileRevealer>();
    std::shared_ptr<test::RecordingLoginItem> loginItem =
        std::make_shared<test::RecordingLoginItem>();
    // Shared for the same reason: the lambdas in record() each keep a copy of this pointer and
    // append to the one list.
    std::shared_ptr<QStringList> processRequests = std::make_shared<QStringList>();

    // What was asked of any of them, for a failure message; empty when nothing was.
    QStringList requests() const {
        // The entries are grouped by kind, process requests first, so their order does not tell
        // which request came first.
        QStringList all = *processRequests;
        for (const QUrl& url : urlOpener->opened)
            all.append(QStringLiteral("open ") + url.toString());
        for (const QString& text : clipboard->texts)
            all.append(QStringLiteral("copy ") + text);
        for (const QString& path : fileRevealer->revealed)
            all.append(QStringLiteral("reveal ") + path);
        for (bool enable : loginItem->requested)
            all.append(enable ? QStringLiteral("login item on") : QStringLiteral("login item off"));
        return all;
    }
};

// Puts recording desktop services into a built preview, together with the seams that would
// search for Node, probe the old launch agent or signal a process, to catch any operation that
// would use them.
void record(AppModel& model, const Recorders& recorders) {
    // The setup is taken by reference, so the replacements act on the model itself. This has to
    // happen after construction, and before the operation under test, or a request made in between
    // would go unrecorded.
    AppModelSetup& setup = tw::AppModelTestAccess::setup(model);
    setup.urlOpener = recorders.urlOpener;
    setup.clipboard = recorders.clipboard;
    setup.fileRevealer = recorders.fileRevealer;
    setup.loginItem = recorders.loginItem;
    const std::shared_ptr<QStringList> requests = recorders.processRequests;
    // Both seams note the question and then answer that there is no Node, so a search that reaches
    // them leaves its trace without touching the disk or starting a shell.
    setup.nodeLocator = NodeLocator(
        {},
        [requests](const QString& path) {
            requests->append(QStringLiteral("test Node at ") + path);
            return false;
        },
        [requests] {
            requests->append(QStringLiteral("ask the login shell for Node"));
            return std::optional<QString>();
        });
    // This seam and the two below answer false after noting the question. No real process is
    // probed or signalled, even if an operation gets this far.
    setup.launchAgentLoaded = [requests] {
        requests->append(QStringLiteral("probe the launch agent"));
        return false;
    };
    setup.isAlive = [requests](qint32 pid) {
        requests->append(QStringLiteral("is alive ") + QString::number(pid));
        return false;
    };
    setup.terminateOtherAgent = [requests](qint32 pid) {
        requests->append(QStringLiteral("terminate ") + QString::number(pid));
        return false;
    };
}

} // namespace

namespace {

// True while this process has a child, running or not yet reaped.
bool hasAnyChild() {
    // WNOHANG makes the call succeed at once while a child is still running, and WNOWAIT leaves an
    // ended child unreaped for whoever owns it. Without children the call fails with ECHILD, the
    // one result that gives false; another error counts as a child, so a failed probe cannot pass
    // for a clean answer.
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD;
}

// Every file under the folder with its bytes.
QMap<QString, QByteArray> contents(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Folders and hidden entries are listed too, so that a new empty folder or a dot file makes
    // two snapshots differ.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Paths are stored relative to the folder. A directory cannot be opened for reading and
        // gets the marker instead of bytes; an unreadable file would get the same marker.
        files.insert(QDir(folder).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<folder>"));
    }
    return files;
}

// Turns the spy's emissions of AppModel::changed into the names of the fields, in the order they
// were emitted, for a failure message. A field that was announced twice appears twice.
QString fieldNames(const QSignalSpy& spy) {
    QStringList names;
    for (const QList<QVariant>& emission : spy)
        names.append(QString::fromLatin1(QMetaEnum::fromType<AppModel::Field>().valueToKey(
            int(emission.first().value<AppModel::Field>()))));
    return names.join(u", ");
}

// The starting point of most rows: the sample world with the notes server selected. It has a saved
// configuration, which rows rely on when they write through state.saved.
PreviewState populated() {
    return SampleData::populated(SidebarItem::server(QStringLiteral("notes")));
}

// Builds a new sample state on each call and lets the callback alter it in place, so one row's
// change cannot reach another row. The callback must take the state by reference, or its edits
// would be lost with the copy.
template <class Change>
PreviewState populatedWith(Change change) {
    PreviewState state = populated();
    change(state);
    return state;
}

// The draft expected when neither a saved configuration nor a draft is given: a machine name and
// the default endpoint, with the other fields at their initial values.
BridgeConfig freshDraft(const QString& machine) {
    BridgeConfig config;
    config.machine = machine;
    config.endpoint = BridgeConfig::defaultEndpoint();
    return config;
}

// Differs from the sample configuration in one tool's setting, which is enough for the draft to
// count as edited against the saved one.
BridgeConfig editedSample() {
    BridgeConfig draft = SampleData::config();
    draft.servers[QStringLiteral("notes")].setTool(QStringLiteral("create_note"), true,
                                                   ToolAccess::write);
    return draft;
}

// One call of a model operation on a preview of `state`. The name starts with the operation's.
struct PreviewCall {
    // everyPublicOperationIsCalled cuts this at the first space or comma and looks for the rest in
    // the header, so "refreshTools, never inspected" counts as refreshTools. A misspelled first
    // word leaves its operation reported as never called.
    QString name;
    PreviewState state;
    Operation operation;
};

// The column names and types here must match the QFETCH lines of callTheRow, which looks them up
// by name at run time.
void addRows(const QList<PreviewCall>& calls) {
    QTest::addColumn<PreviewState>("state");
    QTest::addColumn<Operation>("operation");
    for (const PreviewCall& call : calls)
        QTest::newRow(qPrintable(call.name)) << call.state << call.operation;
}

// What a preview answers without changing anything: every operation that would write a file,
// start a process, open something or reach a server, and every read.
QList<PreviewCall> callsThatChangeNothing() {
    QList<PreviewCall> calls;
    const PreviewState sample = populated();
    const auto row = [&calls](const char* name, const PreviewState& state, Operation operation) {
        calls.append({QString::fromLatin1(name), state, std::move(operation)});
    };

    row("save", sample, [](AppModel& model) { model.save(); });
    // The edited draft gives the save something to write. On the plain sample, draft and saved
    // agree, so a missing guard might not show there.
    row("save with draft edits",
        populatedWith([](PreviewState& state) { state.draft = editedSample(); }),
        [](AppModel& model) { model.save(); });
    row("requestSave with draft edits",
        populatedWith([](PreviewState& state) { state.draft = editedSample(); }),
        [](AppModel& model) { model.requestSave(); });
    // QCOMPARE and QVERIFY leave the enclosing function with a bare return when they fail, so
    // these lambdas must return void. A failure here ends only the lambda; callTheRow still goes
    // on to its own checks, and the row is reported as failed.
    row("applyGeneral", sample, [](AppModel& model) {
        QCOMPARE(model.applyGeneral(QStringLiteral("studio")), std::nullopt);
    });
    row("applyBackend", sample, [](AppModel& model) {
        QCOMPARE(model.applyBackend(QStringLiteral("https://relay.example"),
                                    QStringLiteral("wss://relay.example/device")),
                 u"Sign out before changing backends.");
    });
    row("refreshTools", sample,
        [](AppModel& model) { model.refreshTools(QStringLiteral("notes")); });
    // The preview has no cached inspection for this server, so the row covers a refresh that
    // cannot fall back on an earlier result.
    row("refreshTools, never inspected", sample,
        [](AppModel& model) { model.refreshTools(QStringLiteral("ha")); });
    row("loadDiscovery", sample, [](AppModel& model) { model.loadDiscovery(); });
    row("openConnector claude", sample, [](AppModel& model) {
        model.openConnector(ConnectorApp::claude, QStringLiteral("notes"));
    });
    row("openConnector chatGPT", sample, [](AppModel& model) {
        model.openConnector(ConnectorApp::chatGPT, QStringLiteral("messages"));
    });
    // runTool hands back a task; waitFor runs the event loop until it has finished, so the outcome
    // can be compared inside the row.
    row("runTool", sample, [](AppModel& model) {
        const ToolRunOutcome outcome =
            QCoro::waitFor(model.runTool(QStringLiteral("notes"), SampleData::notesSearchTool(),
                                         JSONValue::Object{{QStringLiteral("query"), "packing"}}));
        QCOMPARE(outcome, ToolRunOutcome::failed(QStringLiteral("Not available in a preview.")));
    });
    row("bootstrap", sample, [](AppModel& model) { model.bootstrap(); });
    row("reloadConfig", sample, [](AppModel& model) { model.reloadConfig(); });
    row("startDaemonIfPossible", sample, [](AppModel& model) { model.startDaemonIfPossible(); });
    // Status and supervisor both say that nothing runs, so a start could not be skipped merely
    // because the daemon is already up.
    row("startDaemonIfPossible, stopped", populatedWith([](PreviewState& state) {
            state.status = StatusSnapshot::notRunning();
            state.supervisorState = DaemonSupervisor::State::stopped();
        }),
        [](AppModel& model) { model.startDaemonIfPossible(); });
    row("restartDaemon", sample, [](AppModel& model) { model.restartDaemon(); });
    row("setPaused on", sample, [](AppModel& model) { model.setPaused(true); });
    // Starts paused so that the call asks for a real change. callTheRow then compares paused()
    // with the row's state and expects it to be still true.
    row("setPaused off", populatedWith([](PreviewState& state) { state.paused = true; }),
        [](AppModel& model) { model.setPaused(false); });
    row("setNodeOverride", sample,
        [](AppModel& model) { model.setNodeOverride(QStringLiteral("/opt/node/bin/node")); });
    // The blocker carries the test's own process id. A terminate request would therefore be aimed
    // at the test itself, which is why the recording seam has to be in place before the call.
    row("stopOtherDaemon", populatedWith([](PreviewState& state) {
            state.blocker = Blocker::otherDaemon(qint32(getpid()));
        }),
        [](AppModel& model) { model.stopOtherDaemon(); });
    // Without an account in the saved configuration there is something left to register, so the
    // retry has a reason to go ahead.
    row("retryRegistration",
        populatedWith([](PreviewState& state) { state.saved->account = std::nullopt; }),
        [](AppModel& model) { model.retryRegistration(); });
    row("registerIfDue", sample,
        [](AppModel& model) { tw::AppModelTestAccess::registerIfDue(model); });
    row("shutdown", sample, [](AppModel& model) { model.shutdown(); });
    row("signIn", populatedWith([](PreviewState& state) {
            state.phase = AccountPhase::signedOut;
            state.identity = std::nullopt;
        }),
        [](AppModel& model) { model.signIn(); });
    // The phase is the one in which a sign-in expects its callback, so the address is not turned
    // away just for arriving at the wrong moment.
    row("handleCallback",
        populatedWith([](PreviewState& state) { state.phase = AccountPhase::waitingForBrowser; }),
        [](AppModel& model) {
            model.handleCallback(QUrl(QStringLiteral("tarnwick://oauth/callback?code=c&state=s")));
        });
    row("confirmMachineName", populatedWith([](PreviewState& state) {
            state.phase = AccountPhase::namingMachine;
            state.saved->account = std::nullopt;
        }),
        [](AppModel& model) { model.confirmMachineName(); });
    row("confirmMachineNameReplacing", populatedWith([](PreviewState& state) {
            state.phase = AccountPhase::namingMachine;
            state.saved->account = std::nullopt;
        }),
        [](AppModel& model) { model.confirmMachineNameReplacing(); });
    row("isAnotherComputersName", sample,
        [](AppModel& model) { QVERIFY(!model.isAnotherComputersName(model.saved()->machine)); });
    row("loadMachines", sample, [](AppModel& model) { QCoro::waitFor(model.loadMachines()); });
    row("removeMachine", sample,
        [](AppModel& model) { model.removeMachine(QStringLiteral("air")); });
    row("signOut", sample, [](AppModel& model) { model.signOut(); });
    row("refreshLaunchAtLogin", sample, [](AppModel& model) { model.refreshLaunchAtLogin(); });
    row("setLaunchAtLogin off", sample, [](AppModel& model) { model.setLaunchAtLogin(false); });
    // Starts from off, so switching on is a real change and a missing guard would reach the
    // recorded login item.
    row("setLaunchAtLogin on",
        populatedWith([](PreviewState& state) { state.launchAtLogin = false; }),
        [](AppModel& model) { model.setLaunchAtLogin(true); });
    // The overload that takes text. The header check sees one name for both overloads, so it would
    // not notice if this row were removed.
    row("handleCallback, as text",
        populatedWith([](PreviewState& state) { state.phase = AccountPhase::waitingForBrowser; }),
        [](AppModel& model) {
            model.handleCallback(QStringLiteral("tarnwick://oauth/callback?code=c&state=s"));
        });
    row("replaceConfigFile", sample, [](AppModel& model) { model.replaceConfigFile(); });
    row("waitUntilActivityWritten", sample,
        [](AppModel& model) { model.waitUntilActivityWritten(); });
    // The account client of a preview keeps everything in memory and reaches no relay.
    row("client", sample, [](AppModel& model) {
        QVERIFY(!model.client().isSignedIn());
        const AppModelSetup& setup = tw::AppModelTestAccess::setup(model);
        QVERIFY(dynamic_cast<InMemoryTokenStore*>(setup.tokenStore.get()));
        QVERIFY(dynamic_cast<InMemoryClientIDStore*>(setup.clientIDStore.get()));
        // The transport has to exist and must not be the URLSessionTransport; a null pointer would
        // fail as well. The two stores above are checked by type too, since a dynamic_cast to the
        // in-memory class gives null for any unrelated one.
        QVERIFY(setup.transport && !dynamic_cast<URLSessionTransport*>(setup.transport.get()));
    });

    // The reads, some of them computed from several fields.
    const QString notes = QStringLiteral("notes");
    row("childEnvironment", sample, [](AppModel& model) {
        QVERIFY(!model.childEnvironment(QStringLiteral("/usr/bin/node")).isEmpty());
    });
    // The value is discarded on purpose here and in similar rows: what counts is that the read
    // emits no change, asks nothing of the desktop and writes no file, which callTheRow checks.
    row("connectionState", sample, [](AppModel& model) { (void)model.connectionState(); });
    row("daemonSummary", sample, [](AppModel& model) { (void)model.daemonSummary(); });
    row("isDirty", sample, [](AppModel& model) { QVERIFY(!model.isDirty()); });
    row("secondsSinceLastCall", sample,
        [](AppModel& model) { (void)model.secondsSinceLastCall(); });
    row("canChangeBackend", sample, [](AppModel& model) { QVERIFY(!model.canChangeBackend()); });
    row("needsMachineName", sample, [](AppModel& model) { (void)model.needsMachineName(); });
    row("runState", sample, [notes](AppModel& model) { (void)model.runState(notes); });
    row("savedRunState", sample, [notes](AppModel& model) { (void)model.savedRunState(notes); });
    row("connectorURL", sample, [notes](AppModel& model) { (void)model.connectorURL(notes); });
    row("hasBeenInspected", sample,
        [notes](AppModel& model) { QVERIFY(model.hasBeenInspected(notes)); });
    row("inspectedAt", sample, [notes](AppModel& model) { (void)model.inspectedAt(notes); });
    row("inspectError", sample, [notes](AppModel& model) { (void)model.inspectError(notes); });
    row("toolGroups", sample, [notes](AppModel& model) { (void)model.toolGroups(notes); });
    // A static function needs no model, but the header check lists it like the others, so it needs
    // a row to be found.
    row("nameRuleText", sample, [](AppModel&) { (void)AppModel::nameRuleText(); });
    row("defaultMachineName", sample, [](AppModel&) { (void)AppModel::defaultMachineName(); });
    return calls;
}

// The edits a preview makes in memory exactly as the real model does.
QList<std::pair<QString, Operation>> editingCalls() {
    // These operations run both on previews alone and in the comparison with a real model. They
    // must therefore name servers and tools of the sample configuration, and may not count on
    // anything that only a preview holds.
    const QString notes = QStringLiteral("notes");
    return {
        {QStringLiteral("revert after an edit"),
         [notes](AppModel& model) {
             // The server is copied, edited and handed back through setDraftServer, so the draft
             // has really changed before revert() has to undo it.
             ServerConfig edited = model.draft().servers.value(notes);
             edited.setTool(QStringLiteral("create_note"), true, ToolAccess::write);
             model.setDraftServer(notes, edited);
             model.revert();
         }},
        {QStringLiteral("addServer"),
         [](AppModel& model) {
             ServerConfig mail = SampleData::node(QStringLiteral("pelmark"));
             mail.title = QStringLiteral("Mail");
             model.addServer(QStringLiteral("mail"), mail);
         }},
        {QStringLiteral("removeServer"),
         [](AppModel& model) { model.removeServer(QStringLiteral("messages")); }},
        {QStringLiteral("removeServer, selected"),
         [notes](AppModel& model) {
             // The row selects the server itself because the comparison test starts from the real
             // model's selection, which need not be this server. Removing the selected entry
             // forces the model to settle on another selection, and that has to agree in both
             // models.
             model.setSelection(SidebarItem::server(notes));
             model.removeServer(notes);
         }},
        {QStringLiteral("importServers"),
         [](AppModel& model) { model.importServers(SampleData::discovery().servers.mid(3)); }},
        {QStringLiteral("setTool read off"),
         [notes](AppModel& model) {
             model.setTool(notes, tool(QStringLiteral("get_note"), ToolAccess::read, true), false);
         }},
        {QStringLiteral("setTool write on asks"),
         [notes](AppModel& model) {
             // Switching a write tool on is meant to leave a request waiting rather than change
             // the draft directly; the comparison therefore looks at pendingWriteTool as well as
             // the draft.
             model.setTool(notes, tool(QStringLiteral("create_note"), ToolAccess::write, false),
                           true);
         }},
        {QStringLiteral("confirmPendingWriteTool"),
         [notes](AppModel& model) {
             // The confirmation acts on the request that is waiting, so the row has to raise one
             // first; without it there would be nothing to confirm.
             model.setTool(notes, tool(QStringLiteral("create_note"), ToolAccess::write, false),
                           true);
             model.confirmPendingWriteTool();
         }},
        {QStringLiteral("setAllTools write on asks"),
         [](AppModel& model) {
             model.setAllTools(QStringLiteral("reminders"), ToolAccess::write, true);
         }},
        {QStringLiteral("confirmPendingBulkWrite"),
         [](AppModel& model) {
             // As with the single tool, the bulk request must be raised before it can be
             // confirmed.
             model.setAllTools(QStringLiteral("reminders"), ToolAccess::write, true);
             model.confirmPendingBulkWrite();
         }},
        {QStringLiteral("moveTool"),
         [notes](AppModel& model) {
             model.moveTool(notes, QStringLiteral("get_note"), ToolAccess::write);
         }},
        {QStringLiteral("setAllTools read off"),
         [notes](AppModel& model) { model.setAllTools(notes, ToolAccess::read, false); }},
    };
}

// What works on a preview's memory: the edits, what the views set, and abandoning a sign-in.
QList<PreviewCall> callsOnMemory() {
    QList<PreviewCall> calls;
    // Each edit gets its own populated state, so the rows do not build on each other and can run
    // alone or in another order.
    for (const auto& [name, operation] : editingCalls())
        calls.append({name, populated(), operation});
    // The default argument is evaluated at each call that leaves the state out, so those rows also
    // start from a state of their own.
    const auto row = [&calls](const char* name, Operation operation,
                              const PreviewState& state = populated()) {
        calls.append({QString::fromLatin1(name), state, std::move(operation)});
    };
    const QString notes = QStringLiteral("notes");
    row("setSelection", [](AppModel& model) { model.setSelection(SidebarItem::activity()); });
    row("setSettingsTab", [](AppModel& model) { model.setSettingsTab(SettingsTab::account); });
    row("setShowingAddServer", [](AppModel& model) { model.setShowingAddServer(true); });
    row("setAddServerStartsManual", [](AppModel& model) { model.setAddServerStartsManual(true); });
    row("setConfirmingSave", [](AppModel& model) { model.setConfirmingSave(true); });
    row("setTryingTool", [notes](AppModel& model) {
        model.setTryingTool(
            TryTarget{notes, tool(QStringLiteral("get_note"), ToolAccess::read, true)});
    });
    row("setPendingWriteTool", [notes](AppModel& model) {
        model.setPendingWriteTool(PendingWriteTool{notes, QStringLiteral("create_note")});
    });
    row("setPendingBulkWrite", [notes](AppModel& model) {
        model.setPendingBulkWrite(PendingBulkWrite{notes, {QStringLiteral("create_note")}});
    });
    row("setProposedMachineName",
        [](AppModel& model) { model.setProposedMachineName(QStringLiteral("studio")); });
    row("setLaunchAtLoginError",
        [](AppModel& model) { model.setLaunchAtLoginError(QStringLiteral("refused")); });
    row("setDraftServer", [](AppModel& model) {
        model.setDraftServer(QStringLiteral("mail"), SampleData::node(QStringLiteral("pelmark")));
    });
    // The phase is set to a sign-in in progress, since otherwise there would be nothing to
    // abandon.
    row(
        "cancelSignIn", [](AppModel& model) { model.cancelSignIn(); },
        populatedWith([](PreviewState& state) { state.phase = AccountPhase::waitingForBrowser; }));
    return calls;
}

// The public member functions of AppModel whose bodies are not in its header, read from the
// header itself: the operations and the computed reads. Constructors are left out.
QStringList publicOperations() {
    // An empty list stands for a header that could not be opened or did not have the expected
    // shape. The caller notices this because it first asks for a few names that must be present.
    QFile file(test::sourceDir() + QStringLiteral("/src/model/AppModel.h"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Each search starts where the previous one ended, so the first "public:" after the class line
    // and the first "Q_SIGNALS:" after that are used. Public functions declared after the signals
    // are not seen. A marker that is absent gives -1 and ends the reading below.
    const qsizetype classStart = text.indexOf(QStringLiteral("class AppModel final"));
    const qsizetype publicStart = text.indexOf(QStringLiteral("public:"), classStart);
    const qsizetype publicEnd = text.indexOf(QStringLiteral("Q_SIGNALS:"), publicStart);
    if (classStart < 0 || publicStart < 0 || publicEnd < 0)
        return {};
    // Seven is the length of "public:", so the section starts right after the colon and stops
    // before the signals.
    QString section = text.mid(publicStart + 7, publicEnd - publicStart - 7);
    // Comments go first, because a brace, a parenthesis or a semicolon in their text would upset
    // the counting below. Only line comments are removed.
    section.remove(QRegularExpression(QStringLiteral("//[^\n]*")));

    // Statements at the class's level; one that closes a body (or a brace initializer) was
    // defined in the header. Braces between parentheses are default arguments.
    QStringList declarations;
    // Collects the characters since the last statement ended, including those inside parentheses,
    // so that a declaration can be stored whole.
    QString statement;
    int braces = 0;
    int parentheses = 0;
    for (const QChar c : std::as_const(section)) {
        statement.append(c);
        if (c == u'(' || c == u')') {
            parentheses += c == u'(' ? 1 : -1;
        } else if (parentheses > 0) {
            // Inside parentheses nothing ends a statement. In "void f(X x = {});" the braces are
            // skipped, and the last semicolon stores the declaration.
            continue;
        } else if (c == u'{') {
            // Counts nested bodies, so a semicolon within one does not end the statement. The
            // matching decrease sits in the next condition and runs at every closing brace, also
            // at inner ones that do not reach zero.
            ++braces;
        } else if (c == u'}' && --braces == 0) {
            // Drops what was defined in place. In "bool on() const { return m_on; }" the inner
            // semicolon is met at depth 1 and ignored, then the brace brings the depth to 0 and
            // the text is cleared. After "int n{0};" only the semicolon is left, which is stored
            // but names no function.
            statement.clear();
        } else if (c == u';' && braces == 0) {
            declarations.append(statement.simplified());
            statement.clear();
        }
    }
    QStringList names;
    // Captures the word directly before the first parenthesis, so "void save()" gives save. An
    // equals sign may not come before it, so "int n = f(1)" does not match. The lazy start keeps
    // the whole word, and a leading tilde, in the capture.
    static const QRegularExpression function(QStringLiteral("^[^=(]*?(~?\\w+)\\s*\\("));
    for (const QString& declaration : std::as_const(declarations)) {
        const QRegularExpressionMatch match = function.match(declaration);
        // Statements with no function in them, such as data members or a lone semicolon, end here.
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        // Overloads share one entry, so the list speaks of names and not of signatures.
        if (name != u"AppModel" && name != u"~AppModel" && !names.contains(name))
            names.append(name);
    }
    return names;
}

} // namespace

class TestPreviewModel : public QObject {
    Q_OBJECT

private:
    // Holds every folder the tests name and is removed with the test object. Several tests require
    // that their folder was never created, so a name used that way, such as "unsaved" or
    // "backend", must not be used by a test that creates it.
    QTemporaryDir m_dir;

    // A folder holding what a real start-up would read, so that a missing guard shows in the
    // model: an unreadable configuration, a live status, a call line, and an agent script that
    // leaves a mark for every command it is started with.
    QString furnishedFolder() {
        // The counter lives as long as the process, giving preview1, preview2 and so on. Each row
        // gets a fresh folder, and a mark left by one cannot be taken for the work of another.
        static int count = 0;
        const QString folder = m_dir.filePath(QStringLiteral("preview%1").arg(++count));
        QDir().mkpath(folder);
        // Reading this file would turn the load state into something other than loaded, which is
        // what callTheRow checks at its end.
        writeFile(folder + QStringLiteral("/preview-config.json"), "{ not json");
        writeFile(folder + QStringLiteral("/status.json"),
                  R"({"pid":1,"updatedAt":1794796500000,"connection":{"state":"offline"}})");
        writeFile(folder + QStringLiteral("/activity.jsonl"),
                  R"({"event":"call","server":"notes","tool":"get_note","outcome":"ok","ms":5})"
                  "\n");
        // Started as "node cli.mjs run", the script would create "started-run" beside itself, so
        // the comparison of the folder shows not only that the agent ran but with which command.
        writeFile(folder + QStringLiteral("/cli.mjs"),
                  "import {writeFileSync} from 'node:fs';\n"
                  "writeFileSync(new URL('./started-' + process.argv[2], import.meta.url), '');\n");
        return folder;
    }

    // Both values demand that nothing outside the model is touched. noChange adds that the model
    // emits no change, while changesInMemory leaves the result to other tests.
    enum class Expect { noChange, changesInMemory };

    // Calls the row's operation on a preview of the row's state over a furnished folder: it
    // asks nothing of the desktop, starts no child and changes no file, and with
    // Expect::noChange leaves the model as it was.
    void callTheRow(Expect expect) {
        QFETCH(PreviewState, state);
        QFETCH(Operation, operation);

        // A real Node is needed: with an invented path, a start by mistake would fail by itself
        // and leave neither a child nor a mark. For the same reason its absence fails the row
        // instead of skipping it.
        const QString node = test::nodeExecutable();
        QVERIFY2(!node.isEmpty(), "Node is needed to show that the agent is never started");
        // Replaces whatever the row's state said, in this test's own copy of it.
        state.resolvedNode = node;
        const QString folder = furnishedFolder();
        // Taken after the folder is furnished and before the model exists, so a write by the
        // constructor would also be found.
        const QMap<QString, QByteArray> before = contents(folder);

        AppModel model(state, folder);
        const Recorders recorders;
        record(model, recorders);
        // Listens only from here on, so the emissions counted are those of the operation and of
        // the work it queued.
        QSignalSpy spy(&model, &AppModel::changed);
        operation(model);
        // The tasks the operation would have started have had their turn and their background
        // work has answered: a child launched by mistake exists from then on.
        QVERIFY(AppModelTestAccess::settle(model));

        QVERIFY2(recorders.requests().isEmpty(), qPrintable(recorders.requests().join(u"; ")));
        QVERIFY(!hasAnyChild());
        QCOMPARE(contents(folder), before);
        if (expect == Expect::changesInMemory)
            return;
        // One emission is enough to fail, even if the field ends with its old value; the message
        // names the fields.
        QVERIFY2(spy.isEmpty(), qPrintable(QStringLiteral("changed: ") + fieldNames(spy)));
        QCOMPARE(model.paused(), state.paused);
        QCOMPARE(model.nodeOverride(), state.nodeOverride);
        // The rows that reach this line all start from a saved configuration, so loaded is the
        // state they began with. A reload from the furnished folder would have met the broken
        // file.
        QCOMPARE(model.loadState().kind, ConfigLoadResult::Kind::loaded);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A child can be inherited from whatever started this process. One present now would make
        // each later check for children fail for a reason unrelated to the model.
        QVERIFY(!hasAnyChild());
    }

    void stateBecomesTheModel_data() {
        QTest::addColumn<PreviewState>("state");
        QTest::addColumn<ConfigLoadResult>("loadState");
        QTest::addColumn<BridgeConfig>("draft");

        QTest::newRow("defaults") << PreviewState() << ConfigLoadResult::missing()
                                  << freshDraft(QStringLiteral("mini"));

        // With nothing saved and no draft given, the proposed name goes into the fresh draft:
        // "studio" here is expected as the draft's machine.
        PreviewState naming;
        naming.phase = AccountPhase::namingMachine;
        naming.proposedMachineName = QStringLiteral("studio");
        naming.identity = SampleData::identity();
        QTest::newRow("naming a machine")
            << naming << ConfigLoadResult::missing() << freshDraft(QStringLiteral("studio"));

        // A saved configuration alone makes the load state loaded and also serves as the draft.
        PreviewState saved;
        saved.saved = SampleData::config();
        QTest::newRow("saved without a draft")
            << saved << ConfigLoadResult::loaded(SampleData::config()) << SampleData::config();

        // A draft that is given wins over the saved configuration, which still decides the load
        // state.
        PreviewState edited = saved;
        edited.draft = editedSample();
        QTest::newRow("draft differs from saved")
            << edited << ConfigLoadResult::loaded(SampleData::config()) << editedSample();

        // The reverse case: a draft by itself does not count as something loaded, so the load
        // state stays missing.
        PreviewState draftOnly;
        draftOnly.draft = SampleData::emptyConfig();
        QTest::newRow("draft without saved")
            << draftOnly << ConfigLoadResult::missing() << SampleData::emptyConfig();

        QTest::newRow("populated") << populated() << ConfigLoadResult::loaded(SampleData::config())
                                   << SampleData::config();

        QTest::newRow("paused, Node missing") << populatedWith([](PreviewState& state) {
            state.paused = true;
            state.nodeOverride = QStringLiteral("/opt/node/bin/node");
            state.resolvedNode = std::nullopt;
            state.blocker = Blocker::nodeMissing();
            state.status = StatusSnapshot::notRunning();
            state.supervisorState = DaemonSupervisor::State::stopped();
            state.launchAtLogin = false;
            state.discovery = SampleData::discovery();
            state.settingsTab = SettingsTab::permissions;
        }) << ConfigLoadResult::loaded(SampleData::config())
                                              << SampleData::config();
    }
    void stateBecomesTheModel() {
        QFETCH(PreviewState, state);
        QFETCH(ConfigLoadResult, loadState);
        QFETCH(BridgeConfig, draft);

        const AppModel model(state, m_dir.filePath(QStringLiteral("anchor")));
        QVERIFY(model.isPreview());
        QVERIFY(!model.runsWithoutAccount());
        QCOMPARE(model.loadState(), loadState);
        QCOMPARE(model.saved(), state.saved);
        QCOMPARE(model.draft(), draft);
        // Filling in the draft at construction is not an edit, so the count starts at 0. The
        // comparison with the real model relies on this.
        QCOMPARE(model.draftGeneration(), 0);
        QCOMPARE(model.selection(), state.selection);
        QCOMPARE(model.settingsTab(), state.settingsTab);
        QCOMPARE(model.status(), state.status);
        QCOMPARE(model.supervisorState(), state.supervisorState);
        QCOMPARE(model.blocker(), state.blocker);
        QCOMPARE(model.paused(), state.paused);
        QCOMPARE(model.nodeOverride(), state.nodeOverride);
        QCOMPARE(model.resolvedNode(), state.resolvedNode);
        // True in every row, including the one without a resolved Node: an absent Node then reads
        // as the result of a finished search and not as one still to come.
        QVERIFY(model.nodeSearched());
        QCOMPARE(model.activity(), state.activity);
        QCOMPARE(model.inspections(), state.inspections);
        QCOMPARE(model.phase(), state.phase);
        QCOMPARE(model.identity(), state.identity);
        QCOMPARE(model.machines(), state.machines);
        QVERIFY(model.machinesLoaded());
        QCOMPARE(model.proposedMachineName(), state.proposedMachineName);
        QCOMPARE(model.launchAtLogin(), state.launchAtLogin);
        QCOMPARE(model.discovery(), state.discovery);

        // What the state does not name keeps the model's initial value.
        QCOMPARE(model.saveError(), std::nullopt);
        QVERIFY(!model.showingAddServer() && !model.confirmingSave());
        QCOMPARE(model.tryingTool(), std::nullopt);
        QCOMPARE(model.lastDaemonMessage(), std::nullopt);
        QVERIFY(model.inspecting().isEmpty() && model.inspectErrors().isEmpty());
        QCOMPARE(model.pendingWriteTool(), std::nullopt);
        QCOMPARE(model.pendingBulkWrite(), std::nullopt);
        QVERIFY(!model.isDiscovering() && !model.isRegistering());
        QCOMPARE(model.accountError(), std::nullopt);
        QCOMPARE(model.registrationError(), std::nullopt);
        QCOMPARE(model.machinesError(), std::nullopt);
        QCOMPARE(model.launchAtLoginError(), std::nullopt);
        // A preview has no desktop services at all.
        QVERIFY(!model.urlOpener() && !model.clipboard() && !model.fileRevealer());
    }

    // Compares with written-out values. The test above compares the model with the state it was
    // given, so it would still pass if a default of PreviewState changed.
    void defaultsAreTheDesignedOnes() {
        const AppModel model(PreviewState(), m_dir.filePath(QStringLiteral("anchor")));
        QCOMPARE(model.phase(), AccountPhase::signedIn);
        QCOMPARE(model.resolvedNode(), u"/usr/local/bin/node");
        QVERIFY(model.launchAtLogin());
        QCOMPARE(model.activity().capacity(), 200);
        QVERIFY(model.activity().entries().isEmpty());
        QCOMPARE(model.activity().nextID(), 1);
        QCOMPARE(model.status(), StatusSnapshot::notRunning());
        QCOMPARE(model.supervisorState(), DaemonSupervisor::State::stopped());
    }

    void pathsComeFromTheFolderAlone() {
        const QString folder = m_dir.filePath(QStringLiteral("anchored"));
        // The variables point away from the given folder, so a path taken from the environment
        // would show. They are set before the model is built, since it is the construction that
        // must ignore them.
        qputenv("TARN_WICK_CONFIG", "/tmp/elsewhere/config.json");
        qputenv("TARN_WICK_STATE_DIR", "/tmp/elsewhere/state");
        qputenv("TARN_WICK_AGENT_DIR", "/tmp/elsewhere/agent");
        qputenv("TARN_WICK_NO_ACCOUNT", "1");
        const AppModel model(PreviewState(), folder);
        // Unset before the first comparison, because a failing QCOMPARE returns at once and would
        // otherwise leave the variables set for the tests that follow.
        qunsetenv("TARN_WICK_CONFIG");
        qunsetenv("TARN_WICK_STATE_DIR");
        qunsetenv("TARN_WICK_AGENT_DIR");
        qunsetenv("TARN_WICK_NO_ACCOUNT");

        QCOMPARE(model.paths().configURL, folder + QStringLiteral("/preview-config.json"));
        QCOMPARE(model.paths().stateDirectory, folder);
        QCOMPARE(model.paths().agentDirectory, folder);
        QCOMPARE(model.paths().activityURL(), folder + QStringLiteral("/activity.jsonl"));
        QVERIFY(!model.runsWithoutAccount());
        QCOMPARE(model.phase(), AccountPhase::signedIn);
    }

    void folderThatDoesNotExistStaysAbsent() {
        // Two levels deep, neither of them existing: the check at the end looks at the outer one,
        // so creating any part of the path is noticed.
        const QString folder = m_dir.filePath(QStringLiteral("never/made"));
        {
            // The inner scope ends the model's life before the folder is checked, so anything
            // written on destruction would count too.
            AppModel model(populated(), folder);
            model.bootstrap();
            model.save();
            model.refreshTools(QStringLiteral("notes"));
            model.setPaused(true);
            model.shutdown();
            QVERIFY(AppModelTestAccess::settle(model));
            QCOMPARE(model.draft(), SampleData::config());
        }
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("never"))));
    }

    void operationsTouchNothing_data() { addRows(callsThatChangeNothing()); }
    void operationsTouchNothing() { callTheRow(Expect::noChange); }

    void memoryCallsReachNothingOutside_data() { addRows(callsOnMemory()); }
    // What changes a preview's memory still writes no file, starts nothing and asks nothing
    // of the desktop.
    void memoryCallsReachNothingOutside() { callTheRow(Expect::changesInMemory); }

    // Every public operation of the model is called on a preview by one of the two tests
    // above, so that one added later without its preview check fails there.
    void everyPublicOperationIsCalled() {
        const QStringList operations = publicOperations();
        // Without this check an unreadable header would give an empty list, nothing would be
        // missing and the test would pass having compared nothing.
        for (const char* known : {"save", "client", "runTool", "setDraftServer", "toolGroups"})
            QVERIFY2(
                operations.contains(QLatin1String(known)),
                qPrintable(QStringLiteral("not read from the header: ") + QLatin1String(known)));
        QStringList called;
        // Keeps the text before the first space or comma, so "setLaunchAtLogin off" becomes
        // setLaunchAtLogin.
        for (const PreviewCall& call : callsThatChangeNothing() + callsOnMemory())
            called.append(call.name.section(QRegularExpression(QStringLiteral("[ ,]")), 0, 0));
        QStringList missing;
        for (const QString& operation : operations) {
            if (!called.contains(operation))
                missing.append(operation);
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("never called on a preview: ") + missing.join(u", ")));
    }

    void memoryOperationsMatchTheRealModel_data() {
        QTest::addColumn<Operation>("operation");
        for (const auto& [name, operation] : editingCalls())
            QTest::newRow(qPrintable(name)) << operation;
    }
    // Editing works on a preview's memory as on the real model's: the same operations on the
    // same configuration leave the same draft, selection and confirmations behind.
    void memoryOperationsMatchTheRealModel() {
        QFETCH(Operation, operation);

        // The real model works on the sandbox's files, so its saving and loading run for real
        // without reaching the user's own configuration.
        test::ModelSandbox sandbox;
        sandbox.writeConfig(SampleData::config());
        AppModel real(sandbox.setup());
        real.reloadConfig();
        QCOMPARE(real.loadState().kind, ConfigLoadResult::Kind::loaded);

        // The preview takes over the saved configuration, selection and phase of the real model,
        // so that a difference found afterwards comes from the operation. The empty inspection
        // cache keeps the sample's own inspections from influencing one side only.
        PreviewState state = populated();
        state.saved = real.saved();
        state.selection = real.selection();
        state.phase = real.phase();
        state.inspections = InspectCache();
        const QString folder = m_dir.filePath(QStringLiteral("editing"));
        AppModel preview(state, folder);
        QCOMPARE(preview.draft(), real.draft());
        // The preview counts from 0, but the real model may already have counted its load. Only
        // the increase is compared: from 1 to 2 there must match 0 to 1 in the preview.
        const int realGeneration = real.draftGeneration();

        operation(real);
        operation(preview);
        QVERIFY(AppModelTestAccess::settle(real));
        QVERIFY(AppModelTestAccess::settle(preview));

        QCOMPARE(preview.draft(), real.draft());
        QCOMPARE(preview.isDirty(), real.isDirty());
        QCOMPARE(preview.selection(), real.selection());
        QCOMPARE(preview.pendingWriteTool(), real.pendingWriteTool());
        QCOMPARE(preview.pendingBulkWrite(), real.pendingBulkWrite());
        QCOMPARE(preview.saveError(), real.saveError());
        QCOMPARE(preview.draftGeneration(), real.draftGeneration() - realGeneration);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The override is kept in memory only where the preview already has a cache entry; the
    // cache file is never written.
    void moveToolKeepsTheCacheFileUntouched() {
        const QString folder = furnishedFolder();
        const QMap<QString, QByteArray> before = contents(folder);
        AppModel model(populated(), folder);
        // A copy from before the moves, needed to show that the entry of an unrelated server has
        // stayed the same.
        const InspectCache initial = model.inspections();

        model.moveTool(QStringLiteral("notes"), QStringLiteral("get_note"), ToolAccess::write);
        model.moveTool(QStringLiteral("ha"), QStringLiteral("get_items"), ToolAccess::write);
        QVERIFY(AppModelTestAccess::settle(model));

        // Moving a tool of a server without a cache entry must not create one, while the entry for
        // notes gains its override.
        QVERIFY(!model.inspections().servers.contains(QStringLiteral("ha")));
        const auto overrides = model.inspections().servers.value(QStringLiteral("notes")).overrides;
        QVERIFY(overrides.has_value());
        QCOMPARE(overrides->value(QStringLiteral("get_note")), ToolAccess::write);
        QCOMPARE(model.inspections().servers.value(QStringLiteral("messages")),
                 initial.servers.value(QStringLiteral("messages")));
        QCOMPARE(contents(folder), before);
        QVERIFY(!hasAnyChild());
    }

    // The sample world's run states come out of the real rules.
    void populatedRunStates() {
        AppModel model(populated(), m_dir.filePath(QStringLiteral("anchor")));
        QCOMPARE(model.runState(QStringLiteral("notes")), ServerRunState::up(4));
        QCOMPARE(model.runState(QStringLiteral("messages")), ServerRunState::up(6));
        QCOMPARE(model.runState(QStringLiteral("reminders")), ServerRunState::up(4));
        QCOMPARE(model.runState(QStringLiteral("ha")).kind, ServerRunState::Kind::down);
        // Only a part of the message is required, so the wording around it may change without
        // breaking the test.
        QVERIFY(model.runState(QStringLiteral("ha")).message.contains(u"HTTP 401"));
        QCOMPARE(model.runState(QStringLiteral("calendar")), ServerRunState::off());
        QCOMPARE(model.connectionState(), ConnectionState::connected);
    }

    // A preview's save writes nothing, so an edited draft stays dirty.
    void saveLeavesAnEditedDraftDirty() {
        const QString folder = m_dir.filePath(QStringLiteral("unsaved"));
        PreviewState state = populated();
        // The draft begins as a copy of the saved configuration and then loses one server, so this
        // removal is the only difference that makes it dirty.
        state.draft = *state.saved;
        state.draft->servers.remove(QStringLiteral("calendar"));
        AppModel model(state, folder);
        QVERIFY(model.isDirty());
        model.save();
        QVERIFY(AppModelTestAccess::settle(model));
        // Would fail if save() copied the draft over the saved configuration in memory and so
        // pretended to have succeeded.
        QVERIFY(model.isDirty());
        QVERIFY(!QFileInfo::exists(folder));
    }

    void runToolIsNotAvailable_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("tool");

        // The answer must not depend on the server: one from the sample, an unknown one and one
        // that is switched off all get the same refusal, with no lookup error in its place.
        QTest::newRow("sample tool") << "notes"
                                     << "search_notes";
        QTest::newRow("unknown server") << "nowhere"
                                        << "anything";
        QTest::newRow("server switched off") << "calendar"
                                             << "list_events";
    }
    void runToolIsNotAvailable() {
        QFETCH(QString, server);
        QFETCH(QString, tool);

        AppModel model(populated(), m_dir.filePath(QStringLiteral("anchor")));
        const ToolRunOutcome outcome =
            QCoro::waitFor(model.runTool(server, tool, JSONValue::Object{}));
        QCOMPARE(outcome.kind, ToolRunOutcome::Kind::failed);
        QCOMPARE(outcome.message, u"Not available in a preview.");
    }

    void applyBackendIsRefusedInEveryPhase_data() {
        QTest::addColumn<AccountPhase>("phase");
        QTest::addColumn<bool>("withSaved");

        QTest::newRow("signed in") << AccountPhase::signedIn << true;
        // Signed out, the advice to sign out first no longer fits, yet a preview gives the same
        // refusal. These rows show that it does not hinge on the phase or on a saved
        // configuration.
        QTest::newRow("signed out, saved") << AccountPhase::signedOut << true;
        QTest::newRow("signed out, nothing saved") << AccountPhase::signedOut << false;
    }
    void applyBackendIsRefusedInEveryPhase() {
        QFETCH(AccountPhase, phase);
        QFETCH(bool, withSaved);

        PreviewState state;
        state.phase = phase;
        if (withSaved)
            state.saved = SampleData::config();
        const QString folder = m_dir.filePath(QStringLiteral("backend"));
        AppModel model(state, folder);
        QSignalSpy spy(&model, &AppModel::changed);
        QCOMPARE(model.applyBackend(QStringLiteral("https://relay.example"),
                                    QStringLiteral("wss://relay.example/device")),
                 u"Sign out before changing backends.");
        // A refusal is told through the return value alone: no field is announced as changed and
        // no folder is created.
        QVERIFY(spy.isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display. The include after it supplies the meta-object code for the Q_OBJECT class defined in
// this source file.
QTEST_GUILESS_MAIN(TestPreviewModel)
#include "tst_previewmodel.moc"
