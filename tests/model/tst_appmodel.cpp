// The application model's state and start-up: the switches it reads, the configuration as
// loaded, the account phase, the status poll and the registration it asks for.
#include "AppModelTestAccess.h"
#include "ModelChecks.h"
#include "ModelSandbox.h"
#include "PermissionOverride.h"
#include "core/config/ConfigError.h"
#include "core/config/Validation.h"
#include "model/AppModel.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest/QtTest>
#include <atomic>
#include <map>
#include <sys/stat.h>

using namespace tw;
using tw::test::ModelSandbox;

// Builds AppModel objects on a ModelSandbox and compares their phase, draft, load state and change
// signals with what each prepared situation should give. A test puts the configuration, settings,
// environment and status file in place first, then constructs the model, then calls reloadConfig()
// or bootstrap(). Stored tokens go in between construction and bootstrap(), because they are saved
// under an address taken from the model's client. Tests that bootstrap end with shutdown(), and
// background work is awaited with the QTRY macros. The sandbox has two clocks: one stamps status
// files, the other measures the minute between registrations.
Q_DECLARE_METATYPE(std::optional<tw::SidebarItem>)
Q_DECLARE_METATYPE(tw::ConfigLoadResult::Kind)

namespace {

using tw::test::countOf;

using namespace std::chrono_literals;

// Tells whether the file was replaced: a new file put in the old one's place has another inode,
// while an overwrite in place would keep it. When stat fails the result is 0, so a file that is
// missing before and after compares as unchanged.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

ServerConfig server(const QString& title) {
    ServerConfig server;
    server.title = title;
    server.command = QStringLiteral("/bin/true");
    return server;
}

// The configuration with two servers, as the application writes it.
BridgeConfig twoServers(const ModelSandbox& box) {
    BridgeConfig config = ModelSandbox::config();
    config.servers.insert(QStringLiteral("mail"), server(QStringLiteral("Mail")));
    // Lower case on purpose of the ordering: compared as they stand, "Mail" sorts before
    // "calendar" because capitals come first, but by lower-cased title "calendar" wins. The
    // selection tests expect "cal" for that reason.
    config.servers.insert(QStringLiteral("cal"), server(QStringLiteral("calendar")));
    return box.writeConfig(config);
}

// The same file with the endpoint identifier of "mail" taken out.
void dropEndpointID(const ModelSandbox& box) {
    QFile file(box.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The optionals are taken without a check, so the file must already be a JSON object with a
    // "mail" entry under "servers"; twoServers() has to run first.
    JSONValue::Object root = *JSONValue::parse(file.readAll())->objectValue();
    file.close();
    // Each level is a copy, so the edit has to be put back from the inside out: "mail" into the
    // servers, then the servers into the root. Without either insert the file would be written
    // with its identifier still in it.
    JSONValue::Object servers = *root.value(QStringLiteral("servers")).objectValue();
    JSONValue::Object mail = *servers.value(QStringLiteral("mail")).objectValue();
    mail.remove(QStringLiteral("endpointId"));
    servers.insert(QStringLiteral("mail"), mail);
    root.insert(QStringLiteral("servers"), servers);
    box.writeFile(box.configPath(), JSONValue(root).serialized(true));
}

// Saves a pair of tokens that stays valid for a day. The public base comes from the model's
// client, so call this after the model is constructed, and before bootstrap(), which decides the
// phase from what is stored.
void storeTokens(const ModelSandbox& box, const QString& publicBase) {
    box.tokens->save(TokenSet{QStringLiteral("access"), QStringLiteral("refresh"),
                              QDateTime::currentDateTimeUtc().addDays(1)},
                     publicBase);
}

// Signed in with a registered Mac, paused so that only the poll reads the status file, whose
// agent counts as alive.
AppModelSetup registeredSetup(const ModelSandbox& box) {
    BridgeConfig config = ModelSandbox::config();
    // With an account in the file and tokens in the store, start-up goes straight to signedIn;
    // without the account it would stop at namingMachine. The caller still has to store the
    // tokens.
    config.account = QStringLiteral("acct-1");
    box.writeConfig(config);
    AppModelSetup setup = box.setup(true);
    setup.timings.pollInterval = std::chrono::milliseconds(20);
    setup.settings->setValue(AppModel::pausedKey, true);
    setup.isAlive = [](qint32) { return true; };
    return setup;
}

} // namespace

// Qt Test calls the slots in the order they are declared and takes the rows for a test from the
// slot of the same name ending in _data. Each row is a separate call, so it gets its own sandbox
// and model and nothing carries over.
class TestAppModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noAccountSwitch_data();
    void noAccountSwitch();
    void initialState();
    void observationRule();
    void derivedValuesFollowTheirInputs_data();
    void derivedValuesFollowTheirInputs();
    void smallTypes();
    void describeErrors();
    void reloadConfig_data();
    void reloadConfig();
    void readOnlyFolderKeepsTheFileAsRead();
    void selectionRepair_data();
    void selectionRepair();
    void startupPhase_data();
    void startupPhase();
    void bootstrapRunsOnce();
    void statusNotifiesOnlyWhenItChanges();
    void registrationFromStatusFiles();
    void registrationIntervalIsSteady();
};

