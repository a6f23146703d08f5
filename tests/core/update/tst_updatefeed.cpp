/*
 * Exercises the update check from its settings up to a full run over HTTP: which URL and key are
 * usable, where the signature is fetched, which signed documents are accepted, how versions are
 * ordered and which outcome the user gets. The tables sign their documents with one key pair
 * shared by the whole process, and the feeds under test are given its public half unless a row
 * swaps it. A second, unrelated key supplies signatures that are well formed but must be refused.
 * The HTTP tests put a local server behind the same feed code and drive the asynchronous check to
 * its end.
 */
#include "SigningKey.h"
#include "StandInRelay.h"
#include "core/update/UpdateFeed.h"

#include <QtTest/QtTest>

using tw::UpdateCheckResult;
using tw::UpdateFeed;
using tw::UpdateRelease;
using tw::test::SigningKey;
using tw::test::StandInRelay;
using Outcome = UpdateCheckResult::Outcome;
using Reply = StandInRelay::Reply;

namespace {

Reply answer(int status, const QByteArray& body) {
    return Reply{status, body, {}};
}

// The key is made on first use and kept until the process ends, so a signature made while a table
// is filled still fits the public key used when its row runs.
const SigningKey& signer() {
    static const SigningKey key;
    return key;
}
// A separate object from signer(), so its signatures have the right form but belong to another key
// pair.
const SigningKey& stranger() {
    static const SigningKey key;
    return key;
}

// Pairs the address with signer()'s public key, so a document signed by stranger() is refused by
// this feed.
UpdateFeed feedAt(const QString& url) {
    return UpdateFeed(url, signer().publicKeyBase64());
}

// Joins the text without escaping, so the arguments must not hold quotes or backslashes. Equal
// arguments give equal bytes, which checkOverHTTP() relies on: it builds the document again and
// serves it with a signature made earlier in the table.
QByteArray feedDocument(const QByteArray& version,
                        const QByteArray& url = "https://downloads.example/tarn-wick-9.tar.gz") {
    return "{\"version\": \"" + version + "\", \"url\": \"" + url +
           "\", \"notes\": \"Faster start.\"}\n";
}

} // namespace

class TestUpdateFeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isConfigured_data();
    void isConfigured();
    void signatureURLAppendsToPath();
    void read_data();
    void read();
    void compareVersions_data();
    void compareVersions();
    void checkOverHTTP_data();
    void checkOverHTTP();
    void checkWithoutServer();
};

void TestUpdateFeed::isConfigured_data() {
    const QString key = signer().publicKeyBase64();
    // The decoded key, 32 bytes long, lets the rows below miss the required length by one byte in
    // each direction while staying valid Base64.
    const QByteArray raw = QByteArray::fromBase64(key.toLatin1());
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("configured");
    QTest::newRow("https and key") << "https://updates.example/feed.json" << key << true;
    QTest::newRow("nothing") << ""
                             << "" << false;
    QTest::newRow("no url") << "" << key << false;
    QTest::newRow("no key") << "https://updates.example/feed.json"
                            << "" << false;
    QTest::newRow("http") << "http://updates.example/feed.json" << key << false;
    QTest::newRow("upper-case scheme is https too")
        << "HTTPS://updates.example/feed.json" << key << true;
    // The scheme is right but the host is empty, so checking the scheme alone would let this
    // through.
    QTest::newRow("no host") << "https:///feed.json" << key << false;
    QTest::newRow("not a URL") << "https://exa mple/feed" << key << false;
    QTest::newRow("31 bytes") << "https://updates.example/f" << QString(raw.left(31).toBase64())
                              << false;
    QTest::newRow("33 bytes") << "https://updates.example/f" << QString((raw + 'x').toBase64())
                              << false;
    // QByteArray::fromBase64() skips foreign characters by default, so this key and the next would
    // still decode to the right 32 bytes. Both rows demand that the text itself is exact.
    QTest::newRow("line break in key")
        << "https://updates.example/f" << key.left(20) + "\n" + key.mid(20) << false;
    QTest::newRow("blank after key") << "https://updates.example/f" << key + " " << false;
    QTest::newRow("not base64") << "https://updates.example/f"
                                << "!" + key.mid(1) << false;
}

void TestUpdateFeed::isConfigured() {
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(bool, configured);
    QCOMPARE(UpdateFeed(url, key).isConfigured(), configured);
}

void TestUpdateFeed::signatureURLAppendsToPath() {
    QCOMPARE(feedAt("https://u.example/stable/feed.json").signatureURL(),
             QUrl("https://u.example/stable/feed.json.sig"));
    // The suffix goes on the path, before the query. Added to the end of the text it would give
    // "channel=beta.sig", which asks for the feed again with another channel.
    QCOMPARE(feedAt("https://u.example/feed?channel=beta").signatureURL(),
             QUrl("https://u.example/feed.sig?channel=beta"));
}

