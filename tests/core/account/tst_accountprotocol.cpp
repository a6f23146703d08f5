/*
 * Checks the wire side of the account code: building requests and reading what the bridge answers,
 * with no network and no stored state. Inputs are literals, so each test stands alone and the
 * tests need no order among themselves. The sign-in path is covered piece by piece: PKCE verifier
 * and challenge, authorization URL, callback, token answer, then the status errors. The rest feeds
 * JSON or program output to the readers for client IDs, machines, registrations, identities and
 * device keys. A recurring question is how far bad input reaches: it may cost one field, one list
 * or the whole answer.
 */
#include "core/account/AccountClient.h"
#include "core/account/AccountProtocol.h"
#include "core/account/AccountValues.h"
#include "core/account/PKCE.h"

#include <QRegularExpression>
#include <QTest>

using namespace tw;

namespace {

// Folds two failures into one: text that is not JSON and JSON that is not a machine both give
// nullopt. Tests that need a machine must therefore check the result before they dereference it.
std::optional<AccountMachine> machineFrom(const QByteArray& json) {
    const auto parsed = JSONValue::parse(json);
    return parsed ? AccountMachine::fromJSON(*parsed) : std::nullopt;
}

QDateTime utc(qint64 msecsSince1970) {
    return QDateTime::fromMSecsSinceEpoch(msecsSince1970, Qt::UTC);
}

// The star also accepts an empty string, so this pattern proves only the alphabet. The caller has
// to check the length separately.
const QRegularExpression base64URLAlphabet(QStringLiteral("^[A-Za-z0-9_-]*$"));

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. The names and types in QFETCH must
// match those in addColumn, so change both together.
class TestAccountProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Uses the published pair to fix both steps. 32 octets are 256 bits, and at 6 bits a character
    // that gives 43 characters without padding. The challenge is computed from the verifier's
    // text, not from the octets behind it, so hashing the raw bytes would fail the second
    // comparison.
    void pkceMatchesRFC7636AppendixB() {
        // The elements are uchar because values above 127, such as 223, would be a narrowing error
        // in a braced list of signed char. The cast below only changes the view of the same bytes.
        const uchar octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
        const QString verifier =
            PKCE::base64URL(QByteArray(reinterpret_cast<const char*>(octets), sizeof octets));
        QCOMPARE(verifier, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
        QCOMPARE(PKCE::challenge(verifier),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    // The argument counts random bytes, not characters: 32 bytes become 43 characters and 16 bytes
    // become 22. The fixed bytes at the end trace the alphabet: FB FF splits into the 6-bit groups
    // 62, 63 and 60, which are "-", "_" and "8", with no "=" after them.
    void pkceRandomTokens() {
        const QString verifier = PKCE::randomToken(32);
        const QString state = PKCE::randomToken(16);
        QCOMPARE(verifier.size(), 43);
        QCOMPARE(state.size(), 22);
        QVERIFY(base64URLAlphabet.match(verifier).hasMatch());
        QVERIFY(base64URLAlphabet.match(state).hasMatch());
        QCOMPARE(PKCE::challenge(verifier).size(), 43);
        // Two draws of 256 random bits practically never agree, so an equal pair means the
        // generator repeats itself.
        QVERIFY(PKCE::randomToken(32) != verifier);
        QCOMPARE(PKCE::randomToken(0), QString());
        // Bytes that need "+" and "/" in standard base64, and padding.
        QCOMPARE(PKCE::base64URL(QByteArray("\xfb\xff", 2)), QStringLiteral("-_8"));
    }

    // The base is the prefix for other addresses, so its end has to be uniform. Blanks at both
    // ends go, then the slashes at the end; slashes inside stay.
    void normalizesTheBase_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("normalized");
        const QString plain = QStringLiteral("https://relay.example");
        QTest::newRow("plain") << plain << plain;
        QTest::newRow("one slash") << plain + u'/' << plain;
        // The blanks include a tab, a no-break space and an em space. Those at the end stand after
        // the slashes, so they must be removed first or the slashes would not be at the end.
        QTest::newRow("slashes and blanks")
            << QStringLiteral(" \t\u00a0") + plain + QStringLiteral("///\u2003 ") << plain;
        // A line break does not count as a blank here. QString::trimmed() would remove it, so it
        // cannot simply replace the trimming that is used.
        QTest::newRow("line break kept") << plain + u'\n' << plain + u'\n';
        QTest::newRow("inner path kept") << plain + QStringLiteral("/x//") << plain + "/x";
        QTest::newRow("only slashes") << QStringLiteral("///") << QString();
    }
    void normalizesTheBase() {
        QFETCH(QString, base);
        QFETCH(QString, normalized);
        // QString treats null and empty as equal, so the row with only slashes accepts either.
        QCOMPARE(RelayProtocol::normalizeBase(base), normalized);
    }

    // Pairs are written in the order given, and a pair with an empty value keeps its name and "=".
    // Letters, digits and "-._~" stay as they are; other characters become percent escapes of
    // their UTF-8 bytes, so "é" turns into %C3%A9.
    void formEncodesInOrder_data() {
        QTest::addColumn<RelayProtocol::FormPairs>("pairs");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("code exchange")
            << RelayProtocol::FormPairs{{"grant_type", "authorization_code"},
                                        {"code", "abc"},
                                        {"code_verifier", "v-._~"},
                                        {"client_id", "cid"},
                                        {"redirect_uri", AccountClient::redirectURI}}
            << QByteArray("grant_type=authorization_code&code=abc&code_verifier=v-._~&client_id="
                          "cid&redirect_uri=tarnwick%3A%2F%2Foauth%2Fcallback");
        // A form decoder reads a bare "+" as a blank, so a refresh token containing one would
        // arrive changed unless it is written as %2B.
        QTest::newRow("plus and equals") << RelayProtocol::FormPairs{{"refresh_token", "a+b=c"}}
                                         << QByteArray("refresh_token=a%2Bb%3Dc");
        // The blank becomes %20 and not "+", and the ampersand is escaped so that it cannot start
        // a new pair.
        QTest::newRow("blank, ampersand, UTF-8")
            << RelayProtocol::FormPairs{{"x", "a b&é"}, {"y", ""}}
            << QByteArray("x=a%20b%26%C3%A9&y=");
        QTest::newRow("empty") << RelayProtocol::FormPairs{} << QByteArray();
    }
    void formEncodesInOrder() {
        QFETCH(RelayProtocol::FormPairs, pairs);
        QFETCH(QByteArray, encoded);
        QCOMPARE(AccountClient::formEncode(pairs), encoded);
    }

    // A machine name must stay one path segment. Characters that would end the segment or the path
    // are escaped: "/" becomes %2F, "?" %3F and "#" %23. A null path in the table means that no
    // path may be built.
    void machinePathSegment_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("name rule") << "mini2"
                                   << "/api/machines/mini2";
        QTest::newRow("slash and blank") << "a/b c"
                                         << "/api/machines/a%2Fb%20c";
        QTest::newRow("query and fragment") << "a?b#c"
                                            << "/api/machines/a%3Fb%23c";
        // Only the exact names "." and ".." are special in a URL path, so three dots are an
        // ordinary name.
        QTest::newRow("dots inside a name") << "..."
                                            << "/api/machines/...";
        // An empty name would address the list instead of a machine, and "." or ".." would be
        // resolved away as a path step. Escaping cannot help with these, so they give no value.
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("dot") << "." << QString();
        QTest::newRow("dot dot") << ".." << QString();
    }
    void machinePathSegment() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        const auto result = RelayProtocol::machinePath(name);
        QCOMPARE(result.value_or(QString()), path);
        // The comparison above cannot tell a missing result from an empty path. This line does,
        // because a literal in the table is never null while QString() is.
        QCOMPARE(result.has_value(), !path.isNull());
    }