void TestAppModel::noAccountSwitch_data() {
    // The optional keeps a variable that is set apart from one that is absent: the test inserts
    // the key only when the row holds a value. Only the exact text "1" turns the mode on; "01" and
    // "1 " show that the value is neither read as a number nor trimmed.
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<bool>("withoutAccount");
    QTest::newRow("1") << std::optional<QString>(QStringLiteral("1")) << true;
    QTest::newRow("true") << std::optional<QString>(QStringLiteral("true")) << false;
    QTest::newRow("01") << std::optional<QString>(QStringLiteral("01")) << false;
    QTest::newRow("1 with a blank") << std::optional<QString>(QStringLiteral("1 ")) << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    QTest::newRow("absent") << std::optional<QString>() << false;
}

void TestAppModel::noAccountSwitch() {
    QFETCH(std::optional<QString>, value);
    QFETCH(bool, withoutAccount);
    ModelSandbox box;
    AppModelSetup setup = box.setup(true);
    if (value)
        setup.environment.insert(AppModel::noAccountEnv, *value);
    AppModel model(setup);
    // Checked ahead of bootstrap(), so the switch must already be known once the model is
    // constructed.
    QCOMPARE(model.runsWithoutAccount(), withoutAccount);
    model.bootstrap();
    // No tokens are stored: only the mode without an account counts as signed in.
    QCOMPARE(model.phase(), withoutAccount ? AccountPhase::signedIn : AccountPhase::signedOut);
    model.shutdown();
}

void TestAppModel::initialState() {
    ModelSandbox box;
    AppModel model(box.setup());
    QCOMPARE(model.paused(), false);
    QCOMPARE(model.nodeOverride(), QString());
    // Nothing has been loaded yet, so the state is missing and the draft has no machine name. The
    // default name enters the draft only when reloadConfig() finds no file.
    QVERIFY(model.loadState().isMissing());
    QCOMPARE(model.draft().machine, QString());
    QCOMPARE(model.draft().endpoint, BridgeConfig::defaultEndpoint());
    QCOMPARE(model.activity().capacity(), AppModel::activityCapacity);
    QVERIFY(!model.isPreview());
    QCOMPARE(model.daemonSummary(), QStringLiteral("Not signed in"));
    // The default name is proposed to the user and put into a new draft, so whatever the host is
    // called it has to pass the same validation as a typed name.
    QVERIFY(ConfigValidator::isValidName(AppModel::defaultMachineName()));

    AppModelSetup setup = box.setup();
    // Written before the second model is constructed, and read back without bootstrap() or a
    // reload: stored settings take effect in the constructor.
    setup.settings->setValue(AppModel::pausedKey, true);
    setup.settings->setValue(AppModel::nodePathKey, QStringLiteral("/opt/node/bin/node"));
    AppModel stored(setup);
    QCOMPARE(stored.paused(), true);
    QCOMPARE(stored.nodeOverride(), QStringLiteral("/opt/node/bin/node"));
}

