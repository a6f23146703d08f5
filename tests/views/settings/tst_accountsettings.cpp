#include "FaultyTokenStore.h"
#include "RedirectingTransport.h"
#include "SecretService.h"
#include "SettingsFixture.h"
#include "StandInRelay.h"
#include "core/account/AccountClient.h"
#include "core/account/KeychainTokenStore.h"
#include "core/config/ConfigStore.h"
#include "views/settings/AccountSettings.h"
#include "views/settings/ErrorLine.h"
#include "views/settings/MachineRow.h"

#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QtTest>

using namespace tw;
using Alternative = AccountSettings::Alternative;
using Reply = tw::test::StandInRelay::Reply;
using tw::test::LiveFixture;
using tw::test::PreviewFixture;

// QTest::addColumn and QFETCH pass values through QVariant, so each custom column type has to be
// known to the meta-type system. The macro must stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(tw::AccountPhase)
Q_DECLARE_METATYPE(tw::AccountSettings::Alternative)
Q_DECLARE_METATYPE(tw::AccountMachine)

namespace {

// Twenty seconds is an upper limit, not a delay: the QTRY_ macros return as soon as their
// condition holds, so only a failing wait lasts this long.
constexpr int deadline = 20000; // ms

// The defaults leave the optional fields unset, which differs from setting them to false or empty.
// For `servers`, -1 means no server list at all, while 0 gives a list that is present but empty;
// `detail_data` uses both.
AccountMachine machine(const QString& name, std::optional<bool> connected = std::nullopt,
                       std::optional<QDateTime> lastSeen = std::nullopt, int servers = -1) {
    AccountMachine mac;
    mac.machine = name;
    mac.connected = connected;
    mac.lastSeen = lastSeen;
    // With 3, this builds three identical placeholder servers. Only their number matters to the
    // tests here.
    if (servers >= 0)
        mac.servers =
            QList<AccountMachine::Server>(servers, AccountMachine::Server{"s", {}, {}, {}});
    return mac;
}

QStringList names(const QList<AccountMachine>& machines) {
    QStringList shown;
    for (const AccountMachine& mac : machines)
        shown.append(mac.machine);
    return shown;
}

// The rows a user would see, in the order of the tab's child objects rather than by screen
// position. Callers rely on that order when they take first() or last().
QList<MachineRow*> shownRows(const QWidget& tab) {
    QList<MachineRow*> rows;
    // isVisibleTo asks whether the row would show if the tab itself did. Tests can therefore read
    // the rows of a tab they never show, and rows hidden inside the tab are still left out.
    for (MachineRow* row : tab.findChildren<MachineRow*>())
        if (row->isVisibleTo(&tab))
            rows.append(row);
    return rows;
}

// Reads each row's first label as the computer's name, so a label placed ahead of the name in
// MachineRow would break this and `removalFailureOf`.
QStringList rowNames(const QWidget& tab) {
    QStringList shown;
    for (MachineRow* row : shownRows(tab))
        shown.append(tw::test::labelTexts(*row).first());
    return shown;
}

// The failed removal said under the row of that computer; empty without one or without the row
// (the tab may be between two builds of its list).
QString removalFailureOf(const QWidget& tab, const QString& name) {
    for (MachineRow* row : shownRows(tab))
        if (tw::test::labelTexts(*row).first() == name)
            return row->removalFailure();
    return {};
}

// The list's own error row, not a row's failed removal.
ErrorLine* errorRow(const QWidget& tab) {
    for (ErrorLine* line : tab.findChildren<ErrorLine*>()) {
        bool inRow = false;
        // Walks the whole chain of parents, since a row may hold its error line inside a nested
        // container and looking at the direct parent alone would miss that. The walk stops at the
        // first MachineRow found.
        for (QObject* up = line->parent(); up && !inRow; up = up->parent())
            inRow = qobject_cast<MachineRow*>(up) != nullptr;
        if (!inRow && line->isVisibleTo(&tab))
            return line;
    }
    return nullptr;
}

// Clicks the button whose text matches exactly, as a user would. It returns void because QVERIFY
// and QFAIL expand to a plain return; that return leaves only this helper, while the failure is
// still recorded for the running test.
void answer(QMessageBox* box, const QString& button) {
    QVERIFY(box);
    for (QAbstractButton* candidate : box->buttons())
        if (candidate->text() == button) {
            // The click may close the box and take its buttons with it, so the loop ends here and
            // touches no further candidate.
            candidate->click();
            return;
        }
    QFAIL(qPrintable("no button " + button));
}

// State for a preview model with the sample identity and the given computers. `saved` is the
// machine name in the config, the one the tab treats as this computer; nullopt leaves the state
// without a saved config. The phase is not set here and stays at the default of PreviewState.
PreviewState signedInWith(const QList<AccountMachine>& machines, std::optional<QString> saved) {
    PreviewState state;
    state.identity = SampleData::identity();
    state.machines = machines;
    if (saved) {
        BridgeConfig config = SampleData::emptyConfig();
        config.machine = *saved;
        state.saved = config;
    }
    return state;
}

// A base of its own: other tests keep tokens in the same keyring at the same time.
const QString relayBase = QStringLiteral("https://relay-settings.test");

// A store over the real keyring under the same service name the account client uses. Tests look
// through it at what was actually stored, independently of what the model holds in memory.
KeychainTokenStore keychain() {
    return KeychainTokenStore(AccountClient::keychainService);
}

} // namespace

