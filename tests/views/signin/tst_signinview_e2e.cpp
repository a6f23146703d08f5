#include "BrowserCallback.h"
#include "RedirectingTransport.h"
#include "SecretService.h"
#include "StandInRelay.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "ViewWorld.h"
#include "WidgetTexts.h"
#include "core/account/AccountClient.h"
#include "views/main/Banner.h"
#include "views/main/MainView.h"
#include "views/settings/GeneralSettings.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"
#include "views/signin/RootView.h"
#include "views/signin/SignInView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest/QTest>

using namespace tw;
using test::callbackFor;
using test::StandInRelay;
using Reply = StandInRelay::Reply;

namespace {

constexpr int deadline = 30000;
const QString relayBase = QStringLiteral("https://relay-view.test");
const QString nameRuleText =
    QStringLiteral("The name must be 1 to 16 lowercase letters or digits.");

BridgeConfig registeredConfig() {
    BridgeConfig config = test::ModelSandbox::config(QStringLiteral("studio"));
    config.publicBase = relayBase;
    config.account = QStringLiteral("u-1");
    return config;
}

bool showsLabel(const QWidget& widget, const QString& text) {
    return test::labelTexts(widget).contains(text);
}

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

// The screens' push buttons: these tests press and read only those.
QPushButton* buttonNamed(const QWidget& widget, const QString& text) {
    return test::buttonNamed<QPushButton>(widget, text);
}

void click(QAbstractButton* button) {
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// The sign-in screen and the settings window over one real model without a registered
// computer, its account client talking to the stand-in relay.
struct SignInWorld {
    // `prepare` runs before the model starts: a file of its own, tokens, the real agent.
    explicit SignInWorld(StandInRelay& relay,
                         const std::function<void(test::ViewWorld&)>& prepare = {}) {
        world.withAccount = true;
        auto transport = std::make_shared<test::RedirectingTransport>();
        transport->route(relayBase, relay.base());
        world.transport = transport;
        BridgeConfig config = test::ModelSandbox::config(QStringLiteral("studio"));
        config.publicBase = relayBase;
        if (prepare)
            prepare(world);
        world.start(prepare ? std::nullopt : std::optional(config));
        root = std::make_unique<RootView>(*world.model, &world.windows);
        root->show();
        settings = std::make_unique<SettingsWindow>(*world.model);
        settings->show();
    }

    SignInView* signIn() const { return qobject_cast<SignInView*>(root->pane()); }
    QPushButton* generalChooseBackend() const {
        return buttonNamed(*settings->settingsView()->general(), QStringLiteral("Choose Backend…"));
    }
    // "Sign In with Email…", then the browser's link handed back.
    void signInAndCallBack() {
        click(signIn()->primaryButton());
        QTRY_COMPARE_WITH_TIMEOUT(world.sandbox.urlOpener->opened.size(), 1, deadline);
        world.model->handleCallback(callbackFor(world.sandbox.urlOpener->opened.last()));
    }

    test::ViewWorld world;
    std::unique_ptr<RootView> root;
    std::unique_ptr<SettingsWindow> settings;
};

} // namespace

// A new user's road through the sign-in screens to the main window, against the stand-in
// relay, the Secret Service and the real agent.
class TestSignInViewEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signInNameAndReachTheMainWindow();
    void aFailedSignInLeavesTheBackendChoiceOpen();
    void cancelWhileCompletingSignsInAgain();
    void anInvalidFileIsShownInsteadOfASignIn();
    void aRefusedRefreshSaysTheSignInEnded();
    void signingInAgainAsksForTheListOnce();
    void theNameRuleReadsAlikeOnBothScreens();
    void cleanup();

private:
    QString m_node;
};

void TestSignInViewEndToEnd::initTestCase() {
    m_node = tw::test::nodeExecutable();
    TW_REQUIRE_SERVICE(!m_node.isEmpty(), QStringLiteral("Node.js"));
    TW_REQUIRE_SERVICE(test::secretServiceAvailable(), QStringLiteral("Secret Service"));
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

    // The main window appearing and the registration ending both want the list: one request.
    QTRY_VERIFY_WITH_TIMEOUT(world.model->machinesLoaded(), deadline);
    QTest::qWait(200); // a second request would be on its way by now
    QCOMPARE(relay.requests("GET", QStringLiteral("/api/machines")).size(), 1);
}

