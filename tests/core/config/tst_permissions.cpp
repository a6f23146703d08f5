/*
 * Checks how PermissionCatalog recognizes a configured server and which macOS permissions it lists
 * for it, and how SecretHeuristics tells a keychain reference or a harmless entry from a secret.
 * Qt Test takes the rows of a _data method and runs the method of the same name without the suffix
 * once for each row, where QFETCH reads the columns by name. Server values come from two small
 * helpers that fill only the fields a lookup may use. No state is carried from one row or method
 * to the next.
 */
#include "core/config/BridgeConfig.h"
#include "core/config/Permissions.h"

#include <QtTest/QTest>

using namespace tw;

namespace {

ServerConfig local(const QString& command, const QStringList& args) {
    ServerConfig server;
    server.transport = Transport::stdio;
    server.command = command;
    server.args = args;
    return server;
}

// The command set here is one that the lookup would recognize on a local server, so a remote row
// fails as soon as the command is taken into account.
ServerConfig remote(const QString& url) {
    ServerConfig server;
    server.transport = Transport::http;
    server.url = url;
    // A remote server's command is not part of its invocation.
    server.command = QStringLiteral("velloran");
    return server;
}

} // namespace

// Lets a test data column hold a ServerConfig. The macro has to stand outside the namespaces,
// because it specializes a Qt template.
Q_DECLARE_METATYPE(tw::ServerConfig)

class TestPermissions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void knownServer_data();
    void knownServer();
    void messagesNeedsTwoPermissionsInOrder();
    void keychainReference_data();
    void keychainReference();
    void looksSecret_data();
    void looksSecret();
};

void TestPermissions::knownServer_data() {
    QTest::addColumn<ServerConfig>("server");
    QTest::addColumn<QString>("kind"); // empty: not recognized
    QTest::addColumn<int>("requirements");

    // The command is plain node, so the match has to come from a directory name inside the first
    // argument.
    QTest::newRow("path into an installed notes package")
        << local("node", {"/home/u/.npm/lib/node_modules/velloran/dist/index.js"}) << "velloran"
        << 1;
    QTest::newRow("package as the command")
        << local("/opt/ostrivel/bin/ostrivel", {}) << "ostrivel" << 2;
    QTest::newRow("remote URL") << remote("https://h.example/quimbel/mcp") << "quimbel" << 1;
    QTest::newRow("remote command is not looked at") << remote("https://h.example/mcp") << "" << 0;
    // The expected kind is the second argument, so the position in the command line does not
    // decide; the order of the catalog does.
    QTest::newRow("earlier row wins")
        << local("npx", {"ostrivel-bridge", "velloran"}) << "velloran" << 1;
    QTest::newRow("capitals are not recognized") << local("npx", {"Velloran"}) << "" << 0;
    QTest::newRow("unknown") << local("npx", {"-y", "server-files"}) << "" << 0;
}

void TestPermissions::knownServer() {
    QFETCH(ServerConfig, server);
    QFETCH(QString, kind);
    QFETCH(int, requirements);
    const std::optional<KnownServer> known = PermissionCatalog::knownServer(server);
    if (kind.isEmpty()) {
        QVERIFY(!known);
        return;
    }
    // QVERIFY leaves the method when it fails, so the lines below read the optional only when it
    // holds a value.
    QVERIFY(known);
    QCOMPARE(known->kind, kind);
    QCOMPARE(known->requirements.size(), requirements);
}

void TestPermissions::messagesNeedsTwoPermissionsInOrder() {
    const std::optional<KnownServer> known =
        PermissionCatalog::knownServer(local("npx", {"-y", "ostrivel"}));
    QVERIFY(known);
    QCOMPARE(known->requirements[0].id(), QStringLiteral("Full Disk Access"));
    QCOMPARE(known->requirements[0].settingsURL, PermissionCatalog::fullDiskURL);
    QCOMPARE(known->requirements[1].id(), QStringLiteral("Automation: Contacts"));
    QCOMPARE(known->requirements[1].settingsURL, PermissionCatalog::automationURL);
    // The checks above compare with the same constant the catalog offers, so a wrong address would
    // pass them. This one pins the literal text.
    QCOMPARE(
        PermissionCatalog::fullDiskURL,
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));

    const std::optional<KnownServer> reminders =
        PermissionCatalog::knownServer(local("quimbel", {}));
    QVERIFY(reminders);
    // Compares the complete list, so an additional requirement would fail here too.
    QCOMPARE(reminders->requirements,
             QList<PermissionRequirement>(
                 {{QStringLiteral("Reminders"),
                   QStringLiteral("Its helper reads and changes reminders through EventKit. "
                                  "Without the grant it reports no reminders instead of an error."),
                   PermissionCatalog::remindersURL}}));
}

void TestPermissions::keychainReference_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("reference");

    QTest::newRow("prefix and item") << "keychain:github" << true;
    QTest::newRow("prefix and one character") << "keychain:x" << true;
    QTest::newRow("prefix alone") << "keychain:" << false;
    QTest::newRow("capital K") << "Keychain:github" << false;
    // The value starts with a blank, which shows that it is not trimmed before the prefix is
    // looked for.
    QTest::newRow("prefix later in the text") << " keychain:github" << false;
    QTest::newRow("empty") << "" << false;
    // U+0301 combines with the colon before it into one visible character, so the text no longer
    // starts with the prefix when read by character. Its UTF-16 units still do, and
    // QString::startsWith would answer true.
    QTest::newRow("combining mark joins the colon") << QStringLiteral("keychain:\u0301x") << false;
    QTest::newRow("non-Latin item") << QStringLiteral("keychain:\u00e9t\u00e9") << true;
}

void TestPermissions::keychainReference() {
    QFETCH(QString, value);
    QFETCH(bool, reference);
    QCOMPARE(SecretHeuristics::isKeychainReference(value), reference);
}

// Either the key or the value can mark an entry as secret, and a keychain reference as the value
// overrides a telling key. Rows about the key use a harmless value such as x, so only the key can
// be the reason.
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
    // No separator stands before KEY, so the longer run APIKEY has to count. MONKEY below ends in
    // KEY as well and is not secret.
    QTest::newRow("apikey") << "MYAPIKEY"
                            << "x" << true;
    QTest::newRow("passwd") << "DB_PASSWD"
                            << "x" << true;
    QTest::newRow("credential") << "GOOGLE_APPLICATION_CREDENTIALS"
                                << "/p" << true;
    QTest::newRow("MONKEY") << "MONKEY"
                            << "banana" << false;
    QTest::newRow("keyring") << "keyring"
                             << "x" << false;
    QTest::newRow("PATH") << "PATH"
                          << "/usr/bin" << false;
    // The row above shows that PATH alone is harmless, so only the value can change the result.
    QTest::newRow("PATH with a bearer value") << "PATH"
                                              << "Bearer abc" << true;
    QTest::newRow("basic value in any case") << "X-Thing"
                                             << "BASIC dXNlcg==" << true;
    QTest::newRow("bearer without a blank") << "X-Thing"
                                            << "Bearertoken" << false;
    // The value names a keychain item and does not hold the token itself. With the bare prefix in
    // the next row there is no item, so the value is treated as ordinary text and the key decides
    // again.
    QTest::newRow("token in the keyring") << "GITHUB_TOKEN"
                                          << "keychain:github" << false;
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
