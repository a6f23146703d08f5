/*
 * Checks the desktop entries that start the program and hand it sign-in links, with the desktop's
 * own tools as judges. desktop-file-validate reads the built entry, the autostart entries and
 * those whose program path needs quoting. For links, a LinkHome plants a script in place of the
 * program, has the CMake script write an entry for it, and lets xdg-open or gio open a link; what
 * the script recorded must equal that link. The entry has to be written before a tool is run on
 * it, since the constructor makes just the folders and the script.
 */
#include "FileChecks.h"
#include "TestPaths.h"
#include "core/base/ProcessRunner.h"
#include "platform/linux/AutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace std::chrono_literals;

namespace {

// Empty when the tool is not installed, so tests check this first through TW_REQUIRE_SERVICE.
QString validator() {
    return QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
}

// The validator's complaints (errors, warnings and hints alike); empty when it has none.
QString complaintsAbout(const QString& path) {
    const tw::ProcessOutput output =
        tw::ProcessRunner::runSync(validator(), {path}, std::nullopt, std::nullopt, 30s);
    // Hints can come with status 0, so output of either kind counts as a complaint too. A missing
    // status is unequal to 0 and is reported as -1.
    if (output.status != 0 || !output.stdout.isEmpty() || !output.stderr.isEmpty())
        return output.stdoutText() + output.stderrText() +
               QStringLiteral(" (status %1)").arg(output.status.value_or(-1));
    return {};
}

// The ? and & mean something to a shell, so a handler that passes the link on unquoted would split
// or lose part of it.
const QString signInLink = QStringLiteral("tarnwick://oauth/callback?code=c0de&state=5tate");

// A throw-away home whose data folder holds the entry scripts/run writes for `program`, a
// stand-in that records its arguments in "<program>.got", made the handler of tarnwick://
// links.
class LinkHome {
public:
    explicit LinkHome(const QString& programFolder)
        : m_program(m_home.filePath(programFolder + QStringLiteral("/tarn-wick"))) {
        QVERIFY(QDir().mkpath(QFileInfo(m_program).path()));
        QFile program(m_program);
        QVERIFY(program.open(QIODevice::WriteOnly));
        // Prints one argument per line, so a link that arrives whole gives itself and a line
        // break. Writing beside the final name and renaming it means a reader finds no record or a
        // complete one.
        program.write(
            "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$0.got.new\"\nmv \"$0.got.new\" \"$0.got\"\n");
        program.close();
        QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner));
        // Tools look for entries in the applications folder below XDG_DATA_HOME, which
        // environment() points at data.
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("data/applications"))));
    }

    QString program() const { return m_program; }
    QString entry() const {
        return m_home.filePath(QStringLiteral("data/applications/tarn-wick.desktop"));
    }
    QByteArray received() const { return tw::test::readFile(m_program + QStringLiteral(".got")); }

    // As scripts/run writes it.
    tw::ProcessOutput writeEntry() const {
        // cmake reads its arguments in order: the -D definitions must stand before -P, or the
        // script runs without them.
        return tw::ProcessRunner::runSync(
            QStringLiteral(TW_CMAKE_COMMAND),
            {QStringLiteral("-DTARNWICK_DESKTOP_PROGRAM=") + m_program,
             QStringLiteral("-DTARNWICK_DESKTOP_ENTRY=") + entry(), QStringLiteral("-P"),
             tw::test::sourceDir() + QStringLiteral("/resources/desktop-entry.cmake")},
            std::nullopt, std::nullopt, 60s);
    }

    // A desktop xdg-open does not recognise: no XDG_CURRENT_DESKTOP, but a display, without
    // which it hands links to no handler.
    tw::Environment environment() const {
        // HOME and both XDG folders lie in the temporary directory, so the handler xdg-mime
        // registers does not reach the user's own settings.
        return {{QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin")},
                {QStringLiteral("HOME"), m_home.path()},
                {QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data"))},
                {QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config"))},
                {QStringLiteral("DISPLAY"), QStringLiteral(":47")}};
    }

    tw::ProcessOutput run(const QString& tool, const QStringList& arguments) const {
        // The tool is found through the test's own PATH but runs with the environment above.
        return tw::ProcessRunner::runSync(QStandardPaths::findExecutable(tool), arguments,
                                          environment(), std::nullopt, 60s);
    }

private:
    // Must stay declared before m_program, whose initializer uses it.
    QTemporaryDir m_home;
    QString m_program;
};

QString describe(const tw::ProcessOutput& output) {
    return QStringLiteral("status %1: ").arg(output.status.value_or(-1)) + output.stdoutText() +
           output.stderrText();
}

} // namespace

class TestDesktopEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void configuredEntryIsValid();
    void autostartEntryIsValid_data();
    void autostartEntryIsValid();
    void xdgOpenHandsLinksToProgram_data();
    void xdgOpenHandsLinksToProgram();
    void programNeedingQuotesIsQuoted_data();
    void programNeedingQuotesIsQuoted();
};