// Checks that need no relay: the static functions for choosing, ordering and wording, single rows,
// and tabs over preview models. The one live model here runs without an account.
class TestAccountSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The missing account outranks the phase: signed in and signed out both give noAccount when
    // `withoutAccount` is true. Naming the machine already counts as having an account, so it
    // shares the alternative of signed in.
    void alternatives_data() {
        QTest::addColumn<bool>("withoutAccount");
        QTest::addColumn<AccountPhase>("phase");
        QTest::addColumn<Alternative>("alternative");
        QTest::newRow("no account, signed in")
            << true << AccountPhase::signedIn << Alternative::noAccount;
        QTest::newRow("no account, signed out")
            << true << AccountPhase::signedOut << Alternative::noAccount;
        QTest::newRow("signed out") << false << AccountPhase::signedOut << Alternative::signedOut;
        QTest::newRow("waiting") << false << AccountPhase::waitingForBrowser
                                 << Alternative::waitingForBrowser;
        QTest::newRow("naming") << false << AccountPhase::namingMachine << Alternative::account;
        QTest::newRow("signed in") << false << AccountPhase::signedIn << Alternative::account;
    }
    void alternatives() {
        QFETCH(bool, withoutAccount);
        QFETCH(AccountPhase, phase);
        QFETCH(Alternative, alternative);
        QCOMPARE(AccountSettings::alternative(withoutAccount, phase), alternative);
    }

    // The saved name moves to the front and the rest sort by plain character order. The input is
    // mac, z, m2; "m2" comes before "mac" because the digit 2 sorts before the letter a. With "z"
    // saved, the result is z, m2, mac. A saved name the account does not list changes nothing and
    // adds no row.
    void order_data() {
        QTest::addColumn<std::optional<QString>>("saved");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("this Mac sorts last by name")
            << std::optional<QString>("z") << QStringList{"z", "m2", "mac"};
        QTest::newRow("this Mac in the middle")
            << std::optional<QString>("mac") << QStringList{"mac", "m2", "z"};
        QTest::newRow("nothing saved") << std::optional<QString>() << QStringList{"m2", "mac", "z"};
        QTest::newRow("saved name not listed")
            << std::optional<QString>("desk") << QStringList{"m2", "mac", "z"};
    }
    void order() {
        QFETCH(std::optional<QString>, saved);
        QFETCH(QStringList, order);
        const QList<AccountMachine> listed = {machine("mac"), machine("z"), machine("m2")};
        QCOMPARE(names(AccountSettings::ordered(listed, saved)), order);
    }

    // Equal names keep the model's order; capitals sort before lower case.
    void orderIsStableAndPlain() {
        // The two machines called "b" differ only in agentVersion, which makes their order after
        // sorting observable: version 1 went in first and must still come first, at index 2 behind
        // "B" and "a".
        AccountMachine first = machine("b");
        first.agentVersion = QStringLiteral("1");
        AccountMachine second = machine("b");
        second.agentVersion = QStringLiteral("2");
        const QList<AccountMachine> sorted =
            AccountSettings::ordered({first, machine("a"), second, machine("B")}, std::nullopt);
        QCOMPARE(names(sorted), (QStringList{"B", "a", "b", "b"}));
        QCOMPARE(sorted.at(2).agentVersion, std::optional<QString>("1"));
    }

    // A connected computer shows "Connected" even though it was last seen three days ago. When it
    // is not connected, a known time gives "Last seen" and an unknown one "Not connected"; an
    // absent `connected` is treated like false. A missing server list reads the same as an empty
    // one, "0 servers", and exactly one server takes the singular.
    void detail_data() {
        // A fixed moment passed in as `now` keeps the relative wording independent of the clock:
        // 300 seconds before it is always "5 minutes ago".
        const QDateTime now(QDate(2026, 11, 15), QTime(12, 0), Qt::UTC);
        QTest::addColumn<AccountMachine>("mac");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("detail");
        QTest::newRow("connected")
            << machine("a", true, now.addDays(-3), 1) << now << "Connected · 1 server";
        QTest::newRow("never seen")
            << machine("a", std::nullopt, std::nullopt, 0) << now << "Not connected · 0 servers";
        QTest::newRow("no server list")
            << machine("a", false) << now << "Not connected · 0 servers";
        QTest::newRow("seen") << machine("a", false, now.addSecs(-300), 3) << now
                              << "Last seen 5 minutes ago · 3 servers";
        QTest::newRow("seen, connected absent") << machine("a", std::nullopt, now.addSecs(-300), 2)
                                                << now << "Last seen 5 minutes ago · 2 servers";
    }
    void detail() {
        QFETCH(AccountMachine, mac);
        QFETCH(QDateTime, now);
        QFETCH(QString, detail);
        QCOMPARE(MachineRow::detail(mac, now), detail);
    }

    // The computer to remove is always "mini". The warning about the computer in use appears only
    // when the saved name equals it; with nothing saved, no computer can be recognised as this
    // one, so the general text is used.
    void removalTexts_data() {
        QTest::addColumn<std::optional<QString>>("saved");
        QTest::addColumn<QString>("message");
        const QString thisComputer =
            "This is the computer you are using. Its connector URLs stop working "
            "until it registers again.";
        const QString other =
            "Its connector URLs stop working. It can join again by signing in on that computer.";
        QTest::newRow("this computer") << std::optional<QString>("mini") << thisComputer;
        QTest::newRow("another Mac") << std::optional<QString>("air") << other;
        QTest::newRow("nothing saved") << std::optional<QString>() << other;
    }
    void removalTexts() {
        QFETCH(std::optional<QString>, saved);
        QFETCH(QString, message);
        QCOMPARE(AccountSettings::removalMessage("mini", saved), message);
        QCOMPARE(AccountSettings::removalTitle("mini"), "Remove “mini” from your account?");
    }

    // Builds rows directly, without a tab. The second constructor argument decides the badge, the
    // empty callback stands for the removal action, and `now` is passed in as it is to `detail`.
    void rowsShowTheBadgeAndTooltip() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        AccountMachine versioned = machine("mini", true);
        versioned.agentVersion = QStringLiteral("1.4.0 <b>");
        MachineRow thisComputer(
            versioned, true, [] {}, now);
        QVERIFY(thisComputer.badge());
        QCOMPARE(thisComputer.badge()->text(), "This Computer");
        // The version is plain text, not markup.
        QString tip = thisComputer.label()->toolTip();
        // The tooltip holds non-breaking spaces, which look like ordinary ones in a failure
        // message but compare unequal, so they are replaced first.
        QCOMPARE(tip.replace(QChar(0xa0), u' '), "<p>Version 1.4.0 &lt;b&gt;</p>");
        // A screen reader reads the tooltip's words, not its markup.
        QCOMPARE(thisComputer.label()->accessibleDescription(), "Version 1.4.0 <b>");
        MachineRow other(
            machine("air"), false, [] {}, now);
        QVERIFY(!other.badge());
        // This machine has no agentVersion, so there is no version to tell and the tooltip must be
        // empty rather than an empty paragraph.
        QCOMPARE(other.label()->toolTip(), QString());
        QVERIFY(other.removeButton()->isEnabled());
        // Heard apart from its row, the button names its computer.
        QCOMPARE(other.removeButton()->accessibleName(), "Remove air…");
    }

    // What the preview's phases show.
    void sectionsByPhase_data() {
        // Two headers mean that the list of computers is shown as well; its header is the empty
        // string because its title is a label inside the section. While the browser is awaited the
        // sign-in button stays in place but is disabled.
        QTest::addColumn<AccountPhase>("phase");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("expectedButton");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("signed out")
            << AccountPhase::signedOut << QStringList{"Account"} << "Sign In with Email…" << true;
        QTest::newRow("waiting") << AccountPhase::waitingForBrowser << QStringList{"Account"}
                                 << "Sign In with Email…" << false;
        QTest::newRow("naming") << AccountPhase::namingMachine << QStringList{"Account", ""}
                                << "Sign Out…" << true;
        QTest::newRow("signed in")
            << AccountPhase::signedIn << QStringList{"Account", ""} << "Sign Out…" << true;
    }
    void sectionsByPhase() {
        QFETCH(AccountPhase, phase);
        QFETCH(QStringList, headers);
        QFETCH(QString, expectedButton);
        QFETCH(bool, enabled);
        // Starts from the full sample data and changes only the phase, so the signed-out rows also
        // show that an identity and computers present in the state do not bring up the list
        // section.
        PreviewState state = SampleData::populated(std::nullopt);
        state.phase = phase;
        PreviewFixture preview(state);
        AccountSettings tab(preview.model);
        QStringList shownHeaders;
        for (FormSection* section : tw::test::visibleSections(tab))
            shownHeaders.append(tw::test::headerOf(section));
        QCOMPARE(shownHeaders, headers);
        QAbstractButton* button = tw::test::buttonNamed(tab, expectedButton);
        QVERIFY(button);
        QCOMPARE(button->isEnabled(), enabled);
        if (headers.size() == 2) {
            QVERIFY(tw::test::labelTexts(tab).contains("Computers on This Account"));
            QCOMPARE(tw::test::footerOf(tw::test::visibleSections(tab).at(1)),
                     AccountSettings::machinesFooter);
            QVERIFY(tw::test::labelTexts(tab).contains(SampleData::email()));
        }
    }

    // The run without an account must offer no way in: a single section, no footer, the note, and
    // no sign-in button, not even a disabled one.
    void withoutAnAccountOnlyTheNote() {
        LiveFixture fixture; // TARN_WICK_NO_ACCOUNT=1
        fixture.start();
        AccountSettings tab(*fixture.model);
        const auto sections = tw::test::visibleSections(tab);
        QCOMPARE(sections.size(), 1);
        QCOMPARE(tw::test::headerOf(sections.first()), "Account");
        QCOMPARE(tw::test::footerOf(sections.first()), QString());
        QVERIFY(tw::test::labelTexts(tab).contains(
            "This run has no account (TARN_WICK_NO_ACCOUNT is set)."));
        QVERIFY(!tw::test::buttonNamed(tab, "Sign In with Email…"));
    }

    // The order in the tab: this Mac first with its badge; nothing saved, no badge.
    void listOrderInTheTab_data() {
        QTest::addColumn<std::optional<QString>>("saved");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("badges");
        QTest::newRow("saved z") << std::optional<QString>("z") << QStringList{"z", "m2", "mac"}
                                 << 1;
        QTest::newRow("nothing saved")
            << std::optional<QString>() << QStringList{"m2", "mac", "z"} << 0;
    }
    // Takes the ordering rule through to the widgets. The badge count also guards against marking
    // more than the saved computer, and since the list has entries, neither the empty row nor the
    // loading row may show.
    void listOrderInTheTab() {
        QFETCH(std::optional<QString>, saved);
        QFETCH(QStringList, rows);
        QFETCH(int, badges);
        PreviewFixture preview(signedInWith({machine("mac"), machine("z"), machine("m2")}, saved));
        AccountSettings tab(preview.model);
        QCOMPARE(rowNames(tab), rows);
        int shownBadges = 0;
        for (MachineRow* row : shownRows(tab))
            shownBadges += row->badge() ? 1 : 0;
        QCOMPARE(shownBadges, badges);
        QVERIFY(!tw::test::labelTexts(tab).contains("No computers are registered yet."));
        QVERIFY(!tw::test::labelTexts(tab).contains("Loading…"));
    }

    // In a preview the dialogs only close; the name being removed is the row's.
    void previewRemovalOnlyCloses() {
        PreviewFixture preview(signedInWith({machine("mac"), machine("z")}, "z"));
        QWidget window;
        auto* tab = new AccountSettings(preview.model, &window);
        window.show();
        // "z" is the saved name and so the first row, although the list has it second. A dialog
        // naming "mac" would mean that the button was tied to the model's order instead of the
        // row's.
        shownRows(*tab).first()->removeButton()->click();
        QMessageBox* box = tab->confirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), "Remove “z” from your account?");
        QCOMPARE(box->informativeText(), AccountSettings::removalMessage("z", "z"));
        answer(box, "Remove");
        // The box may need a turn of the event loop to go away, so its end is waited for. Both
        // rows must still be there afterwards, since confirming in a preview removes nothing.
        QTRY_VERIFY(!tab->confirmation());
        QCOMPARE(rowNames(*tab), (QStringList{"z", "mac"}));
    }
};

