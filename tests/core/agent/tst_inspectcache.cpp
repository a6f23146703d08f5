/*
 * Exercises InspectCache on real files: what save writes, what load accepts, and what happens when
 * either cannot work. Data rows hold raw file bytes that a matching slot writes into a temporary
 * folder, loads, and compares with an expected cache. Loading never reports an error in these
 * checks, since unusable input gives a default-constructed cache, while a failed save throws
 * ConfigError. Loaded caches are also saved and loaded again, so reading and writing have to agree
 * on one stable form.
 */
#include "FileChecks.h"
#include "ToolEntries.h"
#include "core/agent/InspectCache.h"
#include "core/config/ConfigError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest/QTest>
#include <sys/stat.h>

using namespace tw;
using tw::test::inspectedTool;
using tw::test::readFile;
using tw::test::writeFile;

namespace {

// Uses UTC so that the machine's local time zone plays no part in the expected times.
QDateTime at(qint64 milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
}

// Two entries at opposite ends: “everything” fills in the optional parts, “alpha” has no tools, no
// overrides and time zero. They are inserted out of alphabetical order, while fileLayout expects
// “alpha” first.
InspectCache sample() {
    InspectedTool echo = inspectedTool(QStringLiteral("echo"), ToolAccess::read);
    echo.description = QStringLiteral("Echoes back the input “string”");
    echo.readOnlyHint = true;
    // The schema's keys start as type, properties, required; fileLayout expects them sorted.
    // Dereferencing the parse result directly relies on this literal being valid JSON.
    echo.inputSchema = *JSONValue::parse(QByteArray(
        R"({"type":"object","properties":{"message":{"type":"string"}},"required":["message"]})"));
    InspectCache cache;
    cache.servers.insert(QStringLiteral("everything"),
                         {{echo, inspectedTool(QStringLiteral("zap"), ToolAccess::write)},
                          at(1765843200123),
                          QMap<QString, ToolAccess>{{QStringLiteral("zap"), ToolAccess::read}}});
    // Time zero is a real value here and must be written as 0.0, not taken as a missing time.
    cache.servers.insert(QStringLiteral("alpha"), {{}, at(0), std::nullopt});
    return cache;
}

} // namespace

class TestInspectCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void roundTripIsByteExact();
    void fileLayout();
    void absentAndEmptyOverridesStayApart();
    void unreadableFilesLoadEmpty_data();
    void unreadableFilesLoadEmpty();
    void readableVariants_data();
    void readableVariants();
    void oversizedFileLoadsEmpty();
    void specialFilesLoadEmpty();
    void failedSaveThrows();

private:
    // Replaced before each test function and each data row, so no row sees files left by another.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The “state” subfolder does not exist after init. Tests that call save first rely on save to
    // create it; tests that place their own bytes there must make it themselves.
    QString path() const { return m_dir->filePath(QStringLiteral("state/app-inspect-cache.json")); }
};

void TestInspectCache::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestInspectCache::roundTripIsByteExact() {
    const InspectCache cache = sample();
    cache.save(path());
    const QByteArray first = readFile(path());
    QCOMPARE(InspectCache::load(path()), cache);
    // Equality could overlook a detail that the type does not compare, so the loaded cache is
    // saved again and the bytes are checked too. The save after that confirms that replacing an
    // existing file gives the same content.
    InspectCache::load(path()).save(path());
    QCOMPARE(readFile(path()), first);
    cache.save(path());
    QCOMPARE(readFile(path()), first);

    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path()).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits along with setuid, setgid
    // and sticky. The file must be readable and writable by its owner alone, and the folder that
    // save created must be closed to everyone else.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(::stat(QFile::encodeName(m_dir->filePath("state")).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
}

void TestInspectCache::fileLayout() {
    const QByteArray bytes = sample().encoded();
    // Pins the exact bytes: sorted keys at each level, no spacing, times written with a decimal
    // point, and non-ASCII text left unescaped. Absent optional values leave no key behind, as
    // “zap” shows by having neither description nor hint.
    QCOMPARE(
        bytes,
        QByteArray(R"({"servers":{"alpha":{"inspectedAt":0.0,"tools":[]},"everything":{)"
                   R"("inspectedAt":1765843200123.0,"overrides":{"zap":"read"},"tools":[{)"
                   R"("description":"Echoes back the input “string”","inputSchema":{)"
                   R"("properties":{"message":{"type":"string"}},"required":["message"],)"
                   R"("type":"object"},"name":"echo","readOnlyHint":true,)"
                   R"("suggestedAccess":"read"},{"name":"zap","suggestedAccess":"write"}]}}})"));
}

