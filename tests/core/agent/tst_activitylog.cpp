/*
 * Exercises the activity log from the parsing of one JSON line up to the background writer that
 * keeps the log file. The parser turns a line into an entry, the buffer numbers entries and counts
 * usage per day, the store reads, appends to and compacts the file, and the writer queues lines
 * for a store. Most file tests build their input from numbered call lines, so a comparison of
 * whole file contents shows exactly which lines were kept and in what order. The tests share one
 * temporary folder and a counter that keeps their paths apart, and none relies on a file left by
 * another.
 */
#include "FileChecks.h"
#include "SettableClocks.h"
#include "TestPaths.h"
#include "core/agent/ActivityLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <sys/stat.h>

using namespace tw;
using tw::test::readFile;
using tw::test::SettableClock;
using tw::test::writeFile;

namespace {

// The time the parser falls back on when a line has no usable stamp. It differs from the stamps in
// the time tests, so a fallback cannot pass for a parsed value.
const QDateTime kReadAt = QDateTime(QDate(2026, 5, 4), QTime(12, 0), QTimeZone::utc());

// The number fills both the tool name and the milliseconds: server "s" with 3 gives tool "t3" and
// ms 3. The server text goes in without JSON escaping and before the number is filled in, so it
// must hold no quotes, backslashes or percent placeholders.
QString callLine(const QString& server, int n = 0) {
    return QStringLiteral(
               R"({"event":"call","level":"info","server":"%1","tool":"t%2","outcome":"ok","ms":%2})")
        .arg(server)
        .arg(n);
}

// Both ends are included and each line ends in a line feed, so numberedLines(2, 501) is 500 lines.
// The result is compared byte for byte with files on disk.
QByteArray numberedLines(int from, int to) {
    QByteArray bytes;
    for (int n = from; n <= to; ++n)
        bytes += callLine(QStringLiteral("s"), n).toUtf8() + '\n';
    return bytes;
}

// Bytes this process has read so far, through every kind of read call.
qint64 bytesRead() {
    // The counter covers the whole process, so reads made on another thread are included. It only
    // grows, which is why callers compare two readings instead of using one.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/io");
    const QByteArray text = io.readAll();
    const qsizetype at = text.indexOf("rchar: ");
    // Skips the 7 characters of "rchar: " and takes the digits up to the end of that line.
    return text.mid(at + 7, text.indexOf('\n', at) - at - 7).toLongLong();
}

} // namespace

// QtTest runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name, which then runs once per row. The helpers above the slots section
// stay outside it so that they are not run as tests.
class TestActivityLog : public QObject {
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed, including the files of 100 MB.
    QTemporaryDir m_dir;
    // Raised before every use, so no two paths built from it are the same, even across data rows.
    int m_files = 0;

    // The "state" folder in the path is not created here, so a store that writes to it has to make
    // the folder as well as the file.
    QString freshPath() {
        return m_dir.filePath(QStringLiteral("state%1/activity.jsonl").arg(++m_files));
    }
    // Puts the file straight into the temporary folder with exactly these bytes, so a test
    // controls line ends and a missing last line feed.
    QString existingPath(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("activity%1.jsonl").arg(++m_files));
        writeFile(path, bytes);
        return path;
    }

