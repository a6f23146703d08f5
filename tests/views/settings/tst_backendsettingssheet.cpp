/*
 * Exercises the dialog that switches between the hosted backend and a self-hosted one, from the
 * prefilled fields to the configuration file on disk. The static prefill() and addresses() are
 * checked without a dialog; the other cases build a model, open a sheet on it and read back its
 * widgets. SignedOut supplies a live model over a sandboxed file, so a case can compare the file
 * before and after a save. PreviewFixture supplies a model in a fixed state that refuses the
 * switch. choose() fills in the picker and both fields, and has to come after open(), which resets
 * them from the model.
 */
#include "SettingsFixture.h"
#include "core/config/ConfigStore.h"
#include "views/settings/BackendSettingsSheet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QtTest>

using namespace tw;
using Choice = BackendSettingsSheet::Choice;
using tw::test::LiveFixture;
using tw::test::PreviewFixture;

// Makes Choice a type that QTest can hold in a data column, as prefill_data() does. The macro has
// to stand outside namespaces, hence the full name.
Q_DECLARE_METATYPE(tw::BackendSettingsSheet::Choice)

namespace {

// Both refusal texts are compared whole with the sheet's labels in refusedSave(), so rewording
// them in the application means changing them here too.
const QString originText =
    QStringLiteral("Enter an HTTPS origin without a path, credentials, or query.");
const QString wssText = QStringLiteral("Enter a WSS URL without credentials or a query.");

// The account and the server give a switch something to change: goodAddressesAreSaved() expects
// the account gone and "notes" turned off, and carryOverNote() needs a server for the note to
// appear.
BridgeConfig withServers() {
    BridgeConfig config = tw::test::ModelSandbox::config();
    config.account = QStringLiteral("acct-1");
    config.servers.insert(QStringLiteral("notes"), SampleData::node(QStringLiteral("notes-mcp")));
    return config;
}

// A signed-out model with an account required: the backend may be changed.
struct SignedOut {
    SignedOut() {
        written = fixture.sandbox.writeConfig(withServers());
        fixture.start();
    }
    // Raw bytes rather than a parsed configuration, so a rewrite that altered just the layout of
    // the file would be noticed as well.
    QByteArray fileBytes() const { return test::readFile(fixture.sandbox.configPath()); }
    // The empty first argument leaves out the setup hook; true requires an account. Without that
    // requirement the model would run without an account, count as signed in and keep its backend
    // fixed.
    LiveFixture fixture{{}, true};
    BridgeConfig written;
};

// Picker index 0 is hosting and 1 is self-hosted. The fields are set in both cases, so a hosted
// choice can be tested with leftover text in its hidden fields.
void choose(BackendSettingsSheet& sheet, bool selfHosted, const QString& base = {},
            const QString& endpoint = {}) {
    sheet.hostingPicker()->setCurrentIndex(selfHosted ? 1 : 0);
    sheet.addressField()->setText(base);
    sheet.connectionField()->setText(endpoint);
}

} // namespace

class TestBackendSettingsSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A configuration prefills as hosted when its endpoint is the hosted one and its base is
    // either missing or exactly the hosted base. Choice{} stands for that result: hosting, with
    // both addresses empty.
    void prefill_data() {
        QTest::addColumn<std::optional<QString>>("publicBase");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<Choice>("expected");
        const QString hostedBase = BridgeConfig::defaultPublicBase();
        const QString hostedEndpoint = BridgeConfig::defaultEndpoint();
        QTest::newRow("hosted, no base") << std::optional<QString>() << hostedEndpoint << Choice{};
        QTest::newRow("hosted, base written out")
            << std::optional<QString>(hostedBase) << hostedEndpoint << Choice{};
        QTest::newRow("self-hosted")
            << std::optional<QString>("https://relay.example.org") << "wss://relay.example.org/d"
            << Choice{true, "https://relay.example.org", "wss://relay.example.org/d"};
        // The base is compared as text: one extra slash at the end is enough to make it
        // self-hosted, and the slash is kept.
        QTest::newRow("hosted base with a slash")
            << std::optional<QString>(hostedBase + "/") << hostedEndpoint
            << Choice{true, hostedBase + "/", hostedEndpoint};
        // One address of its own makes the whole choice self-hosted. The missing base is then
        // filled in with the hosted default instead of staying empty.
        QTest::newRow("own endpoint only")
            << std::optional<QString>() << "wss://relay.example.org/d"
            << Choice{true, hostedBase, "wss://relay.example.org/d"};
    }
    void prefill() {
        QFETCH(std::optional<QString>, publicBase);
        QFETCH(QString, endpoint);
        QFETCH(Choice, expected);
        BridgeConfig config;
        config.publicBase = publicBase;
        config.endpoint = endpoint;
        QCOMPARE(BackendSettingsSheet::prefill(config), expected);
    }

    // Hosted saves pass the hosted addresses whatever the hidden fields hold.
    void addressesHandedOver() {
        const auto hosted =
            BackendSettingsSheet::addresses({false, "https://x.example", "wss://x"});
        QCOMPARE(hosted.first, BridgeConfig::defaultPublicBase());
        QCOMPARE(hosted.second, BridgeConfig::defaultEndpoint());
        // The blanks around the base come back untouched: addresses() picks which pair to pass on
        // and does not trim it.
        const auto own = BackendSettingsSheet::addresses({true, " https://x.example ", "wss://x"});
        QCOMPARE(own.first, " https://x.example ");
        QCOMPARE(own.second, "wss://x");
    }

    void presentsTheConfigurationInUse() {
        PreviewState state;
        state.phase = AccountPhase::signedOut;
        BridgeConfig config = SampleData::config();
        config.publicBase = QStringLiteral("https://relay.example.org");
        config.endpoint = QStringLiteral("wss://relay.example.org/device");
        state.saved = config;
        PreviewFixture preview(state);
        // Declared before the sheets so that it is destroyed after them: a parent widget deletes
        // its remaining children, which must not happen to a sheet on the stack. It is never
        // shown, which is fine because a dialog is its own window.
        QWidget host;
        BackendSettingsSheet sheet(preview.model, &host);
        sheet.open();
        QCOMPARE(sheet.width(), BackendSettingsSheet::sheetWidth);
        QCOMPARE(sheet.hostingPicker()->currentText(), "Self-hosted");
        QVERIFY(sheet.addressField()->isVisible());
        QCOMPARE(sheet.addressField()->text(), "https://relay.example.org");
        QCOMPARE(sheet.connectionField()->text(), "wss://relay.example.org/device");

        // A hosted configuration: the picker on hosting, empty fields with their prompts.
        state.saved = SampleData::config();
        PreviewFixture hosted(state);
        BackendSettingsSheet hostedSheet(hosted.model, &host);
        hostedSheet.open();
        QCOMPARE(hostedSheet.hostingPicker()->currentText(), "Tarn Wick hosting");
        QVERIFY(!hostedSheet.addressField()->isVisible());
        hostedSheet.hostingPicker()->setCurrentIndex(1);
        QVERIFY(hostedSheet.addressField()->isVisible());
        QCOMPARE(hostedSheet.addressField()->text(), QString());
        QCOMPARE(hostedSheet.addressField()->placeholderText(), "https://relay.example.com");
        QCOMPARE(hostedSheet.connectionField()->placeholderText(), "wss://relay.example.com");
    }

    // Refused addresses keep the sheet open with the model's text; nothing is written.
    void refusedSave_data() {
        // Each row breaks one address and leaves the other good, so the expected text can come
        // from one rule alone. The last row therefore pairs a good base with a ws endpoint.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("error");
        const QString good = QStringLiteral("wss://relay.example.org/device");
        QTest::newRow("empty base") << "" << good << originText;
        QTest::newRow("base with a path") << "https://relay.example.org/api" << good << originText;
        QTest::newRow("base with a query") << "https://relay.example.org?a=1" << good << originText;
        QTest::newRow("ws elsewhere") << "https://relay.example.org"
                                      << "ws://relay.example.com" << wssText;
    }
    void refusedSave() {
        QFETCH(QString, base);
        QFETCH(QString, endpoint);
        QFETCH(QString, error);
        SignedOut world;
        const QByteArray before = world.fileBytes();
        QWidget host;
        BackendSettingsSheet sheet(*world.fixture.model, &host);
        sheet.open();
        choose(sheet, true, base, endpoint);
        sheet.saveButton()->click();
        QVERIFY(sheet.isVisible());
        QVERIFY(tw::test::labelTexts(sheet).contains(error));
        QCOMPARE(world.fileBytes(), before);
        QCOMPARE(sheet.addressField()->text(), base); // kept for correcting

        // Changing a field does not clear it; the next save does.
        sheet.addressField()->setText("https://relay.example.org");
        QVERIFY(tw::test::labelTexts(sheet).contains(error));
        // Now both fields are good in each row, whichever of them was refused, so the second click
        // can save and close.
        sheet.connectionField()->setText(QStringLiteral("wss://relay.example.org/device"));
        sheet.saveButton()->click();
        QVERIFY(!sheet.isVisible());
    }

    // The hidden texts must not count: a hosted choice passes the hosted addresses. The file holds
    // an account and a server, so a needless switch would also show up as a lost account in the
    // byte comparison.
    void hostedOnHostedClosesWithoutWriting() {
        SignedOut world;
        const QByteArray before = world.fileBytes();
        QWidget host;
        BackendSettingsSheet sheet(*world.fixture.model, &host);
        sheet.open();
        choose(sheet, false, "https://hidden.example", "wss://hidden.example");
        sheet.saveButton()->click();
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QCOMPARE(world.fileBytes(), before);
    }

    void goodAddressesAreSaved() {
        SignedOut world;
        QWidget host;
        BackendSettingsSheet sheet(*world.fixture.model, &host);
        sheet.open();
        choose(sheet, true, "https://relay.example.org/", "wss://relay.example.org/device");
        sheet.saveButton()->click();
        QVERIFY(!sheet.isVisible());
        const BridgeConfig saved = ConfigStore(world.fixture.sandbox.configPath()).load().config;
        QCOMPARE(saved.effectivePublicBase(), "https://relay.example.org");
        QCOMPARE(saved.endpoint, "wss://relay.example.org/device");
        // A switch drops the account: the file started with "acct-1" and comes back without one.
        // The server comes back turned off, as the note in carryOverNote() tells the user.
        QCOMPARE(saved.account, std::nullopt);
        QCOMPARE(saved.servers.value("notes").isEnabled(), false);
    }

    // The note follows the configuration's servers, not the picker.
    void carryOverNote() {
        SignedOut world;
        QWidget host;
        BackendSettingsSheet sheet(*world.fixture.model, &host);
        sheet.open();
        const QString note = QStringLiteral(
            "When you switch backends, your server settings carry over with servers turned off. "
            "Review access and turn them back on after signing in.");
        QVERIFY(tw::test::labelTexts(sheet).contains(note));
        sheet.hostingPicker()->setCurrentIndex(1);
        QVERIFY(tw::test::labelTexts(sheet).contains(note));

        PreviewState state;
        state.phase = AccountPhase::signedOut;
        state.saved = SampleData::emptyConfig();
        PreviewFixture empty(state);
        BackendSettingsSheet emptySheet(empty.model, &host);
        emptySheet.open();
        QVERIFY(!tw::test::labelTexts(emptySheet).contains(note));
    }

    // Not being signed in is not enough to allow a save: while a sign-in is waiting for the
    // browser, the button is disabled as well.
    void saveFollowsCanChangeBackend_data() {
        QTest::addColumn<AccountPhase>("phase");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("signed in") << AccountPhase::signedIn << false;
        QTest::newRow("waiting for the browser") << AccountPhase::waitingForBrowser << false;
        QTest::newRow("signed out") << AccountPhase::signedOut << true;
    }
    void saveFollowsCanChangeBackend() {
        QFETCH(AccountPhase, phase);
        QFETCH(bool, enabled);
        PreviewState state;
        state.phase = phase;
        PreviewFixture preview(state);
        QWidget host;
        BackendSettingsSheet sheet(preview.model, &host);
        sheet.open();
        QCOMPARE(sheet.saveButton()->isEnabled(), enabled);
    }

    // A preview refuses like a signed-in model would, and says so.
    void refusalIsShown() {
        PreviewState state;
        state.phase = AccountPhase::signedOut;
        PreviewFixture preview(state);
        QWidget host;
        BackendSettingsSheet sheet(preview.model, &host);
        sheet.open();
        // click() does nothing on a disabled button, so the signed-out phase set above is what
        // lets the request reach the model and the model's refusal reach the sheet.
        sheet.saveButton()->click();
        QVERIFY(sheet.isVisible());
        QVERIFY(tw::test::labelTexts(sheet).contains("Sign out before changing backends."));
    }

    void escapeCancelsAndReturnSaves() {
        SignedOut world;
        const QByteArray before = world.fileBytes();
        QWidget host;
        BackendSettingsSheet sheet(*world.fixture.model, &host);
        sheet.open();
        choose(sheet, true, "https://relay.example.org", "wss://relay.example.org/device");
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QCOMPARE(world.fileBytes(), before);

        sheet.open(); // a new presentation starts from the model again
        QCOMPARE(sheet.hostingPicker()->currentIndex(), 0);
        choose(sheet, true, "https://relay.example.org", "wss://relay.example.org/device");
        // The key goes to a field, as it would while typing an address, and has to save just as
        // the button does.
        QTest::keyClick(sheet.connectionField(), Qt::Key_Return);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(ConfigStore(world.fixture.sandbox.configPath()).load().config.endpoint,
                 "wss://relay.example.org/device");
    }
};

QTEST_MAIN(TestBackendSettingsSheet)
#include "tst_backendsettingssheet.moc"