void TestAppModel::observationRule() {
    ModelSandbox box;
    AppModel model(box.setup());
    QSignalSpy changes(&model, &AppModel::changed);
    model.setSettingsTab(SettingsTab::general); // the value it has
    model.setSelection(std::nullopt);
    model.setPendingWriteTool(std::nullopt);
    QCOMPARE(changes.count(), 0);

    model.setSettingsTab(SettingsTab::account);
    model.setSelection(SidebarItem::activity());
    model.setSelection(SidebarItem::activity());
    model.setShowingAddServer(true);
    model.setProposedMachineName(QStringLiteral("mini"));
    // Five calls give four signals: one for the tab, one for the two equal selections together,
    // one for the add-server flag and one for the proposed name.
    QCOMPARE(changes.count(), 4);
    QCOMPARE(changes.at(0).at(0).value<AppModel::Field>(), AppModel::Field::settingsTab);
    QCOMPARE(changes.at(1).at(0).value<AppModel::Field>(), AppModel::Field::selection);

    // An in-place edit of a draft entry always notifies, even with the same value.
    const ServerConfig entry = server(QStringLiteral("Notes"));
    model.setDraftServer(QStringLiteral("notes"), entry);
    model.setDraftServer(QStringLiteral("notes"), entry);
    QCOMPARE(countOf(changes, AppModel::Field::draft), 2);
    QCOMPARE(model.draft().servers.value(QStringLiteral("notes")), entry);
}

void TestAppModel::derivedValuesFollowTheirInputs_data() {
    QTest::addColumn<AppModel::Field>("field");
    QTest::addColumn<QStringList>("announced");

    using F = AppModel::Field;
    const QList<F> connectionInputs{F::phase, F::paused, F::blocker, F::status, F::supervisorState};
    // The expected dependencies, written out by hand: for each derived value, the fields whose
    // change can alter it. A derived value that starts to read another field needs that field
    // added here.
    const std::map<QString, QList<F>> reads{
        {QStringLiteral("connectionState"), connectionInputs},
        {QStringLiteral("daemonSummary"),
         connectionInputs + QList<F>{F::loadState, F::saved, F::draft, F::agentUnresponsive,
                                     F::agentProblem, F::isRegistering}},
        {QStringLiteral("isDirty"), {F::saved, F::draft}},
        {QStringLiteral("canChangeBackend"),
         {F::phase, F::isCompletingSignIn, F::isRegistering, F::loadState}},
        {QStringLiteral("runStates"), {F::saved, F::status, F::draft}},
    };
    // Every field has its row, so that a field added later is checked as well.
    const QMetaEnum fields = QMetaEnum::fromType<AppModel::Field>();
    for (int index = 0; index < fields.keyCount(); ++index) {
        const auto field = F(fields.value(index));
        QStringList announced;
        // The names are collected in the order of derivedValues(), and the model has to announce
        // them in that order. For the field status this gives connectionState, daemonSummary and
        // runStates; a field that no list contains gives an empty row, so only its own changed()
        // may be heard.
        for (const tw::test::DerivedValue& value : tw::test::derivedValues()) {
            // at() throws for a name that is not in the map, so a new derived value cannot be
            // added without stating what it reads.
            if (reads.at(value.name).contains(field))
                announced.append(value.name);
        }
        QTest::newRow(fields.key(index)) << field << announced;
    }
}

// Each derived value announces itself once after a change of any field it reads, and after no
// other; changed() of the field itself comes first.
void TestAppModel::derivedValuesFollowTheirInputs() {
    QFETCH(AppModel::Field, field);
    QFETCH(QStringList, announced);

    ModelSandbox box;
    AppModel model(box.setup());
    // Both kinds of signal go into one list, the field as its number and a derived value by name.
    // One comparison at the end then covers order, repeats and anything announced too much.
    QStringList heard;
    connect(&model, &AppModel::changed, &model,
            [&heard](AppModel::Field changed) { heard.append(QString::number(int(changed))); });
    for (const tw::test::DerivedValue& value : tw::test::derivedValues())
        connect(&model, value.signal, &model, [&heard, name = value.name] { heard.append(name); });

    tw::AppModelTestAccess::touch(model, field);
    QCOMPARE(heard, QStringList{QString::number(int(field))} + announced);
}