// The first rows keep the document readable and vary the signature or key, so they expect the
// signature error. The later ones sign faulty content correctly, so their error can come only from
// reading it.
void TestUpdateFeed::read_data() {
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error"); // empty: accepted

    const QString key = signer().publicKeyBase64();
    const QString unsignedText =
        "The update information is not signed with Tarn Wick’s key, so it was ignored.";
    const QString unreadable = "The update information could not be read.";
    const QByteArray good = feedDocument("1.4.0");
    // Signs exactly the bytes it puts in the row, which rules out the signature as the cause of a
    // refusal.
    auto signedRow = [&](const char* name, const QByteArray& feed, const QString& error) {
        QTest::newRow(name) << feed << signer().sign(feed) << key << error;
    };

    signedRow("good", good, "");
    // A line break after the signature is tolerated, whereas one inside the configured key is not.
    QTest::newRow("signature with line break") << good << signer().sign(good) + "\n" << key << "";
    QTest::newRow("signed by another key") << good << stranger().sign(good) << key << unsignedText;
    QTest::newRow("verified with another key")
        << good << signer().sign(good) << stranger().publicKeyBase64() << unsignedText;
    QTest::newRow("feed changed after signing")
        << feedDocument("9.0.0") << signer().sign(good) << key << unsignedText;
    // The extra blank changes nothing in the JSON's meaning: the signature covers the raw bytes,
    // not the parsed content.
    QTest::newRow("one byte more") << good + " " << signer().sign(good) << key << unsignedText;
    QTest::newRow("signature not base64")
        << good << QByteArray("not base64!") << key << unsignedText;
    // Decoded, cut and encoded again, so the text is valid Base64 and just the signature's length
    // is wrong.
    QTest::newRow("signature cut short")
        << good << QByteArray::fromBase64(signer().sign(good)).left(63).toBase64() << key
        << unsignedText;
    QTest::newRow("no signature") << good << QByteArray() << key << unsignedText;
    QTest::newRow("no key") << good << signer().sign(good) << QString() << unsignedText;

    signedRow("not JSON", "version 1.4.0", unreadable);
    signedRow("array", "[\"1.4.0\"]", unreadable);
    signedRow("no version", "{\"url\": \"https://d.example/x\"}", unreadable);
    signedRow("version with letters", feedDocument("1.4.0-beta"), unreadable);
    // A version must be text: as JSON numbers, 1.10 and 1.1 would be the same value.
    signedRow("version as number", "{\"version\": 1.4, \"url\": \"https://d.example/x\"}",
              unreadable);
    signedRow("empty version", feedDocument(""), unreadable);
    signedRow("version ends in dot", feedDocument("1.4."), unreadable);
    signedRow("no url", "{\"version\": \"1.4.0\"}", unreadable);
    // A good signature does not excuse the download address from needing https and a host.
    signedRow("http url", feedDocument("1.4.0", "http://d.example/x"), unreadable);
    signedRow("url without host", feedDocument("1.4.0", "https:///x"), unreadable);
    signedRow("notes not text",
              "{\"version\": \"1.4.0\", \"url\": \"https://d.example/x\", \"notes\": 3}",
              unreadable);
    // Notes may be missing, but when present they must be text, as the row above shows.
    signedRow("no notes", "{\"version\": \"1.4.0\", \"url\": \"https://d.example/x\"}", "");
}

void TestUpdateFeed::read() {
    QFETCH(QByteArray, feed);
    QFETCH(QByteArray, signature);
    QFETCH(QString, key);
    QFETCH(QString, error);

    const auto result = UpdateFeed("https://u.example/feed.json", key).read(feed, signature);
    // The result holds either an error text or a release. An accepted row leaves the error column
    // empty; a refused one must stop here, because taking a release from the result would throw.
    if (!error.isEmpty()) {
        QVERIFY(std::holds_alternative<QString>(result));
        QCOMPARE(std::get<QString>(result), error);
        return;
    }
    // std::get_if gives null instead of throwing when the result holds a release, so the message
    // can be built in either case.
    QVERIFY2(std::holds_alternative<UpdateRelease>(result),
             qPrintable(std::get_if<QString>(&result) ? *std::get_if<QString>(&result) : ""));
    const UpdateRelease release = std::get<UpdateRelease>(result);
    QCOMPARE(release.version, "1.4.0");
    QCOMPARE(release.url.scheme(), "https");
    // Absent notes must come out as an empty text, not as an error.
    QCOMPARE(release.notes, feed.contains("notes") ? QString("Faster start.") : QString());
}

