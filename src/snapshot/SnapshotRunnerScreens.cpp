/*
 * Describes the screens to be rendered, each as a name, a chrome, a prepared state and a function
 * that builds its view. The states start from the sample data or from a default state and then
 * replace what their screen is about. They are made as soon as the list is built. The view
 * functions run later, once for each window, with a model made from that state, and hand a new
 * widget to the caller.
 */
#include "model/AppModel.h"
#include "model/SampleData.h"
#include "snapshot/MenuSnapshot.h"
#include "snapshot/PreviewWindows.h"
#include "snapshot/SnapshotRunner.h"
#include "views/main/MainWindow.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/AddServerSheet.h"
#include "views/sheets/TryToolSheet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tw {

namespace {

using Chrome = SnapshotRunner::Chrome;
using Screen = SnapshotRunner::Screen;

const QString notes = QStringLiteral("notes");
constexpr int trialMilliseconds = 1240;

PreviewState signedOut() {
    PreviewState state;
    state.phase = AccountPhase::signedOut;
    return state;
}

PreviewState namingMachine() {
    PreviewState state;
    state.phase = AccountPhase::namingMachine;
    state.proposedMachineName = QStringLiteral("mini");
    state.identity = SampleData::identity();
    return state;
}

// The starting point of several states below, which change single fields of it.
PreviewState showingNotes() {
    return SampleData::populated(SidebarItem::server(notes));
}

// The notes server's first write tool switched on in the draft only.
PreviewState unsaved() {
    PreviewState state = showingNotes();
    // Only the draft gets the changed copy. The saved configuration stays as populated() made it,
    // and the difference between the two is what this screen is to show.
    BridgeConfig draft = SampleData::config();
    const InspectCache inspected = SampleData::inspections();
    // value() returns a temporary. Because the loop binds a member of it directly, the whole
    // temporary lives until the loop ends.
    for (const InspectedTool& tool : inspected.servers.value(notes).tools) {
        if (tool.suggestedAccess == ToolAccess::write) {
            draft.servers[notes].setTool(tool.name, true, ToolAccess::write);
            // The first match is enough; further write tools keep the setting they have in the
            // sample.
            break;
        }
    }
    state.draft = draft;
    return state;
}

// The four fields describe one situation and have to change together. Any of them left out would
// keep the value of the populated sample and could contradict the others on screen.
PreviewState nodeMissing() {
    PreviewState state = showingNotes();
    state.status = StatusSnapshot::notRunning();
    state.supervisorState = DaemonSupervisor::State::stopped();
    state.blocker = Blocker::nodeMissing();
    state.resolvedNode = std::nullopt;
    return state;
}

// Starts from the populated state with nothing selected and then empties what belongs to servers:
// the saved configuration, the activity and the inspections. What is not replaced here keeps its
// sample value.
PreviewState emptyMac() {
    PreviewState state = SampleData::populated(std::nullopt);
    state.saved = SampleData::emptyConfig();
    state.status = SampleData::status(QStringLiteral("connected"), std::nullopt, false);
    state.activity = ActivityBuffer(ActivityBuffer::defaultCapacity);
    state.inspections = InspectCache();
    return state;
}

// Serves both import screens: one passes the sample discovery, the other a default result, for the
// sheet with nothing found.
PreviewState emptyMacFinding(const DiscoveryResult& found) {
    PreviewState state = emptyMac();
    state.discovery = found;
    return state;
}

// Removes the very two servers that calendarSheet and remoteSheet offer under the names "calendar"
// and "ha". With them still saved, the sheets would propose names already taken.
PreviewState threeServers() {
    PreviewState state = showingNotes();
    BridgeConfig saved = SampleData::config();
    saved.servers.remove(QStringLiteral("calendar"));
    saved.servers.remove(QStringLiteral("ha"));
    state.saved = saved;
    return state;
}

// The settings window is built from the model alone, so this field selects the tab to show. The
// tab in the screen's chrome is a second mention of it, and the two must name the same one.
PreviewState settingsOn(SettingsTab tab) {
    PreviewState state = showingNotes();
    state.settingsTab = tab;
    return state;
}

PreviewState offline() {
    PreviewState state = showingNotes();
    state.status =
        SampleData::status(QStringLiteral("offline"), QStringLiteral("Error ECONNREFUSED"), true);
    return state;
}

QWidget* importSheet(AppModel& model, QWidget* host) {
    return new AddServerSheet(model, host, true);
}

// As in the other sheets, host is null when rendering off-screen and the main window underneath
// when shown live.
QWidget* calendarSheet(AppModel& model, QWidget* host) {
    ServerConfig calendar = SampleData::node(QStringLiteral("darrowin"));
    calendar.title = QStringLiteral("Calendar");
    return new AddServerSheet(model, host, false, calendar, QStringLiteral("calendar"));
}

QWidget* remoteSheet(AppModel& model, QWidget* host) {
    ServerConfig remote;
    remote.transport = Transport::sse;
    remote.url = QStringLiteral("http://127.0.0.1:8123/mcp_server/sse");
    remote.title = QStringLiteral("Home Assistant");
    remote.headers =
        StringMap{{QStringLiteral("Authorization"), QStringLiteral("keychain:tarn-wick.ha-token")}};
    return new AddServerSheet(model, host, false, remote, QStringLiteral("ha"));
}

QString sampleSearchHits() {
    // The texts are read as UTF-8 because the snippets end in an ellipsis, which is three bytes
    // long. Read as Latin-1 it would turn into three characters.
    const auto hit = [](const char* id, const char* title, const char* folder, const char* modified,
                        const char* snippet) {
        return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("folder"), QString::fromUtf8(folder)},
                           {QStringLiteral("modified"), QString::fromUtf8(modified)},
                           {QStringLiteral("snippet"), QString::fromUtf8(snippet)}};
    };
    const QJsonArray hits{
        hit("note-4821", "Packing list: Lisbon", "Travel", "2026-11-12T18:40:00Z",
            "Passport, charger, the blue jacket, sandals…"),
        hit("note-3307", "Camping packing", "Outdoors", "2026-09-03T07:15:00Z",
            "Tent pegs, headlamp, spare batteries, the small stove…"),
    };
    // QJsonObject keeps its keys sorted, so each hit is written as folder, id, modified, snippet,
    // title, whatever order the lambda lists them in.
    return QString::fromUtf8(QJsonDocument(hits).toJson(QJsonDocument::Compact));
}

