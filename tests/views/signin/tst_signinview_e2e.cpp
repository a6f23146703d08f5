#include "AccountWorkChecks.h"
#include "BrowserCallback.h"
#include "RedirectingTransport.h"
#include "SecretService.h"
#include "StandInRelay.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "UpdateFixture.h"
#include "ViewWorld.h"
#include "WidgetTexts.h"
#include "core/account/AccountClient.h"
#include "core/base/ProcessRunner.h"
#include "views/main/Banner.h"
#include "views/main/MainView.h"
#include "views/menubar/MenuBarContent.h"
#include "views/settings/AccountSettings.h"
#include "views/settings/GeneralSettings.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"
#include "views/signin/RootView.h"
#include "views/signin/SignInView.h"
#include "views/signin/TakenNameQuestion.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest/QTest>
#include <signal.h>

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

// Keys as a person types them: to whatever has the focus in the active window.
void press(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QVERIFY(target);
    QTest::keyClick(target, key);
}

void type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClicks(target, text);
}

Banner* bannerTitled(const QWidget& window, const QString& title) {
    for (Banner* banner : window.findChildren<Banner*>())
        if (banner->isVisibleTo(&window) && banner->content().title == title)
            return banner;
    return nullptr;
}

// The device key an earlier registration of that name left in the sandbox's state folder.
void makeDeviceKey(const QString& node, const test::ModelSandbox& sandbox, const QString& machine) {
    const Environment environment{
        {QString::fromLatin1(BridgePaths::stateDirEnv), sandbox.stateDirectory()},
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    ProcessRunner::runSync(node,
                           {test::agentDir() + QStringLiteral("/cli.mjs"), QStringLiteral("init"),
                            QStringLiteral("--machine"), machine},
                           environment, std::nullopt, std::chrono::seconds(30));
}

// A computer not registered yet whose agent answers at once ("init", "pubkey", "run").
void quickAgent(test::ViewWorld& world) {
    BridgeConfig config = test::ModelSandbox::config(QStringLiteral("studio"));
    config.publicBase = relayBase;
    world.sandbox.writeConfig(config);
    world.sandbox.addAgentScript();
    world.adjust = [](AppModelSetup& setup) {
        setup.nodeLocator =
            NodeLocator({test::fixture(QStringLiteral("road-agent.sh"))},
                        &NodeLocator::defaultIsExecutable, [] { return std::optional<QString>(); });
    };
}

// The sign-in screen and the settings window over one real model without a registered
// computer, its account client talking to the stand-in relay.
struct SignInWorld {
    // `prepare` runs before the model starts: a file of its own, tokens, the real agent.
    explicit SignInWorld(StandInRelay& relay,
                         const std::function<void(test::ViewWorld&)>& prepare = {}) {
        world.withAccount = true;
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

    std::shared_ptr<test::RedirectingTransport> transport =
        std::make_shared<test::RedirectingTransport>();
    test::ViewWorld world;
    std::unique_ptr<RootView> root;
    std::unique_ptr<SettingsWindow> settings;
};

// Signed in and named as the naming screen offers, by its Continue: the main window shows.
void nameAsOffered(SignInWorld& shown) {
    shown.signInAndCallBack();
    QTRY_COMPARE_WITH_TIMEOUT(shown.signIn()->shownContent(), SignInView::Content::naming,
                              deadline);
    click(shown.signIn()->primaryButton());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
}

// The question once it is up in front, as a person sees it.
QMessageBox* shownQuestion(const std::function<QMessageBox*()>& question) {
    if (!QTest::qWaitFor([&] { return question() && QApplication::activeWindow() == question(); },
                         deadline))
        return nullptr;
    return question();
}

QAbstractButton* questionButton(QMessageBox* question, const QString& text) {
    if (!question)
        return nullptr;
    for (QAbstractButton* button : question->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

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
    void aFailedConfirmationKeepsTheBridgeRunning();
    void theKeyboardFinishesEveryStep();
    void strayLinksSayWhatToDoWhereTheyArrive();
    void theNameRuleReadsAlikeOnBothScreens();
    void aNameNeverRegisteredIsNotTheEarlierRegistration();
    void theOfferedNameIsNotListed_data();
    void theOfferedNameIsNotListed();
    void namingAfterAnotherComputersNameAsksFirst();
    void renamingToAnotherComputersNameAsksFirst();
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

    // The main window appearing and the registration ending both want the list: one request
    // after the registration, besides the naming screen's own before it.
    QTRY_VERIFY_WITH_TIMEOUT(world.model->machinesLoaded(), deadline);
    QVERIFY(test::accountWorkEnded(*world.model, *transport)); // a second one too, had it been made
    int listsAfterRegistering = 0;
    bool putSeen = false;
    for (const StandInRelay::Request& request : relay.requests()) {
        putSeen |= request.method == "PUT";
        listsAfterRegistering += putSeen && request.path() == u"/api/machines";
    }
    QCOMPARE(listsAfterRegistering, 1);
    QCOMPARE(relay.requests("GET", QStringLiteral("/api/machines")).size(), 2);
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
    // The abandoned completion has had its answer, if it still waited for one, and ended.
    QVERIFY(test::accountWorkEnded(*shown.world.model, *shown.transport));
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
    // The account waits for the file on every screen; none says it is signed out.
    QCOMPARE(signIn->invalidFileBanner()->content().title,
             QStringLiteral("The config file has an error"));
    QCOMPARE(signIn->invalidFileBanner()->content().message,
             std::optional(SignInView::invalidFileMessage));
    test::UpdateFixture updates;
    const std::unique_ptr<AppUpdater> updater = updates.updater(QString());
    MenuBarContent menu(*shown.world.model, shown.world.windows, *updater);
    QCOMPARE(menu.headerAction()->text(),
             QStringLiteral("Not running: the config file has an error"));
    shown.world.model->setSettingsTab(SettingsTab::account); // the tab a person would open
    AccountSettings* account = shown.settings->settingsView()->account();
    QVERIFY(showsLabel(*account, AccountSettings::waitingForFileLabel));
    QVERIFY(showsLabel(*account, AccountSettings::waitingForFileText));
    QVERIFY(!showsLabel(*account, QStringLiteral("Not signed in")));
    QPushButton* accountSignIn = buttonNamed(*account, QStringLiteral("Sign In with Email…"));
    QVERIFY(accountSignIn && !accountSignIn->isEnabled());
    QCOMPARE(accountSignIn->toolTip(), AccountSettings::waitingForFileText);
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
    QTRY_VERIFY_WITH_TIMEOUT(showsLabel(*account, QStringLiteral("ada@example.com")), deadline);
    QVERIFY(!showsLabel(*account, AccountSettings::waitingForFileText));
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
    QVERIFY(test::accountWorkEnded(*shown.world.model, *shown.transport)); // a further one too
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

// Signing in again on a registered computer while the relay goes away: the registration
// cannot be confirmed, but the bridge runs under the one it had, and the same agent runs on
// when a retry, without the user, confirms it once the relay is back.
void TestSignInViewEndToEnd::aFailedConfirmationKeepsTheBridgeRunning() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    Reply gone;
    gone.goesDown = true; // and stays away until the test brings it back
    relay.on("PUT", "/api/machines/studio",
             {gone, Reply::json(200, R"({"uid":"u-1","machine":"studio","kid":"k-1"})")});
    SignInWorld shown(relay, [this](test::ViewWorld& world) {
        world.sandbox.writeConfig(registeredConfig());
        makeDeviceKey(m_node, world.sandbox, QStringLiteral("studio"));
        world.useRealAgent(m_node);
        world.adjust = [real = world.adjust](AppModelSetup& setup) {
            real(setup);
            setup.timings.registrationRetryFirst = std::chrono::milliseconds(200);
            setup.timings.registrationRetryMost = std::chrono::milliseconds(800);
        };
    });
    AppModel& model = *shown.world.model;
    shown.signInAndCallBack();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
    const QString title = QStringLiteral("The bridge runs under this computer\u2019s earlier "
                                         "registration");
    QTRY_VERIFY_WITH_TIMEOUT(bannerTitled(*shown.root, title), deadline);
    const QString message = *bannerTitled(*shown.root, title)->content().message;
    QVERIFY2(message.startsWith(u"This computer\u2019s registration could not be confirmed. "),
             qPrintable(message));
    QVERIFY(message.endsWith(u"Tarn Wick tries again by itself."));
    QVERIFY(!bannerTitled(*shown.root, QStringLiteral("This computer is not registered")));
    QTRY_VERIFY_WITH_TIMEOUT(model.supervisorState().kind == DaemonSupervisor::State::Kind::running,
                             deadline);
    const qint32 agent = model.supervisorState().pid;
    // Retries meet the outage meanwhile; the agent is left alone.
    int begun = 0;
    const QObject counting; // ends the count before `begun` goes
    QObject::connect(&model, &AppModel::changed, &counting, [&](AppModel::Field field) {
        begun += field == AppModel::Field::isRegistering && model.isRegistering();
    });
    QTRY_VERIFY_WITH_TIMEOUT(begun >= 2 && !model.isRegistering(), deadline);
    QVERIFY(bannerTitled(*shown.root, title));
    QCOMPARE(model.supervisorState().pid, agent);
    QCOMPARE(relay.requests("PUT", QStringLiteral("/api/machines/studio")).size(), 1);

    relay.comeBack();
    QTRY_VERIFY_WITH_TIMEOUT(!bannerTitled(*shown.root, title) && !model.registrationError(),
                             deadline);
    QCOMPARE(relay.requests("PUT", QStringLiteral("/api/machines/studio")).size(), 2);
    QCOMPARE(model.supervisorState().kind, DaemonSupervisor::State::Kind::running);
    QCOMPARE(model.supervisorState().pid, agent);
    QCOMPARE(::kill(agent, 0), 0);
    QCOMPARE(model.saved()->account, std::optional(QStringLiteral("u-1")));
    QVERIFY(KeychainTokenStore(AccountClient::keychainService).load(relayBase).has_value());
}

// A new user by keyboard alone: Return signs in, the browser's link brings the naming screen
// with its field ready, typing names the computer and Return registers it.
void TestSignInViewEndToEnd::theKeyboardFinishesEveryStep() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    SignInWorld shown(relay, quickAgent);
    shown.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shown.root.get()));

    press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(shown.world.sandbox.urlOpener->opened.size(), 1, deadline);
    QCOMPARE(shown.signIn()->shownContent(), SignInView::Content::waiting);
    shown.world.model->handleCallback(callbackFor(shown.world.sandbox.urlOpener->opened.last()));
    QTRY_COMPARE_WITH_TIMEOUT(shown.signIn()->shownContent(), SignInView::Content::naming,
                              deadline);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                              static_cast<QWidget*>(shown.signIn()->nameField()), deadline);

    press(Qt::Key_End);
    type(QStringLiteral("2"));
    QCOMPARE(shown.world.model->proposedMachineName(), QStringLiteral("studio2"));
    press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
    QCOMPARE(shown.world.model->saved()->machine, QStringLiteral("studio2"));
}