void TestAppModel::smallTypes() {
    ToolEntry tool;
    tool.name = QStringLiteral("list_notes");
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its comma and pass QCOMPARE too many arguments.
    QCOMPARE((TryTarget{QStringLiteral("notes"), tool}).id(), QStringLiteral("notes.list_notes"));
    QCOMPARE((PendingWriteTool{QStringLiteral("notes"), QStringLiteral("list_notes")}).id(),
             QStringLiteral("notes.list_notes"));
    // A bulk write is identified by its server alone; the tools it covers do not enter the id,
    // unlike the single write above.
    QCOMPARE((PendingBulkWrite{QStringLiteral("notes"), {QStringLiteral("a")}}).id(),
             QStringLiteral("notes"));
    QVERIFY(Blocker::otherDaemon(1) != Blocker::otherDaemon(2));
    QCOMPARE(Blocker::nodeMissing(), Blocker::nodeMissing());
    QVERIFY(qHash(SidebarItem::server(QStringLiteral("x"))) != qHash(SidebarItem::activity()));
    QCOMPARE(ConnectorApp(ConnectorApp::claude).settingsURL(),
             QUrl(QStringLiteral("https://claude.ai/settings/connectors")));
    QCOMPARE(ConnectorApp(ConnectorApp::chatGPT).settingsURL(),
             QUrl(QStringLiteral("https://chatgpt.com/#settings/Connectors")));
}

void TestAppModel::describeErrors() {
    const ConfigError writeFailed = ConfigError::writeFailed(QStringLiteral("disk full"));
    QCOMPARE(AppModelTestAccess::describe(std::make_exception_ptr(writeFailed)),
             writeFailed.message());
    // The text of a foreign exception must not reach the user, so "raw" is replaced by the general
    // sentence. The int thrown next is not a std::exception at all, which means describe() has to
    // catch every type.
    QCOMPARE(AppModelTestAccess::describe(std::make_exception_ptr(std::runtime_error("raw"))),
             QStringLiteral("Something went wrong."));
    QCOMPARE(AppModelTestAccess::describe(std::make_exception_ptr(42)),
             QStringLiteral("Something went wrong."));
}

void TestAppModel::reloadConfig_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<ConfigLoadResult::Kind>("kind");
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("missing") << "missing" << ConfigLoadResult::Kind::missing << false;
    QTest::newRow("invalid") << "invalid" << ConfigLoadResult::Kind::invalid << false;
    QTest::newRow("every server has its identifier")
        << "complete" << ConfigLoadResult::Kind::loaded << false;
    QTest::newRow("one identifier missing")
        << "one missing" << ConfigLoadResult::Kind::loaded << true;
}

void TestAppModel::reloadConfig() {
    QFETCH(QString, file);
    QFETCH(ConfigLoadResult::Kind, kind);
    QFETCH(bool, rewritten);
    ModelSandbox box;
    if (file == u"invalid")
        box.writeFile(box.configPath(), "{ not json");
    // Both rows start from the complete file, since dropEndpointID() can only take an identifier
    // out of a file that has one.
    if (file == u"complete" || file == u"one missing")
        twoServers(box);
    if (file == u"one missing")
        dropEndpointID(box);
    // Taken after the preparation and before the model exists, so a different inode later can only
    // come from the reload and not from the writes above.
    const ino_t before = inodeOf(box.configPath());

    AppModel model(box.setup());
    QSignalSpy changes(&model, &AppModel::changed);
    model.reloadConfig();
    QCOMPARE(model.loadState().kind, kind);
    QCOMPARE(model.saveError(), std::nullopt);
    // The generation counts reloads, not successes: it reaches 1 even when the file is missing or
    // invalid.
    QCOMPARE(model.draftGeneration(), 1);
    QCOMPARE(countOf(changes, AppModel::Field::draftGeneration), 1);
    // The file is written only to fill in an identifier, and then once.
    QCOMPARE(inodeOf(box.configPath()) != before, rewritten);

    switch (kind) {
    case ConfigLoadResult::Kind::missing:
        QCOMPARE(model.saved(), std::nullopt);
        QCOMPARE(model.draft().machine, AppModel::defaultMachineName());
        QVERIFY(model.draft().servers.isEmpty());
        break;
    case ConfigLoadResult::Kind::invalid:
        QCOMPARE(model.saved(), std::nullopt);
        // Unlike a missing file, an invalid one does not start a fresh draft with the default
        // name; the name stays empty and the load state carries a message.
        QCOMPARE(model.draft().machine, QString());
        QVERIFY(!model.loadState().message.isEmpty());
        break;
    case ConfigLoadResult::Kind::loaded: {
        QVERIFY(model.saved());
        QCOMPARE(model.draft(), *model.saved());
        // saved, draft and the load state are the configuration as written.
        const ConfigLoadResult onDisk = ConfigStore(box.configPath()).load();
        QCOMPARE(onDisk.config, *model.saved());
        QCOMPARE(model.loadState(), onDisk);
        QVERIFY(model.saved()->servers.value(QStringLiteral("mail")).endpointId);
        // By now each server has its identifier, so a second reload finds nothing to fill in and
        // must leave the file alone, while the generation still moves on to 2.
        const ino_t after = inodeOf(box.configPath());
        model.reloadConfig();
        QCOMPARE(inodeOf(box.configPath()), after);
        QCOMPARE(model.draftGeneration(), 2);
        break;
    }
    }
}