// No overrides and an empty set of overrides are different states. If the file merged them, a
// reload would silently turn one into the other.
void TestInspectCache::absentAndEmptyOverridesStayApart() {
    InspectCache absent;
    absent.servers.insert("s", {{inspectedTool("t", ToolAccess::write)}, at(5), std::nullopt});
    InspectCache empty = absent;
    empty.servers["s"].overrides = QMap<QString, ToolAccess>();
    QVERIFY(absent != empty);

    QVERIFY(!absent.encoded().contains("overrides"));
    QVERIFY(empty.encoded().contains(R"("overrides":{})"));
    absent.save(path());
    const InspectCache absentBack = InspectCache::load(path());
    empty.save(path());
    const InspectCache emptyBack = InspectCache::load(path());
    QCOMPARE(absentBack, absent);
    QCOMPARE(emptyBack, empty);
    QVERIFY(absentBack != emptyBack);
}

void TestInspectCache::unreadableFilesLoadEmpty_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A valid tool, so that the row using it has one healthy server beside the broken one.
    const QByteArray goodTool = R"({"name":"t","suggestedAccess":"read"})";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("not JSON") << QByteArray("{\"servers\":");
    QTest::newRow("no servers") << QByteArray(R"({"other":{}})");
    QTest::newRow("servers not an object") << QByteArray(R"({"servers":[]})");
    QTest::newRow("entry without tools") << QByteArray(R"({"servers":{"s":{"inspectedAt":1}}})");
    QTest::newRow("entry without time") << QByteArray(R"({"servers":{"s":{"tools":[]}}})");
    QTest::newRow("time a string")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":"1","tools":[]}}})");
    // 1e300 is a legal JSON number and a finite double, but far outside what 64-bit milliseconds
    // can hold, so it must be checked before conversion.
    QTest::newRow("time out of range")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":1e300,"tools":[]}}})");
    // Times a floating number cannot hold exactly would not read back as they loaded.
    QTest::newRow("time at the 64-bit limit")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":9223372036854775807,"tools":[]}}})");
    // 2^53 is 9007199254740992. One more has no exact double and would round back to 2^53. The
    // neighbouring value itself is accepted in readableVariants_data, so the two rows fix the edge
    // from both sides.
    QTest::newRow("time just beyond 2^53")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":9007199254740993,"tools":[]}}})");
    QTest::newRow("time just below -2^53")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":-9007199254740993,"tools":[]}}})");
    // Server “a” is valid, but the unknown access word in “b” rejects the whole file; there is no
    // partial load.
    QTest::newRow("one bad access loses everything") << QByteArray(
        R"({"servers":{"a":{"inspectedAt":1,"tools":[)" + goodTool +
        R"(]},"b":{"inspectedAt":1,"tools":[{"name":"x","suggestedAccess":"admin"}]}}})");
    QTest::newRow("tool without a name") << QByteArray(
        R"({"servers":{"s":{"inspectedAt":1,"tools":[{"suggestedAccess":"read"}]}}})");
    QTest::newRow("tool not an object")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":1,"tools":["t"]}}})");
    // Access words are case-sensitive: “Read” is not “read”.
    QTest::newRow("override word wrong")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":1,"overrides":{"t":"Read"},"tools":[]}}})");
    QTest::newRow("overrides an array")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":1,"overrides":[],"tools":[]}}})");
    // Null in a required key makes the file unusable, whereas null in an optional key merely
    // counts as absent.
    QTest::newRow("tools null") << QByteArray(
        R"({"servers":{"s":{"inspectedAt":1,"tools":null}}})");
    QTest::newRow("time null") << QByteArray(
        R"({"servers":{"s":{"inspectedAt":null,"tools":[]}}})");
    QTest::newRow("access null") << QByteArray(
        R"({"servers":{"s":{"inspectedAt":1,"tools":[{"name":"t","suggestedAccess":null}]}}})");
    // A parser that recursed for each bracket without a depth limit could exhaust the stack here
    // instead of failing cleanly.
    QTest::newRow("deeply nested") << QByteArray(100000, '[');
    QTest::newRow("invalid UTF-8") << QByteArray("{\"servers\":{\"\xFF\":{}}}");
}

void TestInspectCache::unreadableFilesLoadEmpty() {
    QFETCH(QByteArray, bytes);
    QVERIFY(QDir().mkpath(m_dir->filePath("state")));
    writeFile(path(), bytes);
    QCOMPARE(InspectCache::load(path()), InspectCache());
    // What loads writes back as a file that loads the same.
    InspectCache::load(path()).save(path());
    QCOMPARE(InspectCache::load(path()), InspectCache());
}

