// Editing and saving: the draft against the file, renaming, backends, and the agent restart
// that follows a save.
#include "FileChecks.h"
#include "ModelChecks.h"
#include "ModelWorld.h"
#include "PermissionOverride.h"
#include "core/agent/BridgeStatus.h"
#include "core/base/RegularFile.h"
#include "model/StatusRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>
#include <cmath>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <utility>

using namespace tw;
using tw::test::ModelWorld;
using tw::test::modeOf;
using tw::test::strayFiles;
using tw::test::WithoutPermissionOverride;

namespace {

using Field = AppModel::Field;

// Saving, renaming and switching backends must all refuse with this same text when the file no
// longer is what the model loaded or last wrote.
const QString changedText =
    QStringLiteral("The config file was changed outside Tarn Wick since it was loaded. Reload "
                   "it, or replace it with your edits.");
// Expected from the write-back of identifiers at load and from a save alike.
const QString readOnlyText =
    QStringLiteral("The config file is read-only. Make it writable to save changes.");

// On the machine "testbox", which the rename cases name.
BridgeConfig twoServersOnTestbox() {
    BridgeConfig config = tw::test::ModelSandbox::config(QStringLiteral("testbox"));
    // A case-sensitive order by title would put "Mail" before "calendar", since capitals sort
    // first. The selection cases expect cal as the server to fall back to.
    config.servers = {{QStringLiteral("mail"), tw::test::localServer("Mail")},
                      {QStringLiteral("cal"), tw::test::localServer("calendar")}};
    return config;
}

ServerConfig withURL(const QString& url) {
    ServerConfig server;
    server.transport = Transport::http;
    server.url = url;
    return server;
}

// Signal 0 delivers nothing and just asks whether the process can be signalled. The test for a
// positive pid comes first because kill takes 0 and negative numbers as process groups. A child
// that has exited but was not yet waited for still counts as alive.
bool processAlive(qint32 pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

// The agent's status as the model last read it, when it runs.
std::optional<BridgeStatus> runningStatus(const AppModel& model) {
    // A snapshot that is not running can carry a last status too, as callAgeFromTheStatus shows.
    // It is dropped here, so a pid taken from the result belongs to an agent seen as running.
    return model.status().isRunning() ? model.status().status() : std::nullopt;
}

// Asks the model's run state for the server, which is also what the wait conditions of the restart
// tests build on.
bool serverUp(const AppModel& model, const QString& server) {
    return model.runState(server).kind == ServerRunState::Kind::up;
}

// The file as a person leaves it after changing the mail server's title in an editor.
void retitleByHand(const ModelWorld& world) {
    QByteArray text = world.configBytes();
    // Without the title in the text the replacement would do nothing and the later checks would
    // run on an unchanged file. In a helper QVERIFY returns from the helper alone: the failure is
    // recorded, but the calling test goes on.
    QVERIFY(text.contains("\"Mail\""));
    // Both titles have four letters, so the file keeps its size and stays valid JSON: a look at
    // the size alone would not reveal the edit.
    text.replace("\"Mail\"", "\"Post\"");
    world.writeConfigText(text);
}

// A status file as a live agent writes it: this test's pid, fresh, with a call at lastAt.
void writeStatus(const ModelWorld& world, double lastAtMilliseconds) {
    // The file is written before a model exists, so the state directory may not be there yet.
    QDir().mkpath(world.setup.paths.stateDirectory);
    // Milliseconds since the epoch fit a double exactly, and the caller's lastAt is in the same
    // unit.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const JSONValue status = JSONValue::Object{
        {"pid", qint64(QCoreApplication::applicationPid())},
        {"updatedAt", now},
        {"calls", JSONValue::Object{{"total", 1}, {"lastAt", lastAtMilliseconds}}}};
    // The file is closed when it goes out of scope on return, so its whole text is on disk before
    // the caller makes the model.
    QFile file(world.setup.paths.statusURL());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(status.text(false));
}

} // namespace