// A link that belongs to no attempt says what to do where it arrives, and the note goes when
// it no longer applies: with the right link, with Cancel, once the computer is named.
void TestSignInViewEndToEnd::strayLinksSayWhatToDoWhereTheyArrive() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    Reply held = Reply::json(200, R"({"access_token":"access-1","refresh_token":"refresh-1",)"
                                  R"("expires_in":3600})");
    held.hold = true;
    relay.on("POST", "/oauth/token", {held});
    SignInWorld shown(relay, quickAgent);
    const QString waitOn = QStringLiteral("That sign-in link is not the one for this sign-in. "
                                          "Keep waiting, and open the link in the newest email.");
    const QString nameOn =
        QStringLiteral("That sign-in link belongs to an earlier attempt. You are "
                       "signed in: name this computer to go on.");
    const QString stray = QStringLiteral("tarnwick://oauth/callback?code=x&state=WRONG");

    click(shown.signIn()->primaryButton());
    QTRY_COMPARE_WITH_TIMEOUT(shown.world.sandbox.urlOpener->opened.size(), 1, deadline);
    shown.world.model->handleCallback(stray);
    QCOMPARE(shown.signIn()->errorText(), waitOn);
    click(buttonNamed(*shown.signIn(), QStringLiteral("Cancel")));
    QCOMPARE(shown.signIn()->errorText(), QString());

    click(shown.signIn()->primaryButton());
    QTRY_COMPARE_WITH_TIMEOUT(shown.world.sandbox.urlOpener->opened.size(), 2, deadline);
    const QString right = callbackFor(shown.world.sandbox.urlOpener->opened.last());
    shown.world.model->handleCallback(stray);
    QCOMPARE(shown.signIn()->errorText(), waitOn);
    shown.world.model->handleCallback(right);
    QCOMPARE(shown.signIn()->errorText(), QString()); // at once, while the link completes
    QTRY_COMPARE_WITH_TIMEOUT(relay.heldCount(), 1, deadline);
    relay.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(shown.signIn()->shownContent(), SignInView::Content::naming,
                              deadline);

    shown.world.model->handleCallback(right); // spent: an earlier attempt's now
    QCOMPARE(shown.signIn()->errorText(), nameOn);
    click(shown.signIn()->primaryButton());
    QCOMPARE(shown.signIn()->errorText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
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

// Renamed twice by keyboard while the relay fails every registration, signed out, signed in
// again: the name in the file was never registered, so the banner does not say the bridge runs
// under an earlier registration of it.
void TestSignInViewEndToEnd::aNameNeverRegisteredIsNotTheEarlierRegistration() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    scriptRelay(relay);
    relay.setFallback([](const StandInRelay::Request& request) {
        if (request.method == "PUT")
            return Reply::json(500, R"({"message":"The relay failed."})");
        return Reply::json(404, R"({"error":"not_found"})");
    });
    SignInWorld shown(relay, [this](test::ViewWorld& world) {
        world.sandbox.writeConfig(registeredConfig());
        makeDeviceKey(m_node, world.sandbox, QStringLiteral("studio"));
        world.useRealAgent(m_node);
        KeychainTokenStore(AccountClient::keychainService)
            .save(TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(3600)},
                  relayBase);
        world.adjust = [real = world.adjust](AppModelSetup& setup) {
            real(setup);
            setup.timings.registrationRetryFirst = std::chrono::milliseconds(60000);
        };
    });
    AppModel& model = *shown.world.model;
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
    QTRY_VERIFY_WITH_TIMEOUT(model.identity().has_value(), deadline);

    auto* name = shown.settings->settingsView()->general()->findChild<QLineEdit*>();
    QVERIFY(name && name->text() == u"studio");
    for (const char* wanted : {"desk", "den"}) {
        const qsizetype before = relay.requests().size();
        shown.settings->activateWindow();
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QString::fromLatin1(wanted));
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            !relay.requests("PUT", QStringLiteral("/api/machines/") + QString::fromLatin1(wanted))
                    .isEmpty() &&
                !model.isRegistering(),
            deadline);
        QVERIFY(relay.requests().size() > before);
    }
    model.signOut();
    QTRY_VERIFY_WITH_TIMEOUT(shown.signIn(), deadline);
    shown.signInAndCallBack();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(shown.root->pane()), deadline);
    const QString notRegistered = QStringLiteral("This computer is not registered");
    QTRY_VERIFY_WITH_TIMEOUT(bannerTitled(*shown.root, notRegistered), deadline);
    QVERIFY(!bannerTitled(*shown.root, QStringLiteral("The bridge runs under this computer\u2019s "
                                                      "earlier registration")));
    QCOMPARE(relay.requests("PUT", QStringLiteral("/api/machines/den")).size(), 2);
}