QWidget* trialSheet(AppModel& model, QWidget* host) {
    TryTarget target{notes, {}};
    const ToolGroups groups = model.toolGroups(notes);
    // The tool comes from the model's own groups, so the sheet shows it as this state has it. Only
    // the read group is searched; if the name is not in it, the target keeps its default tool.
    for (const ToolEntry& entry : groups.read) {
        if (entry.name == SampleData::notesSearchTool()) {
            target.tool = entry;
            break;
        }
    }
    const TryToolSheet::Values values{{QStringLiteral("query"), QStringLiteral("packing")},
                                      {QStringLiteral("folder"), QString()},
                                      {QStringLiteral("limit"), QStringLiteral("10")}};
    ToolCallResult result;
    result.content = {ToolCallResult::Content::text(sampleSearchHits())};
    result.milliseconds = trialMilliseconds;
    // The outcome is handed over as already finished, with its text and its 1240 ms, so the
    // picture does not depend on running a tool.
    return new TryToolSheet(model, host, target, values, ToolRunOutcome::finished(result));
}

// The settings window as a person sees it: its tabs, the model's tab shown.
QWidget* settingsWindow(AppModel& model, QWidget*) {
    return new SettingsWindow(model);
}

// The host is not needed: menus are not shown live, and render passes none.
QWidget* menuSnapshot(AppModel& model, QWidget*) {
    return new MenuSnapshot(model);
}

} // namespace

// Has no parent, so the caller must delete it. presentLiveSheet also uses it as the window under a
// sheet. The shared PreviewWindows ignores the window's requests, so nothing else opens during a
// run.
QWidget* SnapshotRunner::mainContent(AppModel& model, QWidget*) {
    auto* window = new MainWindow(model, PreviewWindows::shared());
    window->setMinimumSize(minimumMain);
    return window;
}

// Screens are rendered in this order. A name becomes part of the file name, such as
// signin-light.png, and is what TARN_WICK_SNAPSHOT_SCREENS selects by. It must therefore be
// unique, or a later image would overwrite an earlier one, and it must not contain a comma.
QList<SnapshotRunner::Screen> SnapshotRunner::screens() {
    const auto main = [](int width, int height) { return Chrome::mainWindow({width, height}); };
    const Content mainView = &SnapshotRunner::mainContent;
    return {
        {QStringLiteral("signin"), main(940, 640), signedOut(), mainView},
        {QStringLiteral("first-run-machine-name"), main(940, 640), namingMachine(), mainView},
        {QStringLiteral("main-notes"), main(980, 960), showingNotes(), mainView},
        {QStringLiteral("main-ha-down"), main(980, 760),
         SampleData::populated(SidebarItem::server(QStringLiteral("ha"))), mainView},
        {QStringLiteral("main-empty"), main(940, 640), emptyMac(), mainView},
        {QStringLiteral("main-unsaved"), main(980, 960), unsaved(), mainView},
        {QStringLiteral("main-node-missing"), main(980, 760), nodeMissing(), mainView},
        {QStringLiteral("activity"), main(940, 640), SampleData::populated(SidebarItem::activity()),
         mainView},
        {QStringLiteral("add-server-import"), Chrome::sheet(),
         emptyMacFinding(SampleData::discovery()), importSheet},
        {QStringLiteral("add-server-import-empty"), Chrome::sheet(),
         emptyMacFinding(DiscoveryResult()), importSheet},
        {QStringLiteral("add-server"), Chrome::sheet(), threeServers(), calendarSheet},
        {QStringLiteral("add-server-remote"), Chrome::sheet(), threeServers(), remoteSheet},
        {QStringLiteral("try-tool"), Chrome::sheet(), showingNotes(), trialSheet},
        {QStringLiteral("settings-general"), Chrome::settings(SettingsTab::general),
         settingsOn(SettingsTab::general), settingsWindow},
        {QStringLiteral("settings-account"), Chrome::settings(SettingsTab::account),
         settingsOn(SettingsTab::account), settingsWindow},
        {QStringLiteral("settings-permissions"), Chrome::settings(SettingsTab::permissions),
         settingsOn(SettingsTab::permissions), settingsWindow},
        {QStringLiteral("menubar-connected"), Chrome::menu(), showingNotes(), menuSnapshot},
        {QStringLiteral("menubar-offline"), Chrome::menu(), offline(), menuSnapshot},
        {QStringLiteral("menubar-signedout"), Chrome::menu(), signedOut(), menuSnapshot},
    };
}

} // namespace tw
