/*
 * Checks the sign-in screens against the account model. It starts with two pure rules, which names
 * may continue and which backend caption appears, then checks which pane the root view builds for
 * a phase, and last keyboard, focus and error behaviour. Table-driven checks come in pairs: Qt
 * Test calls the _data slot to fill the rows, then runs the matching slot once per row. Screen
 * tests build a model first, either straight from a PreviewState or through a started ViewWorld,
 * and then a view on it, so that the view is destroyed before its model. They act on one side and
 * read the result from the other.
 */
#include "ViewWorld.h"
#include "WidgetTexts.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/main/MainView.h"
#include "views/signin/RootView.h"
#include "views/signin/SignInView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace tw;
using Content = SignInView::Content;

// Test columns carry their values as meta-types, so these types are declared before addColumn and
// QFETCH use them. The macro has to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(tw::AccountPhase)
Q_DECLARE_METATYPE(std::optional<QString>)

using tw::test::shownTexts;

// Qt Test runs the private slots in declaration order, so a new test must be declared here to run
// at all. The class has no fields, and each test builds its own model and view.
class TestSignInView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void continueRule_data();
    void continueRule();
    void backendCaption_data();
    void backendCaption();
    void phaseChoosesTheScreen_data();
    void phaseChoosesTheScreen();
    void rootBuildsAFreshPaneAcrossSignedIn();
    void signedOutOffersSignInAndBackend();
    void returnSignsIn();
    void theFocusGoesOnWithTheScreen();
    void errorLineInEveryPhase();
    void namingShowsTheModelsSentenceForABadName();
};

// Blanks at the ends are ignored, but what remains must keep the rule: "\tmini\t" passes as
// "mini", while "mi-ni" fails on its hyphen.
void TestSignInView::continueRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("spaces around") << QStringLiteral(" mini ") << true;
    QTest::newRow("tabs around") << QStringLiteral("\tmini\t") << true;
    QTest::newRow("capital") << QStringLiteral("Mini") << false;
    QTest::newRow("hyphen") << QStringLiteral("mi-ni") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("only blanks") << QStringLiteral("  ") << false;
    // The two sides of the upper limit: a to p is 16 letters and passes, a to q is 17 and fails.
    QTest::newRow("16 letters") << QStringLiteral("abcdefghijklmnop") << true;
    QTest::newRow("17 letters") << QStringLiteral("abcdefghijklmnopq") << false;
    // A trailing line break is refused although spaces and tabs are dropped. QString::trimmed()
    // alone would strip it too and break this row.
    QTest::newRow("line break kept") << QStringLiteral("mini\n") << false;
}

void TestSignInView::continueRule() {
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QCOMPARE(SignInView::canContinue(name), enabled);
}

// A caption of nullopt means that no backend line is shown. The saved column decides which
// argument of backendCaption() carries the row's base.
void TestSignInView::backendCaption_data() {
    QTest::addColumn<bool>("saved");
    QTest::addColumn<std::optional<QString>>("publicBase");
    QTest::addColumn<std::optional<QString>>("caption");
    const std::optional<QString> none;
    const std::optional<QString> selfHosted = QStringLiteral("https://relay.example.org");
    QTest::newRow("hosted, saved") << true << none << none;
    // The default base counts as hosted even when it is spelled out, so the rule has to compare
    // values and not just test whether a base is set.
    QTest::newRow("hosted base written out")
        << true << std::optional(BridgeConfig::defaultPublicBase()) << none;
    QTest::newRow("draft with an empty base") << false << std::optional(QString()) << none;
    QTest::newRow("draft with blanks only") << false << std::optional(QStringLiteral("  ")) << none;
    QTest::newRow("self-hosted, saved") << true << selfHosted << selfHosted;
    // The expected caption is the trimmed address, not the text as entered.
    QTest::newRow("self-hosted, with blanks")
        << true << std::optional(QStringLiteral(" https://relay.example.org ")) << selfHosted;
}

void TestSignInView::backendCaption() {
    QFETCH(bool, saved);
    QFETCH(std::optional<QString>, publicBase);
    QFETCH(std::optional<QString>, caption);
    BridgeConfig config = SampleData::emptyConfig();
    config.publicBase = publicBase;
    const BridgeConfig hosted = SampleData::emptyConfig();
    // A saved row passes its config first, with an empty one second, so a self-hosted address in
    // the first must win. A draft row passes nullopt first and leaves only the second to judge by.
    const std::optional<QString> shown = saved ? SignInView::backendCaption(config, hosted)
                                               : SignInView::backendCaption(std::nullopt, config);
    QCOMPARE(shown, caption);
}

