/*
 * Builds a consistent set of sample model state for previews: configuration, inspections, agent
 * status, activity, machines and discovered servers. The tool tables feed the configuration, the
 * inspections and the activity rows, so names agree between them. Status, activity and machine
 * data are first written as JSON and then read by the application's own readers. populated() puts
 * most of the pieces into one PreviewState, and times that should look recent are taken from the
 * clock passed in.
 */
#include "model/SampleData.h"

#include "core/account/AccountProtocol.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <array>

namespace tw {

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// The pointers refer to string literals, which live as long as the program, so the tables can be
// constexpr and rows can be copied freely.
struct ToolRow {
    const char* name;
    const char* description;
    ToolAccess access;
};

constexpr auto reads = ToolAccess::read;
constexpr auto writes = ToolAccess::write;

// Tools are numbered from 1 below, as the activity rows and the configuration refer to them.
constexpr std::array<ToolRow, 6> notesTools{{
    {"list_folders", "Lists the folders of Apple Notes.", reads},
    {"list_notes", "Lists the notes of a folder, newest first.", reads},
    {"get_note", "Returns the full text of one note.", reads},
    {"search_notes", "Finds notes whose title or text contains the query.", reads},
    {"create_note", "Creates a note in a folder.", writes},
    {"update_note", "Replaces the text of an existing note.", writes},
}};

constexpr std::array<ToolRow, 6> messagesTools{{
    {"search_contacts", "Finds contacts by name, phone number or e-mail address.", reads},
    {"list_conversations", "Lists recent conversations with their last message.", reads},
    {"get_conversation", "Returns the messages of one conversation.", reads},
    {"search_messages", "Finds messages that contain the query.", reads},
    {"get_statistics", "Counts messages per contact and per day.", reads},
    {"list_attachments", "Lists the files shared in a conversation.", reads},
}};

constexpr std::array<ToolRow, 10> remindersTools{{
    {"list_reminder_lists", "Lists the reminder lists.", reads},
    {"list_reminders", "Lists the reminders of a list.", reads},
    {"get_reminder", "Returns one reminder with its notes and due date.", reads},
    {"create_reminder", "Adds a reminder to a list.", writes},
    {"complete_reminder", "Marks a reminder as completed.", writes},
    {"uncomplete_reminder", "Marks a completed reminder as open again.", writes},
    {"update_reminder", "Changes the title, notes or due date of a reminder.", writes},
    {"delete_reminder", "Deletes one reminder.", writes},
    {"delete_completed_reminders", "Deletes every completed reminder of a list.", writes},
    {"delete_reminders", "Deletes several reminders at once.", writes},
}};

// Counts from 0, unlike the tool numbers used elsewhere: index 3 is tool number 4, "search_notes".
// Reordering notesTools means changing this too.
constexpr int notesSearchToolIndex = 3;

// Numbers run from 1 to N. With notesTools, number 4 reads index 3 and gives "search_notes"; a
// number outside the range makes at() throw instead of reading past the table.
template <std::size_t N>
QString toolName(const std::array<ToolRow, N>& rows, int number) {
    return QString::fromUtf8(rows.at(number - 1).name);
}

// Both ends are included: toolNames(remindersTools, 4, 4) gives just "create_reminder". If first
// is greater than last, the list is empty.
template <std::size_t N>
QStringList toolNames(const std::array<ToolRow, N>& rows, int first, int last) {
    QStringList names;
    for (int number = first; number <= last; ++number)
        names.append(toolName(rows, number));
    return names;
}

const char* const searchNotesSchemaText = R"({
  "type": "object",
  "properties": {
    "query": {"type": "string", "description": "Words to look for in titles and text."},
    "folder": {"type": "string", "description": "Only search this folder."},
    "limit": {"type": "integer", "default": 10, "description": "The most notes to return."}
  },
  "required": ["query"]
})";