// The tab against a signed-in model: a stand-in relay behind an https base and the real
// Secret Service holding the tokens.
class TestAccountSettingsLive : public QObject {
    Q_OBJECT

    std::unique_ptr<tw::test::StandInRelay> relay;
    // Members are destroyed in reverse order of declaration, so the fixture, whose model talks to
    // the relay, goes before the relay even without `cleanup`.
    std::unique_ptr<LiveFixture> fixture;
    // What `start` wrote to the config file, kept so that a test can show later that the file
    // still says the same.
    BridgeConfig written;

    // A model of this relay base whose tokens are in the Secret Service; not started.
    void makeFixture() {
        // The callback adjusts the model's setup. The transport sends requests for relayBase to
        // the local relay's address, so the model works with an https base throughout. `relay` is
        // read in the callback and must already be set, which `init` sees to.
        fixture = std::make_unique<LiveFixture>(
            [this](AppModelSetup& setup) {
                auto transport = std::make_shared<tw::test::RedirectingTransport>();
                transport->route(relayBase, relay->base());
                setup.transport = transport;
                setup.tokenStore = nullptr; // the Secret Service
            },
            true);
    }

    // A config that already ties this computer to the account. The account value equals the uid in
    // the relay's /api/me reply, and the base equals the key under which `storeTokens` saves.
    static BridgeConfig registered() {
        BridgeConfig config = tw::test::ModelSandbox::config(QStringLiteral("studio"));
        config.publicBase = relayBase;
        config.account = QStringLiteral("u-1");
        return config;
    }