void TestSignInView::phaseChoosesTheScreen_data() {
    QTest::addColumn<AccountPhase>("phase");
    QTest::addColumn<bool>("main");
    QTest::addColumn<Content>("content");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("signed out")
        << AccountPhase::signedOut << false << Content::signedOut
        << QStringList{QStringLiteral("Give the MCP servers on this computer their own private "
                                      "addresses, so your agents can reach them from anywhere."),
                       QStringLiteral("Sign In with Email…"), QStringLiteral("Choose Backend…"),
                       QStringLiteral("Your browser opens and a sign-in link is emailed to you. "
                                      "No password.")};
    QTest::newRow("waiting")
        << AccountPhase::waitingForBrowser << false << Content::waiting
        << QStringList{QStringLiteral("Finish signing in in your browser. Enter your email there, "
                                      "then open the link that is emailed to you."),
                       QStringLiteral("Cancel")};
    QTest::newRow("naming")
        << AccountPhase::namingMachine << false << Content::naming
        << QStringList{
               QStringLiteral("Give this computer a short name so you can identify it in your "
                              "Tarn Wick account."),
               QStringLiteral("Lowercase letters and digits, up to 16."),
               QStringLiteral("Continue"), QStringLiteral("Sign Out")};
    // The content value is only a filler here: the test returns before comparing it, because this
    // phase has no sign-in pane.
    QTest::newRow("signed in") << AccountPhase::signedIn << true << Content::signedOut
                               << QStringList();
}

void TestSignInView::phaseChoosesTheScreen() {
    QFETCH(AccountPhase, phase);
    QFETCH(bool, main);
    QFETCH(Content, content);
    QFETCH(QStringList, texts);

    PreviewState state = SampleData::populated(std::nullopt);
    // The phase is set before the model is built from this state.
    state.phase = phase;
    QTemporaryDir folder;
    AppModel model(state, folder.path());
    RootView root(model);
    QCOMPARE(RootView::showsMain(phase), main);
    // qobject_cast gives null for another class, so this and the next check together prove that
    // the pane is the one kind and not the other.
    QCOMPARE(qobject_cast<MainView*>(root.pane()) != nullptr, main);
    auto* signIn = qobject_cast<SignInView*>(root.pane());
    QCOMPARE(signIn != nullptr, !main);
    if (!signIn)
        return;
    QCOMPARE(signIn->shownContent(), content);
    const QStringList shown = shownTexts(*signIn);
    QVERIFY(shown.contains(QStringLiteral("Tarn Wick")));
    for (const QString& text : texts)
        QVERIFY2(shown.contains(text), qPrintable(text));
    QVERIFY(signIn->errorText().isEmpty());
    if (content == Content::naming) {
        QCOMPARE(signIn->nameField()->text(), QStringLiteral("mini"));
        QCOMPARE(signIn->nameField()->placeholderText(), QStringLiteral("Name"));
        QVERIFY(signIn->primaryButton()->isEnabled());
        // Without clearing, the typed text would join the name already there and give "miniMini".
        signIn->nameField()->clear();
        QTest::keyClicks(signIn->nameField(), QStringLiteral("Mini"));
        // Typing alone passes the name to the model, even one that the rule refuses; only the
        // button holds it back.
        QCOMPARE(model.proposedMachineName(), QStringLiteral("Mini"));
        QVERIFY(!signIn->primaryButton()->isEnabled());
    }
}

void TestSignInView::rootBuildsAFreshPaneAcrossSignedIn() {
    test::ViewWorld world;
    // Without an account the model is signed in once it has started.
    world.start(test::ViewWorld::config(1), false);
    RootView root(*world.model, &world.windows);
    root.show();
    root.activateWindow();
    // Qt reports a focus widget only for an active window, so the focus checks below depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&root));
    // QPointer turns null when the pane is deleted, which lets the test look at it after the
    // switch without a dangling pointer.
    QPointer<QWidget> signIn = root.pane();
    QVERIFY(qobject_cast<SignInView*>(signIn.data()));
    QCOMPARE(root.windowTitle(), QStringLiteral("Tarn Wick"));
    qobject_cast<SignInView*>(signIn.data())->primaryButton()->setFocus();

    world.model->bootstrap();
    // The old pane leaves the screen at once and is deleted once the event loop runs; the
    // focus it held goes to the new one.
    QVERIFY(!signIn || !signIn->isVisible());
    QVERIFY(qobject_cast<MainView*>(root.pane()));
    QVERIFY(root.pane()->isVisible());
    // With no focus widget at all this is false, so a focus lost in the switch fails here.
    QVERIFY(root.pane()->isAncestorOf(QApplication::focusWidget()));
    QTRY_VERIFY(signIn.isNull());
}