void TestAppModel::readOnlyFolderKeepsTheFileAsRead() {
    ModelSandbox box;
    twoServers(box);
    dropEndpointID(box);
    const QByteArray asRead = tw::test::readFile(box.configPath());
    const QString folder = QFileInfo(box.configPath()).path();
    // Without write permission on the folder no file can be created or replaced in it, yet read
    // and execute still let the existing one be opened. So the load succeeds and only writing the
    // new identifier fails.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    AppModel model(box.setup());
    {
        // Permission bits do not hold back a privileged process such as root, for which the write
        // would succeed and the test would prove nothing. The guard covers only the reload.
        tw::test::WithoutPermissionOverride asUser;
        QVERIFY(asUser.effective());
        model.reloadConfig();
    }
    // Restored ahead of the checks below, because a failing check returns from the test at once
    // and would leave the folder read-only.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(model.saveError());
    QVERIFY(model.saveError()->contains(folder));
    QVERIFY(model.loadState().isLoaded());
    QVERIFY(model.saved());
    // The configuration as read: the server without an identifier has no connector URL.
    QCOMPARE(model.saved()->servers.value(QStringLiteral("mail")).endpointId, std::nullopt);
    QCOMPARE(model.saved()->endpointURL(QStringLiteral("mail")), std::nullopt);
    QCOMPARE(model.draft(), *model.saved());
    QFile file(box.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), asRead);
}

void TestAppModel::selectionRepair_data() {
    QTest::addColumn<bool>("withServers");
    QTest::addColumn<std::optional<SidebarItem>>("before");
    QTest::addColumn<std::optional<SidebarItem>>("after");
    const auto cal = std::optional(SidebarItem::server(QStringLiteral("cal")));
    QTest::newRow("none: the first by title (lower-cased)")
        << true << std::optional<SidebarItem>() << cal;
    QTest::newRow("the activity list stays")
        << true << std::optional(SidebarItem::activity()) << std::optional(SidebarItem::activity());
    QTest::newRow("a server that stays") << true << std::optional(SidebarItem::server("mail"))
                                         << std::optional(SidebarItem::server("mail"));
    QTest::newRow("a server that went: the first by title")
        << true << std::optional(SidebarItem::server("gone")) << cal;
    QTest::newRow("a server that went, none left")
        << false << std::optional(SidebarItem::server("gone")) << std::optional<SidebarItem>();
}

void TestAppModel::selectionRepair() {
    QFETCH(bool, withServers);
    QFETCH(std::optional<SidebarItem>, before);
    QFETCH(std::optional<SidebarItem>, after);
    ModelSandbox box;
    if (withServers)
        twoServers(box);
    else
        box.writeConfig(ModelSandbox::config());
    AppModel model(box.setup());
    // Set before the load, so that the repair seen afterwards is the work of reloadConfig().
    model.setSelection(before);
    model.reloadConfig();
    QCOMPARE(model.selection(), after);
}

// The proposed name follows the file when it can be read ("testmac") and falls back to the default
// name when it is missing or invalid. It stays empty when there are no tokens or the model runs
// without an account.
void TestAppModel::startupPhase_data() {
    QTest::addColumn<bool>("withoutAccount");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("tokens");
    QTest::addColumn<AccountPhase>("phase");
    QTest::addColumn<QString>("proposed");

    const QString host = AppModel::defaultMachineName();
    QTest::newRow("without an account")
        << true << "no account" << false << AccountPhase::signedIn << QString();
    QTest::newRow("tokens, registered")
        << false << "registered" << true << AccountPhase::signedIn << "testmac";
    QTest::newRow("tokens, saved without account")
        << false << "no account" << true << AccountPhase::namingMachine << "testmac";
    QTest::newRow("tokens, no file")
        << false << "missing" << true << AccountPhase::namingMachine << host;
    QTest::newRow("tokens, invalid file: signed in, read-only")
        << false << "invalid" << true << AccountPhase::signedIn << host;
    QTest::newRow("no tokens") << false << "registered" << false << AccountPhase::signedOut
                               << QString();
}

