// The draft as a state machine: random short sequences of the user's edits (add, import,
// remove, rename the computer, edit, switch a tool, save, revert, reload the file) on a small
// model, checked after every step against plain invariants: a connector URL is shown only for
// a saved entry the draft took from the file, and is that entry's; a server's tools come from
// its own inspection, in the model and in the cache file; the draft is dirty exactly when it
// differs from the file; Revert and a reload give back the file; every value a view shows that
// changes on the way is announced.
//
// Every entry runs "tagged-<n>", and the inspecting stand-in names its tools after <n>, so a
// tool shows whose inspection it came from. Runs are set through RC_PARAMS.
#include "ModelChecks.h"
#include "ModelSandbox.h"
#include "TestPaths.h"
#include "ToolEntries.h"
#include "core/agent/InspectCache.h"
#include "core/config/ConfigStore.h"
#include "model/AppModel.h"

#include <QSettings>
#include <QtTest/QTest>
#include <map>
#include <memory>
#include <rapidcheck.h>
#include <rapidcheck/state.h>
#include <string>

using namespace tw;

namespace {

// What the test knows of the draft: per name, the entry's tag and whether the draft took the
// entry from the file.
struct Entry {
    int tag = 0;
    bool fromFile = false;
};

struct Draft {
    std::map<std::string, int> saved; // the file's servers: name to tag
    std::map<std::string, Entry> draft;
    int nextTag = 1;
};

ServerConfig tagged(int tag) {
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = QStringLiteral("tagged-%1").arg(tag);
    return server;
}

// Each run starts from a saved file with these servers, both inspected.
const std::map<std::string, int> savedAtStart{{"alpha", 1}, {"beta", 2}};

struct World {
    World() {
        QSettings(sandbox.settingsPath(), QSettings::IniFormat).setValue(AppModel::pausedKey, true);
        BridgeConfig config = test::ModelSandbox::config();
        InspectCache cache;
        for (const auto& [name, tag] : savedAtStart) {
            config.servers.insert(QString::fromStdString(name), tagged(tag));
            cache.servers.insert(
                QString::fromStdString(name),
                {{test::inspectedTool(QStringLiteral("get_%1").arg(tag), ToolAccess::read),
                  test::inspectedTool(QStringLiteral("set_%1").arg(tag), ToolAccess::write)},
                 QDateTime::currentDateTimeUtc(),
                 std::nullopt});
        }
        sandbox.writeConfig(config);
        AppModelSetup setup = sandbox.setup();
        setup.nodeLocator =
            NodeLocator({test::fixture(QStringLiteral("tagged-inspect-agent.sh"))},
                        &NodeLocator::defaultIsExecutable, [] { return std::optional<QString>(); });
        sandbox.addAgentScript();
        model = std::make_unique<AppModel>(setup);
        cache.save(model->paths().inspectCacheURL());
        model->bootstrap();
        ready = test::waitUntil(*model, [this] { return model->nodeSearched(); });
        watch = std::make_unique<test::DerivedValueWatch>(*model);
    }
    ~World() { model->shutdown(); }