    // The access token has an hour left. By default the relay has no reply for /oauth/token, so a
    // model that tried to refresh would get the 404 fallback; a test that needs a refresh scripts
    // it itself.
    static void storeTokens() {
        keychain().save(
            TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(3600)},
            relayBase);
    }

    // Signed in and registered as "studio"; `withAgent` adds the agent script, so that the
    // bridge runs.
    void start(bool withAgent = false) {
        // Config, agent script and tokens all come before the model starts, because it picks up
        // the saved sign-in from them. Both waits matter: the phase can be signedIn before the
        // identity has arrived from the relay.
        makeFixture();
        written = fixture->sandbox.writeConfig(registered());
        if (withAgent)
            fixture->sandbox.addAgentScript();
        storeTokens();
        fixture->start();
        QTRY_COMPARE_WITH_TIMEOUT(fixture->model->phase(), AccountPhase::signedIn, deadline);
        QTRY_VERIFY_WITH_TIMEOUT(fixture->model->identity().has_value(), deadline);
    }

    // Counts requests the relay really received. Tests take the count before an action and compare
    // the difference, so loads made earlier do not matter.
    qsizetype listRequests() const { return relay->requests("GET", "/api/machines").size(); }
    bool agentRuns() const {
        return fixture->model->supervisorState().kind == DaemonSupervisor::State::Kind::running;
    }
    QByteArray configBytes() const { return test::readFile(fixture->sandbox.configPath()); }

    // The tab in `window` once it lists both computers, after Remove… → Remove on "laptop";
    // none when the list does not come.
    AccountSettings* removeLaptop(QWidget& window) {
        // The window owns the tab, so the returned pointer is valid only as long as the caller's
        // window.
        auto* tab = new AccountSettings(*fixture->model, &window);
        window.show();
        if (!QTest::qWaitFor(
                [&] {
                    return rowNames(*tab) == QStringList{"studio", "laptop"};
                },
                deadline))
            return nullptr;
        // "studio" is the saved name and comes first, which leaves "laptop" last. The function
        // returns right after confirming and does not wait for the relay's answer, so callers wait
        // for the outcome they expect.
        shownRows(*tab).last()->removeButton()->click();
        answer(tab->confirmation(), "Remove");
        return tab;
    }

