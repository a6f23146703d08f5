/*
 * Checks how AppIdentity finds the bundle identifier of a macOS app from the words in a server's
 * title, name and invocation. The texts are searched in that order, and the first one with a known
 * word decides. The table tests the overload that takes the three texts directly, and
 * fromServerConfig tests the one that draws title and invocation from a ServerConfig. Both return
 * an optional that is empty when no word matches.
 */
#include "core/config/BridgeConfig.h"
#include "core/discovery/AppIdentity.h"

#include <QtTest/QTest>

using namespace tw;

class TestAppIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bundleID_data();
    void bundleID();
    void fromServerConfig();
};

void TestAppIdentity::bundleID_data() {
    QTest::addColumn<QString>("title"); // "-" for no title
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("invocation");
    QTest::addColumn<QString>("bundleID"); // empty: nothing

    QTest::newRow("name only") << "-"
                               << "reminders"
                               << "node index.js"
                               << "com.apple.reminders";
    // The invocation holds the word mail, which would name another app, but the title is searched
    // first and decides.
    QTest::newRow("title searched first") << "Calendar"
                                          << "cal"
                                          << "npx mail-server"
                                          << "com.apple.iCal";
    // The title has no known word, so the search moves on to the name, where the hyphen sets notes
    // apart. The invocation is not reached.
    QTest::newRow("name before command") << "Tools"
                                         << "my-notes"
                                         << "imessage-bridge"
                                         << "com.apple.Notes";
    // Mail comes first in the text, yet the calendar app is expected, so the order of the table
    // decides and not the position of the word.
    QTest::newRow("table order within one text") << "Mail and Calendar"
                                                 << "x"
                                                 << ""
                                                 << "com.apple.iCal";
    QTest::newRow("hyphens split words") << "-"
                                         << "people"
                                         << "npx -y @acme/mcp-contacts-server"
                                         << "com.apple.AddressBook";
    QTest::newRow("addressbook as one word") << "-"
                                             << "ab"
                                             << "/opt/AddressBook/run"
                                             << "com.apple.AddressBook";
    QTest::newRow("address book as two words") << "-"
                                               << "ab"
                                               << "address book"
                                               << "";
    // Mailbox and mailer begin with mail, which matches when it stands as a word of its own, as in
    // mcp-mail further down.
    QTest::newRow("whole words only") << "Mailbox"
                                      << "mailer"
                                      << "messagebus"
                                      << "";
    QTest::newRow("singular message") << "-"
                                      << "message"
                                      << ""
                                      << "";
    QTest::newRow("case does not matter") << "iMessage"
                                          << "x"
                                          << ""
                                          << "com.apple.MobileSMS";
    // A megabyte of arguments is not read through: the start of the invocation names the app.
    QTest::newRow("a long invocation by its start")
        << "-"
        << "x" << u"npx notes-server "_qs + QString(1'000'000, u'a') << "com.apple.Notes";
    // The letters fill exactly the part that is searched, so notes begins after it. The length
    // comes from the constant, so the row stays right when the limit changes.
    QTest::newRow("not past its start")
        << "-"
        << "x" << QString(AppIdentity::invocationSearched, u'a') + u" notes"_qs << "";
    QTest::newRow("nothing matches") << "GitHub"
                                     << "github"
                                     << "npx server-github"
                                     << "";
}

void TestAppIdentity::bundleID() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(QString, invocation);
    QFETCH(QString, bundleID);
    // A dash in the table becomes an absent title here, which the columns, being plain QString,
    // could not express.
    const std::optional<QString> found = AppIdentity::bundleID(
        title == u"-" ? std::nullopt : std::optional(title), name, invocation);
    QCOMPARE(found.value_or(QString()), bundleID);
}

void TestAppIdentity::fromServerConfig() {
    ServerConfig local;
    local.transport = Transport::stdio;
    local.command = QStringLiteral("npx");
    local.args = {QStringLiteral("-y"), QStringLiteral("mcp-mail")};
    QCOMPARE(AppIdentity::bundleID(local, QStringLiteral("x")).value_or(QString()),
             QStringLiteral("com.apple.mail"));
    // The argument mcp-mail is still there, so this shows that the title from the configuration
    // comes before the command line.
    local.title = QStringLiteral("Reminders");
    QCOMPARE(AppIdentity::bundleID(local, QStringLiteral("x")).value_or(QString()),
             QStringLiteral("com.apple.reminders"));

    ServerConfig remote;
    remote.transport = Transport::sse;
    // The full stops and slashes of a URL separate words, so the host alone yields calendar.
    remote.url = QStringLiteral("https://calendar.example.com/sse");
    remote.command = QStringLiteral("notes"); // not part of a remote server's invocation
    QCOMPARE(AppIdentity::bundleID(remote, QStringLiteral("x")).value_or(QString()),
             QStringLiteral("com.apple.iCal"));
    // Now the URL has no known word, while the command is still notes. A result here would mean
    // that the command of a remote server had been searched.
    remote.url = QStringLiteral("https://h.example.com/sse");
    QVERIFY(!AppIdentity::bundleID(remote, QStringLiteral("x")));
}

QTEST_GUILESS_MAIN(TestAppIdentity)
#include "tst_appidentity.moc"
