/*
 * Checks how the bytes of a status file become a judgement on whether the agent behind it runs.
 * Text goes through writeStatus() into a temporary directory, a StatusReader with a fixed clock
 * and a supplied liveness test reads it back, and the StatusSnapshot is compared with what the
 * text means. Three outcomes are kept apart: running, not running with a last known status, and
 * not running with nothing known. As time and liveness are both supplied, limits can be tested to
 * the millisecond. Functions ending in _data fill the table whose rows Qt Test passes to the
 * function of the same name.
 */
#include "SettableClocks.h"
#include "TestPaths.h"
#include "core/agent/BridgeStatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;
using tw::test::SettableClock;

namespace {

// The 250 ms matter: a reader that dropped milliseconds would fail the lastUpdated() comparison
// below. As milliseconds since the epoch this instant is 1772356502250.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(9, 15, 2, 250), QTimeZone::utc());
const qint64 kNowMs = kNow.toMSecsSinceEpoch();
// The one process id that the liveness test in readStatus() accepts. No process with this number
// has to exist.
constexpr qint32 kLivePid = 4242;

// Fixed notation with three decimals, since the default format of QByteArray::number() keeps six
// significant digits. 1772356502250.5 would become 1.77236e+12, almost an hour off, and every age
// limit would be missed; here it becomes 1772356502250.500.
QByteArray number(double value) {
    return QByteArray::number(value, 'f', 3);
}

} // namespace

class TestBridgeStatus : public QObject {
    Q_OBJECT

private:
    // One directory for the whole run, removed with the test object. Cases that need a file of
    // their own take another name in it, while status.json is overwritten by each writeStatus().
    QTemporaryDir m_dir;

    // Replaces the fixture and returns its path. Truncation keeps the tail of a longer earlier
    // file from trailing after shorter JSON, and the QFile closes on return, so the bytes are on
    // disk before a reader opens the path. A failure aborts the run, as QVERIFY can only leave a
    // function that returns void.
    QString writeStatus(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("status.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            qFatal("cannot write the status fixture");
        return path;
    }

    // Writes the bytes and reads them at once, with process 4242 as the only live one. The default
    // clock is a temporary that lasts until the calling expression ends, which covers the read
    // inside.
    StatusSnapshot readStatus(const QByteArray& bytes,
                              const SettableClock& clock = SettableClock(kNow)) {
        const StatusReader reader(writeStatus(bytes), clock,
                                  [](qint32 pid) { return pid == kLivePid; });
        return reader.read();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Only pid and updatedAt are given, so the comparison also proves that fields absent from the
    // file stay at their defaults and do not make it unreadable.
    void minimalLiveFileIsRunning() {
        const StatusSnapshot snapshot =
            readStatus("{\"pid\":4242,\"updatedAt\":" + QByteArray::number(kNowMs) + "}");
        QVERIFY(snapshot.isRunning());
        BridgeStatus expected;
        expected.pid = kLivePid;
        expected.updatedAt = double(kNowMs);
        QCOMPARE(snapshot, StatusSnapshot::running(expected));
        QCOMPARE(snapshot.connectionState(), ConnectionState::offline);
        QCOMPARE(snapshot.lastError(), std::nullopt);
        QCOMPARE(snapshot.lastUpdated(), kNow);
        QVERIFY(!snapshot.needsRegistration());
    }

    // Every known key with a value that differs from its default, plus an unknown key that must be
    // skipped. The half millisecond in updatedAt is exact in a double, so it can be compared for
    // equality after the trip through text.
    void fullFileDecodesEveryField() {
        const QByteArray bytes = R"({
            "pid": 4242, "version": "1.2.0", "machine": "studio", "account": "acc_1",
            "updatedAt": )" + number(double(kNowMs) + 0.5) +
                                 R"(, "unknown": [1, 2],
            "connection": {"state": "connected", "since": 1000.25, "lastError": null},
            "servers": [
                {"name": "docs", "title": "Docs", "status": "up",
                 "tools": [{"name": "get_page", "access": "read"}, {"name": "edit"}]},
                {"name": "mail", "status": "down", "error": "spawn failed", "tools": null}
            ],
            "calls": {"total": 12, "failed": 1, "lastAt": 999.5, "lastTool": "get_page",
                      "lastOutcome": "ok"}
        })";
        const StatusSnapshot snapshot = readStatus(bytes);
        QVERIFY(snapshot.isRunning());
        // Dereferencing needs the isRunning() check above: status() is empty for a snapshot that
        // is not running.
        const BridgeStatus status = *snapshot.status();