private Q_SLOTS:
    // QtTest calls this before the other tests and skips them if it fails, so they need not check
    // the folder themselves.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A line needs the event "call" and string values for server and tool, though both may be
    // empty. Everything else is optional: an outcome that is missing or not a string becomes
    // "unknown", and a duration that is missing or unusable becomes 0.
    void parseAcceptsCallLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<qint64>("milliseconds");
        QTest::newRow("plain") << callLine(QStringLiteral("docs"), 42) << "docs"
                               << "ok" << qint64(42);
        QTest::newRow("blanks around colons")
            << R"({ "event" : "call" , "server" : "a" , "tool" : "x" })"
            << "a"
            << "unknown" << qint64(0);
        QTest::newRow("empty server") << R"({"event":"call","server":"","tool":""})"
                                      << ""
                                      << "unknown" << qint64(0);
        QTest::newRow("outcome not a string")
            << R"({"event":"call","server":"a","tool":"x","outcome":1})"
            << "a"
            << "unknown" << qint64(0);
        // Fractions are cut towards zero, not rounded: 42.9 gives 42, and the rows below give -3
        // for -3.7 and 0 for -0.5.
        QTest::newRow("ms 42.9") << R"({"event":"call","server":"a","tool":"x","ms":42.9})"
                                 << "a"
                                 << "unknown" << qint64(42);
        QTest::newRow("ms -3.7") << R"({"event":"call","server":"a","tool":"x","ms":-3.7})"
                                 << "a"
                                 << "unknown" << qint64(-3);
        QTest::newRow("ms -0.5") << R"({"event":"call","server":"a","tool":"x","ms":-0.5})"
                                 << "a"
                                 << "unknown" << qint64(0);
        QTest::newRow("ms 1e300") << R"({"event":"call","server":"a","tool":"x","ms":1e300})"
                                  << "a"
                                  << "unknown" << qint64(0);
        // 2^63 is one more than the largest qint64, so it counts as out of range and gives 0. The
        // next row, -2^63, is exactly the smallest qint64 and has to survive. A range check must
        // therefore exclude the upper bound and include the lower one.
        QTest::newRow("ms 2^63")
            << R"({"event":"call","server":"a","tool":"x","ms":9223372036854775808.0})"
            << "a"
            << "unknown" << qint64(0);
        QTest::newRow("ms -2^63")
            << R"({"event":"call","server":"a","tool":"x","ms":-9223372036854775808.0})"
            << "a"
            << "unknown" << std::numeric_limits<qint64>::min();
        QTest::newRow("ms as string") << R"({"event":"call","server":"a","tool":"x","ms":"42"})"
                                      << "a"
                                      << "unknown" << qint64(0);
        // Node leaves U+2028 raw inside strings; the line is still valid JSON.
        QTest::newRow("raw line separator")
            << QStringLiteral(
                   "{\"event\":\"call\",\"server\":\"a\u2028b\",\"tool\":\"x\",\"outcome\":\"ok\"}")
            << QStringLiteral("a\u2028b") << "ok" << qint64(0);
    }
    void parseAcceptsCallLines() {
        QFETCH(QString, line);
        QFETCH(QString, server);
        QFETCH(QString, outcome);
        QFETCH(qint64, milliseconds);
        // The caller chooses the id and the parser only carries it into the entry. The buffer
        // relies on this to number its entries.
        const auto entry = ActivityParser::parse(line, 7, SettableClock(kReadAt));
        QVERIFY(entry);
        QCOMPARE(entry->id, qint64(7));
        QCOMPARE(entry->server, server);
        QCOMPARE(entry->outcome, outcome);
        // Only the exact outcome "ok" counts as success, so "unknown" is not a success.
        QCOMPARE(entry->succeeded(), outcome == u"ok");
        QCOMPARE(entry->milliseconds, milliseconds);
    }

    // Several rows hold the word "call" in quotes but not as the value of "event", so a plain text
    // search is not enough to accept a line.
    void parseRejects_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("status event") << R"({"event":"status","server":"a","tool":"x"})";
        // In a raw string literal the backslash stays, so the parser sees the escape itself. A
        // JSON reader would decode it to "call", yet the line must still be refused.
        QTest::newRow("escaped call") << R"({"event":"\u0063all","server":"a","tool":"x"})";
        QTest::newRow("server a number") << R"({"event":"call","server":1,"tool":"x"})";
        QTest::newRow("no tool") << R"({"event":"call","server":"a"})";
        QTest::newRow("not JSON") << R"({"event":"call","server":"a","tool":"x")";
        QTest::newRow("array") << R"(["call"])";
        QTest::newRow("call elsewhere")
            << R"({"event":"done","note":"call","server":"a","tool":"x"})";
        QTest::newRow("Call in capitals")
            << R"({"event":"Call","server":"a","tool":"x","x":"call"})";
    }
    void parseRejects() {
        QFETCH(QString, line);
        QCOMPARE(ActivityParser::parse(line, 1), std::nullopt);
    }

    // The column holds the raw JSON value, quotes included, so that a bare number can be tested
    // too. A bad stamp never rejects the line: the entry is kept and gets the time of the clock.
    void parseTimes_data() {
        QTest::addColumn<QString>("ts");
        QTest::addColumn<QDateTime>("time");
        const QDateTime stamp(QDate(2026, 3, 1), QTime(9, 15, 2), QTimeZone::utc());
        QTest::newRow("fraction") << "\"2026-03-01T09:15:02.250Z\"" << stamp.addMSecs(250);
        QTest::newRow("no fraction") << "\"2026-03-01T09:15:02Z\"" << stamp;
        // The offset is taken off to reach UTC: 10:15:02.5 at +01:00 is 09:15:02.5. In the next
        // row 04:45:02 at -04:30 becomes 09:15:02.
        QTest::newRow("offset") << "\"2026-03-01T10:15:02.5+01:00\"" << stamp.addMSecs(500);
        QTest::newRow("negative offset") << "\"2026-03-01T04:45:02-04:30\"" << stamp;
        // Digits beyond milliseconds are dropped, so .123456789 counts as 123 ms.
        QTest::newRow("long fraction")
            << "\"2026-03-01T09:15:02.123456789Z\"" << stamp.addMSecs(123);
        QTest::newRow("word") << "\"yesterday\"" << kReadAt;
        QTest::newRow("number") << "1772356502000" << kReadAt;
        // Without a zone the instant would depend on the machine's settings, so such a stamp is
        // not used.
        QTest::newRow("no zone") << "\"2026-03-01T09:15:02\"" << kReadAt;
        QTest::newRow("date only") << "\"2026-03-01\"" << kReadAt;
        QTest::newRow("space for T") << "\"2026-03-01 09:15:02Z\"" << kReadAt;
        QTest::newRow("empty fraction") << "\"2026-03-01T09:15:02.Z\"" << kReadAt;
        QTest::newRow("February 30") << "\"2026-02-30T09:15:02Z\"" << kReadAt;
        QTest::newRow("hour 24") << "\"2026-03-01T24:00:00Z\"" << kReadAt;
        QTest::newRow("trailing blank") << "\"2026-03-01T09:15:02Z \"" << kReadAt;
        QTest::newRow("offset without colon") << "\"2026-03-01T09:15:02+0100\"" << kReadAt;
    }
    void parseTimes() {
        QFETCH(QString, ts);
        QFETCH(QDateTime, time);
        const QString line = R"({"event":"call","server":"a","tool":"x","ts":)" + ts + u'}';
        const auto entry = ActivityParser::parse(line, 1, SettableClock(kReadAt));
        QVERIFY(entry);
        QCOMPARE(entry->time, time);
    }

    // A capacity below 1 is raised to 1, so the buffer can always hold the newest entry.
    void bufferCapacity_data() {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("capacity");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("three") << 3 << 3;
    }
    void bufferCapacity() {
        QFETCH(int, requested);
        QFETCH(int, capacity);
        ActivityBuffer buffer(requested);
        QCOMPARE(buffer.capacity(), capacity);
        for (int n = 1; n <= 5; ++n)
            QVERIFY(buffer.ingest(callLine(QStringLiteral("s"), n)));
        QCOMPARE(buffer.entries().size(), capacity);
        QCOMPARE(buffer.entries().last().id, qint64(5));
        // Ids go on rising while old entries fall out. With capacity 3, five lines leave ids 3, 4
        // and 5, so the first is 5 - 3 + 1 = 3. With capacity 1, the first and the last are both
        // 5.
        QCOMPARE(buffer.entries().first().id, qint64(5 - capacity + 1));
        QCOMPARE(buffer.nextID(), qint64(6));
    }

    // The first line takes id 1, the two refused lines take none, and the next accepted line gets
    // id 2. Ids therefore have no gaps where lines were ignored.
    void bufferRejectedLinesUseNoId() {
        ActivityBuffer buffer(3);
        QVERIFY(buffer.ingest(callLine(QStringLiteral("a"))));
        QVERIFY(!buffer.ingest(QStringLiteral(R"({"event":"status"})")));
        QVERIFY(!buffer.ingest(QStringLiteral("plain text")));
        QCOMPARE(buffer.nextID(), qint64(2));
        QVERIFY(buffer.ingest(callLine(QStringLiteral("b"))));
        QCOMPARE(buffer.entries().last().id, qint64(2));
        QCOMPARE(ActivityBuffer().capacity(), ActivityBuffer::defaultCapacity);
    }

    void usageCountsToday() {
        const QTimeZone zone("Europe/Berlin");
        QVERIFY(zone.isValid());
        // 10:00 in Berlin; local midnight is 23:00 UTC of the day before.
        const QDateTime now(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc());
        const QDateTime midnight(QDate(2026, 1, 14), QTime(23, 0), QTimeZone::utc());
        const auto line = [](const QString& server, const QDateTime& ts) {
            // For a UTC time this format ends in "Z", which the parser needs to accept the stamp.
            return QStringLiteral(R"({"event":"call","server":"%1","tool":"x","ts":"%2"})")
                .arg(server, ts.toString(Qt::ISODateWithMs));
        };
        ActivityBuffer buffer(10);
        QVERIFY(buffer.ingest(line(QStringLiteral("a"), midnight.addSecs(3600))));
        QVERIFY(buffer.ingest(line(QStringLiteral("a"), midnight)));
        QVERIFY(buffer.ingest(line(QStringLiteral("b"), now)));
        QVERIFY(buffer.ingest(line(QStringLiteral("a"), now.addSecs(3600)))); // later than now
        // Yesterday's call comes in last on purpose: the last use must be the latest time, not the
        // latest arrival.
        QVERIFY(buffer.ingest(line(QStringLiteral("a"), midnight.addSecs(-1))));

        // Counted are the calls at 01:00, 00:00 and 11:00 Berlin time, so midnight itself belongs
        // to the new day and a time after "now" still counts. The outer parentheses are needed
        // because the macro would split its arguments at the comma inside the braces.
        QCOMPARE(buffer.usage(QStringLiteral("a"), now, zone),
                 (ActivityBuffer::Usage{3, now.addSecs(3600)}));
        // A server never seen gives no usage at all, while one last used yesterday gives a count
        // of 0 with its last time, as checked below.
        QCOMPARE(buffer.usage(QStringLiteral("c"), now, zone), std::nullopt);

        ActivityBuffer onlyYesterday(2);
        QVERIFY(onlyYesterday.ingest(line(QStringLiteral("a"), midnight.addSecs(-1))));
        QCOMPARE(onlyYesterday.usage(QStringLiteral("a"), now, zone),
                 (ActivityBuffer::Usage{0, midnight.addSecs(-1)}));
    }

    // Calls that no longer fit in the list still count for their day, in any zone's day; the
    // count of a day the known calls do not reach back to the start of is a lower bound.
    void usageCountsDroppedCalls_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QTime>("localMidnightUtc"); // of 15 January
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << QTime(23, 0);
        // At 5:30 ahead of UTC, local midnight falls at 18:30 UTC. Calls a second before and at
        // midnight then share a UTC hour, so counts kept per whole UTC hour would mix the two
        // days. Kathmandu, at 5:45, does the same to half hours.
        QTest::newRow("Kolkata, half an hour off") << QByteArray("Asia/Kolkata") << QTime(18, 30);
        QTest::newRow("Kathmandu, a quarter off") << QByteArray("Asia/Kathmandu") << QTime(18, 15);
    }
    void usageCountsDroppedCalls() {
        QFETCH(QByteArray, zone);
        QFETCH(QTime, localMidnightUtc);
        const QTimeZone local(zone);
        QVERIFY(local.isValid());
        const QDateTime midnight(QDate(2026, 1, 14), localMidnightUtc, QTimeZone::utc());
        const QDateTime now = midnight.addSecs(6 * 3600);
        const auto line = [](const QString& server, const QDateTime& ts) {
            return QStringLiteral(R"({"event":"call","server":"%1","tool":"x","ts":"%2"})")
                .arg(server, ts.toString(Qt::ISODateWithMs));
        };
        ActivityBuffer buffer(2);
        // Dropped: two of yesterday's calls (one a second before midnight) and three of today's.
        for (const QDateTime& time : {midnight.addSecs(-3600), midnight.addSecs(-1), midnight,
                                      midnight.addSecs(1), midnight.addSecs(60)})
            QVERIFY(buffer.ingest(line(QStringLiteral("a"), time)));
        // The two calls to "b" fill both places of the buffer, so the usage of "a" can no longer
        // come from the listed entries.
        QVERIFY(buffer.ingest(line(QStringLiteral("b"), now)));
        QVERIFY(buffer.ingest(line(QStringLiteral("b"), now)));
        QCOMPARE(buffer.entries().size(), 2);
        QCOMPARE(buffer.usage(QStringLiteral("a"), now, local),
                 (ActivityBuffer::Usage{3, midnight.addSecs(60)}));
        QCOMPARE(buffer.usage(QStringLiteral("b"), now, local), (ActivityBuffer::Usage{2, now}));

        // What was known began before the day did: the count is whole.
        ActivityBuffer reachesBack = buffer;
        reachesBack.markIncompleteBefore(midnight.addSecs(-1));
        QCOMPARE(reachesBack.usage(QStringLiteral("b"), now, local),
                 (ActivityBuffer::Usage{2, now}));
        // It began with the day: there may have been more.
        ActivityBuffer fromMidnight = buffer;
        fromMidnight.markIncompleteBefore(midnight);
        // The third field marks the count as a lower bound. It is set when the known calls start
        // at or after local midnight; a start one second earlier already proves that the day is
        // covered.
        QCOMPARE(fromMidnight.usage(QStringLiteral("b"), now, local),
                 (ActivityBuffer::Usage{2, now, true}));
    }

    // Carriage return, vertical tab and form feed end a line just as a line feed does. Only empty
    // lines are dropped, so one made of two blanks stays.
    void loadSplitsLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("CR alone, VT, FF")
            << QByteArray("a\rb\vc\fd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("blank lines dropped, blanks kept")
            << QByteArray("a\n\n\n  \nb") << QStringList{"a", "  ", "b"};
        // Valid JSON carries these raw inside strings: they are no line breaks here.
        QTest::newRow("U+2028, U+2029, U+0085 kept")
            << QByteArray("x\xe2\x80\xa8y\xe2\x80\xa9z\xc2\x85w\n")
            << QStringList{QStringLiteral("x\u2028y\u2029z\u0085w")};
        QTest::newRow("invalid UTF-8 replaced")
            << QByteArray("a\xff\nb\n") << QStringList{QStringLiteral("a\uFFFD"), "b"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }
    void loadSplitsLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(ActivityStore(existingPath(bytes)).load(), lines);
    }

    void loadKeepsTheLast500() {
        QByteArray bytes;
        // The empty line after each text line must not use up the limit. Of 600 lines the last 500
        // start at 600 - 500 + 1 = 101; if empty lines counted, the list would start at 351.
        for (int n = 1; n <= 600; ++n)
            bytes += "line " + QByteArray::number(n) + "\n\n";
        const QStringList lines = ActivityStore(existingPath(bytes)).load();
        QCOMPARE(lines.size(), 500);
        QCOMPARE(lines.first(), QStringLiteral("line 101"));
        QCOMPARE(lines.last(), QStringLiteral("line 600"));
        // A missing file and a path that is a folder both load as an empty list, not as an error
        // the caller has to handle.
        QCOMPARE(ActivityStore(m_dir.filePath(QStringLiteral("absent"))).load(), QStringList());
        QCOMPARE(ActivityStore(m_dir.path()).load(), QStringList()); // a folder
    }

    void appendCreatesThePrivateFile() {
        const QString path = freshPath();
        const ActivityStore store(path);
        // A line that is not a call is filtered out before anything is created on disk.
        store.append(QStringLiteral(R"({"event":"status","server":"a","tool":"x"})"));
        QVERIFY(!QFile::exists(path));
        store.append(callLine(QStringLiteral("a")));
        QCOMPARE(readFile(path), callLine(QStringLiteral("a")).toUtf8() + '\n');
        // The "struct" keyword is required here because stat is also the name of the function.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Only the owner may read and write the file. The mask removes the file type bits from the
        // mode before the comparison.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void appendInPlaceBelowTheLimit() {
        const QString path = existingPath(numberedLines(1, 499));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        ActivityStore(path).append(callLine(QStringLiteral("s"), 500));
        QCOMPARE(readFile(path), numberedLines(1, 500));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        // A replacement file moved over the old one would normally have another inode, so an
        // unchanged number shows that the line was added in place.
        QCOMPARE(after.st_ino, before.st_ino); // the same file, not a rewrite
    }

    void appendPastTheLimitStillAppends() {
        // Compaction is the writer's, not every line's: readers see the last 500 meanwhile.
        const QString path = existingPath(numberedLines(1, 500));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        ActivityStore(path).append(callLine(QStringLiteral("s"), 501));
        QCOMPARE(readFile(path), numberedLines(1, 501));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(ActivityStore(path).load().first(), callLine(QStringLiteral("s"), 2));
    }

    // The limit counts lines with content. At 500 the file must stay byte for byte as it was, odd
    // line ends included; from 501 on it is rewritten. For 100,000 lines the first one kept is
    // 100,000 - 499 = 99,501.
    void compactKeepsTheLast500_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("500 lines stay as they are")
            << numberedLines(1, 500) << numberedLines(1, 500);
        QTest::newRow("501 lines lose the oldest")
            << numberedLines(1, 501) << numberedLines(2, 501);
        QTest::newRow("100,000 lines") << numberedLines(1, 100000) << numberedLines(99501, 100000);
        QTest::newRow("blank lines and CR LF count no line")
            << (QByteArray("\n\n") + numberedLines(1, 500).replace("\n", "\r\n\n"))
            << (QByteArray("\n\n") + numberedLines(1, 500).replace("\n", "\r\n\n"));
        // Once over the limit the file is rewritten, its line ends made line feeds.
        QTest::newRow("blank lines and CR LF, over the limit")
            << numberedLines(1, 501).replace("\n", "\r\n\n") << numberedLines(2, 501);
        // The broken line and the 500 valid ones make 501, so it is the broken one that goes and
        // the rest must come through unchanged.
        QTest::newRow("invalid UTF-8 in a dropped line")
            << "\xff\xfe broken\n" + numberedLines(2, 501) << numberedLines(2, 501);
    }
    void compactKeepsTheLast500() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, after);
        const QString path = existingPath(bytes);
        const QStringList kept = ActivityStore(path).compact();
        QCOMPARE(readFile(path), after);
        // The returned lines must equal what a new load gives, so a caller can use them without
        // reading the file again.
        QCOMPARE(kept, ActivityStore(path).load());
        QCOMPARE(kept.size(), 500);
    }

    // A file that grew past any size (another version, or a writer that never compacted) is
    // read from its end: its last 500 lines are shown and kept, and neither the reads nor the
    // memory follow the file's size.
    void hugeFileIsReadFromItsEnd_data() {
        QTest::addColumn<bool>("sparse");
        QTest::newRow("100 MB of call lines") << false;
        QTest::newRow("a 100 MB head of NUL bytes") << true;
    }
    void hugeFileIsReadFromItsEnd() {
        QFETCH(bool, sparse);
        constexpr qint64 headSize = 100 * 1024 * 1024;
        const QString path = m_dir.filePath(QStringLiteral("huge%1.jsonl").arg(++m_files));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (sparse) {
                // Growing the file by resize writes no data, so the head reads as NUL bytes. With
                // the line feed after it, the head forms one line of 100 MB that a reader must not
                // follow back to its start.
                QVERIFY(file.resize(headSize));
                QVERIFY(file.seek(headSize));
                QVERIFY(file.write("\n") == 1);
            } else {
                QByteArray block;
                // The block is made of whole lines, so the head ends in a line feed and the
                // numbered lines start cleanly after it.
                while (block.size() < 1024 * 1024)
                    block += callLine(QStringLiteral("old"), 1).toUtf8() + '\n';
                for (qint64 written = 0; written < headSize; written += block.size())
                    QCOMPARE(file.write(block), block.size());
            }
            const QByteArray last = numberedLines(1, 600);
            QCOMPARE(file.write(last), last.size());
        }
        QVERIFY(QFileInfo(path).size() > headSize);
        // The text ends in a line feed, so a plain split would add an empty last element.
        const QStringList expected =
            QString::fromUtf8(numberedLines(101, 600)).split(u'\n', Qt::SkipEmptyParts);
        // About a hundredth of the head, so a read that went through the whole file would go far
        // over it.
        constexpr qint64 boundedRead = 1024 * 1024;

        const qint64 beforeLoad = bytesRead();
        QCOMPARE(ActivityStore(path).load(), expected);
        QVERIFY2(bytesRead() - beforeLoad < boundedRead,
                 qPrintable(QString::number(bytesRead() - beforeLoad)));

        // As at start-up.
        ActivityWriter writer{ActivityStore(path)};
        const qint64 beforeCompaction = bytesRead();
        QCOMPARE(writer.compactNow(), expected);
        // Checked before the file is read again below, because the test's own reading would raise
        // the same counter.
        QVERIFY(bytesRead() - beforeCompaction < boundedRead);
        QCOMPARE(readFile(path), numberedLines(101, 600));
        writer.enqueue(callLine(QStringLiteral("s"), 601));
        writer.waitUntilWritten();
        // The new line is number 501 in the file, and the writer may or may not have compacted by
        // now. Only the last line is compared, as it is the same in both cases.
        QCOMPARE(ActivityStore(path).load().last(), callLine(QStringLiteral("s"), 601));
    }

    // Compacting a path that does not exist returns an empty list and must not leave an empty file
    // behind.
    void compactWithoutAFileMakesNone() {
        const QString path = freshPath();
        QCOMPARE(ActivityStore(path).compact(), QStringList());
        QVERIFY(!QFileInfo::exists(path));
    }

    // The file's last line is unfinished, so the store has to end it before it adds the new one.
    // Otherwise the two JSON objects would run together on one line and neither would load as
    // itself.
    void appendAfterALineWithoutLineFeed() {
        const QString first = callLine(QStringLiteral("a"), 1);
        const QString path = existingPath(first.toUtf8());
        ActivityStore(path).append(callLine(QStringLiteral("b"), 2));
        QCOMPARE(ActivityStore(path).load(),
                 (QStringList{first, callLine(QStringLiteral("b"), 2)}));
    }

    void appendToAFolderWritesNothing() {
        // The path exists but cannot be opened as a file: the line is dropped quietly.
        const QString path = m_dir.filePath(QStringLiteral("folder%1").arg(++m_files));
        QVERIFY(QDir().mkpath(path));
        ActivityStore(path).append(callLine(QStringLiteral("s"), 1));
        QVERIFY(QFileInfo(path).isDir());
        // Hidden entries are listed too, so a temporary file left in the folder would also be
        // noticed.
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void writerKeepsArrivalOrder() {
        const QString path = freshPath();
        {
            // The braces matter: with round brackets, C++ would read this as the declaration of a
            // function that takes a parameter named path.
            ActivityWriter writer{ActivityStore(path)};
            for (int n = 1; n <= 40; ++n) {
                writer.enqueue(callLine(QStringLiteral("s"), n));
                writer.enqueue(QStringLiteral("not a call"));
            }
            writer.waitUntilWritten();
            QCOMPARE(readFile(path), numberedLines(1, 40));
            writer.enqueue(callLine(QStringLiteral("s"), 41));
        } // destruction finishes what was handed in
        QCOMPARE(readFile(path), numberedLines(1, 41));
    }

    void writerCompactsAtMostOncePerInterval() {
        const QString path = existingPath(numberedLines(1, 500));
        // An hour is far longer than the test runs, so the interval cannot run out and cause a
        // second compaction.
        ActivityWriter writer{ActivityStore(path), std::chrono::hours(1)};
        // The first line past the limit compacts at once; later ones wait for the interval.
        writer.enqueue(callLine(QStringLiteral("s"), 501));
        writer.waitUntilWritten();
        QCOMPARE(readFile(path), numberedLines(2, 501));
        for (int n = 502; n <= 600; ++n)
            writer.enqueue(callLine(QStringLiteral("s"), n));
        writer.waitUntilWritten();
        // The 99 new lines stay uncompacted, so the file holds 599 lines, from 2 to 600, while
        // loading already starts at 101.
        QCOMPARE(readFile(path), numberedLines(2, 600));
        QCOMPARE(ActivityStore(path).load().first(), callLine(QStringLiteral("s"), 101));
        // As at quit.
        const QStringList kept = writer.compactNow();
        QCOMPARE(readFile(path), numberedLines(101, 600));
        QCOMPARE(kept.first(), callLine(QStringLiteral("s"), 101));
    }

    void writerCompactsWhenTheIntervalHasPassed() {
        const QString path = existingPath(numberedLines(1, 499));
        ActivityWriter writer{ActivityStore(path), std::chrono::milliseconds(200)};
        QCOMPARE(writer.compactNow().size(), 499); // as at start-up: nothing to drop
        writer.enqueue(callLine(QStringLiteral("s"), 500));
        writer.enqueue(callLine(QStringLiteral("s"), 501));
        writer.enqueue(callLine(QStringLiteral("s"), 502));
        // Nothing here asks for a compaction after the last line, so the test polls until the
        // writer has done it. Of 502 lines the last 500 start at 3. The long timeout only matters
        // on a slow machine, as polling stops at the first match.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path), numberedLines(3, 502), 30000);
    }
};

// Runs the tests with a core application, so no display is needed. The include below brings in the
// meta-object code, which is required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