// A self-hoster whose sign-in failed while completing may switch backend at once, on the
// sign-in screen and in the General tab.
void TestSignInViewEndToEnd::aFailedSignInLeavesTheBackendChoiceOpen() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    relay.on("POST", "/oauth/token",
             {Reply::json(400, R"({"error":"invalid_grant","message":"Code expired."})")});
    SignInWorld shown(relay);
    QVERIFY(shown.generalChooseBackend()->isEnabled());

    shown.signInAndCallBack();
    QTRY_COMPARE_WITH_TIMEOUT(shown.signIn()->errorText(), QStringLiteral("Code expired."),
                              deadline);
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::signedOut);
    QVERIFY(shown.signIn()->chooseBackendButton()->isEnabled());
    QVERIFY(shown.generalChooseBackend()->isEnabled());
    click(shown.signIn()->chooseBackendButton());
    QVERIFY(shown.signIn()->showingBackend());
}

// Cancel on the waiting screen while the browser's link is being completed ends the sign-in;
// "Sign In with Email…" then starts a new one.
void TestSignInViewEndToEnd::cancelWhileCompletingSignsInAgain() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    Reply held = Reply::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})");
    held.hold = true;
    relay.on("POST", "/oauth/token", {held});
    SignInWorld shown(relay);

    shown.signInAndCallBack();
    QTRY_COMPARE_WITH_TIMEOUT(relay.heldCount(), 1, deadline);
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::waiting);
    QVERIFY(!shown.generalChooseBackend()->isEnabled());
    click(buttonNamed(*shown.signIn(), QStringLiteral("Cancel")));
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::signedOut);
    QVERIFY(shown.signIn()->chooseBackendButton()->isEnabled());
    QVERIFY(shown.generalChooseBackend()->isEnabled());

    click(shown.signIn()->primaryButton());
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::waiting);
    QTRY_COMPARE_WITH_TIMEOUT(shown.world.sandbox.urlOpener->opened.size(), 2, deadline);
    relay.releaseHeld();
    QTest::qWait(200); // an abandoned completion would answer meanwhile
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::waiting);
    QVERIFY(!shown.world.sandbox.tokens->load(relayBase));
}

// A file that does not read: the sign-in screen says so and offers no sign-in, which would
// reach another relay; once it reads, the stored sign-in for its relay counts.
void TestSignInViewEndToEnd::anInvalidFileIsShownInsteadOfASignIn() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    SignInWorld shown(relay, [](test::ViewWorld& world) {
        BridgeConfig tooMany = registeredConfig();
        for (int i = 0; i < 33; ++i)
            tooMany.servers.insert(QStringLiteral("s%1").arg(i), test::localServer());
        world.sandbox.writeFile(world.sandbox.configPath(), tooMany.serialized());
        world.sandbox.tokens->save(
            TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(3600)},
            relayBase);
    });
    SignInView* signIn = shown.signIn();
    QVERIFY(signIn);
    QCOMPARE(signIn->shownContent(), SignInView::Content::invalidFile);
    QVERIFY(signIn->invalidFileBanner());
    QCOMPARE(signIn->invalidFileBanner()->content().monospacedDetail,
             std::optional(shown.world.model->loadState().message));
    QVERIFY(!buttonNamed(*signIn, QStringLiteral("Sign In with Email…")));
    QVERIFY(!buttonNamed(*signIn, QStringLiteral("Choose Backend…")));

    click(buttonNamed(*signIn, QStringLiteral("Show in Folder")));
    QCOMPARE(shown.world.sandbox.fileRevealer->revealed,
             QStringList{shown.world.sandbox.configPath()});
    click(buttonNamed(*signIn, QStringLiteral("Reload")));
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::invalidFile);

    // Mended into another fault: the banner names the new one.
    shown.world.sandbox.writeFile(shown.world.sandbox.configPath(), "{ \"machine\": ");
    click(buttonNamed(*shown.signIn(), QStringLiteral("Reload")));
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::invalidFile);
    QVERIFY(shown.world.model->loadState().message.startsWith(u"The file is not valid JSON"));
    QVERIFY(shown.signIn()->invalidFileBanner());
    QCOMPARE(shown.signIn()->invalidFileBanner()->content().monospacedDetail,
             std::optional(shown.world.model->loadState().message));
    // The new banner shows on the next turn of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(buttonNamed(*shown.signIn(), QStringLiteral("Reload")), deadline);

    shown.world.sandbox.writeConfig(registeredConfig());
    click(buttonNamed(*shown.signIn(), QStringLiteral("Reload")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
    QTRY_VERIFY_WITH_TIMEOUT(shown.world.model->identity().has_value(), deadline);
    QCOMPARE(relay.requests("GET", QStringLiteral("/api/me")).size(), 1);
}

// The relay refuses the refresh token: the sign-in screen says once that the sign-in ended.
void TestSignInViewEndToEnd::aRefusedRefreshSaysTheSignInEnded() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    relay.on("POST", "/oauth/token", {Reply::json(400, R"({"error":"invalid_grant"})")});
    SignInWorld shown(relay, [](test::ViewWorld& world) {
        world.sandbox.writeConfig(registeredConfig());
        world.sandbox.tokens->save(
            TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(-60)},
            relayBase);
    });
    QTRY_VERIFY_WITH_TIMEOUT(shown.signIn(), deadline);
    QTRY_COMPARE_WITH_TIMEOUT(shown.signIn()->errorText(),
                              QStringLiteral("Your sign-in has ended. Sign in again."), deadline);
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::signedOut);
    click(shown.signIn()->primaryButton());
    QCOMPARE(shown.signIn()->errorText(), QString());
}