void TestUpdateFeed::compareVersions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("equal") << "1.2.3"
                           << "1.2.3" << 0;
    QTest::newRow("missing part is zero") << "1.2"
                                          << "1.2.0" << 0;
    // The second parts compare as 10 against 9. As text, "1.10" would sort before "1.9".
    QTest::newRow("numeric, not textual") << "1.10"
                                          << "1.9" << 1;
    QTest::newRow("older") << "0.9.9"
                           << "1.0" << -1;
    QTest::newRow("leading zeros") << "1.02"
                                   << "1.2" << 0;
    QTest::newRow("longer is newer") << "1.2.0.1"
                                     << "1.2" << 1;
    // The second parts exceed 2^64, about 1.8 × 10^19, and differ only in the last digit, so
    // neither a 64-bit integer nor a double could tell them apart.
    QTest::newRow("beyond 64 bits") << "1.99999999999999999999999"
                                    << "1.99999999999999999999998" << 1;
}

void TestUpdateFeed::compareVersions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(UpdateFeed::compareVersions(a, b), order);
    // Swapping the arguments must give the exact opposite, so each row covers both directions.
    QCOMPARE(UpdateFeed::compareVersions(b, a), -order);
}

// The version taken as installed is 0.1.0 in every row, and the served version is chosen around
// it.
void TestUpdateFeed::checkOverHTTP_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QList<Reply>>("signatureReplies");
    QTest::addColumn<int>("feedStatus");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("error");

    const QByteArray newer = feedDocument("0.2.0");
    QTest::newRow("newer") << QByteArray("0.2.0") << QList<Reply>{answer(200, signer().sign(newer))}
                           << 200 << int(Outcome::updateAvailable) << "";
    const QByteArray same = feedDocument("0.1.0");
    QTest::newRow("same") << QByteArray("0.1.0") << QList<Reply>{answer(200, signer().sign(same))}
                          << 200 << int(Outcome::upToDate) << "";
    // A correctly signed but older release is not offered, so the check never proposes a
    // downgrade.
    const QByteArray older = feedDocument("0.0.9");
    QTest::newRow("older") << QByteArray("0.0.9") << QList<Reply>{answer(200, signer().sign(older))}
                           << 200 << int(Outcome::upToDate) << "";
    // Both requests succeed with status 200, so the failure has to come from verifying the
    // signature.
    QTest::newRow("bad signature")
        << QByteArray("0.2.0") << QList<Reply>{answer(200, stranger().sign(newer))} << 200
        << int(Outcome::failed)
        << "The update information is not signed with Tarn Wick’s key, so it was ignored.";
    // A signature that cannot be fetched is reported with its HTTP status, not as a wrong
    // signature.
    QTest::newRow("no signature file")
        << QByteArray("0.2.0") << QList<Reply>{answer(404, "missing")} << 200
        << int(Outcome::failed) << "The update server answered with status 404. Try again later.";
    // The body is still the valid, correctly signed document: the status alone makes the check
    // fail.
    QTest::newRow("feed unavailable")
        << QByteArray("0.2.0") << QList<Reply>{answer(200, signer().sign(newer))} << 503
        << int(Outcome::failed) << "The update server answered with status 503. Try again later.";
}

void TestUpdateFeed::checkOverHTTP() {
    QFETCH(QByteArray, version);
    QFETCH(QList<Reply>, signatureReplies);
    QFETCH(int, feedStatus);
    QFETCH(int, outcome);
    QFETCH(QString, error);

    StandInRelay server;
    QVERIFY(server.isListening());
    server.on("GET", "/stable/feed.json", {answer(feedStatus, feedDocument(version))});
    server.on("GET", "/stable/feed.json.sig", signatureReplies);

    // QCoro::waitFor() runs an event loop until the check has finished, so network events are
    // handled while this slot waits.
    const UpdateCheckResult result = QCoro::waitFor(
        UpdateFeed::check(feedAt(server.base() + "/stable/feed.json"),
                          std::make_shared<tw::URLSessionTransport>(), QStringLiteral("0.1.0")));
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.error, error);
    // The release is filled in for an up-to-date result as well, not just when an update is
    // offered. A failed check has none to compare.
    if (result.outcome != Outcome::failed) {
        QCOMPARE(result.release.version, QString::fromLatin1(version));
        QCOMPARE(result.release.url, QUrl("https://downloads.example/tarn-wick-9.tar.gz"));
        QCOMPARE(result.release.notes, "Faster start.");
    }
}

void TestUpdateFeed::checkWithoutServer() {
    QString base;
    {
        // Lives just long enough to hand out an address. The inner block destroys the server
        // before the check starts, so nothing should answer there.
        StandInRelay gone;
        base = gone.base();
    }
    const UpdateCheckResult result = QCoro::waitFor(UpdateFeed::check(
        feedAt(base + "/feed.json"), std::make_shared<tw::URLSessionTransport>(), "0.1.0"));
    QCOMPARE(result.outcome, Outcome::failed);
    // The reason inside the parentheses comes from the network layer and can vary, so only the
    // fixed text around it is compared.
    QVERIFY2(result.error.startsWith("The update server could not be reached ("),
             qPrintable(result.error));
    QVERIFY(result.error.endsWith("Check the network connection, then try again."));
}

// Creates a QCoreApplication, which gives the network code its event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "tst_updatefeed.moc"