void TestSignInViewEndToEnd::theOfferedNameIsNotListed_data() {
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("signedInAtStart");
    QTest::addColumn<QString>("offered");
    const QStringList studios{QStringLiteral("studio"), QStringLiteral("studio2"),
                              QStringLiteral("studio3")};
    const QString longest = QStringLiteral("abcdefghijklmnop");
    QTest::newRow("free") << "studio" << QStringList{"desk"} << false << "studio";
    QTest::newRow("listed") << "studio" << QStringList{"desk", "studio"} << false << "studio2";
    QTest::newRow("listed with numbers") << "studio" << studios << false << "studio4";
    QTest::newRow("at the length limit")
        << longest << QStringList{longest} << false << "abcdefghijklmno2";
    QTest::newRow("signed in at start") << "studio" << studios << true << "studio4";
}

// The name the naming screen offers is never one the account lists, whether the screen comes
// after the browser's link or at start with the sign-in kept.
void TestSignInViewEndToEnd::theOfferedNameIsNotListed() {
    QFETCH(QString, machine);
    QFETCH(QStringList, listed);
    QFETCH(bool, signedInAtStart);
    QFETCH(QString, offered);
    StandInRelay relay;
    QVERIFY(relay.isListening());
    relay.keepAccount();
    QStringList rows;
    for (const QString& name : listed)
        rows.append(QStringLiteral(R"({"machine":"%1"})").arg(name));
    relay.on("GET", "/api/machines",
             {Reply::json(200, "{\"machines\":[" + rows.join(u',').toUtf8() + "]}")});
    SignInWorld shown(relay, [&](test::ViewWorld& world) {
        quickAgent(world);
        BridgeConfig config = test::ModelSandbox::config(machine);
        config.publicBase = relayBase;
        world.sandbox.writeConfig(config);
        if (signedInAtStart)
            world.sandbox.tokens->save(
                TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(3600)},
                relayBase);
    });
    if (!signedInAtStart)
        shown.signInAndCallBack();
    QTRY_COMPARE_WITH_TIMEOUT(shown.signIn()->shownContent(), SignInView::Content::naming,
                              deadline);
    QTRY_COMPARE_WITH_TIMEOUT(shown.signIn()->nameField()->text(), offered, deadline);
}

