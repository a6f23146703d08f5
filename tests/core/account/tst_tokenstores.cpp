/*
 * Tests where tokens and client IDs are kept: in the desktop keyring, in a settings file and in
 * memory. Entries are filed under the relay's base address, and the tests check that similar
 * addresses never share one. For the keyring, two helpers call libsecret directly, one to count
 * and label items behind the store's back, the other to plant data the store would not write
 * itself. Each keyring test uses a fresh service name and removes what it saved at its end.
 */
#include "ScopedEnv.h"
#include "SecretService.h"
#include "TestPaths.h"
#include "core/account/ClientIDStore.h"
#include "core/account/KeychainTokenStore.h"
#include "core/account/TokenStore.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <functional>

using namespace tw;

namespace {

// Uses the store's own schema, so that the helpers and the store find each other's items.
const SecretSchema* itemSchema() {
    return KeychainTokenStore::schema();
}

// Returns one label per matching item, so the length of the list shows duplicates. A failed search
// gives a list with a telling text, which makes the caller's comparison fail with a readable
// reason.
QStringList itemLabels(const QString& service, const QString& account) {
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL only the first match comes back and a duplicate would go
    // unnoticed. The attribute pairs must end with nullptr, since the variadic call has no other
    // way to find their end.
    GList* items =
        secret_password_search_sync(itemSchema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                    s.constData(), "account", a.constData(), nullptr);
    QStringList labels;
    if (error) {
        g_error_free(error);
        return {QStringLiteral("search failed")};
    }
    for (GList* item = items; item; item = item->next) {
        // The label is a fresh copy that the caller owns, hence the g_free once it has been
        // converted.
        gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(item->data));
        labels.append(QString::fromUtf8(label));
        g_free(label);
    }
    // Drops the reference to each item as well as the list itself; g_list_free alone would leak
    // the items.
    g_list_free_full(items, g_object_unref);
    return labels;
}

// Stores the bytes as they are, without the store's JSON form. They are passed as a C string, so
// the data must not contain a zero byte.
bool writeRawItem(const QString& service, const QString& account, const QByteArray& data) {
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    GError* error = nullptr;
    secret_password_store_sync(itemSchema(), SECRET_COLLECTION_DEFAULT, "raw", data.constData(),
                               nullptr, &error, "service", s.constData(), "account", a.constData(),
                               nullptr);
    if (error)
        g_error_free(error);
    return !error;
}

// The random part keeps a test away from real entries and from items left behind by a run that
// failed before its clean-up.
QString uniqueService() {
    return QStringLiteral("com.fernhollow.tarnwick.test.") +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const QString base = QStringLiteral("https://relay.example");

} // namespace