        BridgeStatus expected;
        expected.pid = kLivePid;
        expected.version = QStringLiteral("1.2.0");
        expected.machine = QStringLiteral("studio");
        expected.account = QStringLiteral("acc_1");
        expected.updatedAt = double(kNowMs) + 0.5;
        expected.connection =
            BridgeStatus::Connection{QStringLiteral("connected"), 1000.25, std::nullopt};
        // An optional key that is missing (the access of "edit", the title of "mail") and one that
        // is null (the tools of "mail") both decode to nullopt. For tools that is not the same as
        // an empty list.
        expected.servers = QList<BridgeStatus::Server>{
            {QStringLiteral("docs"), QStringLiteral("Docs"), QStringLiteral("up"), std::nullopt,
             QList<BridgeStatus::Tool>{{QStringLiteral("get_page"), QStringLiteral("read")},
                                       {QStringLiteral("edit"), std::nullopt}}},
            {QStringLiteral("mail"), std::nullopt, QStringLiteral("down"),
             QStringLiteral("spawn failed"), std::nullopt}};
        expected.calls =
            BridgeStatus::Calls{12, 1, 999.5, QStringLiteral("get_page"), QStringLiteral("ok")};
        QCOMPARE(status, expected);
        QCOMPARE(snapshot.connectionState(), ConnectionState::connected);
    }

    // Files that are not a valid status object: notRunning without a last known status.
    void unreadableFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray t = QByteArray::number(kNowMs);
        QTest::newRow("not JSON") << QByteArray("{\"pid\":4242,");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("pid with fraction") << "{\"pid\":3.5,\"updatedAt\":" + t + "}";
        // 2147483648 is one more than a qint32 holds, and the next row is one less than its
        // minimum. A reader that narrowed the number without a range check would wrap it into some
        // other process id.
        QTest::newRow("pid above 32 bits") << "{\"pid\":2147483648,\"updatedAt\":" + t + "}";
        QTest::newRow("pid below 32 bits") << "{\"pid\":-2147483649,\"updatedAt\":" + t + "}";
        QTest::newRow("pid as string") << "{\"pid\":\"4242\",\"updatedAt\":" + t + "}";
        QTest::newRow("updatedAt as string") << QByteArray("{\"pid\":4242,\"updatedAt\":\"now\"}");
        QTest::newRow("server without name")
            << "{\"pid\":4242,\"updatedAt\":" + t + ",\"servers\":[{\"status\":\"up\"}]}";
        // Unlike title or error, a server's name is required, so null counts as missing and is
        // refused.
        QTest::newRow("server name null")
            << "{\"pid\":4242,\"updatedAt\":" + t + ",\"servers\":[{\"name\":null}]}";
        QTest::newRow("server not an object")
            << "{\"pid\":4242,\"updatedAt\":" + t + ",\"servers\":[\"docs\"]}";
        QTest::newRow("tool without name") << "{\"pid\":4242,\"updatedAt\":" + t +
                                                  ",\"servers\":[{\"name\":\"a\",\"tools\":[{}]}]}";
        QTest::newRow("servers as object")
            << "{\"pid\":4242,\"updatedAt\":" + t + ",\"servers\":{}}";
        QTest::newRow("connection state number")
            << "{\"pid\":4242,\"updatedAt\":" + t + ",\"connection\":{\"state\":1}}";
        QTest::newRow("calls total fraction")
            << "{\"pid\":4242,\"updatedAt\":" + t + ",\"calls\":{\"total\":1.5}}";
        // 1e19 is whole but above the qint64 maximum of about 9.22e18.
        // wholeNumbersInFloatingForm() has the counterpart, 1e16, which fits.
        QTest::newRow("calls total past 64 bits")
            << "{\"pid\":4242,\"updatedAt\":" + t + ",\"calls\":{\"total\":1e19}}";
        QTest::newRow("version as number")
            << "{\"pid\":4242,\"updatedAt\":" + t + ",\"version\":2}";
    }
    void unreadableFiles() {
        QFETCH(QByteArray, bytes);
        const StatusSnapshot snapshot = readStatus(bytes);
        QCOMPARE(snapshot, StatusSnapshot::notRunning());
        // This is what separates an unreadable file from a stale one, whose last known status
        // survives.
        QCOMPARE(snapshot.lastKnown(), std::nullopt);
    }

    void missingFileIsNotRunning() {
        const SettableClock clock(kNow);
        // The liveness test says yes to everything, so only the missing file can account for the
        // result.
        const StatusReader reader(m_dir.filePath(QStringLiteral("absent.json")), clock,
                                  [](qint32) { return true; });
        QCOMPARE(reader.read(), StatusSnapshot::notRunning());
    }

    void specialFilesAreNotRunning() {
        const SettableClock clock(kNow);
        const QString folder = m_dir.filePath(QStringLiteral("folder.json"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(StatusReader(folder, clock, [](qint32) { return true; }).read(),
                 StatusSnapshot::notRunning());
        // A named pipe in the file's place would block a plain read, on the main thread too.
        const QString pipe = m_dir.filePath(QStringLiteral("pipe.json"));
        // No process opens the pipe for writing, so a reader that simply opened it would hang here
        // instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QCOMPARE(StatusReader(pipe, clock, [](qint32) { return true; }).read(),
                 StatusSnapshot::notRunning());
    }

    void wholeNumbersInFloatingForm() {
        // 4242.0 reads as a whole number; 1e16 is a floating value but whole and in range.
        const StatusSnapshot snapshot =
            readStatus("{\"pid\":4242.0,\"updatedAt\":" + QByteArray::number(kNowMs) +
                       ",\"calls\":{\"total\":1e16}}");
        QVERIFY(snapshot.isRunning());
        // 10^16 lies beyond 2^53, up to which a double holds every whole number, but this value
        // has an exact double, so no digit is lost.
        QCOMPARE(snapshot.status()->calls->total, qint64(10000000000000000));
    }

    // The age rule: at most 45 s old (or in the future) and a live process.
    void ageAndLiveness_data() {
        QTest::addColumn<double>("ageSeconds");
        QTest::addColumn<int>("pid");
        QTest::addColumn<bool>("running");
        QTest::newRow("fresh") << 0.0 << kLivePid << true;
        QTest::newRow("exactly 45 s") << 45.0 << kLivePid << true;
        QTest::newRow("45.001 s") << 45.001 << kLivePid << false;
        QTest::newRow("46 s") << 46.0 << kLivePid << false;
        QTest::newRow("a minute ahead") << -60.0 << kLivePid << true;
        QTest::newRow("dead process") << 1.0 << 1 << false;
    }
    void ageAndLiveness() {
        QFETCH(double, ageSeconds);
        QFETCH(int, pid);
        QFETCH(bool, running);
        // A positive age lies in the past: 45.001 s gives 1772356502250 - 45001 = 1772356457249,
        // while -60 gives a time one minute ahead of the clock.
        const double updatedAt = double(kNowMs) - ageSeconds * 1000.0;
        const QByteArray bytes = "{\"pid\":" + QByteArray::number(pid) +
                                 ",\"updatedAt\":" + number(updatedAt) +
                                 ",\"connection\":{\"state\":\"connected\"}}";
        const StatusSnapshot snapshot = readStatus(bytes);
        QCOMPARE(snapshot.isRunning(), running);
        // The file says "connected" in every row, yet a snapshot that is not running reports
        // offline: a stale claim about the connection must not show as current.
        QCOMPARE(snapshot.connectionState(),
                 running ? ConnectionState::connected : ConnectionState::offline);
        QCOMPARE(snapshot.status().has_value(), running);
        QVERIFY(snapshot.lastKnown().has_value());
        QCOMPARE(snapshot.lastKnown()->pid, qint32(pid));
    }

    // Told which process is ours, the reader trusts a file from the future only from it: any
    // other writer no longer keeps it up to date (the clock was set back since it wrote).
    void futureFilesOfOtherWriters_data() {
        QTest::addColumn<double>("ageSeconds");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<bool>("running");
        QTest::newRow("a year ahead, another writer") << -365 * 86400.0 << false << false;
        QTest::newRow("a minute ahead, another writer") << -60.0 << false << false;
        QTest::newRow("a minute ahead, ours") << -60.0 << true << true;
        QTest::newRow("45.001 s ahead, another writer") << -45.001 << false << false;
        QTest::newRow("45 s ahead, another writer") << -45.0 << false << true;
        QTest::newRow("fresh, another writer") << 0.0 << false << true;
        QTest::newRow("stale, ours") << 46.0 << true << false;
    }
    void futureFilesOfOtherWriters() {
        QFETCH(double, ageSeconds);
        QFETCH(bool, ours);
        QFETCH(bool, running);
        const double updatedAt = double(kNowMs) - ageSeconds * 1000.0;
        const QString path = writeStatus("{\"pid\":4242,\"updatedAt\":" + number(updatedAt) + "}");
        const SettableClock clock(kNow);
        // The fourth argument tells the reader which process is ours. readStatus() leaves it out,
        // which is why a file a minute ahead runs in ageAndLiveness().
        const StatusReader reader(
            path, clock, [](qint32 pid) { return pid == kLivePid; },
            [ours](qint32 pid) { return ours && pid == kLivePid; });
        QCOMPARE(reader.read().isRunning(), running);
        // A refused file still decodes, so its contents stay available as the last known status.
        QCOMPARE(reader.read().lastKnown()->pid, std::optional(kLivePid));
    }

    // The poll keeps what it read while the file stays the same version; what that says is
    // judged anew each time, since a process may die and a status may age without a write.
    void keptContentsAreJudgedAnew() {
        const QByteArray bytes = "{\"pid\":4242,\"updatedAt\":" + QByteArray::number(kNowMs) + "}";
        const QString path = writeStatus(bytes);
        tw::test::SettableClock clock(kNow);
        bool alive = true;
        // The flag is captured by reference, so the process can "die" between two calls of judge()
        // on the same reader.
        const StatusReader reader(path, clock, [&alive](qint32) { return alive; });
        const StatusReader::Contents contents = reader.readContents();
        QVERIFY(contents.version.has_value());
        QCOMPARE(reader.version(), contents.version);
        QVERIFY(reader.judge(contents).isRunning());
        alive = false;
        QVERIFY(!reader.judge(contents).isRunning());
        // Liveness is restored first, so that the next refusal can come from age alone: 46 s
        // against a limit of 45 s.
        alive = true;
        clock.advance(std::chrono::seconds(46));
        QVERIFY(!reader.judge(contents).isRunning());
        QCOMPARE(reader.judge(contents).lastKnown(), contents.status);

        // The agent writes a new file and renames it into place: another version, even with
        // the same bytes.
        const QString written = path + QStringLiteral(".new");
        QFile::remove(written);
        QFile file(written);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The POSIX call replaces an existing target in one step, whereas QFile::rename() refuses
        // when the target exists. Until this point both files exist side by side, so they cannot
        // share an inode.
        QCOMPARE(
            ::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()),
            0);
        QVERIFY(reader.version() != contents.version);
        QCOMPARE(reader.readContents().status, contents.status);
        QCOMPARE(StatusReader(m_dir.filePath(QStringLiteral("absent.json"))).version(),
                 std::nullopt);
    }

    // 46 s old, one second past the limit: status() is empty, but lastError(), needsRegistration()
    // and lastUpdated() still answer from the last known status.
    void staleFileKeepsWhatItKnew() {
        const qint64 updated = kNowMs - 46000;
        const StatusSnapshot snapshot =
            readStatus("{\"pid\":4242,\"updatedAt\":" + QByteArray::number(updated) +
                       ",\"connection\":{\"state\":\"connected\",\"lastError\":\"no_account\"}}");
        QVERIFY(!snapshot.isRunning());
        QCOMPARE(snapshot.status(), std::nullopt);
        QCOMPARE(snapshot.connectionState(), ConnectionState::offline);
        QCOMPARE(snapshot.lastError(), QStringLiteral("no_account"));
        QVERIFY(snapshot.needsRegistration());
        QCOMPARE(snapshot.lastUpdated(), QDateTime::fromMSecsSinceEpoch(updated, QTimeZone::utc()));
    }

    // Such a file decodes but cannot be judged live, because either the process or the age is
    // unknown. So it is not running, yet keeps its status; a pid of the wrong type, in contrast,
    // voids the file.
    void missingPidOrTimeKeepsTheStatus_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no pid") << "{\"updatedAt\":" + QByteArray::number(kNowMs) + "}";
        QTest::newRow("pid null") << "{\"pid\":null,\"updatedAt\":" + QByteArray::number(kNowMs) +
                                         "}";
        QTest::newRow("no time") << QByteArray("{\"pid\":4242}");
    }
    void missingPidOrTimeKeepsTheStatus() {
        QFETCH(QByteArray, bytes);
        const StatusSnapshot snapshot = readStatus(bytes);
        QCOMPARE(snapshot.kind(), StatusSnapshot::Kind::notRunning);
        QVERIFY(snapshot.lastKnown().has_value());
    }

    // The column holds raw JSON that is spliced in as the value of "connection", so null can stand
    // in place of an object. Text is matched with case, and an unknown state falls back to offline
    // without making the file unreadable.
    void connectionStates_data() {
        QTest::addColumn<QByteArray>("connection");
        QTest::addColumn<ConnectionState>("state");
        QTest::newRow("connecting")
            << QByteArray(R"({"state":"connecting"})") << ConnectionState::connecting;
        QTest::newRow("connected")
            << QByteArray(R"({"state":"connected"})") << ConnectionState::connected;
        QTest::newRow("offline") << QByteArray(R"({"state":"offline"})")
                                 << ConnectionState::offline;
        QTest::newRow("other text")
            << QByteArray(R"({"state":"Connected"})") << ConnectionState::offline;
        QTest::newRow("no state") << QByteArray(R"({"since":5})") << ConnectionState::offline;
        QTest::newRow("no connection") << QByteArray("null") << ConnectionState::offline;
    }
    void connectionStates() {
        QFETCH(QByteArray, connection);
        QFETCH(ConnectionState, state);
        const StatusSnapshot snapshot =
            readStatus("{\"pid\":4242,\"updatedAt\":" + QByteArray::number(kNowMs) +
                       ",\"connection\":" + connection + "}");
        QVERIFY(snapshot.isRunning());
        QCOMPARE(snapshot.connectionState(), state);
    }

    // Just two exact error codes ask for registration. The rows carry their own JSON quotes, so
    // that the absent case can be a bare null.
    void registrationNeed_data() {
        QTest::addColumn<QByteArray>("lastError");
        QTest::addColumn<bool>("needed");
        QTest::newRow("auth_refused") << QByteArray("\"auth_refused\"") << true;
        QTest::newRow("no_account") << QByteArray("\"no_account\"") << true;
        QTest::newRow("other error") << QByteArray("\"timeout\"") << false;
        QTest::newRow("case differs") << QByteArray("\"No_account\"") << false;
        QTest::newRow("absent") << QByteArray("null") << false;
    }
    void registrationNeed() {
        QFETCH(QByteArray, lastError);
        QFETCH(bool, needed);
        const StatusSnapshot snapshot =
            readStatus("{\"pid\":4242,\"updatedAt\":" + QByteArray::number(kNowMs) +
                       ",\"connection\":{\"lastError\":" + lastError + "}}");
        QVERIFY(snapshot.isRunning());
        QCOMPARE(snapshot.needsRegistration(), needed);
    }

    void serverNamedTakesTheFirstMatch() {
        // Decoded without a reader, so the missing pid and time do not matter here.
        const auto status = BridgeStatus::decode(QByteArray(
            R"({"servers":[{"name":"a","title":"first"},{"name":"a","title":"second"},{"name":"b"}]})"));
        QVERIFY(status);
        QCOMPARE(status->server(QStringLiteral("a"))->title, QStringLiteral("first"));
        QVERIFY(status->server(QStringLiteral("b")));
        QCOMPARE(status->server(QStringLiteral("A")), std::nullopt);
        QCOMPARE(BridgeStatus().server(QStringLiteral("a")), std::nullopt);
    }

    void lastUpdatedOutOfRangeIsAbsent() {
        // 1e300 is a finite double, far past what qint64 milliseconds can hold, so a plain
        // conversion to a date would be undefined.
        const StatusSnapshot snapshot = readStatus("{\"pid\":4242,\"updatedAt\":1e300}");
        // Dated far in the future, so fresh by the age rule, yet it names no usable time.
        QVERIFY(snapshot.isRunning());
        QCOMPARE(snapshot.lastUpdated(), std::nullopt);
    }

    // Unknown text gives nullopt here; the fallback to offline seen in connectionStates() is
    // applied later, by the snapshot.
    void connectionStateRawValues() {
        QCOMPARE(connectionStateFromRaw(QStringLiteral("connected")), ConnectionState::connected);
        QCOMPARE(connectionStateFromRaw(QStringLiteral("")), std::nullopt);
        QCOMPARE(rawValue(ConnectionState::connecting), QStringLiteral("connecting"));
    }

    // With no liveness test passed in, the reader has to ask the system. The test's own process id
    // is one that is surely alive, and the fixed clock keeps the age at zero.
    void defaultLivenessUsesTheProcessTable() {
        const QString path = writeStatus("{\"pid\":" + QByteArray::number(qint32(::getpid())) +
                                         ",\"updatedAt\":" + QByteArray::number(kNowMs) + "}");
        QVERIFY(StatusReader(path, SettableClock(kNow)).read().isRunning());
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBridgeStatus)
#include "tst_bridgestatus.moc"