// Turns a table into the inspection entry of one server, keeping the row order. The access in the
// table becomes only the suggested access; what is switched on is decided by the read and write
// lists in the configuration.
template <std::size_t N>
InspectCache::Entry tools(const std::array<ToolRow, N>& rows, const QDateTime& inspectedAt,
                          const QString& searchTool = {}) {
    // Built on the first call and shared by later ones: an object schema without properties, for
    // tools whose arguments the sample does not describe.
    static const JSONValue emptySchema =
        Object{{QStringLiteral("type"), "object"}, {QStringLiteral("properties"), Object{}}};
    InspectCache::Entry entry;
    for (const ToolRow& row : rows) {
        InspectedTool tool;
        tool.name = QString::fromUtf8(row.name);
        tool.description = QString::fromUtf8(row.description);
        tool.suggestedAccess = row.access;
        // Only the tool named by searchTool gets a schema with real parameters, so a form built
        // from a schema has something to show for that tool.
        tool.inputSchema = tool.name == searchTool ? SampleData::searchNotesSchema() : emptySchema;
        entry.tools.append(std::move(tool));
    }
    entry.inspectedAt = inspectedAt;
    return entry;
}

// Works on its own copy, so the configuration passed in keeps its title.
ServerConfig titled(ServerConfig config, const QString& title) {
    config.title = title;
    return config;
}

// The part shared by emptyConfig() and buildConfig(): machine, endpoints and account, with no
// servers yet. The machine name must stay "mini" to match the status text and the connected row in
// machineListText().
BridgeConfig baseConfig() {
    BridgeConfig config;
    config.machine = QStringLiteral("mini");
    config.endpoint = BridgeConfig::defaultEndpoint();
    config.publicBase = BridgeConfig::defaultPublicBase();
    config.account = SampleData::accountID();
    return config;
}

ServerConfig homeAssistant() {
    ServerConfig ha;
    ha.title = QStringLiteral("Home Assistant");
    ha.transport = Transport::sse;
    ha.url = QStringLiteral("http://127.0.0.1:8123/mcp_server/sse");
    // A reference the agent resolves from the secret store, not a secret itself.
    ha.headers =
        StringMap{{QStringLiteral("Authorization"), QStringLiteral("keychain:tarn-wick.ha-token")}};
    // These names are in no tool table, and inspections() has no entry for this server, so it
    // shows tools that are configured but were never inspected.
    ha.read = QStringList{QStringLiteral("GetLiveContext"), QStringLiteral("GetDateTime"),
                          QStringLiteral("get_items")};
    return ha;
}

BridgeConfig buildConfig() {
    BridgeConfig config = baseConfig();

    ServerConfig notes =
        titled(SampleData::node(QStringLiteral("velloran")), QStringLiteral("Apple Notes"));
    // Takes the four read tools. Numbers 5 and 6, the write tools, are left out of both lists, so
    // the sample also has tools that were inspected but not switched on.
    notes.read = toolNames(notesTools, 1, 4);
    config.servers.insert(QStringLiteral("notes"), notes);

    ServerConfig messages =
        titled(SampleData::node(QStringLiteral("ostrivel")), QStringLiteral("Messages"));
    messages.read = toolNames(messagesTools, 1, 6);
    config.servers.insert(QStringLiteral("messages"), messages);

    ServerConfig reminders =
        titled(SampleData::node(QStringLiteral("quimbel")), QStringLiteral("Reminders"));
    // Tools 1 to 3 are read and tool 4, "create_reminder", is the one write tool switched on.
    // Numbers 5 to 10 stay out of both lists.
    reminders.read = toolNames(remindersTools, 1, 3);
    reminders.write = toolNames(remindersTools, 4, 4);
    config.servers.insert(QStringLiteral("reminders"), reminders);

    config.servers.insert(QStringLiteral("ha"), homeAssistant());

    ServerConfig calendar =
        titled(SampleData::node(QStringLiteral("darrowin")), QStringLiteral("Calendar"));
    // The one disabled server of the sample. It is also missing from statusServers() and from the
    // machine list, so keep the three in step.
    calendar.enabled = false;
    calendar.read = QStringList{QStringLiteral("list_calendars"), QStringLiteral("list_events")};
    config.servers.insert(QStringLiteral("calendar"), calendar);

    // Applied after the last insert, so that every server passes through it. A server added below
    // this call would not.
    return config.withEndpointIDs();
}

// Status file -----------------------------------------------------------------------------

JSONValue statusTools(const QStringList& names, const QStringList& writeNames = {}) {
    // Read tools come first, then write tools, each with its access spelled out as the text "read"
    // or "write".
    Array tools;
    for (const QString& name : names)
        tools.append(Object{{QStringLiteral("name"), name}, {QStringLiteral("access"), "read"}});
    for (const QString& name : writeNames)
        tools.append(Object{{QStringLiteral("name"), name}, {QStringLiteral("access"), "write"}});
    return tools;
}

