/*
 * Checks the update dialog by building it from a made-up check result, clicking its real buttons
 * and reading back its texts, visibility and result. A recording opener stands in for the browser:
 * it notes each address and answers success or failure as the test sets it, which decides whether
 * the dialog closes. Most tests build the dialog on the stack, while one goes through
 * UpdateDialog::present, where the dialog may not appear at all and deletes itself once closed.
 * The opener is declared before the dialog in each test, so it is still there when a button calls
 * it.
 */
#include "core/config/BuildSettings.h"
#include "views/common/UpdateDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest/QtTest>

using tw::UpdateCheckResult;
using tw::UpdateDialog;
using tw::UpdateRelease;
using Outcome = UpdateCheckResult::Outcome;

namespace {

class RecordingOpener final : public tw::UrlOpener {
public:
    bool open(const QUrl& url) override {
        // The address is recorded before the answer is given, so the list counts failed tries as
        // well as successful ones.
        opened.append(url);
        return succeeds;
    }
    QList<QUrl> opened;
    bool succeeds = true;
};

UpdateCheckResult available(const QString& notes = QStringLiteral("Faster start.\nFewer clicks.")) {
    return {Outcome::updateAvailable,
            UpdateRelease{"2.1.0", QUrl("https://downloads.example/tarn-wick-2.1.0.tar.gz"), notes},
            {}};
}

// Joins headline and details with one line break, the same form in which the expected texts of
// presentShowsWhatTheUserAskedFor_data are written.
QString allText(const UpdateDialog& dialog) {
    return dialog.headline() + u'\n' + dialog.details();
}

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd6));
    return palette;
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void newerVersionOffersDownload();
    void downloadOpensThePage();
    void browserThatDoesNotOpenKeepsDialog();
    void notNowOpensNothing();
    void presentShowsWhatTheUserAskedFor_data();
    void presentShowsWhatTheUserAskedFor();
    void feedTextStaysPlain();
    void rendersInBothPalettes();
};

void TestUpdateDialog::initTestCase() {
    // Runs once before the tests, so the dialog is drawn by the same style whatever the desktop's
    // own is.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void TestUpdateDialog::newerVersionOffersDownload() {
    RecordingOpener opener;
    UpdateDialog dialog(available(), "1.0.0", opener);
    QCOMPARE(dialog.windowTitle(), "Software Update");
    QCOMPARE(dialog.headline(), "A new version of Tarn Wick is available.");
    QCOMPARE(dialog.details(),
             "Tarn Wick 2.1.0 is available — you have 1.0.0.\n\nFaster start.\nFewer clicks.");
    QVERIFY(dialog.downloadButton());
    QCOMPARE(dialog.downloadButton()->text(), "Download…");
    QVERIFY(dialog.downloadButton()->isDefault());
    QCOMPARE(dialog.closeButton()->text(), "Not Now");
}

void TestUpdateDialog::downloadOpensThePage() {
    RecordingOpener opener;
    UpdateDialog dialog(available(), "1.0.0", opener);
    dialog.show();
    dialog.downloadButton()->click();
    QCOMPARE(opener.opened, QList<QUrl>{QUrl("https://downloads.example/tarn-wick-2.1.0.tar.gz")});
    QVERIFY(!dialog.isVisible());
}

void TestUpdateDialog::browserThatDoesNotOpenKeepsDialog() {
    RecordingOpener opener;
    opener.succeeds = false;
    UpdateDialog dialog(available(), "1.0.0", opener);
    dialog.show();
    dialog.downloadButton()->click();
    QCOMPARE(opener.opened.size(), 1);
    QVERIFY(dialog.isVisible());
    // The message takes the place of the release notes and spells out the address, so the user can
    // still reach the page by hand.
    QCOMPARE(dialog.details(),
             "The browser could not be opened. Set a default web browser, then try again, or "
             "open https://downloads.example/tarn-wick-2.1.0.tar.gz yourself.");
    // A second try that works closes it.
    opener.succeeds = true;
    dialog.downloadButton()->click();
    QVERIFY(!dialog.isVisible());
}