// Each test sets up a ModelWorld, writes the config file it needs, makes the model and loads with
// reloadConfig, or with bootstrap where Node or an agent's status matters. The checks then compare
// four things that must move together or stay put together: the file, saved(), draft() and
// draftGeneration(). Tests that call bootstrap end with shutdown.
class TestAppModelSaving : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TW_REQUIRE_NODE_AND_TEST_SERVERS(); }

    // Being dirty is a comparison of the draft with what is saved, not a flag set by editing: an
    // edit that is taken back leaves the model clean.
    void dirtiness() {
        ModelWorld world;
        world.useHomeLayout();
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        QVERIFY(!model->isDirty()); // nothing saved, no servers
        model->addServer(QStringLiteral("mail"), tw::test::localServer("Mail"));
        QVERIFY(model->isDirty());

        // The draft still holds an unsaved server here. Loading replaces it with the file's
        // content, so the model is clean afterwards.
        world.writeConfig(twoServersOnTestbox());
        model->reloadConfig();
        QVERIFY(!model->isDirty());
        ServerConfig retitled = model->draft().servers.value("mail");
        retitled.title = QStringLiteral("Post");
        model->setDraftServer(QStringLiteral("mail"), retitled);
        QVERIFY(model->isDirty());
        retitled.title = QStringLiteral("Mail");
        model->setDraftServer(QStringLiteral("mail"), retitled);
        QVERIFY(!model->isDirty()); // back to what the file holds
    }

    // A save brings the file, saved(), the draft and the load state to the same content. The draft
    // changes as well, because saving gives new servers their endpoint identifiers.
    void saveWritesTheDraft() {
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        const int generation = model->draftGeneration();
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        QCOMPARE(model->draftGeneration(), generation); // single entries do not rebuild editors

        // The generation grows after the new values are in place.
        std::optional<BridgeConfig> draftWhenRebuilt;
        // Records saved() at the moment of the signal. If the generation were announced before the
        // new values were in place, the copy would lack "notes" and differ from saved() below.
        connect(model, &AppModel::changed, model, [&](Field field) {
            if (field == Field::draftGeneration)
                draftWhenRebuilt = model->saved();
        });
        model->save();
        const ConfigLoadResult onFile = world.loadConfig();
        QVERIFY(onFile.isLoaded());
        QCOMPARE(*model->saved(), onFile.config);
        QCOMPARE(model->draft(), onFile.config);
        // The load state must equal a fresh load of the file, so saving has to renew it too.
        QCOMPARE(model->loadState(), onFile);
        QCOMPARE(draftWhenRebuilt, model->saved());
        // Exactly one step for the save, although the draft, saved() and the load state all
        // changed.
        QCOMPARE(model->draftGeneration(), generation + 1);
        QVERIFY(onFile.config.servers.value("notes").endpointId.has_value());
        QVERIFY(!model->isDirty());
    }

    // The fault column picks what the test breaks. For the folder row the expected text is just
    // the beginning of the message, as the system's reason follows it.
    void saveFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bad url") << "url"
                                 << "servers.x.url: must be an http(s) URL";
        QTest::newRow("33rd server") << "limit"
                                     << "servers: at most 32 servers";
        QTest::newRow("read-only folder") << "folder"
                                          << "Could not write the config: ";
    }

    void saveFailures() {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        // Adding checks neither the address nor the number of servers; both problems come up at
        // the save.
        if (fault == u"url")
            model->addServer(QStringLiteral("x"), withURL(QStringLiteral("ftp://x")));
        // The file brings two servers, so this adds s0 to s30, 31 entries, and stops at 33, one
        // over the limit of 32.
        for (int n = 0; fault == u"limit" && model->draft().servers.size() < 33; ++n)
            model->addServer(QStringLiteral("s%1").arg(n), tw::test::localServer("Local"));
        const QString folder = QFileInfo(world.configPath()).absolutePath();
        if (fault == u"folder") {
            model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
            // Without write permission on the folder no file can be created or replaced in it,
            // while the config inside can still be read.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        // Taken after the fault is in place, so any difference found later was made by the failed
        // save.
        const QByteArray fileBefore = world.configBytes();
        const BridgeConfig draftBefore = model->draft();
        const int generation = model->draftGeneration();
        {
            // Permission bits do not bind a process with root's override, and the folder row would
            // then save without an error. The block ends right after the save, so the rest of the
            // test runs with the usual rights.
            WithoutPermissionOverride asUser;
            QVERIFY(asUser.effective());
            model->save();
        }
        QVERIFY(model->saveError().has_value());
        if (fault == u"folder")
            QVERIFY2(model->saveError()->startsWith(expected), qPrintable(*model->saveError()));
        else
            QCOMPARE(*model->saveError(), expected);
        // A failed save is all or nothing: file, draft and generation are as before, and the edits
        // remain unsaved.
        QCOMPARE(world.configBytes(), fileBefore);
        QCOMPARE(model->draft(), draftBefore);
        QCOMPARE(model->draftGeneration(), generation);
        QVERIFY(model->isDirty());

        // Mended, the next save goes through and clears the text.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        // The clean-up is the same for all rows and also names servers that were not added. In the
        // url and limit rows it brings the draft back to what is saved, yet the save still clears
        // the error and raises the generation by one.
        model->removeServer(QStringLiteral("x"));
        for (int n = 0; n < 33; ++n)
            model->removeServer(QStringLiteral("s%1").arg(n));
        model->save();
        QCOMPARE(model->saveError(), std::nullopt);
        QCOMPARE(model->draftGeneration(), generation + 1);
        QCOMPARE(world.loadConfig().config, *model->saved());
    }

    // The accepted range ends before 60 seconds and reaches a little into the future, to allow for
    // clocks that disagree: -0.5 is taken, -2 is not.
    void wholeSecondsOfACallAge_data() {
        QTest::addColumn<double>("age");
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("30.4 s") << 30.4 << 30;
        QTest::newRow("59.9 s") << 59.9 << 59;
        // Cut off towards zero, so -0.5 becomes 0; rounding down would give -1.
        QTest::newRow("half a second ahead") << -0.5 << 0;
        QTest::newRow("a minute") << 60.0 << -1;
        QTest::newRow("two seconds ahead") << -2.0 << -1;
        // This value and the two after it cannot be converted to an int; doing so would be
        // undefined behaviour in C++. The range has to be tested before the conversion.
        QTest::newRow("absurd") << -1e300 << -1;
        QTest::newRow("not a number") << std::nan("") << -1;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << -1;
    }

    void wholeSecondsOfACallAge() {
        QFETCH(double, age);
        QFETCH(int, expected);
        // -1 in the table stands for no value, since the column is a plain int.
        QCOMPARE(StatusRules::recentWholeSeconds(age),
                 expected < 0 ? std::nullopt : std::optional(expected));
    }

    // Goes one step further out than the test above: the age comes from a status and a given time.
    // With a fixed time the result is exact: 30,400 ms before now is 30.4 s, which gives 30.
    void callAgeFromTheStatus() {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, QTimeZone::utc());
        BridgeStatus status;
        status.pid = 42;
        // The calls part is optional and has to exist before its lastAt can be set.
        status.calls = BridgeStatus::Calls{};
        status.calls->lastAt = 1'800'000'000'000 - 30'400;
        QCOMPARE(StatusRules::secondsSinceLastCall(StatusSnapshot::running(status), now), 30);
        // The same call and the same time, but an agent that no longer runs has no call to
        // interrupt, so there is no age.
        QCOMPARE(StatusRules::secondsSinceLastCall(StatusSnapshot::notRunning(status), now),
                 std::nullopt);
        // A time this far ahead gives a huge negative age, which falls outside the range.
        status.calls->lastAt = 1e300;
        QCOMPARE(StatusRules::secondsSinceLastCall(StatusSnapshot::running(status), now),
                 std::nullopt);
        status.calls->lastAt.reset();
        QCOMPARE(StatusRules::secondsSinceLastCall(StatusSnapshot::running(status), now),
                 std::nullopt);
    }

    // Asking for confirmation takes both unsaved edits and a call within the last minute. With
    // nothing to save, requestSave neither asks nor writes; with a call 120 s ago it writes at
    // once.
    void requestSaveAfterARecentCall_data() {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("confirming");
        QTest::addColumn<bool>("saves");
        QTest::newRow("dirty, call 10 s ago") << 10 << true << true << false;
        QTest::newRow("clean, call 10 s ago") << 10 << false << false << false;
        QTest::newRow("dirty, call 2 min ago") << 120 << true << false << true;
    }

    void requestSaveAfterARecentCall() {
        QFETCH(int, secondsAgo);
        QFETCH(bool, dirty);
        QFETCH(bool, confirming);
        QFETCH(bool, saves);
        ModelWorld world;
        world.useHomeLayout();
        world.setPaused(true);
        world.writeConfig(twoServersOnTestbox());
        // Written before bootstrap so that the model finds it. It carries this test's own pid,
        // which belongs to a live process, so the model reports a running agent although none was
        // started.
        writeStatus(world, double(QDateTime::currentMSecsSinceEpoch()) - secondsAgo * 1000.0);
        AppModel* model = &world.makeModel();
        model->bootstrap();
        // The age of the last call counts only for a running agent, so the status must be in
        // before requestSave is called.
        QVERIFY(tw::test::waitUntil(*model, [&] { return model->status().isRunning(); }));
        if (dirty)
            model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        const QByteArray before = world.configBytes();
        model->requestSave();
        QCOMPARE(model->confirmingSave(), confirming);
        // While the question is open, nothing has been written yet.
        QCOMPARE(world.configBytes() != before, saves);
        // The edits stay unsaved if the question is open and are gone from the difference once the
        // save has happened.
        QCOMPARE(model->isDirty(), dirty && !saves);
        model->shutdown();
    }

    // The file changed on disk after the load: the save writes nothing and says why, and
    // Replace It writes the draft over whatever is there.
    void saveAfterTheFileChanged_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("problem"); // null: the file still loads
        // The null string matters here: the test turns it into no problem at all, while an empty
        // one would count as a problem text.
        QTest::newRow("retitled by hand") << "retitled" << QString();
        // The text written for this row is 13 characters long, ending in a blank, so the parser
        // runs out of input at column 14.
        QTest::newRow("made invalid")
            << "invalid" << QStringLiteral("The file is not valid JSON (line 1, column 14).");
        QTest::newRow("removed") << "removed" << QStringLiteral("The file was removed.");
        QTest::newRow("created where there was none") << "created" << QString();
        // A pipe is never opened for reading, so nothing blocks.
        QTest::newRow("replaced by a pipe")
            << "pipe" << QStringLiteral("The file could not be read.");
    }

    void saveAfterTheFileChanged() {
        QFETCH(QString, change);
        QFETCH(QString, problem);
        ModelWorld world;
        world.useHomeLayout();
        // The "created" row loads with no file present, so its draft and saved() start without
        // mail and cal.
        if (change != u"created")
            world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        // The draft holds the added "notes" and saved() does not; a refused save must keep both as
        // they are.
        const BridgeConfig draft = model->draft();
        const std::optional<BridgeConfig> saved = model->saved();
        if (change == u"retitled")
            retitleByHand(world);
        else if (change == u"invalid")
            world.writeConfigText("{ \"machine\": ");
        else if (change == u"removed")
            QVERIFY(QFile::remove(world.configPath()));
        else if (change == u"pipe")
            QVERIFY(QFile::remove(world.configPath()) &&
                    ::mkfifo(QFile::encodeName(world.configPath()).constData(), 0600) == 0);
        else
            world.writeConfig(tw::test::ModelSandbox::config(QStringLiteral("elsewhere")));
        // Pairs the outcome of reading with the bytes, so a missing file and a pipe can be
        // compared as well. An ordinary open of the pipe for reading would wait for a writer.
        const auto onDisk = [&] {
            const RegularFile::Contents file = RegularFile::read(world.configPath());
            return std::pair(file.outcome, file.bytes);
        };
        const auto handEdit = onDisk();

        model->save();
        QCOMPARE(onDisk(), handEdit);
        QCOMPARE(model->saveError(), std::optional(changedText));
        // Tells the window what became of the file: no text when it still loads, otherwise why it
        // does not.
        const ConfigFileChange noted{problem.isNull() ? std::nullopt : std::optional(problem),
                                     false};
        QCOMPARE(model->configFileChange(), std::optional(noted));
        // The refusal loses nothing: the edits are still in the draft, and saved() is still what
        // was loaded, not what is on disk now.
        QCOMPARE(model->draft(), draft);
        QCOMPARE(model->saved(), saved);
        // Refusing remembered nothing: a second try is refused too.
        model->save();
        // If the first refusal had taken the new content as known, this second save would have
        // overwritten it.
        QCOMPARE(onDisk(), handEdit);

        // Writes the draft without regard to what is there now, whether that is another text, a
        // pipe or nothing at all.
        model->replaceConfigFile();
        QCOMPARE(model->configFileChange(), std::nullopt);
        QCOMPARE(model->saveError(), std::nullopt);
        QCOMPARE(world.loadConfig().config, *model->saved());
        QVERIFY(model->saved()->servers.contains("notes"));
        // The draft wins over the hand edit, so the title is "Mail" again and not "Post". In the
        // "created" row the draft had no mail server, and the default entry returned by value()
        // has no title.
        QCOMPARE(model->saved()->servers.value("mail").title,
                 change == u"created" ? std::nullopt : std::optional<QString>("Mail"));
        QVERIFY(!model->isDirty());
        // The file is the model's again: the next save goes through.
        model->addServer(QStringLiteral("todo"), tw::test::localServer("Todo"));
        model->save();
        QCOMPARE(model->saveError(), std::nullopt);
        QVERIFY(world.loadConfig().config.servers.contains("todo"));
    }

    // The other way out of a refused save: loading again takes the edited file and gives up the
    // unsaved edits, "notes" among them, which is why it is added once more further down.
    void reloadTakesTheHandEdit() {
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        retitleByHand(world);
        model->save();
        QCOMPARE(model->saveError(), std::optional(changedText));

        model->reloadConfig();
        QCOMPARE(model->configFileChange(), std::nullopt);
        QCOMPARE(model->saveError(), std::nullopt);
        QCOMPARE(model->saved()->servers.value("mail").title, std::optional<QString>("Post"));
        // The draft equals the file's content, so the server added before the reload is gone.
        QCOMPARE(model->draft(), *model->saved());
        // Two saves in a row: each remembers what it wrote.
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        model->save();
        model->addServer(QStringLiteral("todo"), tw::test::localServer("Todo"));
        model->save();
        QCOMPARE(model->saveError(), std::nullopt);
        // The file must hold both new servers and the title from the hand edit: if the second save
        // had not known what the first one wrote, it would have been refused.
        const BridgeConfig onFile = world.loadConfig().config;
        QVERIFY(onFile.servers.contains("notes") && onFile.servers.contains("todo"));
        QCOMPARE(onFile.servers.value("mail").title, std::optional<QString>("Post"));
    }

    void renameAndBackendAfterAHandEdit_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("rename") << "rename";
        QTest::newRow("backend") << "backend";
    }

    // Renaming and switching backends write the file directly, without a save of the draft, so
    // they need the same guard against a file changed outside.
    void renameAndBackendAfterAHandEdit() {
        QFETCH(QString, operation);
        ModelWorld world;
        world.useHomeLayout();
        // Switching backends is refused without an account, and that refusal would hide the one
        // tested here.
        world.withAccount = true;
        world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        const BridgeConfig saved = *model->saved();
        const int generation = model->draftGeneration();
        retitleByHand(world);
        const QByteArray handEdit = world.configBytes();

        // Both operations return the problem text to the caller, or nothing when they succeed.
        const std::optional<QString> problem =
            operation == u"rename" ? model->applyGeneral(QStringLiteral("office"))
                                   : model->applyBackend(QStringLiteral("https://relay.example"),
                                                         QStringLiteral("wss://relay.example"));
        QCOMPARE(problem, std::optional(changedText));
        QCOMPARE(world.configBytes(), handEdit);
        // The retitled file still loads, so the noted change carries no problem text.
        QCOMPARE(model->configFileChange(), std::optional(ConfigFileChange{}));
        QCOMPARE(*model->saved(), saved);
        // There were no edits, so the draft equals saved(). Neither takes the new name, the new
        // addresses or the hand-edited title.
        QCOMPARE(model->draft(), saved);
        QCOMPARE(model->draftGeneration(), generation);
    }

    // A configuration kept in a dotfiles folder: the write-back of identifiers at start-up and
    // a save replace the file the link names; the link and its folder stay as they were.
    void writeBackAndSaveThroughALink() {
        ModelWorld world;
        world.useHomeLayout();
        const QString dotfile = world.sandbox.path(QStringLiteral("dotfiles/config.json"));
        const QString folder = QFileInfo(world.configPath()).absolutePath();
        QVERIFY(QDir().mkpath(QFileInfo(dotfile).path()));
        QVERIFY(QDir().mkpath(folder));
        // The first argument is the target and the second the link. The target does not exist yet;
        // the write below creates it through the link.
        QVERIFY(QFile::link(dotfile, world.configPath()));
        world.writeConfigText(
            twoServersOnTestbox().serialized()); // through the link; no identifiers
        AppModel* model = &world.makeModel();

        // Loading finds servers without identifiers, draws them and writes the file back, so this
        // call already replaces the file once.
        model->reloadConfig();
        QCOMPARE(model->saveError(), std::nullopt);
        QVERIFY(model->saved()->servers.value("mail").endpointId.has_value());
        // Moving a new file onto the link's own path would have put a plain file in its place and
        // left the dotfile with its old content.
        QVERIFY(QFileInfo(world.configPath()).isSymLink());
        QCOMPARE(QFileInfo(world.configPath()).symLinkTarget(), dotfile);
        // Loads the target by its own path, so the check does not depend on the link.
        QCOMPARE(ConfigStore(dotfile).load().config, *model->saved());
        QCOMPARE(strayFiles(folder, {"config.json"}), QStringList());

        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        model->save();
        QCOMPARE(model->saveError(), std::nullopt);
        QVERIFY(QFileInfo(world.configPath()).isSymLink());
        QCOMPARE(ConfigStore(dotfile).load().config, *model->saved());
        QVERIFY(model->saved()->servers.contains("notes"));
        // The file that was replaced is private to its owner, although it lies outside the
        // configuration folder.
        QCOMPARE(modeOf(dotfile), mode_t(0600));
        QCOMPARE(strayFiles(folder, {"config.json"}), QStringList());
        // Both folders are searched, the link's and the target's, because a temporary file could
        // be left beside either.
        QCOMPARE(strayFiles(QFileInfo(dotfile).path(), {"config.json"}), QStringList());
    }

    // A file its owner may not write is left alone, by the write-back and by a save alike; made
    // writable, the next save goes through and the file is the application's, 0600.
    void readOnlyFileIsLeftAlone() {
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfigText(twoServersOnTestbox().serialized()); // no identifiers
        // The folder stays writable, so putting a new file in place of this one would succeed. The
        // refusal has to come from the file's own mode.
        QVERIFY(::chmod(QFile::encodeName(world.configPath()).constData(), 0444) == 0);
        const QByteArray before = world.configBytes();
        AppModel* model = &world.makeModel();

        model->reloadConfig();
        QCOMPARE(model->saveError(), std::optional(readOnlyText));
        // The new identifiers could not be stored, so saved() does not show them; otherwise it
        // would describe a file that does not exist.
        QVERIFY(!model->saved()->servers.value("mail").endpointId);
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        model->save();
        QCOMPARE(model->saveError(), std::optional(readOnlyText));
        QCOMPARE(world.configBytes(), before);
        QCOMPARE(modeOf(world.configPath()), mode_t(0444));
        // The file is as it was loaded, so the model reports it as read-only and not as changed
        // outside.
        QCOMPARE(model->configFileChange(), std::nullopt);

        // Changing the mode leaves the content alone, so the next save is not taken for one over
        // an outside change.
        QVERIFY(::chmod(QFile::encodeName(world.configPath()).constData(), 0644) == 0);
        model->save();
        QCOMPARE(model->saveError(), std::nullopt);
        // The save does not keep the 0644 just set: the file ends up readable and writable by its
        // owner alone.
        QCOMPARE(modeOf(world.configPath()), mode_t(0600));
        QCOMPARE(world.loadConfig().config, *model->saved());
    }

    // The writes column separates the two cases without a problem text: the same name is accepted
    // without touching the file, a new one is written.
    void rename_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("expected"); // the problem text, empty for none
        QTest::addColumn<bool>("writes");
        QTest::newRow("same name") << "testbox"
                                   << "" << false;
        QTest::newRow("capital letter")
            << "Testbox"
            << "The name must be 1 to 16 lowercase letters or digits." << false;
        QTest::newRow("blank") << "test box"
                               << "The name must be 1 to 16 lowercase letters or digits." << false;
        QTest::newRow("new name") << "office"
                                  << "" << true;
    }

    void rename() {
        QFETCH(QString, machine);
        QFETCH(QString, expected);
        QFETCH(bool, writes);
        ModelWorld world;
        world.useHomeLayout();
        // The configuration as it was written is kept as the base for the expected file, which may
        // differ from it in the machine name alone.
        const BridgeConfig written = world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        QVERIFY(model->loadState().isLoaded());
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes")); // unsaved
        const BridgeConfig draftBefore = model->draft();
        const int generation = model->draftGeneration();
        const QByteArray fileBefore = world.configBytes();

        const std::optional<QString> problem = model->applyGeneral(machine);
        // No problem and an empty text are treated as the same here, so the table can hold plain
        // strings.
        QCOMPARE(problem.value_or(QString()), expected);
        QCOMPARE(world.configBytes() != fileBefore, writes);
        // A rename does not rebuild the editors, even when it changes the draft, so what a person
        // is typing there is not disturbed.
        QCOMPARE(model->draftGeneration(), generation);
        BridgeConfig draftExpected = draftBefore;
        if (writes) {
            draftExpected.machine = machine;
            BridgeConfig fileExpected = written;
            fileExpected.machine = machine;
            // The file gets the new name but not "notes": a rename must not save other edits along
            // the way.
            QCOMPARE(world.loadConfig().config, fileExpected);
            QCOMPARE(*model->saved(), fileExpected);
        }
        // The draft gets the name too and keeps its unsaved server. Were the name missing there,
        // the next save would bring the old one back.
        QCOMPARE(model->draft(), draftExpected);
        QVERIFY(model->isDirty()); // the added server is still unsaved
    }

    // With no file to change, a rename affects the draft alone. It creates no file, and saved()
    // stays empty.
    void renameWithNothingSaved() {
        ModelWorld world;
        world.useHomeLayout();
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        // A draft server's problem does not stop the rename either.
        model->addServer(QStringLiteral("x"), withURL(QStringLiteral("ftp://x")));
        QCOMPARE(model->applyGeneral(QStringLiteral("office")), std::nullopt);
        QCOMPARE(model->draft().machine, QStringLiteral("office"));
        QVERIFY(!QFileInfo::exists(world.configPath()));
        QCOMPARE(model->saved(), std::nullopt);
        // The name is checked even though nothing would be written, and the draft keeps the last
        // good one.
        QCOMPARE(model->applyGeneral(QStringLiteral("Office")),
                 QStringLiteral("The name must be 1 to 16 lowercase letters or digits."));
        QCOMPARE(model->draft().machine, QStringLiteral("office"));
    }

    // The write-back of endpoint identifiers failed at start; a rename saves them, and the
    // draft must take those, or the next save would draw new ones and move the URLs.
    void renameKeepsTheIdentifiersItSaved() {
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfigText(twoServersOnTestbox().serialized()); // no identifiers
        const QString folder = QFileInfo(world.configPath()).absolutePath();
        // Makes the write-back during the load fail, while the file itself can still be read.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        AppModel* model = &world.makeModel();
        {
            // With root's override the write-back would succeed in spite of the folder's mode, and
            // the case tested here would not arise.
            WithoutPermissionOverride asUser;
            QVERIFY(asUser.effective());
            model->reloadConfig();
        }
        QVERIFY(model->saveError().has_value());
        // The failed write-back leaves saved() without identifiers, as the file is.
        QVERIFY(!model->saved()->servers.value("mail").endpointId);
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));

        QCOMPARE(model->applyGeneral(QStringLiteral("office")), std::nullopt);
        const BridgeConfig renamed = world.loadConfig().config;
        // The rename is the first write that succeeds, so it is the one that stores the
        // identifiers.
        const auto mailID = renamed.servers.value("mail").endpointId;
        QVERIFY(mailID.has_value());
        QCOMPARE(model->draft().servers.value("mail").endpointId, mailID);
        // A draft without the stored identifiers would differ from saved() and show as edited,
        // although nobody edited anything.
        QVERIFY(!model->isDirty());

        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        model->save();
        const BridgeConfig saved = world.loadConfig().config;
        // The save after the rename adds a server and must keep the identifiers of the other two;
        // the connector URL of a server ends in its identifier.
        QCOMPARE(saved.servers.value("mail").endpointId, mailID);
        QCOMPARE(saved.servers.value("cal").endpointId, renamed.servers.value("cal").endpointId);
    }

    // Covers the ways a switch ends: refused for want of an account or for an unreadable
    // configuration, nothing to do because the addresses are the current ones, rejected for a
    // malformed address, and carried out.
    void backendSwitch_data() {
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("publicBase");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("switches");
        const QString refused = QStringLiteral("Sign out before changing backends.");
        const QString hosted = BridgeConfig::defaultEndpoint();
        QTest::newRow("without an account") << false << false << "https://relay.example"
                                            << "wss://relay.example" << refused << false;
        QTest::newRow("read-only") << true << true << "https://relay.example"
                                   << "wss://relay.example" << refused << false;
        QTest::newRow("current addresses")
            << true << false << BridgeConfig::defaultPublicBase() << hosted << "" << false;
        // The endpoint needs the wss scheme, so an http address is turned down although the public
        // address beside it is fine.
        QTest::newRow("malformed endpoint")
            << true << false << "https://relay.example"
            << "http://relay.example"
            << "Enter a WSS URL without credentials or a query." << false;
        QTest::newRow("self-hosted") << true << false << "https://relay.example"
                                     << "wss://relay.example/device"
                                     << "" << true;
    }

    void backendSwitch() {
        QFETCH(bool, withAccount);
        QFETCH(bool, readOnly);
        QFETCH(QString, publicBase);
        QFETCH(QString, endpoint);
        QFETCH(QString, expected);
        QFETCH(bool, switches);
        ModelWorld world;
        world.useHomeLayout();
        if (withAccount)
            world.withAccount = true;
        // A file that is not valid JSON makes the model read-only, which blocks the switch even
        // with an account.
        if (readOnly)
            world.writeConfigText("{ not json");
        else
            world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        // What the model offers beforehand must agree with what applyBackend then allows.
        QCOMPARE(model->canChangeBackend(), withAccount && !readOnly);
        const QByteArray fileBefore = world.configBytes();
        const BridgeConfig draftBefore = model->draft();
        const int generation = model->draftGeneration();

        QCOMPARE(model->applyBackend(publicBase, endpoint).value_or(QString()), expected);
        QCOMPARE(world.configBytes() != fileBefore, switches);
        // Unlike a rename, a switch that happens raises the generation by one.
        QCOMPARE(model->draftGeneration(), generation + (switches ? 1 : 0));
        // Rows without a switch end here: the draft is unchanged, and there is no new file content
        // to compare.
        if (!switches) {
            QCOMPARE(model->draft(), draftBefore);
            return;
        }
        const BridgeConfig onFile = world.loadConfig().config;
        QCOMPARE(onFile.publicBase, QStringLiteral("https://relay.example"));
        QCOMPARE(*model->saved(), onFile);
        QCOMPARE(model->draft(), onFile); // no edits of its own: it follows the file
    }

    // The new addresses go to the file and to the draft, while the added server stays in the draft
    // and out of the file.
    void backendSwitchKeepsUnsavedEdits() {
        ModelWorld world;
        world.useHomeLayout();
        world.withAccount = true;
        world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        QCOMPARE(model->applyBackend(QStringLiteral("https://relay.example"),
                                     QStringLiteral("wss://relay.example")),
                 std::nullopt);
        QVERIFY(model->isDirty());
        QVERIFY(model->draft().servers.contains("notes"));
        // If the draft kept the old addresses, the next save would undo the switch.
        QCOMPARE(model->draft().publicBase, model->saved()->publicBase);
        QCOMPARE(model->draft().endpoint, model->saved()->endpoint);
        QVERIFY(!world.loadConfig().config.servers.contains("notes"));
    }

    // After a revert the selection stays if it still points to something, and an added server that
    // is gone gives way to cal. Removing mail moves the selection to cal in both rows, even though
    // the selected item still exists. No selection stays no selection.
    void selectionAfterRevertAndRemove_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("selectedBefore"); // "activity", a server, or empty
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("revert, added server selected") << "revert"
                                                       << "notes"
                                                       << "cal";
        QTest::newRow("revert, saved server selected") << "revert"
                                                       << "mail"
                                                       << "mail";
        QTest::newRow("revert, activity") << "revert"
                                          << "activity"
                                          << "activity";
        QTest::newRow("revert, nothing") << "revert"
                                         << ""
                                         << "";
        QTest::newRow("remove another server") << "remove mail"
                                               << "notes"
                                               << "cal";
        QTest::newRow("remove, activity selected") << "remove mail"
                                                   << "activity"
                                                   << "cal";
    }

    void selectionAfterRevertAndRemove() {
        QFETCH(QString, operation);
        QFETCH(QString, selectedBefore);
        QFETCH(QString, selectedAfter);
        // The return type is spelled out because the branches return different types, nullopt and
        // a SidebarItem.
        const auto item = [](const QString& text) -> std::optional<SidebarItem> {
            if (text.isEmpty())
                return std::nullopt;
            return text == u"activity" ? SidebarItem::activity() : SidebarItem::server(text);
        };
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        // Set after addServer, so the test does not depend on what adding a server selects.
        model->setSelection(item(selectedBefore));
        if (operation == u"revert")
            model->revert();
        else
            model->removeServer(QStringLiteral("mail"));
        QCOMPARE(model->selection(), item(selectedAfter));
    }

    void revertWithNothingSavedEmptiesTheDraft() {
        ModelWorld world;
        world.useHomeLayout();
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        // The bad address makes the save fail, which leaves an error text for revert to clear.
        model->addServer(QStringLiteral("x"), withURL(QStringLiteral("ftp://x")));
        model->save();
        QVERIFY(model->saveError().has_value());
        model->revert();
        QCOMPARE(model->saveError(), std::nullopt);
        // With nothing saved there is no configuration to go back to, so the draft returns to the
        // starting state: no servers, the default machine name and no selection.
        QVERIFY(model->draft().servers.isEmpty());
        QCOMPARE(model->draft().machine, AppModel::defaultMachineName());
        QCOMPARE(model->selection(), std::nullopt);
        QVERIFY(!QFileInfo::exists(world.configPath()));
    }

    // The generation tells editors to rebuild. Changes to single entries and a rename leave it
    // alone; revert, save and an actual backend switch raise it by one.
    void generationPerOperation() {
        ModelWorld world;
        world.useHomeLayout();
        world.withAccount = true;
        world.writeConfig(twoServersOnTestbox());
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        // Returns by how much one operation raised the generation, so each line stands by itself
        // whatever came before it.
        const auto step = [&](const std::function<void()>& operation) {
            const int before = model->draftGeneration();
            operation();
            return model->draftGeneration() - before;
        };
        QCOMPARE(step([&] { model->addServer("notes", tw::test::localServer("Notes")); }), 0);
        QCOMPARE(step([&] { model->removeServer("notes"); }), 0);
        QCOMPARE(step([&] { model->applyGeneral("office"); }), 0);
        // By now the added server has been removed and the new name is in both the file and the
        // draft, so nothing is left to undo. Revert still raises the generation.
        QCOMPARE(step([&] { model->revert(); }), 1);
        QCOMPARE(step([&] { model->addServer("notes", tw::test::localServer("Notes")); }), 0);
        QCOMPARE(step([&] { model->save(); }), 1);
        QCOMPARE(step([&] { model->applyBackend("https://relay.example", "wss://relay.example"); }),
                 1);
        // The addresses are the same as a moment ago, so this call changes nothing.
        QCOMPARE(step([&] { model->applyBackend("https://relay.example", "wss://relay.example"); }),
                 0);
    }

    void readOnlyChangesNothing() {
        ModelWorld world;
        world.useHomeLayout();
        // Valid JSON, but the machine name is a number, so the load is invalid and the model
        // becomes read-only.
        world.writeConfigText("{ \"machine\": 3 }");
        AppModel* model = &world.makeModel();
        model->reloadConfig();
        QVERIFY(model->loadState().isInvalid());
        const BridgeConfig draft = model->draft();
        const int generation = model->draftGeneration();
        // Created after the load, so that any signal it records comes from the operations below.
        QSignalSpy changes(model, &AppModel::changed);
        model->revert();
        model->addServer(QStringLiteral("notes"), tw::test::localServer("Notes"));
        model->requestSave();
        model->save();
        // No problem text is returned here although nothing was renamed, so an empty answer alone
        // does not tell that the name was taken.
        QCOMPARE(model->applyGeneral(QStringLiteral("office")), std::nullopt);
        model->removeServer(QStringLiteral("notes"));
        // Not one signal is sent, not even one that repeats an unchanged value.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(model->draft(), draft);
        QCOMPARE(model->draftGeneration(), generation);
        QCOMPARE(world.configBytes(), QByteArray("{ \"machine\": 3 }"));
    }

    void saveRestartsTheAgentOnTheNewFile() {
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfig(ModelWorld::configWith({{"everything", tw::test::everythingServer()}}));
        AppModel* model = &world.makeModel();
        model->bootstrap();
        // Starting the agent and the server behind it can take long, so the limit is 60 seconds.
        QVERIFY(tw::test::waitUntil(
            *model, [&] { return serverUp(*model, "everything"); }, 60000));
        // The server was just seen as up, so there is a running status to take the pid from.
        const qint32 first = *runningStatus(*model)->pid;

        // A failed save leaves the agent alone: the status it writes next is still its own.
        model->addServer(QStringLiteral("x"), withURL(QStringLiteral("ftp://x")));
        // Kept so that the wait below can tell a status written after the failed save from the one
        // already read.
        const std::optional<QDateTime> beforeFailure = model->status().lastUpdated();
        model->requestSave();
        QVERIFY(model->saveError().has_value());
        QVERIFY(tw::test::waitUntil(
            *model, [&] { return model->status().lastUpdated() > beforeFailure; }, 60000));
        QVERIFY(runningStatus(*model));
        // The later status comes from the same process, so the failed save did not restart the
        // agent.
        QCOMPARE(runningStatus(*model)->pid, std::optional(first));
        // The bad entry has to go, or the next save would fail for the same reason.
        model->removeServer(QStringLiteral("x"));

        model->addServer(QStringLiteral("second"), tw::test::everythingServer());
        const int generation = model->draftGeneration();
        // No tool was called in this test, so requestSave writes at once without asking.
        model->requestSave();
        // The file is whole before the old agent is asked to stop.
        QCOMPARE(world.loadConfig().config, *model->saved());
        QCOMPARE(model->draft(), *model->saved());
        QCOMPARE(model->draftGeneration(), generation + 1);
        QCOMPARE(model->saveError(), std::nullopt);
        // requestSave returns before the old agent has ended; the restart goes on while the wait
        // below runs the event loop.
        QVERIFY(processAlive(first));

        QVERIFY(tw::test::waitUntil(
            *model,
            [&] {
                const auto status = runningStatus(*model);
                // The new agent writes its status while its servers connect one by one.
                return status && status->pid != first && serverUp(*model, "second") &&
                       serverUp(*model, "everything");
            },
            60000));
        // Once the new agent's servers are up, the old process is gone, so the two do not go on
        // side by side.
        QVERIFY(!processAlive(first));
        model->shutdown();
    }

    // A rename writes the file without a save, so it has to bring about the restart itself;
    // otherwise the agent would go on under the old name.
    void renameRestartsTheAgent() {
        ModelWorld world;
        world.useHomeLayout();
        world.writeConfig(ModelWorld::configWith({{"everything", tw::test::everythingServer()}}));
        AppModel* model = &world.makeModel();
        model->bootstrap();
        QVERIFY(tw::test::waitUntil(
            *model, [&] { return serverUp(*model, "everything"); }, 60000));
        const qint32 first = *runningStatus(*model)->pid;
        QCOMPARE(model->applyGeneral(QStringLiteral("office")), std::nullopt);
        QVERIFY(tw::test::waitUntil(
            *model,
            [&] {
                const auto status = runningStatus(*model);
                // A new pid shows that the agent was restarted, and the machine name in its status
                // shows that it read the renamed file.
                return status && status->pid != first && status->machine == u"office";
            },
            60000));
        model->shutdown();
    }
};

QTEST_GUILESS_MAIN(TestAppModelSaving)
#include "tst_appmodel_saving.moc"