// Callers pass nullptr as the error of a server that is up, which puts a JSON null under "error"
// instead of leaving the key out.
JSONValue statusServer(const char* name, const char* title, const char* status,
                       const JSONValue& error, const JSONValue& tools) {
    return Object{{QStringLiteral("name"), name},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("error"), error},
                  {QStringLiteral("tools"), tools}};
}

Array statusServers() {
    const auto letters = [](const char* list) { return QString::fromUtf8(list).split(u','); };
    return Array{
        statusServer("notes", "Apple Notes", "up", nullptr,
                     statusTools(toolNames(notesTools, 1, 4))),
        statusServer("messages", "Messages", "up", nullptr, statusTools(letters("a,b,c,d,e,f"))),
        statusServer("reminders", "Reminders", "up", nullptr,
                     statusTools(letters("a,b,c"), letters("d"))),
        statusServer("ha", "Home Assistant", "down", "HTTP 401", Array{}),
    };
}

// With servers false, the server list is empty and both call counts are 0, while the last call's
// fields stay filled in. An absent lastError is written as null.
QByteArray statusText(const QString& state, const std::optional<QString>& lastError, bool servers) {
    const JSONValue connection = Object{
        {QStringLiteral("state"), state},
        {QStringLiteral("since"), qint64(1794790000000)},
        {QStringLiteral("lastError"), lastError ? JSONValue(*lastError) : JSONValue()},
    };
    // The totals match callRows(): twelve rows, two of which did not end in "ok" (one
    // "permission", one "timeout"). Adding or removing a row there means changing these numbers.
    const JSONValue calls = Object{
        {QStringLiteral("total"), servers ? 12 : 0},
        {QStringLiteral("failed"), servers ? 2 : 0},
        {QStringLiteral("lastAt"), qint64(1794796490000)},
        {QStringLiteral("lastTool"), QStringLiteral("notes.") + SampleData::notesSearchTool()},
        {QStringLiteral("lastOutcome"), "ok"},
    };
    const JSONValue status = Object{
        {QStringLiteral("pid"), 4242},
        {QStringLiteral("version"), "0.2.0"},
        {QStringLiteral("machine"), "mini"},
        {QStringLiteral("account"), SampleData::accountID()},
        {QStringLiteral("updatedAt"), qint64(1794796500000)},
        {QStringLiteral("connection"), connection},
        {QStringLiteral("servers"), servers ? statusServers() : Array{}},
        {QStringLiteral("calls"), calls},
    };
    return status.serialized(true);
}

// Read back through the status file's own reader, so the sample is what the agent could
// have written.
BridgeStatus decodeStatus(const QByteArray& text) {
    // Text that the reader rejects becomes a default BridgeStatus without any error, so a mistake
    // in statusText() shows up as a blank status, not as a failure.
    return BridgeStatus::decode(text).value_or(BridgeStatus{});
}

// Activity --------------------------------------------------------------------------------

struct CallRow {
    const char* time;
    const char* server;
    QString tool;
    const char* outcome;
    qint64 milliseconds;
};

// The rows are in time order, and activity() feeds them to the buffer in that order, as a log
// would grow. Tool names come from the tables by number, so they follow a renamed tool.
QList<CallRow> callRows() {
    const QString listFolders = toolName(notesTools, 1);
    const QString getNote = toolName(notesTools, 3);
    const QString searchNotes = toolName(notesTools, 4);
    return {
        {"14:02:11", "notes", listFolders, "ok", 412},
        {"14:02:13", "notes", searchNotes, "ok", 1380},
        {"14:02:16", "notes", getNote, "ok", 964},
        {"14:05:40", "reminders", toolName(remindersTools, 1), "ok", 188},
        {"14:05:41", "reminders", toolName(remindersTools, 2), "ok", 276},
        {"14:06:02", "reminders", toolName(remindersTools, 4), "ok", 341},
        {"14:11:27", "messages", toolName(messagesTools, 2), "ok", 97},
        {"14:11:29", "messages", toolName(messagesTools, 3), "ok", 143},
        {"14:11:52", "messages", toolName(messagesTools, 4), "permission", 31},
        {"14:19:05", "notes", searchNotes, "timeout", 30004},
        {"14:19:48", "notes", searchNotes, "ok", 1122},
        {"14:20:03", "notes", getNote, "ok", 873},
    };
}