void TestUpdateDialog::notNowOpensNothing() {
    RecordingOpener opener;
    UpdateDialog dialog(available(), "1.0.0", opener);
    dialog.show();
    dialog.closeButton()->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Escape answers the same way.
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    // Checked after both ways of closing, so it covers the button and Escape together.
    QVERIFY(opener.opened.isEmpty());
}

void TestUpdateDialog::presentShowsWhatTheUserAskedFor_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("userInitiated");
    QTest::addColumn<QString>("shown"); // empty: no dialog
    const QString availableText = "A new version of Tarn Wick is available.";
    // present() is given no version, unlike the constructor, so the expected sentence takes the
    // version from BuildSettings.
    const QString current = QStringLiteral("Tarn Wick %1 is the newest version.")
                                .arg(QString::fromUtf8(tw::BuildSettings::version));
    QTest::newRow("newer, asked") << int(Outcome::updateAvailable) << true << availableText;
    QTest::newRow("newer, daily") << int(Outcome::updateAvailable) << false << availableText;
    QTest::newRow("up to date, asked")
        << int(Outcome::upToDate) << true << "You’re up to date.\n" + current;
    QTest::newRow("up to date, daily") << int(Outcome::upToDate) << false << "";
    QTest::newRow("failed, asked")
        << int(Outcome::failed) << true
        << "Tarn Wick could not check for updates.\nThe update server answered with status 503. "
           "Try again later.";
    QTest::newRow("failed, daily") << int(Outcome::failed) << false << "";
}

void TestUpdateDialog::presentShowsWhatTheUserAskedFor() {
    QFETCH(int, outcome);
    QFETCH(bool, userInitiated);
    QFETCH(QString, shown);
    // The up-to-date rows keep the release that available() filled in and change only the outcome.
    // The check of the download button below then shows that the outcome decides about it, not the
    // presence of a release.
    UpdateCheckResult result = available();
    result.outcome = Outcome(outcome);
    if (result.outcome == Outcome::failed)
        result = {
            Outcome::failed, {}, "The update server answered with status 503. Try again later."};

    RecordingOpener opener;
    QPointer<UpdateDialog> dialog = UpdateDialog::present(result, userInitiated, opener);
    if (shown.isEmpty()) {
        QVERIFY(!dialog);
        return;
    }
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    // Only the beginning is compared, because an available update goes on with the version line
    // and the notes after its headline.
    QVERIFY(allText(*dialog).startsWith(shown));
    QCOMPARE(dialog->downloadButton() != nullptr, result.outcome == Outcome::updateAvailable);
    dialog->close();
    // The deletion happens when the event loop runs, so the check has to keep processing events
    // until the QPointer turns null.
    QTRY_VERIFY(!dialog); // deleted once closed
}

void TestUpdateDialog::feedTextStaysPlain() {
    RecordingOpener opener;
    UpdateDialog dialog(available("<b>bold</b> <a href='https://evil.example'>link</a>"), "1.0.0",
                        opener);
    int labelsWithNotes = 0;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().contains("<b>bold</b>")) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->openExternalLinks(), false);
            ++labelsWithNotes;
        }
    }
    // Without this count the test would pass with no label showing the notes. Finding the literal
    // tags in exactly one label proves that the checks in the loop ran.
    QCOMPARE(labelsWithNotes, 1);
}

void TestUpdateDialog::rendersInBothPalettes() {
    // When the variable is unset or empty, the pictures are only measured and nothing is written.
    const QString folder = qEnvironmentVariable("TW_SAVE_SCREENS");
    const QPalette light = QApplication::style()->standardPalette();
    for (const auto& [name, palette] :
         {std::pair{"light", light}, std::pair{"dark", darkPalette()}}) {
        QApplication::setPalette(palette);
        RecordingOpener opener;
        UpdateDialog dialog(available(), "1.0.0", opener);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = dialog.grab().toImage();
        // The image is measured in device pixels, so this holds at a device pixel ratio of 1, with
        // the dialog opened at its preferred size.
        QCOMPARE(image.size(), dialog.sizeHint());
        if (!folder.isEmpty())
            image.save(folder + QStringLiteral("/update-dialog-%1.png").arg(name));
    }
    QApplication::setPalette(light);
}

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
