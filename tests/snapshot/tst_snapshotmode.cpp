// The application in snapshot mode, as a developer runs it: the real binary with a home of its
// own, off-screen, and live under an X server the test starts.

#include "ExpectedCatalogue.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fixed at compile time by a macro that must expand to a string literal; initTestCase checks that
// the file is executable before any run.
const QString binary = QStringLiteral(TW_APP_BINARY);
// In milliseconds, as waitForFinished takes it: four minutes for one run of the application.
constexpr int runDeadline = 240000;

const QStringList& catalogue = tw::test::expectedCatalogue;

// Sizes in points, which expectedSize doubles. The keys also serve fullRun as the set of main
// window screens when it decides which note to expect.
const QMap<QString, QSize> mainSizes{{"signin", {940, 640}},
                                     {"first-run-machine-name", {940, 640}},
                                     {"main-notes", {980, 960}},
                                     {"main-ha-down", {980, 760}},
                                     {"main-empty", {940, 640}},
                                     {"main-unsaved", {980, 960}},
                                     {"main-node-missing", {980, 760}},
                                     {"activity", {940, 640}}};

// A run that timed out, crashed or did not start keeps the status -1 and empty output, so it fails
// a comparison with 0 or 2.
struct Finished {
    int status = -1;
    QStringList lines;
    QString err;
};

// "<path> <w>x<h> colors=<n> <note>", with an optional "FLAT " before it.
const QRegularExpression
    reportLine(QStringLiteral("^(FLAT )?(\\S+) (\\d+)x(\\d+) colors=(\\d+) (.+)$"));

// Runs the application in a temporary home. The constructor prepares a base environment once, and
// each run works on a copy of it, so changes for one run do not reach the next.
class SnapshotProcess {
public:
    SnapshotProcess() {
        for (const char* folder : {"config", "data", "state", "cache", "run"})
            QDir().mkpath(m_home.filePath(QString::fromLatin1(folder)));
        // XDG_RUNTIME_DIR is expected to be open to its owner alone, and Qt complains on standard
        // error about other permissions.
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                          QFileDevice::WriteOwner |
                                                                          QFileDevice::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        // Variables of this prefix set in the developer's shell would change what the runs select
        // or how they capture. keys() returns a separate list, so removing entries does not
        // disturb the loop.
        for (const QString& name : m_environment.keys()) {
            if (name.startsWith(QStringLiteral("TARN_WICK_")))
                m_environment.remove(name);
        }
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        // Setting HOME alone is not enough: XDG variables inherited from the session take
        // precedence and would lead the application to the developer's real folders.
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath("config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath("data"));
        m_environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath("state"));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath("cache"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath("run"));
    }

    QString home() const { return m_home.path(); }
    // A mutable reference to the base environment: what is inserted here holds for all later runs,
    // as with the platform set in initTestCase.
    QProcessEnvironment& environment() { return m_environment; }