// Two computers on one account: the second, offered another name, types the first one's.
// It is asked first; "Choose Another Name" keeps the field for a new name and registers
// nothing; "Replace" takes the name, as a computer set up again takes its own back.
void TestSignInViewEndToEnd::namingAfterAnotherComputersNameAsksFirst() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    relay.keepAccount();
    SignInWorld first(relay, quickAgent);
    nameAsOffered(first);
    QCOMPARE(first.world.model->saved()->machine, QStringLiteral("studio"));

    SignInWorld second(relay, quickAgent);
    second.signInAndCallBack();
    QTRY_COMPARE_WITH_TIMEOUT(second.signIn()->shownContent(), SignInView::Content::naming,
                              deadline);
    QLineEdit* field = second.signIn()->nameField();
    QCOMPARE(field->text(), QStringLiteral("studio2"));
    second.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(second.root.get()));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(field), deadline);
    press(Qt::Key_End);
    press(Qt::Key_Backspace);
    press(Qt::Key_Return);
    const auto namingQuestion = [&] { return second.signIn()->takenNameQuestion(); };
    QMessageBox* question = shownQuestion(namingQuestion);
    QVERIFY(question);
    QCOMPARE(question->text(), TakenNameQuestion::title(QStringLiteral("studio")));
    QCOMPARE(question->informativeText(), TakenNameQuestion::message());
    press(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!second.signIn()->takenNameQuestion(), deadline);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(field), deadline);
    QCOMPARE(field->selectedText(), QStringLiteral("studio"));
    QCOMPARE(second.signIn()->shownContent(), SignInView::Content::naming);
    QVERIFY(!second.world.model->isRegistering());
    QCOMPARE(relay.registrations().value(QStringLiteral("studio")), 1);

    click(second.signIn()->primaryButton());
    click(questionButton(shownQuestion(namingQuestion), TakenNameQuestion::replaceText));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainView*>(second.root->pane()), deadline);
    QCOMPARE(second.world.model->saved()->machine, QStringLiteral("studio"));
    QCOMPARE(relay.registrations().value(QStringLiteral("studio")), 2);
}

