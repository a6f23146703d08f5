#include "RedirectingTransport.h"
#include "SecretService.h"
#include "StandInRelay.h"
#include "TestPaths.h"
#include "ViewWorld.h"
#include "core/account/AccountClient.h"
#include "views/main/MainView.h"
#include "views/signin/RootView.h"
#include "views/signin/SignInView.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtTest/QTest>

using namespace tw;
using test::StandInRelay;
using Reply = StandInRelay::Reply;

namespace {

constexpr int deadline = 30000;
const QString relayBase = QStringLiteral("https://relay-view.test");

void scriptRelay(StandInRelay& relay) {
    relay.on("POST", "/oauth/register", {Reply::json(201, R"({"client_id":"client-1"})")});
    relay.on("POST", "/oauth/token",
             {Reply::json(200, R"({"access_token":"access-1","refresh_token":"refresh-1",)"
                               R"("expires_in":3600})")});
    relay.on("GET", "/api/me", {Reply::json(200, R"({"email":"ada@example.com","uid":"u-1"})")});
    relay.on("GET", "/api/machines", {Reply::json(200, R"({"machines":[]})")});
    relay.setFallback([](const StandInRelay::Request& request) {
        if (request.method == "PUT" && request.path().startsWith("/api/machines/")) {
            return Reply::json(200, QStringLiteral(R"({"uid":"u-1","machine":"%1","kid":"k-1"})")
                                        .arg(request.path().mid(14))
                                        .toUtf8());
        }
        return Reply::json(404, R"({"error":"not_found"})");
    });
}

QString callbackFor(const QUrl& authorizeURL) {
    const QString state = QUrlQuery(authorizeURL).queryItemValue(QStringLiteral("state"));
    return QStringLiteral("tarnwick://oauth/callback?code=code-1&state=") + state;
}

} // namespace

// A new user's road through the sign-in screens to the main window, against the stand-in
// relay, the Secret Service and the real agent.
class TestSignInViewEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signInNameAndReachTheMainWindow();
    void cleanup();

private:
    QString m_node;
};

void TestSignInViewEndToEnd::initTestCase() {
    m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const bool ready = !m_node.isEmpty() && test::secretServiceAvailable();
    if (!ready) {
        if (test::servicesRequired())
            QFAIL("Node and the Secret Service are required here");
        QSKIP("Node or the Secret Service is not available");
    }
}

void TestSignInViewEndToEnd::cleanup() {
    KeychainTokenStore(AccountClient::keychainService).remove(relayBase);
}

void TestSignInViewEndToEnd::signInNameAndReachTheMainWindow() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);

    test::ViewWorld world;
    world.withAccount = true;
    auto transport = std::make_shared<test::RedirectingTransport>();
    transport->route(relayBase, relay.base());
    world.transport = transport;
    world.useRealAgent(m_node);
    BridgeConfig config = test::ModelSandbox::config(QStringLiteral("studio"));
    config.publicBase = relayBase;
    world.start(config);

    RootView root(*world.model, &world.windows);
    root.show();
    auto* signIn = qobject_cast<SignInView*>(root.pane());
    QVERIFY(signIn);
    QCOMPARE(signIn->shownContent(), SignInView::Content::signedOut);
    signIn->primaryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(world.sandbox.urlOpener->opened.size(), 1, deadline);
    QCOMPARE(signIn->shownContent(), SignInView::Content::waiting);

    world.model->handleCallback(callbackFor(world.sandbox.urlOpener->opened.first()));
    QTRY_COMPARE_WITH_TIMEOUT(signIn->shownContent(), SignInView::Content::naming, deadline);
    QCOMPARE(signIn->nameField()->text(), QStringLiteral("studio"));

    signIn->nameField()->selectAll();
    QTest::keyClicks(signIn->nameField(), QStringLiteral("mini"));
    signIn->primaryButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(root.pane()), deadline);
    QCOMPARE(world.model->saved()->machine, QStringLiteral("mini"));
    QCOMPARE(world.model->saved()->account, std::optional(QStringLiteral("u-1")));
    bool registered = false;
    for (const StandInRelay::Request& request : relay.requests())
        registered |= request.method == "PUT" && request.path() == u"/api/machines/mini";
    QVERIFY(registered);
}

QTEST_MAIN(TestSignInViewEndToEnd)
#include "tst_signinview_e2e.moc"