    // `extra` changes the environment for this run only; an absent value removes the variable.
    using Changes = QMap<QString, std::optional<QString>>;
    Finished run(const QString& folder, const Changes& extra = {}) {
        QProcessEnvironment environment = m_environment;
        // An empty string is inserted as a variable that is set but empty, which differs from
        // removing it; the "present but empty" selection depends on this.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value())
                environment.insert(it.key(), *it.value());
            else
                environment.remove(it.key());
        }
        // Inserted after the changes, so `extra` cannot replace the folder.
        environment.insert(QStringLiteral("TARN_WICK_SNAPSHOT_DIR"), folder);
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setWorkingDirectory(m_home.path());
        app.start(binary, {});
        Finished finished;
        // waitForFinished also returns false when the program could not start. After a timeout the
        // process is still running, and the destructor of QProcess kills it on return.
        if (!app.waitForFinished(runDeadline) || app.exitStatus() != QProcess::NormalExit)
            return finished;
        finished.status = app.exitCode();
        finished.lines =
            QString::fromLocal8Bit(app.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Qt's own start-up chatter on standard error is not the run's.
        finished.err = QString::fromLocal8Bit(app.readAllStandardError());
        return finished;
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
};

// Lists files in report order, light before dark for each name, so the file at index i belongs to
// the name at index i / 2.
QStringList expectedFiles(const QStringList& names) {
    QStringList files;
    for (const QString& name : names)
        files << name + QStringLiteral("-light.png") << name + QStringLiteral("-dark.png");
    return files;
}

// Gives the off-screen size in pixels. Screens with no fixed size here get a default QSize, which
// is invalid, and fullRun then checks just their width.
QSize expectedSize(const QString& name) {
    if (mainSizes.contains(name))
        return mainSizes.value(name) * 2;
    if (name == QStringLiteral("try-tool"))
        return {1160, 1200};
    // The prefix covers the two import screens as well as add-server and add-server-remote.
    if (name.startsWith(QStringLiteral("add-server")))
        return {1160, 1120};
    return {};
}

// The report's lines only, without anything Qt may print on the same stream.
QStringList reportLines(const QStringList& lines) {
    QStringList report;
    for (const QString& line : lines) {
        if (reportLine.match(line).hasMatch() || line.startsWith(QStringLiteral("FAILED ")))
            report.append(line);
    }
    return report;
}

} // namespace

// The tests share one process helper and so one home, but each run writes to a folder of its own;
// the file counts would otherwise include images of earlier runs.
class TestSnapshotMode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fullRun();
    void selections_data();
    void selections();
    void folderBelowAFile();
    void placeholdersInTheFolderStay();
    void onlyOneStartsLive();
    void liveUnderAnXServer();

private:
    SnapshotProcess m_process;
};

