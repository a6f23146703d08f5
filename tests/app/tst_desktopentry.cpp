#include "TestPaths.h"
#include "core/base/ProcessRunner.h"
#include "platform/linux/AutostartLoginItem.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace std::chrono_literals;

namespace {

QString validator() {
    return QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
}

// The validator's complaints (errors, warnings and hints alike); empty when it has none.
QString complaintsAbout(const QString& path) {
    const tw::ProcessOutput output =
        tw::ProcessRunner::runSync(validator(), {path}, std::nullopt, std::nullopt, 30s);
    if (output.status != 0 || !output.stdout.isEmpty() || !output.stderr.isEmpty())
        return output.stdoutText() + output.stderrText() +
               QStringLiteral(" (status %1)").arg(output.status.value_or(-1));
    return {};
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDesktopEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void configuredEntryIsValid();
    void autostartEntryIsValid_data();
    void autostartEntryIsValid();
};

void TestDesktopEntry::configuredEntryIsValid() {
    TW_REQUIRE_SERVICE(!validator().isEmpty(), "desktop-file-validate");
    const QString entry = tw::test::buildDir() + QStringLiteral("/resources/tarn-wick.desktop");
    QVERIFY2(QFile::exists(entry), qPrintable(entry));
    const QString complaints = complaintsAbout(entry);
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints));

    const QByteArray contents = contentsOf(entry);
    // Browsers hand tarnwick:// links to it, as the one argument.
    QVERIFY(contents.contains("\nMimeType=x-scheme-handler/tarnwick;\n"));
    const QRegularExpression exec(QStringLiteral("\nExec=\"[^\"]+/bin/tarn-wick\" %u\n"));
    QVERIFY2(exec.match(QString::fromUtf8(contents)).hasMatch(), contents.constData());
}

void TestDesktopEntry::autostartEntryIsValid_data() {
    QTest::addColumn<QString>("programName");
    QTest::newRow("plain") << "tarn-wick";
    QTest::newRow("blank, quote, dollar, percent") << "Tarn \"Wick\" $HOME 100%";
}

void TestDesktopEntry::autostartEntryIsValid() {
    QFETCH(QString, programName);
    TW_REQUIRE_SERVICE(!validator().isEmpty(), "desktop-file-validate");
    QTemporaryDir home;
    tw::AutostartLoginItem item(home.filePath(programName), home.filePath("config"));
    QVERIFY(item.enable());
    const QString complaints = complaintsAbout(item.entryPath());
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