void TestDesktopEntry::configuredEntryIsValid() {
    TW_REQUIRE_SERVICE(!validator().isEmpty(), "desktop-file-validate");
    const QString entry = tw::test::buildDir() + QStringLiteral("/resources/tarn-wick.desktop");
    QVERIFY2(QFile::exists(entry), qPrintable(entry));
    const QString complaints = complaintsAbout(entry);
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints));

    const QByteArray contents = tw::test::readFile(entry);
    // Browsers hand tarnwick:// links to it, as the one argument.
    QVERIFY(contents.contains("\nMimeType=x-scheme-handler/tarnwick;\n"));
    // Unquoted: xdg-open on an unknown desktop takes the first word as the program.
    const QRegularExpression exec(QStringLiteral("\nExec=/[^\"]+/bin/tarn-wick %u\n"));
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
    // No program is created at this path: the entry has to be well formed, not startable.
    tw::AutostartLoginItem item(home.filePath(programName), home.filePath("config"));
    QVERIFY(item.enable());
    const QString complaints = complaintsAbout(item.entryPath());
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
}

// Debian's xdg-open, on a desktop it does not recognise, runs the first word of Exec as the
// program, quotes and all.
void TestDesktopEntry::xdgOpenHandsLinksToProgram_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("a build tree") << "src/tarn-wick/build/dev/src";
    // None of these is reserved by the entry format, so the path must appear in Exec as it is.
    QTest::newRow("characters that need no quoting") << "dev+1@host,v=2:x";
}

void TestDesktopEntry::xdgOpenHandsLinksToProgram() {
    QFETCH(QString, folder);
    TW_REQUIRE_SERVICE(!QStandardPaths::findExecutable("xdg-open").isEmpty(), "xdg-open");
    LinkHome home(folder);
    const tw::ProcessOutput written = home.writeEntry();
    QVERIFY2(written.status == 0, qPrintable(describe(written)));
    QVERIFY2(
        tw::test::readFile(home.entry()).contains("\nExec=" + home.program().toUtf8() + " %u\n"),
        tw::test::readFile(home.entry()).constData());

    const tw::ProcessOutput handler =
        home.run("xdg-mime", {"default", "tarn-wick.desktop", "x-scheme-handler/tarnwick"});
    QVERIFY2(handler.status == 0, qPrintable(describe(handler)));
    const tw::ProcessOutput opened = home.run("xdg-open", {signInLink});
    QVERIFY2(opened.status == 0, qPrintable(describe(opened)));
    // Read once without waiting: the script has to be done when xdg-open returns.
    QCOMPARE(home.received(), signInLink.toUtf8() + '\n');
}

// A path with characters the entry format reserves is quoted and escaped so that a launcher
// that follows the format (GLib's) starts the program with the link.
void TestDesktopEntry::programNeedingQuotesIsQuoted_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("blank") << "Tarn Wick";
    // Left unescaped, $HOME or the backtick would be taken up by a shell's expansion and the path
    // would no longer name the script.
    QTest::newRow("dollar and backtick") << "a$HOME`b";
    QTest::newRow("quotes and backslash") << "say \"hi\" 'x' \\ y";
    QTest::newRow("hash and parentheses") << "#1 (old)";
}

void TestDesktopEntry::programNeedingQuotesIsQuoted() {
    QFETCH(QString, folder);
    TW_REQUIRE_SERVICE(!validator().isEmpty(), "desktop-file-validate");
    TW_REQUIRE_SERVICE(!QStandardPaths::findExecutable("gio").isEmpty(), "gio");
    LinkHome home(folder);
    const tw::ProcessOutput written = home.writeEntry();
    QVERIFY2(written.status == 0, qPrintable(describe(written)));
    // The quote directly after Exec= shows that the program is quoted; the launch below shows that
    // the escapes inside are undone to the same path.
    QVERIFY2(tw::test::readFile(home.entry()).contains("\nExec=\""),
             tw::test::readFile(home.entry()).constData());
    const QString complaints = complaintsAbout(home.entry());
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints));

    const tw::ProcessOutput launched = home.run("gio", {"launch", home.entry(), signInLink});
    QVERIFY2(launched.status == 0, qPrintable(describe(launched)));
    // gio may return before the program it launched has written its record, so this waits up to 30
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(home.received(), signInLink.toUtf8() + '\n', 30000);
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