private Q_SLOTS:
    void init() {
        TW_REQUIRE_SERVICE(tw::test::secretServiceAvailable(), "Secret Service");
        // Tokens left in the keyring by an interrupted run would otherwise sign this test in with
        // old data.
        keychain().remove(relayBase);
        relay = std::make_unique<tw::test::StandInRelay>();
        relay->on("POST", "/oauth/register", {Reply::json(201, R"({"client_id":"client-1"})")});
        relay->on("GET", "/api/me",
                  {Reply::json(200, R"({"email":"ada@example.com","uid":"u-1"})")});
        // The relay lists laptop first while the tab must show studio first, so each check of the
        // rows also covers the ordering. A test replaces this reply by calling `on` again for the
        // same path before `start`.
        relay->on(
            "GET", "/api/machines",
            {Reply::json(200, R"({"machines":[{"machine":"laptop"},{"machine":"studio"}]})")});
        // Removals succeed unless a test scripts a reply for that computer. Other paths without a
        // reply get a 404 instead of leaving the model waiting.
        relay->setFallback([](const tw::test::StandInRelay::Request& request) {
            if (request.method == "DELETE")
                return Reply{204, {}, {}};
            return Reply::json(404, R"({"error":"not_found"})");
        });
    }
    void cleanup() {
        // The model goes first, while the relay it may still be calling exists; the tokens go
        // last, once no model is left to write them again.
        fixture.reset();
        relay.reset();
        keychain().remove(relayBase);
    }

    void showingAndRefreshingLoadTheList() {
        start();
        AccountSettings tab(*fixture->model);
        // Counted after the tab is built and before it is shown, so the one extra request is due
        // to showing it and the second to the refresh button.
        const qsizetype before = listRequests();
        tab.show();
        QTRY_COMPARE_WITH_TIMEOUT(listRequests(), before + 1, deadline);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(tab), (QStringList{"studio", "laptop"}), deadline);
        QVERIFY(tw::test::labelTexts(tab).contains("ada@example.com"));

        auto* refresh = tab.findChild<QToolButton*>();
        QCOMPARE(refresh->toolTip(), "Refresh the list");
        refresh->click();
        QTRY_COMPARE_WITH_TIMEOUT(listRequests(), before + 2, deadline);
    }

    // Removing the computer in use takes it off the account's list but does not sign out: the
    // phase, the config file down to the byte, and the stored tokens stay as they were.
    void removingThisComputerKeepsTheAccount() {
        start();
        QWidget window;
        auto* tab = new AccountSettings(*fixture->model, &window);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*tab), (QStringList{"studio", "laptop"}), deadline);
        const QByteArray before = configBytes();

        shownRows(*tab).first()->removeButton()->click();
        QCOMPARE(tab->confirmation()->informativeText(),
                 AccountSettings::removalMessage("studio", "studio"));
        answer(tab->confirmation(), "Remove");
        QTRY_COMPARE_WITH_TIMEOUT(relay->requests("DELETE", "/api/machines/studio").size(), 1,
                                  deadline);
        // The scripted list still names both computers, so the row cannot go because of a new
        // answer from the relay; the accepted removal itself has to drop it.
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*tab), QStringList{"laptop"}, deadline);
        QCOMPARE(fixture->model->phase(), AccountPhase::signedIn);
        QCOMPARE(configBytes(), before);
        QVERIFY(keychain().load(relayBase).has_value());
    }

    // A failed removal is said beside the row it concerns, not as the list's error.
    void aFailedRemovalIsSaidBesideItsRow() {
        relay->on("DELETE", "/api/machines/laptop",
                  {Reply::json(500, R"({"message":"Try later."})")});
        start();
        QWidget window;
        AccountSettings* tab = removeLaptop(window);
        QVERIFY(tab);
        QTRY_COMPARE_WITH_TIMEOUT(
            removalFailureOf(*tab, "laptop"),
            QStringLiteral("\u201claptop\u201d could not be removed: Try later."), deadline);
        // The failure belongs to one row only: the other row and the list's own error line stay
        // empty, and the refused computer remains listed.
        QCOMPARE(removalFailureOf(*tab, "studio"), QString());
        QVERIFY(!errorRow(*tab));
        QCOMPARE(rowNames(*tab), (QStringList{"studio", "laptop"}));
    }

    // A removal the relay refuses because the sign-in is over (401, and the refresh refused):
    // the tab, the keyring and the bridge all end the session, and the tab says why.
    void aRefusedSignInWhileRemovingEndsTheSession() {
        relay->on("DELETE", "/api/machines/laptop", {Reply::json(401, R"({"error":"expired"})")});
        relay->on("POST", "/oauth/token", {Reply::json(400, R"({"error":"invalid_grant"})")});
        // The agent has to be seen running before the removal; otherwise the later check that it
        // stopped would pass without showing anything.
        start(true);
        QTRY_VERIFY_WITH_TIMEOUT(agentRuns(), deadline);
        QWidget window;
        AccountSettings* tab = removeLaptop(window);
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tw::test::labelTexts(*tab).contains("Not signed in"), deadline);
        QVERIFY(tw::test::labelTexts(*tab).contains("Your sign-in has ended. Sign in again."));
        QVERIFY(!tw::test::labelTexts(*tab).contains("ada@example.com"));
        QVERIFY(tw::test::buttonNamed(*tab, "Sign In with Email…")->isEnabled());
        // Compared without a wait: once the tab says the session has ended, the tokens must
        // already be gone. The bridge may take longer to stop, so that is polled.
        QCOMPARE(keychain().load(relayBase), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!agentRuns(), deadline);
        QCOMPARE(fixture->model->daemonSummary(), QStringLiteral("Not signed in"));
    }

    // A removal that failed while the relay was away: its note under the row goes with the
    // next list the relay answers.
    void aRemovalErrorGoesWithTheNextGoodList() {
        Reply gone;
        // The relay goes away on this request instead of answering it and stays away until
        // comeBack(), so the removal fails for want of a connection, not through an error status.
        gone.goesDown = true;
        relay->on("DELETE", "/api/machines/laptop", {gone, Reply{204, {}, {}}});
        start();
        QWidget window;
        AccountSettings* tab = removeLaptop(window);
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(!removalFailureOf(*tab, "laptop").isEmpty(), deadline);
        // Only the beginning is compared, because the rest is the text of the underlying network
        // error, which can vary.
        QVERIFY(
            removalFailureOf(*tab, "laptop")
                .startsWith(
                    "\u201claptop\u201d could not be removed: The bridge could not be reached: "));

        relay->comeBack();
        const qsizetype before = listRequests();
        tab->findChild<QToolButton*>()->click();
        QTRY_COMPARE_WITH_TIMEOUT(listRequests(), before + 1, deadline);
        // While the list reloads, no row shows and so no note either: wait for the rows.
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(*tab) == (QStringList{"studio", "laptop"}) &&
                                     removalFailureOf(*tab, "laptop").isEmpty(),
                                 deadline);
        QCOMPARE(removalFailureOf(*tab, "laptop"), QString());
        QCOMPARE(rowNames(*tab), (QStringList{"studio", "laptop"}));
        QVERIFY(!errorRow(*tab));
    }

    // A file that does not read: the tab does not call the user signed out; it says that the
    // account waits for the file, and why the sign-in button is off. Once the file reads,
    // the stored sign-in is back.
    void anUnreadableFileKeepsTheAccountWaiting() {
        // Set up by hand, since `start` writes a readable config and waits for the signed-in
        // phase. The JSON breaks off after a key, so it cannot be parsed, while valid tokens are
        // already in the keyring.
        makeFixture();
        fixture->sandbox.writeFile(fixture->sandbox.configPath(), "{ \"machine\": ");
        storeTokens();
        fixture->start();
        QWidget window;
        auto* tab = new AccountSettings(*fixture->model, &window);
        window.show();
        const QStringList texts = tw::test::labelTexts(*tab);
        QVERIFY(texts.contains(AccountSettings::waitingForFileLabel));
        QVERIFY(texts.contains(AccountSettings::waitingForFileText));
        QVERIFY(!texts.contains("Not signed in"));
        QAbstractButton* signIn = tw::test::buttonNamed(*tab, "Sign In with Email…");
        QVERIFY(signIn && !signIn->isEnabled());
        QCOMPARE(signIn->toolTip(), AccountSettings::waitingForFileText);

        // Repairing the file and reloading it must be enough. The tokens stored at the beginning
        // are used again, without a new sign-in, and the waiting text goes.
        fixture->sandbox.writeConfig(registered());
        fixture->model->reloadConfig();
        QTRY_VERIFY_WITH_TIMEOUT(tw::test::labelTexts(*tab).contains("ada@example.com"), deadline);
        QVERIFY(!tw::test::labelTexts(*tab).contains(AccountSettings::waitingForFileText));
        QVERIFY(keychain().load(relayBase).has_value());
    }

    // A failed refresh shows the error above the Macs already listed.
    void aFailedRefreshShowsTheErrorAboveTheList() {
        // Replies are used in order: the first load gets the list, the refresh gets the error. The
        // error must not wipe out the computers already known.
        relay->on("GET", "/api/machines",
                  {Reply::json(200, R"({"machines":[{"machine":"laptop"}]})"),
                   Reply::json(500, R"({"message":"The relay is down."})")});
        start();
        QWidget window;
        auto* tab = new AccountSettings(*fixture->model, &window);
        window.resize(580, 520);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*tab), QStringList{"laptop"}, deadline);
        const qsizetype before = listRequests();
        tab->findChild<QToolButton*>()->click();
        QTRY_VERIFY_WITH_TIMEOUT(errorRow(*tab), deadline);
        // No wait is needed here: the error on screen is the result of that request, so the relay
        // has counted it by now.
        QCOMPARE(listRequests(), before + 1);
        QCOMPARE(errorRow(*tab)->text(), *fixture->model->machinesError());
        QCOMPARE(rowNames(*tab), QStringList{"laptop"});
        // Both positions are mapped into the tab's coordinates, because each widget's own y is
        // relative to its parent and the two may have different parents.
        QVERIFY(errorRow(*tab)->mapTo(tab, QPoint()).y() <
                shownRows(*tab).first()->mapTo(tab, QPoint()).y());
    }

    // Before the first answer the loading row; a first failure shows only the error; an empty
    // list that then fails to refresh shows both the error and the empty row.
    void loadingEmptyAndFailed() {
        relay->on("GET", "/api/machines",
                  {Reply::json(200, R"({"machines":[]})"),
                   Reply::json(500, R"({"message":"The relay is down."})")});
        start();
        QWidget window;
        auto* tab = new AccountSettings(*fixture->model, &window);
        // The list may have been answered during the waits in `start`, in which case the loading
        // row is rightly absent. It is only expected while the model has no list yet.
        if (!fixture->model->machinesLoaded())
            QVERIFY(tw::test::labelTexts(*tab).contains("Loading…"));
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(
            tw::test::labelTexts(*tab).contains("No computers are registered yet."), deadline);
        QVERIFY(!tw::test::labelTexts(*tab).contains("Loading…"));
        tab->findChild<QToolButton*>()->click();
        QTRY_VERIFY_WITH_TIMEOUT(errorRow(*tab), deadline);
        // The empty list from the first load is still the last known state, so its row stays
        // beside the error.
        QVERIFY(tw::test::labelTexts(*tab).contains("No computers are registered yet."));
    }

    // Here no list has ever arrived, so the tab cannot claim that there are no computers, and with
    // the request finished it is not loading either. Only the error remains.
    void firstLoadFailing() {
        relay->on("GET", "/api/machines",
                  {Reply::json(500, R"({"message":"The relay is down."})")});
        start();
        QWidget window;
        auto* tab = new AccountSettings(*fixture->model, &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(errorRow(*tab), deadline);
        QVERIFY(!tw::test::labelTexts(*tab).contains("Loading…"));
        QVERIFY(!tw::test::labelTexts(*tab).contains("No computers are registered yet."));
    }

    // A removal the relay takes: the list's error from an earlier refresh goes with it.
    void aRemovalClearsTheListError() {
        // The refresh fails after a good first load, so the error and both rows stand together
        // when the removal begins. Since no further good list is scripted, the error can only go
        // because of the removal itself.
        relay->on("GET", "/api/machines",
                  {Reply::json(200, R"({"machines":[{"machine":"laptop"},{"machine":"studio"}]})"),
                   Reply::json(500, R"({"message":"The relay is down."})")});
        start();
        QWidget window;
        auto* tab = new AccountSettings(*fixture->model, &window);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*tab), (QStringList{"studio", "laptop"}), deadline);
        tab->findChild<QToolButton*>()->click();
        QTRY_VERIFY_WITH_TIMEOUT(errorRow(*tab), deadline);

        shownRows(*tab).last()->removeButton()->click();
        answer(tab->confirmation(), "Remove");
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*tab), QStringList{"studio"}, deadline);
        QVERIFY(!errorRow(*tab));
        QCOMPARE(fixture->model->machinesError(), std::nullopt);
    }

    // A keyring locked at start: the tab keeps the account, says the keyring is locked and
    // what to do; once unlocked, Refresh lists the computers.
    void aLockedKeyringIsSaidAboveTheList() {
        const auto store = std::make_shared<tw::test::FaultyTokenStore>();
        // The tokens go in before the fault is set, so the store holds a sign-in that it cannot
        // hand out, as a locked keyring does. The test keeps its own pointer to the store to lift
        // the fault later.
        store->put(TokenSet{"access-1", "refresh-1", QDateTime::currentDateTimeUtc().addSecs(3600)},
                   relayBase);
        store->setFault(tw::test::FaultyTokenStore::Fault::locked);
        // Builds the fixture itself because `makeFixture` always chooses the Secret Service. Apart
        // from the token store, the setup is the same.
        fixture = std::make_unique<LiveFixture>(
            [this, store](AppModelSetup& setup) {
                auto transport = std::make_shared<tw::test::RedirectingTransport>();
                transport->route(relayBase, relay->base());
                setup.transport = transport;
                setup.tokenStore = store;
            },
            true);
        written = fixture->sandbox.writeConfig(registered());
        fixture->start();
        QWidget window;
        auto* tab = new AccountSettings(*fixture->model, &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(errorRow(*tab), deadline);
        QCOMPARE(errorRow(*tab)->text(),
                 QStringLiteral("The keyring is locked, and your sign-in is kept in it. Unlock "
                                "the keyring, then try again."));
        QVERIFY(!tw::test::labelTexts(*tab).contains("Not signed in"));
        // The Sign Out button shows that the tab still counts the account as present: a keyring
        // that cannot be read is not the same as one without tokens.
        QVERIFY(tw::test::buttonNamed(*tab, "Sign Out…"));

        store->setFault(tw::test::FaultyTokenStore::Fault::none);
        // Refresh has to read the tokens again, not just repeat the list request. The email
        // arriving afterwards shows that the identity, which could not be fetched while locked, is
        // made up for too.
        tab->findChild<QToolButton*>()->click();
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*tab), (QStringList{"studio", "laptop"}), deadline);
        QVERIFY(!errorRow(*tab));
        QTRY_VERIFY_WITH_TIMEOUT(tw::test::labelTexts(*tab).contains("ada@example.com"), deadline);
    }

    void signOutThenSignIn() {
        start();
        QWidget window;
        auto* tab = new AccountSettings(*fixture->model, &window);
        window.show();
        tw::test::buttonNamed(*tab, "Sign Out…")->click();
        QCOMPARE(tab->confirmation()->text(), "Sign out of Tarn Wick?");
        answer(tab->confirmation(), "Sign Out");
        QTRY_COMPARE_WITH_TIMEOUT(fixture->model->phase(), AccountPhase::signedOut, deadline);
        // The keyring is cleared on the store's own thread, right after the phase changes.
        QTRY_COMPARE_WITH_TIMEOUT(keychain().load(relayBase), std::nullopt, deadline);
        // Signing out ends the session but leaves the config alone, including the machine name and
        // account, so it must equal what `start` wrote.
        QCOMPARE(ConfigStore(fixture->sandbox.configPath()).load().config, written);
        QTRY_VERIFY(tw::test::labelTexts(*tab).contains("Not signed in"));

        QAbstractButton* signIn = tw::test::buttonNamed(*tab, "Sign In with Email…");
        QVERIFY(signIn);
        signIn->click();
        // The sandbox records addresses instead of opening a browser. This is a reference, so the
        // wait sees the entry added after the click. No one completes the sign-in, which is why
        // the button must end up disabled, as in the waiting phase.
        const auto& opened = fixture->sandbox.urlOpener->opened;
        QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), deadline);
        QVERIFY(opened.last().toString().startsWith(relayBase + "/oauth/authorize?"));
        QTRY_VERIFY(!tw::test::buttonNamed(*tab, "Sign In with Email…")->isEnabled());
    }
};

// Both suites run in one process under one QApplication, which widgets need before they are
// created. The results are joined with `|`, not `||`, so that a failure in one suite does not skip
// the other, and the exit code is zero only when both pass.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TestAccountSettings rules;
    TestAccountSettingsLive live;
    return QTest::qExec(&rules, argc, argv) | QTest::qExec(&live, argc, argv);
}

#include "tst_accountsettings.moc"