void TestSignInView::signedOutOffersSignInAndBackend() {
    PreviewState state;
    state.phase = AccountPhase::signedOut;
    BridgeConfig selfHosted = SampleData::emptyConfig();
    selfHosted.publicBase = QStringLiteral("https://relay.example.org");
    state.saved = selfHosted;
    QTemporaryDir folder;
    AppModel model(state, folder.path());
    SignInView view(model);
    QVERIFY(view.backendCaptionLabel());
    // The view is never shown, so isVisible() would be false in any case; isHidden() tells whether
    // the label itself was hidden.
    QVERIFY(!view.backendCaptionLabel()->isHidden());
    QCOMPARE(view.backendCaptionLabel()->text(), QStringLiteral("https://relay.example.org"));
    QCOMPARE(view.chooseBackendButton()->isEnabled(), model.canChangeBackend());
}

void TestSignInView::returnSignsIn() {
    test::ViewWorld world;
    world.withAccount = true;
    world.start(std::nullopt, false);
    QCOMPARE(world.model->phase(), AccountPhase::signedOut);
    SignInView view(*world.model);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QVERIFY(view.chooseBackendButton()->isEnabled());
    // The key goes to the view and not to a button, so Return has to work wherever the focus is.
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(world.model->phase(), AccountPhase::waitingForBrowser);
    QTRY_COMPARE(view.shownContent(), Content::waiting);
    // Offline: the attempt ends and says why under the screen.
    QTRY_VERIFY_WITH_TIMEOUT(world.model->accountError().has_value(), 10000);
    QCOMPARE(view.shownContent(), Content::signedOut);
    QCOMPARE(view.errorText(), *world.model->accountError());
}

// A button that changes the screen takes its focus with it: the new screen's first control has
// it, so that the keyboard goes on from there.
void TestSignInView::theFocusGoesOnWithTheScreen() {
    test::ViewWorld world;
    world.withAccount = true;
    world.start(std::nullopt, false);
    SignInView view(*world.model);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.primaryButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.primaryButton(), Qt::Key_Space);
    // Compared without waiting: the screen must have changed by the time the key click returns.
    QCOMPARE(view.shownContent(), Content::waiting);
    auto* cancel = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));

    QTest::keyClick(cancel, Qt::Key_Space);
    QCOMPARE(view.shownContent(), Content::signedOut);
    // The button is asked for again after the round trip, so the check uses the one the view has
    // now.
    QCOMPARE(QApplication::focusWidget(), view.primaryButton());
}

void TestSignInView::errorLineInEveryPhase() {
    test::ViewWorld world;
    world.startNaming();
    QTRY_COMPARE_WITH_TIMEOUT(world.model->phase(), AccountPhase::namingMachine, 10000);
    SignInView view(*world.model);
    QCOMPARE(view.shownContent(), Content::naming);
    QVERIFY(view.errorText().isEmpty());
    // The reverse of typing: a name set on the model must appear in the field.
    world.model->setProposedMachineName(QStringLiteral("Not Valid"));
    QCOMPARE(view.nameField()->text(), QStringLiteral("Not Valid"));
    view.primaryButton()->setEnabled(true); // the rule disables it; the model still refuses
    // click() does nothing on a disabled button, so the line above is what lets the bad name reach
    // the model.
    view.primaryButton()->click();
    const QString sentence =
        QStringLiteral("The name must be 1 to 16 lowercase letters or digits.");
    QCOMPARE(view.errorText(), sentence);

    // The error stays when the phase moves on, until the model clears it.
    world.model->signOut();
    QTRY_COMPARE_WITH_TIMEOUT(view.shownContent(), Content::signedOut, 10000);
    QCOMPARE(view.errorText(), sentence);
}

void TestSignInView::namingShowsTheModelsSentenceForABadName() {
    test::ViewWorld world;
    world.startNaming();
    QTRY_COMPARE_WITH_TIMEOUT(world.model->phase(), AccountPhase::namingMachine, 10000);
    SignInView view(*world.model);
    view.show();
    QLineEdit* field = view.nameField();
    field->setFocus();
    // With the old name selected, the typed text replaces it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("mi-ni"));
    QCOMPARE(world.model->proposedMachineName(), QStringLiteral("mi-ni"));
    QVERIFY(!view.primaryButton()->isEnabled());
    // Return in the field reaches the model even while the button is disabled, so the user gets
    // the reason and not silence.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(view.errorText(),
             QStringLiteral("The name must be 1 to 16 lowercase letters or digits."));
    // A refused name must not leave the screen looking busy: the buttons stay and the spinner does
    // not appear.
    QVERIFY(!view.namingButtons()->isHidden());
    QVERIFY(view.namingSpinner()->isHidden());
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestSignInView)
#include "tst_signinview.moc"