void TestAppModel::startupPhase() {
    QFETCH(bool, withoutAccount);
    QFETCH(QString, file);
    QFETCH(bool, tokens);
    QFETCH(AccountPhase, phase);
    QFETCH(QString, proposed);
    ModelSandbox box;
    BridgeConfig config = ModelSandbox::config();
    if (file == u"registered")
        config.account = QStringLiteral("acct-1");
    if (file == u"invalid")
        box.writeFile(box.configPath(), "[]");
    else if (file != u"missing")
        box.writeConfig(config);
    AppModel model(box.setup(!withoutAccount));
    if (tokens)
        storeTokens(box, model.client().publicBase());
    model.bootstrap();
    QCOMPARE(model.phase(), phase);
    QCOMPARE(model.proposedMachineName(), proposed);
    model.shutdown();
}

void TestAppModel::bootstrapRunsOnce() {
    ModelSandbox box;
    box.writeConfig(ModelSandbox::config());
    AppModelSetup setup = box.setup();
    // An hour is far longer than the test, so only the pass made at start-up falls into it and the
    // number of reads is exact.
    setup.timings.pollInterval = 1h;
    setup.settings->setValue(AppModel::pausedKey, true); // no start, so only the poll reads
    // The closure keeps its own share of the counter, so it stays valid wherever the setup is
    // copied, and being atomic it may be raised from another thread.
    auto reads = std::make_shared<std::atomic<int>>(0);
    setup.isAlive = [reads](qint32) {
        ++*reads;
        return true;
    };
    box.writeStatus(4242, box.clock.now(), QStringLiteral("x"));
    AppModel model(setup);
    QSignalSpy changes(&model, &AppModel::changed);
    model.bootstrap();
    model.bootstrap();
    QTRY_VERIFY(model.status().isRunning());
    QTRY_VERIFY(model.nodeSearched());
    // What a second start would have begun has answered by now.
    QVERIFY(AppModelTestAccess::settle(model));
    // A second start that did run would show here as a generation of 2, a second loadState signal
    // or a second read.
    QCOMPARE(model.draftGeneration(), 1);
    QCOMPARE(countOf(changes, AppModel::Field::loadState), 1);
    QCOMPARE(reads->load(), 1);
    model.shutdown();
}

void TestAppModel::statusNotifiesOnlyWhenItChanges() {
    ModelSandbox box;
    AppModelSetup setup = box.setup();
    setup.timings.pollInterval = 20ms;
    auto reads = std::make_shared<std::atomic<int>>(0);
    setup.isAlive = [reads](qint32) {
        ++*reads;
        return true;
    };
    const QDateTime now = box.clock.now();
    box.writeStatus(4242, now, QStringLiteral("first"));
    AppModel model(setup);
    QSignalSpy changes(&model, &AppModel::changed);
    model.bootstrap();
    // The file stays the same over five or more reads, so only the first of them may announce the
    // status.
    QTRY_VERIFY(reads->load() >= 5);
    QCOMPARE(countOf(changes, AppModel::Field::status), 1);

    // Same process and same time stamp as before: only the error text differs, so the change has
    // to be found by comparing the content.
    box.writeStatus(4242, now, QStringLiteral("second"));
    QTRY_COMPARE(countOf(changes, AppModel::Field::status), 2);
    const int readsThen = reads->load();
    QTRY_VERIFY(reads->load() >= readsThen + 5);
    QCOMPARE(countOf(changes, AppModel::Field::status), 2);
    QCOMPARE(model.status().lastError(), std::optional<QString>(QStringLiteral("second")));

    // After shutdown the poll stops.
    model.shutdown();
    const int readsAtQuit = reads->load();
    QVERIFY(tw::test::intervalsPassed(setup.timings.pollInterval, 2));
    // One more read is allowed for a pass that was already under way when shutdown() was called.
    QVERIFY(reads->load() <= readsAtQuit + 1);
}