    test::ModelSandbox sandbox;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<test::DerivedValueWatch> watch;
    bool ready = false;
};

using DraftCommand = rc::state::Command<Draft, World>;

const std::vector<std::string> entryNames{"alpha", "beta"};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString tagOf(const ServerConfig& server) {
    return server.command.mid(QStringLiteral("tagged-").size());
}

bool comesFrom(const QString& tool, const QString& tag) {
    return tool.endsWith(u'_' + tag);
}

std::optional<BridgeConfig> fileConfig(const World& world) {
    const ConfigLoadResult loaded = ConfigStore(world.sandbox.configPath()).load();
    if (!loaded.isLoaded())
        return std::nullopt;
    return loaded.config;
}

void waitForInspections(const World& world) {
    RC_ASSERT(test::waitUntil(*world.model, [&] { return world.model->inspecting().isEmpty(); }));
}

void checkInvariants(const Draft& expected, const World& world) {
    const AppModel& model = *world.model;
    const std::optional<BridgeConfig> file = fileConfig(world);
    RC_ASSERT(model.draft().servers.size() == qsizetype(expected.draft.size()));
    for (const auto& [name, entry] : expected.draft) {
        const QString server = qs(name);
        RC_ASSERT(model.draft().servers.contains(server));
        const ServerConfig& drafted = model.draft().servers[server];
        RC_ASSERT(tagOf(drafted) == QString::number(entry.tag));

        // A connector URL only for the saved entry itself, and the one it is published under.
        const std::optional<QUrl> url = model.connectorURL(server);
        if (entry.fromFile) {
            RC_ASSERT(file && file->servers.contains(server));
            RC_ASSERT(drafted.endpointId == file->servers[server].endpointId);
            RC_ASSERT(url == file->endpointURL(server));
            RC_ASSERT(model.runState(server) == model.savedRunState(server));
        } else {
            RC_ASSERT(!url);
            RC_ASSERT(model.runState(server).kind == ServerRunState::Kind::unsaved);
        }
        // Its tools are its own.
        for (const ToolEntry& tool : model.toolGroups(server).all())
            RC_ASSERT(comesFrom(tool.name, tagOf(drafted)));
    }

    RC_ASSERT(model.isDirty() ==
              (file ? model.draft() != *file : !model.draft().servers.isEmpty()));
    // What a view shows of a server's state or the dirty mark changed with its announcement.
    const QStringList unannounced = world.watch->unannounced();
    if (!unannounced.isEmpty())
        RC_FAIL(unannounced.join(u", ").toStdString());

    // The cache file holds what the file's servers had: quitting now brings them back whole.
    const InspectCache cached = InspectCache::load(model.paths().inspectCacheURL());
    if (file) {
        for (auto server = file->servers.cbegin(); server != file->servers.cend(); ++server) {
            for (const InspectedTool& tool : cached.servers.value(server.key()).tools)
                RC_ASSERT(comesFrom(tool.name, tagOf(server.value())));
        }
    }
}

// The draft is the file again.
void takeFile(Draft& draft) {
    draft.draft.clear();
    for (const auto& [name, tag] : draft.saved)
        draft.draft[name] = Entry{tag, true};
}

struct AddServer : DraftCommand {
    explicit AddServer(const Draft& draft)
        : name(*rc::gen::elementOf(entryNames))
        , tag(draft.nextTag + *rc::gen::inRange(0, 3)) {}

    std::string name;
    int tag;

    void checkPreconditions(const Draft& draft) const override {
        RC_PRE(!draft.draft.count(name) && tag >= draft.nextTag);
    }
    void apply(Draft& draft) const override {
        draft.draft[name] = Entry{tag, false};
        draft.nextTag = tag + 1;
    }
    void run(const Draft& draft, World& world) const override {
        world.model->addServer(qs(name), tagged(tag));
        waitForInspections(world);
        // Its first inspection is its own: its read tool is switched on.
        RC_ASSERT(world.model->draft().servers[qs(name)].read ==
                  QStringList{QStringLiteral("get_%1").arg(tag)});
        Draft next = draft;
        apply(next);
        checkInvariants(next, world);
    }
    void show(std::ostream& os) const override { os << "add " << name << " tagged-" << tag; }
};

struct ImportServer : AddServer {
    using AddServer::AddServer;

    void run(const Draft& draft, World& world) const override {
        DiscoveredServer found;
        found.key = qs(name);
        found.proposedName = qs(name);
        found.config = tagged(tag);
        world.model->importServers({found});
        waitForInspections(world);
        Draft next = draft;
        apply(next);
        checkInvariants(next, world);
    }
    void show(std::ostream& os) const override { os << "import " << name << " tagged-" << tag; }
};

struct RemoveServer : DraftCommand {
    std::string name = *rc::gen::elementOf(entryNames);

    void checkPreconditions(const Draft& draft) const override { RC_PRE(draft.draft.count(name)); }
    void apply(Draft& draft) const override { draft.draft.erase(name); }
    void run(const Draft& draft, World& world) const override {
        world.model->removeServer(qs(name));
        Draft next = draft;
        apply(next);
        checkInvariants(next, world);
    }
    void show(std::ostream& os) const override { os << "remove " << name; }
};

// Renaming the computer writes the file at once and keeps the draft's edits unsaved.
struct RenameComputer : DraftCommand {
    std::string machine = *rc::gen::element<std::string>("testmac", "othermac");