// The sample day's wall-clock time in this process's time zone, as the agent writes it.
QString callTimestamp(const char* time, const Clock& clock) {
    // The text is read as local time and written in UTC. In a zone one hour ahead of UTC,
    // "14:02:11" becomes "2026-11-15T13:02:11Z", which a view converting back to local time shows
    // as 14:02:11 again.
    QDateTime local = QDateTime::fromString(QStringLiteral("2026-11-15 ") + QLatin1String(time),
                                            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A time that does not parse falls back to the clock, because an invalid QDateTime would turn
    // into an empty timestamp.
    if (!local.isValid())
        local = clock.now();
    return local.toUTC().toString(Qt::ISODate);
}

QString callLine(const CallRow& row, const Clock& clock) {
    const JSONValue line = Object{
        {QStringLiteral("ts"), callTimestamp(row.time, clock)},
        {QStringLiteral("level"), "info"},
        {QStringLiteral("event"), "call"},
        {QStringLiteral("server"), row.server},
        {QStringLiteral("tool"), row.tool},
        {QStringLiteral("ms"), row.milliseconds},
        {QStringLiteral("outcome"), row.outcome},
    };
    return line.compactString();
}

// Machines --------------------------------------------------------------------------------

JSONValue machineServer(const char* name, const char* title, const char* status, int tools) {
    return Object{{QStringLiteral("name"), name},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("tools"), tools}};
}

// Each sample machine has exactly one key id, which is wrapped in an array because the field holds
// a list.
JSONValue machine(const char* name, bool connected, qint64 lastSeenMs, const char* kid,
                  Array servers) {
    return Object{{QStringLiteral("machine"), name},
                  {QStringLiteral("enabled"), true},
                  {QStringLiteral("connected"), connected},
                  {QStringLiteral("lastSeen"), lastSeenMs},
                  {QStringLiteral("agentVersion"), "0.2.0"},
                  {QStringLiteral("kids"), Array{kid}},
                  {QStringLiteral("servers"), std::move(servers)}};
}

// Last-seen times are counted back from nowMs, so the ages stay the same whenever the sample is
// built: "air" was seen 2 hours and 1 minute ago (7,260,000 ms), "studio" 3 days and 1 hour ago,
// and "mini" just now.
QByteArray machineListText(qint64 nowMs) {
    constexpr qint64 minute = 60000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    // The tool counts of "mini" agree with statusServers(): 4, 6, 3 + 1 = 4, and 0 for the server
    // that is down. The two machines that are not connected list their servers as down.
    const Array machines{
        machine("air", false, nowMs - 2 * hour - minute, "k2",
                {machineServer("notes", "Apple Notes", "down", 4),
                 machineServer("reminders", "Reminders", "down", 3)}),
        machine("studio", false, nowMs - 3 * day - hour, "k3",
                {machineServer("ha", "Home Assistant", "down", 3)}),
        machine("mini", true, nowMs, "k1",
                {machineServer("notes", "Apple Notes", "up", 4),
                 machineServer("messages", "Messages", "up", 6),
                 machineServer("reminders", "Reminders", "up", 4),
                 machineServer("ha", "Home Assistant", "down", 0)}),
    };
    return JSONValue(Object{{QStringLiteral("machines"), machines}}).serialized(false);
}

// Discovery -------------------------------------------------------------------------------

DiscoveredServer discovered(const char* key, const char* title, const char* name,
                            const char* package, QList<DiscoverySource> sources) {
    // The order matters here: the title is set before the configuration that copies it, and the
    // summary is computed from the finished configuration.
    DiscoveredServer server;
    server.key = QString::fromUtf8(key);
    server.sources = std::move(sources);
    server.proposedTitle = QString::fromUtf8(title);
    server.proposedName = QString::fromUtf8(name);
    server.config = titled(SampleData::node(QString::fromUtf8(package)), server.proposedTitle);
    server.summary = ServerDiscovery::summary(server.config);
    return server;
}

} // namespace

// The configuration, the status text and the identity all take the account from here, so they
// describe the same account.
QString SampleData::accountID() {
    return QStringLiteral("4f9c2a7e1b3d5c8a6e0f");
}

QString SampleData::email() {
    return QStringLiteral("robin@example.com");
}

AccountIdentity SampleData::identity() {
    return AccountIdentity{email(), accountID()};
}