void TestAppModel::registrationFromStatusFiles() {
    ModelSandbox box;
    const AppModelSetup setup = registeredSetup(box);
    // Written before any attempt: one registration, and no more for the same file.
    box.writeStatus(4242, box.clock.now(), QStringLiteral("auth_refused"));
    AppModel model(setup);
    storeTokens(box, model.client().publicBase());
    QSignalSpy changes(&model, &AppModel::changed);
    model.bootstrap();
    QCOMPARE(model.phase(), AccountPhase::signedIn);
    // Each registration changes the field twice, so the counts in this test read in pairs: 2 is
    // one registration, 4 is two, 6 is three.
    QTRY_COMPARE(countOf(changes, AppModel::Field::isRegistering), 2); // on, then off
    // Waiting for a poll pass to end gives the model the chance to ask again for the same file;
    // without it the next check could succeed merely by coming too early.
    QVERIFY(AppModelTestAccess::pollPassEnded(model));
    QCOMPARE(countOf(changes, AppModel::Field::isRegistering), 2);

    // A file written after the attempt asks again, but not within the minute.
    box.clock.advance(10s);
    box.writeStatus(4242, box.clock.now(), QStringLiteral("no_account"));
    QTRY_COMPARE(model.status().lastError(), std::optional<QString>(QStringLiteral("no_account")));
    QVERIFY(AppModelTestAccess::pollPassEnded(model));
    QCOMPARE(countOf(changes, AppModel::Field::isRegistering), 2);
    // Now the steady clock passes the 60 seconds, and the file that was held back leads to the
    // second registration without being written again.
    box.steadyClock.advance(61s);
    QTRY_COMPARE(countOf(changes, AppModel::Field::isRegistering), 4);

    // "Try Again" right after a failed one registers at once. (A poll pass that lands before
    // that registration has begun may ask as well; the registration itself lets one run.)
    model.retryRegistration();
    QTRY_VERIFY(countOf(changes, AppModel::Field::isRegistering) >= 6);
    QVERIFY(AppModelTestAccess::pollPassEnded(model));
    QTRY_VERIFY(!model.isRegistering());
    // Counted only once no registration is running, because the switch back to off would otherwise
    // still raise the number and spoil the comparison below.
    const int registrations = countOf(changes, AppModel::Field::isRegistering);

    // A file that does not ask for registration asks nothing.
    box.steadyClock.advance(61s);
    box.clock.advance(10s);
    box.writeStatus(4242, box.clock.now(), QStringLiteral("relay not reached"));
    QTRY_COMPARE(model.status().lastError(),
                 std::optional<QString>(QStringLiteral("relay not reached")));
    QVERIFY(AppModelTestAccess::pollPassEnded(model));
    QCOMPARE(countOf(changes, AppModel::Field::isRegistering), registrations);
    model.shutdown();
}

void TestAppModel::registrationIntervalIsSteady() {
    ModelSandbox box;
    const AppModelSetup setup = registeredSetup(box);
    box.writeStatus(4242, box.clock.now(), QStringLiteral("auth_refused"));
    AppModel model(setup);
    storeTokens(box, model.client().publicBase());
    QSignalSpy changes(&model, &AppModel::changed);
    model.bootstrap();
    QTRY_COMPARE(countOf(changes, AppModel::Field::isRegistering), 2);

    // The wall clock jumps two minutes ahead (the user set it): the minute has not passed.
    box.clock.advance(2min);
    box.writeStatus(4242, box.clock.now(), QStringLiteral("no_account"));
    QTRY_COMPARE(model.status().lastError(), std::optional<QString>(QStringLiteral("no_account")));
    QVERIFY(AppModelTestAccess::pollPassEnded(model));
    // An interval measured on the wall clock would see 120 seconds here and register again, giving
    // 4. The steady clock stands still, so the count stays at 2.
    QCOMPARE(countOf(changes, AppModel::Field::isRegistering), 2);
    model.shutdown();
}

// Runs the tests with a QCoreApplication, so no display is needed. The include that follows brings
// in the moc output, which a Q_OBJECT class declared in a source file requires.
QTEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"