// Signing in again on a registered computer registers it again and asks for the list once,
// after the relay has its key: not first as the main window appears, to be thrown away.
void TestSignInViewEndToEnd::signingInAgainAsksForTheListOnce() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    SignInWorld shown(relay, [this](test::ViewWorld& world) {
        world.sandbox.writeConfig(registeredConfig());
        world.useRealAgent(m_node);
    });
    shown.signInAndCallBack();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
    QTRY_VERIFY_WITH_TIMEOUT(shown.world.model->machinesLoaded(), deadline);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.world.model->isRegistering(), deadline);
    QTest::qWait(200); // a further request would be on its way by now
    qsizetype put = -1;
    qsizetype list = -1;
    int lists = 0;
    int identities = 0;
    const QList<StandInRelay::Request> all = relay.requests();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].method == "PUT")
            put = i;
        if (all[i].method == "GET" && all[i].path() == u"/api/machines") {
            list = i;
            ++lists;
        }
        identities += all[i].path() == u"/api/me";
    }
    QCOMPARE(lists, 1);
    QCOMPARE(identities, 1);
    QVERIFY(put >= 0 && put < list);
}

// The naming screen and the General tab say the name rule in the same words and judge a
// pasted no-break space alike; a corrected name drops its error at once, and the name
// cannot change while it is being registered.
void TestSignInViewEndToEnd::theNameRuleReadsAlikeOnBothScreens() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    Reply held = Reply::json(200, R"({"uid":"u-1","machine":"mini","kid":"k-1"})");
    held.hold = true;
    relay.on("PUT", "/api/machines/mini", {held});
    SignInWorld shown(relay, [this](test::ViewWorld& world) {
        BridgeConfig config = test::ModelSandbox::config(QStringLiteral("studio"));
        config.publicBase = relayBase;
        world.sandbox.writeConfig(config);
        world.useRealAgent(m_node);
    });
    GeneralSettings* general = shown.settings->settingsView()->general();
    QLineEdit* machine = general->machineField();
    machine->selectAll();
    QTest::keyClicks(machine, QStringLiteral("Mini"));
    QTest::keyClick(machine, Qt::Key_Return);
    QVERIFY(showsLabel(*general, nameRuleText));

    shown.signInAndCallBack();
    QTRY_COMPARE_WITH_TIMEOUT(shown.signIn()->shownContent(), SignInView::Content::naming,
                              deadline);
    QLineEdit* field = shown.signIn()->nameField();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("MIni"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(shown.signIn()->errorText(), nameRuleText);
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(shown.signIn()->errorText(), nameRuleText); // "Ini" still breaks the rule
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, QStringLiteral("mi"));
    QCOMPARE(field->text(), QStringLiteral("mini"));
    QCOMPARE(shown.signIn()->errorText(), QString());

    // A no-break space pasted after the name: both screens take the name without it.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral("\u00a0"));
    QVERIFY(shown.signIn()->primaryButton()->isEnabled());
    machine->selectAll();
    QTest::keyClicks(machine, QStringLiteral("mini\u00a0"));
    QTest::keyClick(machine, Qt::Key_Return);
    QVERIFY(showsLabel(*general, GeneralSettings::machineHint));
    QCOMPARE(shown.world.model->draft().machine, QStringLiteral("mini"));

    click(shown.signIn()->primaryButton());
    QTRY_COMPARE_WITH_TIMEOUT(relay.heldCount(), 1, deadline);
    QVERIFY(shown.world.model->isRegistering());
    QTest::keyClicks(field, QStringLiteral("x"));
    QCOMPARE(field->text(), QStringLiteral("mini\u00a0"));
    relay.releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
    QCOMPARE(shown.world.model->saved()->machine, QStringLiteral("mini"));
}

QTEST_MAIN(TestSignInViewEndToEnd)
#include "tst_signinview_e2e.moc"