void TestSnapshotMode::initTestCase() {
    QVERIFY(QFileInfo(binary).isExecutable());
    // Makes off-screen rendering the default for this class; liveUnderAnXServer removes the
    // variable again for its own run.
    m_process.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

void TestSnapshotMode::fullRun() {
    const QString folder = QDir(m_process.home()).filePath(QStringLiteral("shots"));
    const Finished finished = m_process.run(folder);
    QCOMPARE(finished.status, 0);

    const QStringList lines = reportLines(finished.lines);
    const QStringList files = expectedFiles(catalogue);
    // 19 screens in two colour schemes.
    QCOMPARE(lines.size(), 38);
    QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
    // The report follows the catalogue with light first, while the folder is listed by name with
    // dark first, so the comparison needs a sorted copy. The unsorted list is kept for the loop
    // below.
    QStringList sortedFiles = files;
    sortedFiles.sort();
    QCOMPARE(written, sortedFiles);

    for (int i = 0; i < files.size(); ++i) {
        const QRegularExpressionMatch match = reportLine.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        // The first group holds the "FLAT " mark, so an empty capture means that the image was not
        // reported as flat.
        QVERIFY2(match.captured(1).isEmpty(), qPrintable(lines.at(i)));
        const QString path = QDir(folder).filePath(files.at(i));
        QCOMPARE(match.captured(2), path);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(QSize(match.captured(3).toInt(), match.captured(4).toInt()), image.size());
        // The same limit as in the render tests, where 11 colours are flat and 12 are not.
        QVERIFY(match.captured(5).toInt() > 11);

        // Two files per screen: indexes 0 and 1 give the first name, 36 and 37 the name at 18.
        const QString name = catalogue.at(i / 2);
        const QSize size = expectedSize(name);
        // The screens without a fixed size are the settings, 1160 pixels wide, and the menu bar
        // screens, 704 wide.
        if (size.isValid())
            QCOMPARE(image.size(), size);
        else if (name.startsWith(QStringLiteral("settings-")))
            QCOMPARE(image.width(), 1160);
        else
            QCOMPARE(image.width(), 704);
        // Main windows and settings have a frame, so their note says that it could not be
        // captured; sheets and menus get the shorter note.
        const bool framed =
            mainSizes.contains(name) || name.startsWith(QStringLiteral("settings-"));
        QCOMPARE(match.captured(6),
                 framed ? QStringLiteral("content only: the frame view could not be captured")
                        : QStringLiteral("content only"));
    }
    // Nothing of the application's own started: no configuration or state was written.
    for (const char* folderName : {"config", "data", "state"})
        QVERIFY(QDir(m_process.home() + u'/' + QString::fromLatin1(folderName))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
}

void TestSnapshotMode::selections_data() {
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("two screens") << "signin,menubar-offline"
                                 << QStringList{"signin", "menubar-offline"};
    // The list is split at commas without trimming, so " activity" matches no screen. The unknown
    // piece is passed over and the run still succeeds.
    QTest::newRow("a blank is part of the name") << "signin, activity" << QStringList{"signin"};
    QTest::newRow("empty pieces dropped") << ",,signin," << QStringList{"signin"};
    // Set but empty selects nothing and writes no file, while leaving the variable out, as fullRun
    // does, selects the whole catalogue.
    QTest::newRow("present but empty") << "" << QStringList{};
}

void TestSnapshotMode::selections() {
    QFETCH(QString, screens);
    QFETCH(QStringList, names);
    // The tag "two screens" becomes the folder "chosen-two-screens". The blanks must go because
    // reportLine takes the path as a run of non-blank characters, and reportLines would drop a
    // line with a blank in its path.
    const QString folder =
        QDir(m_process.home())
            .filePath(QStringLiteral("chosen-") +
                      QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    const Finished finished =
        m_process.run(folder, {{QStringLiteral("TARN_WICK_SNAPSHOT_SCREENS"), screens}});
    QCOMPARE(finished.status, 0);
    const QStringList lines = reportLines(finished.lines);
    const QStringList files = expectedFiles(names);
    QCOMPARE(lines.size(), files.size());
    // The blank after the path makes the match cover the whole file name, not just its beginning.
    for (int i = 0; i < files.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(QDir(folder).filePath(files.at(i)) + u' '),
                 qPrintable(lines.at(i)));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), files.size());
}

void TestSnapshotMode::folderBelowAFile() {
    // A regular file stands where a parent folder would be needed, so creating the folder below it
    // must fail.
    const QString plain = QDir(m_process.home()).filePath(QStringLiteral("plain"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString folder = plain + QStringLiteral("/shots");
    const Finished finished = m_process.run(folder);
    QCOMPARE(finished.status, 2);
    QVERIFY(reportLines(finished.lines).isEmpty());
    // Qt may print messages of its own first, so the error is looked for at the end of the stream.
    QVERIFY2(finished.err.endsWith(QStringLiteral("cannot create ") + folder + u'\n'),
             qPrintable(finished.err));
    // The message is the run's only word on standard error.
    QCOMPARE(finished.err.count(QStringLiteral("cannot create")), 1);
}

// The report line carries the file's path as it is, also when it looks like a placeholder.
void TestSnapshotMode::placeholdersInTheFolderStay() {
    // If the path were put into a format string before the other values, a later QString::arg call
    // would replace its %1 with, for example, the image's width.
    const QString folder = QDir(m_process.home()).filePath(QStringLiteral("p%1q%2"));
    const Finished finished =
        m_process.run(folder, {{QStringLiteral("TARN_WICK_SNAPSHOT_SCREENS"), u"signin"_qs}});
    QCOMPARE(finished.status, 0);
    const QStringList lines = reportLines(finished.lines);
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines) {
        QVERIFY2(line.startsWith(QDir(folder).filePath(QStringLiteral("signin-"))),
                 qPrintable(line));
        // Either capture note will do, as this test is about the path.
        QVERIFY2(line.endsWith(QStringLiteral(" window with title bar")) ||
                     line.endsWith(
                         QStringLiteral(" content only: the frame view could not be captured")),
                 qPrintable(line));
    }
}

void TestSnapshotMode::onlyOneStartsLive() {
    // Only the value "1" turns the live mode on. With "true" the run succeeds, but its notes stay
    // those of an off-screen capture.
    const Finished finished =
        m_process.run(QDir(m_process.home()).filePath(QStringLiteral("not-live")),
                      {{QStringLiteral("TARN_WICK_SNAPSHOT_LIVE"), QStringLiteral("true")},
                       {QStringLiteral("TARN_WICK_SNAPSHOT_SCREENS"), QStringLiteral("signin")}});
    QCOMPARE(finished.status, 0);
    const QStringList lines = reportLines(finished.lines);
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines)
        QVERIFY2(
            line.endsWith(QStringLiteral(" content only: the frame view could not be captured")),
            qPrintable(line));
}

void TestSnapshotMode::liveUnderAnXServer() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // Fails rather than skips, so a machine without Xvfb does not pass with the live mode
    // untested.
    if (xvfb.isEmpty())
        QFAIL("Xvfb is needed for the live mode (scripts/setup installs it)");
    QProcess server;
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output, so it cannot collide with a display already in use.
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted());
    QByteArray display;
    // The macro evaluates its expression again and again, so the output is gathered piece by
    // piece. The newline shows that the number is complete and the server is ready.
    QTRY_VERIFY_WITH_TIMEOUT((display += server.readAllStandardOutput()).contains('\n'), 20000);
    // A failing check returns from the test at once; the guard stops the server on those paths
    // too.
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished(5000);
    });

    const QString folder = QDir(m_process.home()).filePath(QStringLiteral("live"));
    // The absent value lifts the offscreen platform for this run. The server's output is trimmed,
    // so "99\n" becomes the display ":99".
    const Finished finished = m_process.run(
        folder, {{QStringLiteral("QT_QPA_PLATFORM"), std::nullopt},
                 {QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(display.trimmed())},
                 {QStringLiteral("TARN_WICK_SNAPSHOT_LIVE"), QStringLiteral("1")},
                 {QStringLiteral("TARN_WICK_SNAPSHOT_SCREENS"),
                  QStringLiteral("signin,add-server,settings-general")}});
    QCOMPARE(finished.status, 0);
    const QStringList lines = reportLines(finished.lines);
    // Three screens in two schemes, so the notes below are signin at 0 and 1, add-server at 2 and
    // 3, and settings-general at 4 and 5.
    QCOMPARE(lines.size(), 6);
    QStringList notes;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = reportLine.match(line);
        QVERIFY2(match.hasMatch() && match.captured(1).isEmpty(), qPrintable(line));
        QCOMPARE(QImage(match.captured(2)).size(),
                 QSize(match.captured(3).toInt(), match.captured(4).toInt()));
        notes.append(match.captured(6));
    }
    // No window manager is started under this server, so it is left open whether the window
    // becomes the key window.
    for (int i : {0, 1})
        QVERIFY2(notes.at(i) == QStringLiteral("live window") ||
                     notes.at(i) == QStringLiteral("live window (not key)"),
                 qPrintable(notes.at(i)));
    // Shown on the screen, a window has its own size, not twice it.
    QCOMPARE(QImage(QDir(folder).filePath(QStringLiteral("signin-light.png"))).size(),
             QSize(940, 640));
    QCOMPARE(notes.mid(2, 2), (QStringList{"live sheet", "live sheet"}));
    // Settings screens are not shown live, so even in this mode they are captured off-screen, and
    // the note's prefix says so.
    QCOMPARE(notes.mid(4),
             QStringList(2, QStringLiteral("offscreen: content only: the frame view could not be "
                                           "captured")));
}

// The windows belong to the child process, so this program needs no display; QImage works without
// a GUI application.
QTEST_GUILESS_MAIN(TestSnapshotMode)
#include "tst_snapshotmode.moc"
