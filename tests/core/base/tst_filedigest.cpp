/*
 * Checks that a file digest is the plain SHA-256 of the contents together with the outcome of
 * reading them. Digests made from bytes and from a read result have to agree.
 */
#include "core/base/FileDigest.h"

#include <QCryptographicHash>
#include <QtTest/QTest>

using namespace tw;

class TestFileDigest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isTheContentsSha256_data();
    void isTheContentsSha256();
    void onlyReadableFilesHaveADigest();
};

void TestFileDigest::isTheContentsSha256_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a few bytes") << QByteArrayLiteral("abc");
    // 20,000,007 bytes is no multiple of SHA-256's 64-byte block, so the last block is a partial
    // one.
    QTest::newRow("a large file") << QByteArray(20 * 1000 * 1000 + 7, 'v');
}

// A digest taken before this build must still match one taken now: the same SHA-256.
void TestFileDigest::isTheContentsSha256() {
    QFETCH(QByteArray, bytes);
    const FileDigest digest = FileDigest::ofBytes(bytes);
    QCOMPARE(digest.outcome, RegularFile::Outcome::ok);
    QCOMPARE(digest.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    QCOMPARE(FileDigest::of({RegularFile::Outcome::ok, bytes}), digest);
    QVERIFY(FileDigest::ofBytes(bytes + 'x') != digest);
}

void TestFileDigest::onlyReadableFilesHaveADigest() {
    const FileDigest missing = FileDigest::of({RegularFile::Outcome::missing, {}});
    QCOMPARE(missing.outcome, RegularFile::Outcome::missing);
    QVERIFY(missing.sha256.isEmpty());
    // The digest of no bytes is a real value, so an empty file cannot be confused with a missing
    // one, whose digest is empty.
    QCOMPARE(FileDigest::ofBytes({}).sha256.toHex(),
             QByteArrayLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

QTEST_GUILESS_MAIN(TestFileDigest)
#include "tst_filedigest.moc"