    void apply(Draft&) const override {}
    void run(const Draft& draft, World& world) const override {
        RC_ASSERT(world.model->applyGeneral(qs(machine)) == std::nullopt);
        checkInvariants(draft, world);
    }
    void show(std::ostream& os) const override { os << "rename the computer " << machine; }
};

struct EditTitle : DraftCommand {
    std::string name = *rc::gen::elementOf(entryNames);
    std::string title = *rc::gen::element<std::string>("", "Notes", "Mail");

    void checkPreconditions(const Draft& draft) const override { RC_PRE(draft.draft.count(name)); }
    void apply(Draft&) const override {}
    void run(const Draft& draft, World& world) const override {
        ServerConfig edited = world.model->draft().servers.value(qs(name));
        edited.title = title.empty() ? std::nullopt : std::optional(qs(title));
        world.model->setDraftServer(qs(name), edited);
        checkInvariants(draft, world);
    }
    void show(std::ostream& os) const override { os << "title " << name << " \"" << title << '"'; }
};

struct SwitchTool : DraftCommand {
    std::string name = *rc::gen::elementOf(entryNames);
    bool on = *rc::gen::arbitrary<bool>();

    void checkPreconditions(const Draft& draft) const override { RC_PRE(draft.draft.count(name)); }
    void apply(Draft&) const override {}
    void run(const Draft& draft, World& world) const override {
        const ToolGroups groups = world.model->toolGroups(qs(name));
        if (!groups.read.isEmpty())
            world.model->setTool(qs(name), groups.read.first(), on);
        checkInvariants(draft, world);
    }
    void show(std::ostream& os) const override {
        os << "switch " << name << "'s read tool " << (on ? "on" : "off");
    }
};

struct Save : DraftCommand {
    void apply(Draft& draft) const override {
        draft.saved.clear();
        for (auto& [name, entry] : draft.draft) {
            draft.saved[name] = entry.tag;
            entry.fromFile = true;
        }
    }
    void run(const Draft& draft, World& world) const override {
        world.model->save();
        RC_ASSERT(world.model->saveError() == std::nullopt);
        Draft next = draft;
        apply(next);
        checkInvariants(next, world);
    }
    void show(std::ostream& os) const override { os << "save"; }
};

struct Revert : DraftCommand {
    void apply(Draft& draft) const override { takeFile(draft); }
    void run(const Draft& draft, World& world) const override {
        world.model->revert();
        Draft next = draft;
        apply(next);
        RC_ASSERT(!world.model->isDirty());
        checkInvariants(next, world);
    }
    void show(std::ostream& os) const override { os << "revert"; }
};

struct Reload : Revert {
    void run(const Draft& draft, World& world) const override {
        world.model->reloadConfig();
        Draft next = draft;
        apply(next);
        RC_ASSERT(!world.model->isDirty());
        checkInvariants(next, world);
    }
    void show(std::ostream& os) const override { os << "reload the file"; }
};

} // namespace

class TestAppModelDraft : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Short runs unless RC_PARAMS says otherwise: each step may start an inspection.
        if (!qEnvironmentVariableIsSet("RC_PARAMS"))
            qputenv("RC_PARAMS", "max_success=30 max_size=16");
    }

    void draftKeepsItsInvariants() {
        Draft start;
        start.saved = savedAtStart;
        start.nextTag = 1 + int(savedAtStart.size());
        takeFile(start);
        const bool held = rc::check("the draft keeps its invariants", [&start] {
            World world;
            RC_ASSERT(world.ready);
            rc::state::check(
                start, world,
                rc::state::gen::execOneOfWithArgs<AddServer, ImportServer, RemoveServer,
                                                  RenameComputer, EditTitle, SwitchTool, Save,
                                                  Revert, Reload>());
        });
        QVERIFY(held);
    }
};

QTEST_GUILESS_MAIN(TestAppModelDraft)
#include "tst_appmodel_draft.moc"
