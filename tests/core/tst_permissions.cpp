/*
 * Pins down which settings count as secret and which values merely point into the keyring. Each
 * data slot fills a table, and Qt Test runs the slot of the same name once per row, so the column
 * names and types must match what that slot fetches. The two tables meet at the end of the second
 * one, where a valid keyring reference overrules a secret-sounding key.
 */
#include "Permissions.h"

#include <QtTest/QTest>

using namespace tw;

class TestPermissions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keychainReference_data();
    void keychainReference();
    void looksSecret_data();
    void looksSecret();
};

void TestPermissions::keychainReference_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("reference");

    QTest::newRow("prefix and item") << "keychain:github" << true;
    QTest::newRow("prefix and one character") << "keychain:x" << true;
    // With the "x" row above, this marks the boundary: at least one character must follow the
    // colon.
    QTest::newRow("prefix alone") << "keychain:" << false;
    QTest::newRow("capital K") << "Keychain:github" << false;
    QTest::newRow("prefix later in the text") << " keychain:github" << false;
    QTest::newRow("empty") << "" << false;
    // U+0301 attaches to the colon before it, so the two read as one character. A plain comparison
    // of code units would still find the prefix here.
    QTest::newRow("combining mark joins the colon") << QStringLiteral("keychain:\u0301x") << false;
    QTest::newRow("non-Latin item") << QStringLiteral("keychain:\u00e9t\u00e9") << true;
}

void TestPermissions::keychainReference() {
    QFETCH(QString, value);
    QFETCH(bool, reference);
    QCOMPARE(SecretHeuristics::isKeychainReference(value), reference);
}

void TestPermissions::looksSecret_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("secret");

    QTest::newRow("Authorization") << "Authorization"
                                   << "x" << true;
    QTest::newRow("X-API-Key") << "X-API-Key"
                               << "x" << true;
    QTest::newRow("GITHUB_TOKEN") << "GITHUB_TOKEN"
                                  << "ghp_1" << true;
    QTest::newRow("db_key") << "db_key"
                            << "x" << true;
    QTest::newRow("key") << "key"
                         << "x" << true;
    QTest::newRow("KEY") << "KEY"
                         << "x" << true;
    QTest::newRow("Cookie") << "Cookie"
                            << "a=b" << true;
    // Nothing separates "API" from the letters before it, yet the key counts: this fragment is
    // recognised inside a longer word.
    QTest::newRow("apikey") << "MYAPIKEY"
                            << "x" << true;
    QTest::newRow("passwd") << "DB_PASSWD"
                            << "x" << true;
    QTest::newRow("credential") << "GOOGLE_APPLICATION_CREDENTIALS"
                                << "/p" << true;
    // Unlike "apikey", the bare letters "key" do not count inside a longer word: "db_key" is
    // secret, "MONKEY" and "keyring" are not.
    QTest::newRow("MONKEY") << "MONKEY"
                            << "banana" << false;
    QTest::newRow("keyring") << "keyring"
                             << "x" << false;
    QTest::newRow("PATH") << "PATH"
                          << "/usr/bin" << false;
    // The value alone can decide, since the same key with "/usr/bin" is not secret.
    QTest::newRow("PATH with a bearer value") << "PATH"
                                              << "Bearer abc" << true;
    QTest::newRow("basic value in any case") << "X-Thing"
                                             << "BASIC dXNlcg==" << true;
    QTest::newRow("bearer without a blank") << "X-Thing"
                                            << "Bearertoken" << false;
    QTest::newRow("token in the keyring") << "GITHUB_TOKEN"
                                          << "keychain:github" << false;
    // Without an item the value is no reference, so the key's name decides again.
    QTest::newRow("bare prefix is not a reference") << "GITHUB_TOKEN"
                                                    << "keychain:" << true;
}

void TestPermissions::looksSecret() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, secret);
    QCOMPARE(SecretHeuristics::looksSecret(key, value), secret);
}

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