void TestInspectCache::readableVariants_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("milliseconds");
    // Unknown keys sit at three levels, in the root, the server and the tool, and must be ignored
    // at each.
    QTest::newRow("whole time, unknown keys")
        << QByteArray(R"({"v":2,"servers":{"s":{"extra":[],"inspectedAt":1765843200000,)"
                      R"("tools":[{"name":"t","suggestedAccess":"write","x":1}]}}})")
        << qint64(1765843200000);
    // The fraction is dropped, not rounded: 1765843200000.75 loads as 1765843200000, not as the
    // next millisecond.
    QTest::newRow("fractional time")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":1765843200000.75,)"
                      R"("tools":[{"name":"t","suggestedAccess":"write"}]}}})")
        << qint64(1765843200000);
    QTest::newRow("time before 1970")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":-1000,)"
                      R"("tools":[{"name":"t","suggestedAccess":"write"}]}}})")
        << qint64(-1000);
    QTest::newRow("time at 2^53") << QByteArray(
                                         R"({"servers":{"s":{"inspectedAt":9007199254740992,)"
                                         R"("tools":[{"name":"t","suggestedAccess":"write"}]}}})")
                                  << qint64(9007199254740992);
    QTest::newRow("time at -2^53 with an exponent")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":-9.007199254740992e15,)"
                      R"("tools":[{"name":"t","suggestedAccess":"write"}]}}})")
        << qint64(-9007199254740992);
    // An optional key given as null reads as absent.
    QTest::newRow("optional keys null")
        << QByteArray(R"({"servers":{"s":{"inspectedAt":1,"overrides":null,)"
                      R"("tools":[{"name":"t","suggestedAccess":"write","description":null,)"
                      R"("readOnlyHint":null,"inputSchema":null}]}}})")
        << qint64(1);
}

void TestInspectCache::readableVariants() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, milliseconds);
    QVERIFY(QDir().mkpath(m_dir->filePath("state")));
    writeFile(path(), bytes);
    const InspectCache cache = InspectCache::load(path());
    // Each row describes the same server “s” with one write tool “t” and no overrides, so only the
    // time varies between rows.
    QCOMPARE(cache.servers.keys(), QStringList{"s"});
    QCOMPARE(cache.servers["s"].inspectedAt, at(milliseconds));
    QCOMPARE(cache.servers["s"].tools,
             (QList<InspectedTool>{inspectedTool("t", ToolAccess::write)}));
    QVERIFY(!cache.servers["s"].overrides);
    // What loads writes back as a file that loads the same.
    cache.save(path());
    QCOMPARE(InspectCache::load(path()), cache);
}

void TestInspectCache::oversizedFileLoadsEmpty() {
    QVERIFY(QDir().mkpath(m_dir->filePath("state")));
    {
        // The inner scope closes the file, which flushes it, before load opens it.
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A readable cache padded with blanks beyond the limit, without writing the blanks.
        const QByteArray cache = sample().encoded();
        QVERIFY(file.write(cache) == cache.size());
        // One byte above the limit is the smallest size that has to be refused.
        QVERIFY(file.resize(InspectCache::maximumFileBytes + 1));
    }
    QCOMPARE(InspectCache::load(path()), InspectCache());
}

void TestInspectCache::specialFilesLoadEmpty() {
    QCOMPARE(InspectCache::load(m_dir->filePath("missing/file.json")), InspectCache());
    // Creates a folder at the cache path itself, which exists but cannot be read as a file.
    QVERIFY(QDir().mkpath(path()));
    QCOMPARE(InspectCache::load(path()), InspectCache());
    // A named pipe in the file's place would block a plain read forever.
    const QString pipe = m_dir->filePath("state/pipe.json");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QCOMPARE(InspectCache::load(pipe), InspectCache());
}

void TestInspectCache::failedSaveThrows() {
    // A folder in the file's place cannot be replaced, not even by root.
    QVERIFY(QDir().mkpath(path() + "/kept"));
    // The flag catches a save that returns normally, in which case the checks inside the handler
    // would never run.
    bool threw = false;
    try {
        sample().save(path());
    } catch (const ConfigError& error) {
        threw = true;
        QCOMPARE(error.kind(), ConfigError::Kind::writeFailed);
    }
    QVERIFY(threw);
    QVERIFY(QFileInfo(path() + "/kept").isDir());
    // Listing hidden entries as well makes sure that the failed save left no temporary file beside
    // its target.
    QCOMPARE(QDir(m_dir->filePath("state"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"app-inspect-cache.json"});
}

QTEST_GUILESS_MAIN(TestInspectCache)
#include "tst_inspectcache.moc"