// For "velloran" the argument is "/Users/robin/dev/velloran/dist/index.js". buildConfig() and
// discovery() both build their servers through this, so the same package gives the same command
// and arguments in both. The command is also the default resolvedNode of PreviewState.
ServerConfig SampleData::node(const QString& package) {
    ServerConfig config;
    config.command = QStringLiteral("/usr/local/bin/node");
    config.args = QStringList{QStringLiteral("/Users/robin/dev/") + package +
                              QStringLiteral("/dist/index.js")};
    return config;
}

QString SampleData::notesSearchTool() {
    return QString::fromUtf8(notesTools.at(notesSearchToolIndex).name);
}

// Built once, on first use, and valid until the program ends. That works because nothing in it
// depends on a clock, unlike the samples that take one.
const BridgeConfig& SampleData::config() {
    static const BridgeConfig config = buildConfig();
    return config;
}

BridgeConfig SampleData::emptyConfig() {
    return baseConfig();
}

const JSONValue& SampleData::searchNotesSchema() {
    // Parsed once, on first use. If the text did not parse, the schema would be a default
    // JSONValue and no error would be raised.
    static const JSONValue schema =
        JSONValue::parse(QByteArray(searchNotesSchemaText)).value_or(JSONValue());
    return schema;
}

// The clock is read once, so all three servers share one inspection time, five minutes (300
// seconds) ago. The servers "ha" and "calendar" get no entry and count as never inspected.
InspectCache SampleData::inspections(const Clock& clock) {
    const QDateTime inspectedAt = clock.now().addSecs(-300);
    InspectCache cache;
    cache.servers.insert(QStringLiteral("notes"),
                         tools(notesTools, inspectedAt, notesSearchTool()));
    cache.servers.insert(QStringLiteral("messages"), tools(messagesTools, inspectedAt));
    cache.servers.insert(QStringLiteral("reminders"), tools(remindersTools, inspectedAt));
    return cache;
}

DiscoveryResult SampleData::discovery() {
    using enum DiscoverySource;
    // Four of the five servers found are already in config() under the same names; only "mail" is
    // new. This lets a screen show both cases side by side.
    DiscoveryResult result;
    result.servers = {
        discovered("apple-notes", "Apple Notes", "notes", "velloran", {claudeCode, claudeDesktop}),
        discovered("messages", "Messages", "messages", "ostrivel", {claudeCode}),
        discovered("reminders", "Reminders", "reminders", "quimbel", {claudeCode}),
        discovered("calendar", "Calendar", "calendar", "darrowin", {claudeCode}),
        discovered("mail", "Mail", "mail", "pelmark", {claudeCode}),
    };
    result.alreadyRemote = {
        RemoteServerNote{
            QStringLiteral("Larkspur Docs"), QStringLiteral("mcp.larkspur.example"), {claudeCode}},
    };
    return result;
}

StatusSnapshot SampleData::status(const QString& state, const std::optional<QString>& lastError,
                                  bool servers) {
    return StatusSnapshot::running(decodeStatus(statusText(state, lastError, servers)));
}

ActivityBuffer SampleData::activity(const Clock& clock) {
    ActivityBuffer buffer(ActivityBuffer::defaultCapacity);
    // Each row goes in as a JSON log line through the buffer's own ingest(), so the sample entries
    // take the same route as lines in that format from elsewhere.
    for (const CallRow& row : callRows())
        buffer.ingest(callLine(row, clock), clock);
    return buffer;
}

QList<AccountMachine> SampleData::machines(const Clock& clock) {
    // If the reader rejects the text, the result is an empty list, so a mistake in
    // machineListText() looks like an account without computers.
    const QByteArray text = machineListText(clock.now().toMSecsSinceEpoch());
    return RelayProtocol::readMachineList(text).value_or(QList<AccountMachine>{});
}

// Fields not set here keep the defaults of PreviewState: the phase is signedIn, and there is no
// draft, blocker or discovery result. A caller that needs one of them sets it on the returned
// state.
PreviewState SampleData::populated(const std::optional<SidebarItem>& selection,
                                   const Clock& clock) {
    PreviewState state;
    state.saved = config();
    state.selection = selection;
    state.status = status(QStringLiteral("connected"), std::nullopt, true);
    // The same process id as "pid" in statusText(), so that the supervisor and the status describe
    // one agent.
    state.supervisorState = DaemonSupervisor::State::running(4242);
    state.activity = activity(clock);
    state.inspections = inspections(clock);
    state.identity = identity();
    state.machines = machines(clock);
    return state;
}

} // namespace tw