// Two computers on one account: renaming the second to the first one's name in the General
// tab asks first, and only "Replace" saves the name and registers it.
void TestSignInViewEndToEnd::renamingToAnotherComputersNameAsksFirst() {
    StandInRelay relay;
    QVERIFY(relay.isListening());
    relay.keepAccount();
    SignInWorld first(relay, quickAgent);
    nameAsOffered(first);
    // The real agent asks for the new name's registration once the rename restarts it.
    SignInWorld second(relay, [this](test::ViewWorld& world) {
        BridgeConfig config = test::ModelSandbox::config(QStringLiteral("studio"));
        config.publicBase = relayBase;
        world.sandbox.writeConfig(config);
        world.useRealAgent(m_node);
    });
    nameAsOffered(second);
    AppModel& model = *second.world.model;
    QCOMPARE(model.saved()->machine, QStringLiteral("studio2"));
    QTRY_COMPARE_WITH_TIMEOUT(model.machines().size(), 2, deadline);

    GeneralSettings* general = second.settings->settingsView()->general();
    QLineEdit* name = general->machineField();
    second.settings->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(second.settings.get()));
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QStringLiteral("studio"));
    QTest::keyClick(name, Qt::Key_Return);
    const auto renameQuestion = [general] { return general->takenNameQuestion(); };
    QMessageBox* question = shownQuestion(renameQuestion);
    QVERIFY(question);
    QCOMPARE(question->text(), TakenNameQuestion::title(QStringLiteral("studio")));
    click(questionButton(question, TakenNameQuestion::anotherNameText));
    QTRY_VERIFY_WITH_TIMEOUT(!general->takenNameQuestion(), deadline);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(name), deadline);
    QCOMPARE(name->text(), QStringLiteral("studio"));
    QCOMPARE(model.saved()->machine, QStringLiteral("studio2"));
    QVERIFY(!model.isRegistering());
    QCOMPARE(relay.registrations().value(QStringLiteral("studio")), 1);

    QTest::keyClick(name, Qt::Key_Return);
    click(questionButton(shownQuestion(renameQuestion), TakenNameQuestion::replaceText));
    QTRY_VERIFY_WITH_TIMEOUT(!general->takenNameQuestion(), deadline);
    QCOMPARE(model.saved()->machine, QStringLiteral("studio"));
    QTRY_COMPARE_WITH_TIMEOUT(relay.registrations().value(QStringLiteral("studio")), 2, deadline);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isRegistering(), deadline);
}

#include "tst_signinview_e2e.moc"