    // Pins the whole URL, including the order of its parameters. The challenge is derived from the
    // verifier passed in, and only the challenge appears in the URL. The resource is the base with
    // "/mcp" added.
    void authorizationURL() {
        const AuthSession session = AccountClient::makeSession(
            QStringLiteral("https://relay.example"), QStringLiteral("client-1"),
            QStringLiteral("state-1"),
            QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
        // Unlike the form encoding, the query leaves ":" and "/" readable, which URL syntax allows
        // there. The blank between the two scopes still has to be %20.
        QCOMPARE(session.authorizeURL.toEncoded(),
                 QByteArray("https://relay.example/oauth/authorize?response_type=code"
                            "&client_id=client-1&redirect_uri=tarnwick://oauth/callback"
                            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                            "&code_challenge_method=S256&state=state-1&scope=mcp:read%20mcp:tools"
                            "&resource=https://relay.example/mcp"));
        QCOMPARE(session.state, QStringLiteral("state-1"));
        QCOMPARE(session.clientID, QStringLiteral("client-1"));
        // The session keeps the verifier because the later code exchange sends it as
        // code_verifier, and it cannot be recovered from the challenge.
        QCOMPARE(session.codeVerifier,
                 QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    }

    void authorizationURLKeepsValuesInTheirItems() {
        // A client identifier must not be able to add or end parameters.
        const AuthSession session = AccountClient::makeSession(
            QStringLiteral("https://relay.example"), QStringLiteral("a&state=x+y#z%"),
            QStringLiteral("s"), QStringLiteral("v"));
        const QByteArray encoded = session.authorizeURL.toEncoded();
        // The surrounding "&" signs are part of the check: they show that the value starts and
        // ends where it should. In it "&" becomes %26, "=" %3D, "+" %2B, "#" %23 and "%" %25.
        QVERIFY2(encoded.contains("&client_id=a%26state%3Dx%2By%23z%25&"), encoded.constData());
        // A bare "#" would start a fragment and cut the parameters after it, among them the
        // challenge and the state, out of the query.
        QVERIFY(!session.authorizeURL.hasFragment());
    }

    // A blank is not allowed in a host. The error has to come from makeSession itself, so that no
    // caller gets a session whose URL cannot be opened.
    void authorizationURLNeedsAValidBase() {
        QVERIFY_THROWS_EXCEPTION(
            AccountError,
            AccountClient::makeSession(QStringLiteral("https://bad host"), "c", "s", "v"));
    }

    // The scheme is compared without regard to case, host and path exactly. QUrl turns hosts into
    // lower case, so a check on its host() would wrongly accept the row with the host in capitals.
    void recognizesTheCallback_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("callback");
        QTest::newRow("exact") << "tarnwick://oauth/callback?code=1" << true;
        QTest::newRow("scheme in capitals") << "TARNWICK://oauth/callback?code=1" << true;
        QTest::newRow("host in capitals") << "tarnwick://OAUTH/callback?code=1" << false;
        QTest::newRow("path in capitals") << "tarnwick://oauth/Callback" << false;
        // This row and the one with "oauthx" rule out a prefix test: host and path must end where
        // the expected ones end.
        QTest::newRow("longer path") << "tarnwick://oauth/callback/x" << false;
        QTest::newRow("other scheme") << "https://oauth/callback" << false;
        QTest::newRow("other host") << "tarnwick://oauthx/callback" << false;
        QTest::newRow("not a URL") << "callback" << false;
    }
    void recognizesTheCallback() {
        QFETCH(QString, url);
        QFETCH(bool, callback);
        QCOMPARE(AccountClient::isCallback(url), callback);
    }

    // When a name is repeated, the first value wins. A "+" in the query stays a plus and is not
    // read as a blank, so "a%2Bb+c" gives "a+b+c". Unknown names are ignored.
    void readsCallbackItems() {
        auto items = RelayProtocol::callbackItems(
            QStringLiteral("tarnwick://oauth/callback?state=first&state=second&code=a%2Bb+c&x=1"));
        QCOMPARE(items.state, QStringLiteral("first"));
        QCOMPARE(items.code, QStringLiteral("a+b+c"));
        QVERIFY(!items.error);

        items =
            RelayProtocol::callbackItems(QStringLiteral("tarnwick://oauth/callback?error&code="));
        QVERIFY(!items.error); // present without a value
        // "code=" is present with an empty value, while "error" without "=" counts as absent. A
        // missing code would not equal the empty string here, so the two cases stay apart.
        QCOMPARE(items.code, QString(""));
        QVERIFY(!items.state);
    }

    // The code is the "error" string, or "http_" and the status when there is none. The message is
    // "message", then "error_description", then empty. The text shown is the message if there is
    // one, otherwise a sentence that names the code.
    void mapsStatusToErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("404 with error only")
            << 404 << QByteArray(R"({"error":"no_such_machine"})") << "no_such_machine"
            << ""
            << "The bridge refused the request (no_such_machine).";
        QTest::newRow("502 HTML") << 502 << QByteArray("<html><body>Bad gateway</body></html>")
                                  << "http_502"
                                  << ""
                                  << "The bridge refused the request (http_502).";
        QTest::newRow("400 description")
            << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Expired."})")
            << "invalid_grant"
            << "Expired."
            << "Expired.";
        // Without an "error" member the code falls back to http_403 even though a message was
        // found: code and message are chosen independently.
        QTest::newRow("message before description")
            << 403 << QByteArray(R"({"message":"No.","error_description":"Nope."})") << "http_403"
            << "No."
            << "No.";
        // A member of the wrong type is treated as missing, so the number 5 is not turned into a
        // code.
        QTest::newRow("wrongly typed fields")
            << 500 << QByteArray(R"({"error":5,"message":null})") << "http_500"
            << ""
            << "The bridge refused the request (http_500).";
        QTest::newRow("array body") << 503 << QByteArray("[]") << "http_503"
                                    << ""
                                    << "The bridge refused the request (http_503).";
    }
    void mapsStatusToErrors() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, text);
        const AccountError error = RelayProtocol::statusError(status, body);
        QCOMPARE(error, AccountError::server(status, code, message));
        QCOMPARE(error.message(), text);
    }

    // The sentences are built while the table is filled, so the test itself only compares text.
    // They are shown to users, and these rows fix them word for word.
    void errorSentences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("denied") << AccountError::authorizationDenied("access_denied").message()
                                << "Sign-in was not completed (access_denied).";
        QTest::newRow("network") << AccountError::network("timed out").message()
                                 << "The bridge could not be reached: timed out";
        QTest::newRow("server code") << AccountError::server(500, "http_500", "").message()
                                     << "The bridge refused the request (http_500).";
        // An empty code is printed as it is. The fallback to "http_500" belongs to statusError,
        // not to the error type.
        QTest::newRow("server empty")
            << AccountError::server(500, "", "").message() << "The bridge refused the request ().";
        QTest::newRow("server message")
            << AccountError::server(500, "x", "Down.").message() << "Down.";
        QTest::newRow("not signed in")
            << AccountError::notSignedIn().message() << "You are not signed in.";
        QTest::newRow("state") << AccountError::stateMismatch().message()
                               << "The sign-in answer did not match the request this app made. "
                                  "Try signing in again.";
        QTest::newRow("unreadable") << AccountError::invalidResponse().message()
                                    << "The bridge sent an answer this app could not read.";
    }
    void errorSentences() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // The lifetime is given in seconds and may be fractional. If it is missing or not a number,
    // one hour (3600000 ms) is assumed. The access token must not be empty. A refresh token may be
    // left out only when refreshing, and then the one that was sent stays in use.
    void readsTokenAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<qint64>("lifetimeMs");
        QTest::newRow("full") << QByteArray(
                                     R"({"access_token":"a","refresh_token":"r","expires_in":60})")
                              << false << true << "r" << qint64(60000);
        QTest::newRow("no lifetime") << QByteArray(R"({"access_token":"a","refresh_token":"r"})")
                                     << false << true << "r" << qint64(3600000);
        QTest::newRow("lifetime as text")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":"60"})") << false
            << true << "r" << qint64(3600000);
        // Zero and negative lifetimes are taken literally, giving a token that has already
        // expired, rather than being replaced by the default hour.
        QTest::newRow("zero lifetime")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":0})") << false
            << true << "r" << qint64(0);
        QTest::newRow("fractional, negative")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":-1.5})") << false
            << true << "r" << qint64(-1500);
        // 1e300 seconds cannot be held as a 64-bit count of milliseconds. The whole answer is
        // refused instead of the expiry being clamped. 1e400 is even beyond a double and ends the
        // same way.
        QTest::newRow("huge lifetime")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":1e300})") << false
            << false << "" << qint64(0);
        QTest::newRow("lifetime beyond double")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":1e400})") << false
            << false << "" << qint64(0);
        QTest::newRow("refresh keeps the sent token")
            << QByteArray(R"({"access_token":"a"})") << true << true << "old" << qint64(3600000);
        // A refresh token that is present but empty still replaces the old one; only a missing
        // member keeps it.
        QTest::newRow("empty refresh token taken")
            << QByteArray(R"({"access_token":"a","refresh_token":""})") << true << true << ""
            << qint64(3600000);
        QTest::newRow("exchange needs a refresh token")
            << QByteArray(R"({"access_token":"a"})") << false << false << "" << qint64(0);
        QTest::newRow("empty access token")
            << QByteArray(R"({"access_token":"","refresh_token":"r"})") << false << false << ""
            << qint64(0);
        QTest::newRow("not JSON") << QByteArray("<html>") << true << false << "" << qint64(0);
    }
    void readsTokenAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(bool, refreshing);
        QFETCH(bool, readable);
        QFETCH(QString, refreshToken);
        QFETCH(qint64, lifetimeMs);
        // The reader takes the current time as an argument, so the expiry can be checked to the
        // millisecond without a clock.
        const QDateTime now = utc(1700000000000);
        // Passing an old refresh token marks a refresh, and nullopt marks the first code exchange,
        // in which the answer must bring its own.
        const auto tokens = RelayProtocol::readTokenAnswer(
            body, refreshing ? std::optional<QString>(QStringLiteral("old")) : std::nullopt, now);
        QCOMPARE(tokens.has_value(), readable);
        // For unreadable rows the remaining columns are only fillers, so they are not compared.
        if (!tokens)
            return;
        QCOMPARE(tokens->accessToken, QStringLiteral("a"));
        QCOMPARE(tokens->refreshToken, refreshToken);
        // msecsTo is signed, so a lifetime of -1.5 seconds shows up as -1500.
        QCOMPARE(now.msecsTo(tokens->expiresAt), lifetimeMs);
    }

    // The ID has to be a string member of a JSON object. A bare JSON string does not count, nor
    // does a number. A null string in the table stands for no usable ID.
    void readsClientID_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id");
        QTest::newRow("id") << QByteArray(R"({"client_id":"c1","x":1})") << "c1";
        QTest::newRow("empty") << QByteArray(R"({"client_id":""})") << QString();
        QTest::newRow("number") << QByteArray(R"({"client_id":1})") << QString();
        QTest::newRow("missing") << QByteArray(R"({})") << QString();
        QTest::newRow("fragment") << QByteArray(R"("c1")") << QString();
        QTest::newRow("no JSON") << QByteArray("c1") << QString();
    }
    void readsClientID() {
        QFETCH(QByteArray, body);
        QFETCH(QString, id);
        QCOMPARE(RelayProtocol::readClientID(body).value_or(QString()), id);
    }

    // Both bodies are compared byte for byte, so member order and the absence of blanks are part
    // of the check.
    void requestBodies() {
        const QByteArray registration =
            R"({"client_name":"Tarn Wick for Mac","redirect_uris":["tarnwick://oauth/callback"]})";
        QCOMPARE(RelayProtocol::registrationBody(), registration);
        // The key has a kid, yet the body sends only crv, kty and x.
        const DevicePublicKey key{"OKP", "Ed25519", "abc", QStringLiteral("kid-1")};
        const QByteArray jwk = R"({"jwk":{"crv":"Ed25519","kty":"OKP","x":"abc"}})";
        QCOMPARE(RelayProtocol::machineKeyBody(key).serialized(false), jwk);
    }

    // Optional fields are read one by one, and a wrong type makes only that field absent: "yes"
    // and 1 are not booleans. One number among the kids drops the whole list, not just that entry.
    void readsALenientMachine() {
        const auto machine = machineFrom(
            R"({"machine":"mini","enabled":"yes","connected":1,"kids":["k1",2],"agentVersion":"1.2","extra":{}})");
        QVERIFY(machine);
        QCOMPARE(machine->machine, QStringLiteral("mini"));
        QCOMPARE(machine->id(), QStringLiteral("mini"));
        // These test whether a value is present, not whether it is true. A machine that reported
        // "enabled":false would fail here.
        QVERIFY(!machine->enabled && !machine->connected && !machine->kids && !machine->lastSeen);
        QCOMPARE(machine->agentVersion, QStringLiteral("1.2"));

        const auto full =
            machineFrom(R"({"machine":"m","enabled":false,"connected":true,"kids":["a","b"],)"
                        R"("servers":[{"name":"fs","title":null,"status":"up","tools":3}]})");
        QVERIFY(full);
        // A missing value does not equal false, so this also shows that the field was really read.
        QCOMPARE(full->enabled, false);
        QCOMPARE(full->connected, true);
        QCOMPARE(full->kids, QStringList({"a", "b"}));
        QCOMPARE(full->servers->size(), 1);
        // The extra parentheses are needed because the preprocessor splits macro arguments at
        // commas inside braces. A null title is read as no title.
        QCOMPARE(full->servers->first(),
                 (AccountMachine::Server{"fs", std::nullopt, QStringLiteral("up"), 3}));
    }

    // A server list is taken whole or not at all, but losing it does not cost the machine. A title
    // may be null, as the test above shows, but not a number, and the tool count must be whole.
    void oneBadServerDropsTheServers_data() {
        QTest::addColumn<QByteArray>("servers");
        QTest::newRow("missing name") << QByteArray(R"([{"name":"a"},{"title":"b"}])");
        QTest::newRow("title a number") << QByteArray(R"([{"name":"a","title":1}])");
        QTest::newRow("tools fractional") << QByteArray(R"([{"name":"a","tools":3.5}])");
        QTest::newRow("not a list") << QByteArray(R"({"name":"a"})");
    }
    void oneBadServerDropsTheServers() {
        QFETCH(QByteArray, servers);
        const auto machine = machineFrom(R"({"machine":"m","servers":)" + servers + "}");
        QVERIFY(machine);
        QVERIFY(!machine->servers);
    }

    // Numbers may be seconds or milliseconds, told apart by size. 1e11 still counts as seconds and
    // gives 1e14 ms, while 1700000000000 counts as milliseconds, so the limit lies between them.
    // Strings must be full ISO dates with a zone.
    void readsLastSeen_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime instant = utc(1700000000000);
        QTest::newRow("seconds") << QByteArray("1700000000") << instant;
        QTest::newRow("milliseconds") << QByteArray("1700000000000") << instant;
        QTest::newRow("fractional seconds") << QByteArray("1700000000.25") << instant.addMSecs(250);
        QTest::newRow("1e11 is seconds") << QByteArray("100000000000") << utc(100000000000000);
        QTest::newRow("string with Z") << QByteArray(R"("2023-11-14T22:13:20Z")") << instant;
        QTest::newRow("string with fraction")
            << QByteArray(R"("2023-11-14T22:13:20.250Z")") << instant.addMSecs(250);
        // 00:13:20 on the 15th at +02:00 is 22:13:20 UTC on the 14th, the same instant as in the
        // other rows.
        QTest::newRow("string with offset")
            << QByteArray(R"("2023-11-15T00:13:20+02:00")") << instant;
        // Digits inside a string are not read as a number; the size rule applies to JSON numbers
        // only.
        QTest::newRow("ten digits") << QByteArray(R"("1700000000")") << QDateTime();
        QTest::newRow("bad date") << QByteArray(R"("2023-02-30T00:00:00Z")") << QDateTime();
        QTest::newRow("no zone") << QByteArray(R"("2023-11-14T22:13:20")") << QDateTime();
        // In the raw literal "\n" is a JSON escape, so the line feed appears only after parsing. A
        // pattern ending in "$" would let it through.
        QTest::newRow("final line feed")
            << QByteArray(R"("2023-11-14T22:13:20Z\n")") << QDateTime();
        QTest::newRow("true") << QByteArray("true") << QDateTime();
        QTest::newRow("null") << QByteArray("null") << QDateTime();
        QTest::newRow("far beyond any date") << QByteArray("1e300") << QDateTime();
    }
    void readsLastSeen() {
        QFETCH(QByteArray, value);
        QFETCH(QDateTime, expected);
        const auto machine = machineFrom(R"({"machine":"m","lastSeen":)" + value + "}");
        QVERIFY(machine);
        QCOMPARE(machine->lastSeen.value_or(QDateTime()), expected);
        // A present but invalid date would equal QDateTime() and pass the line above. This check
        // makes sure the field is absent instead.
        QCOMPARE(machine->lastSeen.has_value(), expected.isValid());
    }

    // Equality has to include lastSeen, or a newer report from an otherwise unchanged machine
    // would look like no change.
    void machinesDifferingInLastSeenDiffer() {
        const auto a = machineFrom(R"({"machine":"m","lastSeen":1700000000})");
        const auto b = machineFrom(R"({"machine":"m","lastSeen":1700000001})");
        QVERIFY(a && b);
        QVERIFY(!(*a == *b));
    }

    // Stricter than the server list: one entry without a usable name refuses the whole answer. A
    // wrong type in an optional field, as in "connected":"x", is still tolerated.
    void readsMachineLists_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("two")
            << QByteArray(R"({"machines":[{"machine":"a"},{"machine":"b","connected":"x"}]})") << 2;
        QTest::newRow("entry without machine")
            << QByteArray(R"({"machines":[{"machine":"a"},{}]})") << -1;
        QTest::newRow("machine a number") << QByteArray(R"({"machines":[{"machine":1}]})") << -1;
        QTest::newRow("no list") << QByteArray(R"({"machines":{}})") << -1;
        QTest::newRow("empty") << QByteArray(R"({"machines":[]})") << 0;
    }
    void readsMachineLists() {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        const auto list = RelayProtocol::readMachineList(body);
        // The value -1 stands for a refused answer, which keeps it apart from a valid list with no
        // machines, counted as 0.
        QCOMPARE(list ? int(list->size()) : -1, count);
    }

    void readsRegistrationsAndIdentities() {
        // The parse result is dereferenced unchecked, here and in the second helper, so the text
        // passed in must be valid JSON.
        const auto read = [](const QByteArray& json) {
            return MachineRegistration::fromJSON(*JSONValue::parse(json));
        };
        const QByteArray withKid = R"({"uid":"u","machine":"m","kid":"k"})";
        const QByteArray nullKid = R"({"uid":"u","machine":"m","kid":null})";
        const QByteArray numberKid = R"({"uid":"u","machine":"m","kid":7})";
        const QByteArray noMachine = R"({"uid":"u"})";
        QCOMPARE(read(withKid), (MachineRegistration{"u", "m", QStringLiteral("k")}));
        QCOMPARE(read(nullKid), (MachineRegistration{"u", "m", std::nullopt}));
        // Unlike the optional fields of a machine, a kid of the wrong type refuses the whole
        // registration. Only null is read as no kid.
        QVERIFY(!read(numberKid));
        QVERIFY(!read(noMachine));

        const auto identity = [](const QByteArray& json) {
            return AccountIdentity::fromJSON(*JSONValue::parse(json));
        };
        const QByteArray full = R"({"email":"e@x","uid":"u","more":1})";
        const QByteArray numberUid = R"({"email":"e@x","uid":3})";
        QCOMPARE(identity(full), (AccountIdentity{"e@x", "u"}));
        QVERIFY(!identity(numberUid));
    }

    // The key is searched for line by line in program output that may also hold log text. The
    // first line that is an object with string kty and crv and a non-empty x wins. A null x in the
    // table means no key, and a null kid means a key without one.
    void readsTheDeviceKey_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("kid");
        // The second line lacks crv and x and is passed over. In the third the kid is a number,
        // which costs only the kid and not the key.
        QTest::newRow("log, partial, key with numeric kid")
            << "starting "
               "up\n{\"kty\":\"OKP\"}\n{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"key3\",\"kid\":"
               "5}\n"
            << "key3" << QString();
        // Only x has to be non-empty: the second line is accepted although its kty and crv are
        // empty.
        QTest::newRow("empty x skipped") << "{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"\"}\n{"
                                            "\"kty\":\"\",\"crv\":\"\",\"x\":\"k\",\"kid\":\"id\"}"
                                         << "k"
                                         << "id";
        // JSON would allow the leading blank, but a key line has to start with the brace itself.
        QTest::newRow("leading blank skipped")
            << " {\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"a\"}" << QString() << QString();
        // A carriage return alone ends a line, and so does U+2028 in the next row. Splitting at
        // "\n" only would leave the key glued to the log text.
        QTest::newRow("carriage returns")
            << "log\r{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"cr\"}\rmore"
            << "cr" << QString();
        QTest::newRow("line separator")
            << QStringLiteral("log\u2028{\"kty\":\"OKP\",\"crv\":\"E\",\"x\":\"ls\"}") << "ls"
            << QString();
        QTest::newRow("first key wins") << "{\"kty\":\"a\",\"crv\":\"b\",\"x\":\"one\"}\r\n{"
                                           "\"kty\":\"a\",\"crv\":\"b\",\"x\":\"two\"}"
                                        << "one" << QString();
        // "[1,2]" parses but is not an object, and "{broken" starts like one but does not parse.
        // Both are skipped without an error.
        QTest::newRow("none") << "nothing here\n[1,2]\n{broken" << QString() << QString();
    }
    void readsTheDeviceKey() {
        QFETCH(QString, output);
        QFETCH(QString, x);
        QFETCH(QString, kid);
        const auto key = DevicePublicKey::parse(output);
        // A null x marks rows without a key. The empty x in the table's input never gets this far,
        // because such a line is skipped.
        QCOMPARE(key.has_value(), !x.isNull());
        if (!key)
            return;
        QCOMPARE(key->x, x);
        QCOMPARE(key->kid.value_or(QString()), kid);
        QCOMPARE(key->kid.has_value(), !kid.isNull());
    }
};

// The guiless main creates only a QCoreApplication, so no display is needed. The generated moc
// file has to be included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAccountProtocol)
#include "tst_accountprotocol.moc"