// Qt Test runs the slots in the order of their declaration, so new tests that reach the keyring
// must go below the first one.
class TestTokenStores : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without a session bus nothing reaches the keyring, and each failure names it in words,
    // never as a bare code. First of all: once the Secret Service was reached, this process
    // keeps its connection.
    void keyringFailuresNameTheKeyring() {
        // The address names a socket that does not exist, so no connection can be made. It has to
        // be set before the store is first used.
        test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        KeychainTokenStore store(uniqueService());
        // Gives the message only for an error of the keyring kind. Another kind, or no error at
        // all, gives an empty string, which the pattern below cannot match.
        const auto failure = [](const std::function<void()>& operation) {
            try {
                operation();
            } catch (const AccountError& error) {
                return error.kind() == AccountError::Kind::keyringUnavailable ? error.message()
                                                                              : QString();
            }
            return QString();
        };
        // The \D demands that the text in brackets starts with something other than a digit, so
        // "(5)" alone is rejected.
        const QRegularExpression wording(QStringLiteral(
            R"(^The keyring could not be used \(\D.*\)\. Make sure the desktop’s keyring is )"
            R"(running, then try again\.$)"));
        const TokenSet tokens{"a", "r", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
        const QStringList failures{
            failure([&] { store.load(base); }),
            failure([&] { store.save(tokens, base); }),
            failure([&] { store.remove(base); }),
        };
        for (const QString& text : failures) {
            QVERIFY2(wording.match(text).hasMatch(), qPrintable(text));
            // The pattern accepts nearly any text inside the brackets, so wording meant for
            // network errors has to be ruled out separately.
            QVERIFY2(!text.contains(QStringLiteral("bridge")), qPrintable(text));
        }
    }

    // Saving twice under one base must replace the item. The single label after the second save
    // shows that no second item was added.
    void keychainRoundTripKeepsOneLabelledItem() {
        TW_REQUIRE_SERVICE(tw::test::secretServiceAvailable(), "Secret Service");
        const QString service = uniqueService();
        KeychainTokenStore store(service);
        const TokenSet first{"access+1", "refresh/1",
                             QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC)};
        store.save(first, base);
        QCOMPARE(store.load(base), first);
        QCOMPARE(itemLabels(service, base), QStringList{"Tarn Wick account"});

        // This expiry lies one millisecond before 2001, the zero point of the stored form, so it
        // is stored as the negative fraction -0.001 and must come back exactly.
        const TokenSet second{"access-2", "refresh-2",
                              QDateTime::fromMSecsSinceEpoch(978307199999, Qt::UTC)};
        store.save(second, base);
        QCOMPARE(store.load(base), second);
        QCOMPARE(itemLabels(service, base), QStringList{"Tarn Wick account"});
        store.remove(base);
    }

    void keychainDeletesAndKeepsBasesApart() {
        TW_REQUIRE_SERVICE(tw::test::secretServiceAvailable(), "Secret Service");
        KeychainTokenStore store(uniqueService());
        // The second base starts with the first, so a match by prefix would mix up the two
        // entries.
        const QString other = base + QStringLiteral("/other");
        const TokenSet a{"a", "ra", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
        const TokenSet b{"b", "rb", QDateTime::fromSecsSinceEpoch(1700000001, Qt::UTC)};
        store.save(a, base);
        store.save(b, other);
        QCOMPARE(store.load(base), a);
        QCOMPARE(store.load(other), b);

        store.remove(base);
        // Removing an entry that is already gone must not throw.
        store.remove(base);
        QCOMPARE(store.load(base), std::nullopt);
        QCOMPARE(store.load(other), b);
        store.remove(other);
        // Another service's items are not this store's.
        KeychainTokenStore elsewhere(uniqueService());
        store.save(a, base);
        QCOMPARE(elsewhere.load(base), std::nullopt);
        store.remove(base);
    }

    // A damaged item counts as no sign-in instead of raising an error, unlike a keyring that
    // cannot be reached. The expiry must be a number that fits a date.
    void keychainReadsUnreadableItemsAsNothing_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not JSON") << QByteArray("not json");
        QTest::newRow("no refresh token") << QByteArray(R"({"accessToken":"a","expiresAt":1})");
        QTest::newRow("expiry as text")
            << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":"1"})");
        QTest::newRow("expiry beyond any date")
            << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":1e300})");
        QTest::newRow("array") << QByteArray("[]");
    }
    void keychainReadsUnreadableItemsAsNothing() {
        TW_REQUIRE_SERVICE(tw::test::secretServiceAvailable(), "Secret Service");
        QFETCH(QByteArray, data);
        const QString service = uniqueService();
        QVERIFY(writeRawItem(service, base, data));
        KeychainTokenStore store(service);
        QCOMPARE(store.load(base), std::nullopt);
        // The next sign-in overwrites the item.
        const TokenSet tokens{"a", "r", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
        store.save(tokens, base);
        QCOMPARE(store.load(base), tokens);
        store.remove(base);
    }

    // Fixes how existing items are read: expiresAt counts seconds from the start of 2001 in UTC,
    // not from 1970. The order of the members does not matter, and the unknown "x" is ignored.
    void keychainReadsTheStoredForm() {
        TW_REQUIRE_SERVICE(tw::test::secretServiceAvailable(), "Secret Service");
        const QString service = uniqueService();
        QVERIFY(writeRawItem(service, base,
                             R"({"expiresAt":0,"refreshToken":"r","accessToken":"a","x":1})"));
        KeychainTokenStore store(service);
        QCOMPARE(store.load(base),
                 (TokenSet{"a", "r", QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)}));
        store.remove(base);
    }

    // An expiry 1 second and 500 ms into 2001 is written as 1.5. The values are compared first and
    // then the exact bytes, which also fixes the member order and the escaped quote.
    void tokenSetStoredForm() {
        const TokenSet tokens{"a\"b", "r",
                              QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC)};
        const auto parsed = JSONValue::parse(tokens.storedJSON());
        QVERIFY(parsed);
        const JSONValue::Object expected{
            {"accessToken", "a\"b"}, {"refreshToken", "r"}, {"expiresAt", 1.5}};
        QCOMPARE(parsed->objectValue(), expected);
        QCOMPARE(
            tokens.storedJSON(),
            QByteArray("{\"accessToken\":\"a\\\"b\",\"refreshToken\":\"r\",\"expiresAt\":1.5}"));
        QCOMPARE(TokenSet::fromStoredJSON(tokens.storedJSON()), tokens);
    }

    // The counter counts calls, not changes: saving the same tokens twice gives 2, and removing
    // them does not lower it.
    void inMemoryTokenStoreCountsSaves() {
        InMemoryTokenStore store;
        const TokenSet tokens{"a", "r", QDateTime::fromSecsSinceEpoch(1, Qt::UTC)};
        QCOMPARE(store.load(base), std::nullopt);
        store.save(tokens, base);
        store.save(tokens, base);
        QCOMPARE(store.saveCount(), 2);
        QCOMPARE(store.load(base), tokens);
        store.remove(base);
        store.remove(base);
        QCOMPARE(store.load(base), std::nullopt);
        QCOMPARE(store.saveCount(), 2);
    }

    // QSettings uses "/" to separate groups and folds repeated slashes, so addresses used directly
    // as keys could run together. The store has to map them to distinct keys first.
    void settingsClientIDStoreKeepsSlashedKeysApart() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("settings.ini"));
        const QString slashed = QStringLiteral("https://relay.example/a/b");
        const QString doubled = QStringLiteral("https://relay.example/a//b");
        const QString backslashed = QStringLiteral("https://relay.example/a\\b");
        {
            UserDefaultsClientIDStore store(file);
            QCOMPARE(store.clientID(slashed), std::nullopt);
            store.setClientID(QStringLiteral("one"), slashed);
            store.setClientID(QStringLiteral("two"), doubled);
            store.setClientID(QStringLiteral("three"), backslashed);
            store.setClientID(QStringLiteral("four"), QStringLiteral("https:%2F%2Frelay.example"));
        }
        // The first store is gone by now, so nothing can come from its own members.
        UserDefaultsClientIDStore reopened(file);
        QCOMPARE(reopened.clientID(slashed), QStringLiteral("one"));
        QCOMPARE(reopened.clientID(doubled), QStringLiteral("two"));
        QCOMPARE(reopened.clientID(backslashed), QStringLiteral("three"));
        QCOMPARE(reopened.clientID(QStringLiteral("https:%2F%2Frelay.example")),
                 QStringLiteral("four"));
        QCOMPARE(reopened.clientID(QStringLiteral("https://relay.example")), std::nullopt);

        // Setting nullopt removes the entry. The raw look below shows that the key itself is gone
        // and not merely empty, and that its neighbour is untouched.
        reopened.setClientID(std::nullopt, slashed);
        QCOMPARE(reopened.clientID(slashed), std::nullopt);
        QCOMPARE(reopened.clientID(doubled), QStringLiteral("two"));
        QSettings raw(file, QSettings::IniFormat);
        QVERIFY(!raw.contains(UserDefaultsClientIDStore::settingsKey(slashed)));
        QVERIFY(raw.contains(UserDefaultsClientIDStore::settingsKey(doubled)));
    }

    // Follows the same contract as the settings store: addresses match exactly, so one more
    // character finds nothing, and nullopt erases.
    void inMemoryClientIDStore() {
        InMemoryClientIDStore store;
        store.setClientID(QStringLiteral("c"), base);
        QCOMPARE(store.clientID(base), QStringLiteral("c"));
        QCOMPARE(store.clientID(base + u'x'), std::nullopt);
        store.setClientID(std::nullopt, base);
        QCOMPARE(store.clientID(base), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestTokenStores)
#include "tst_tokenstores.moc"
