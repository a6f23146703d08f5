/*
 * Tests the hand-over between starts of the program: SingleInstance::claim() makes a start the
 * primary instance, hands its URLs and activation token to the one already running, or fails with
 * a message. Most tests claim a temporary folder, call listen(), and run the later start on a pool
 * thread through startLater(), while finish() keeps the event loop turning so that the instance
 * can answer. Raw socket bytes and a small local server cover the message forms of other builds.
 * For a crash or a foreign user, the executable runs itself again with an environment variable
 * set, and main() branches to the child's part.
 */
#include "ScopedEnv.h"
#include "app/SingleInstance.h"
#include "core/base/ProcessRunner.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QtTest>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <qcoro/qcorotask.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using tw::SingleInstance;
using tw::test::ScopedEnv;
using Role = SingleInstance::Role;

namespace {

// main() looks for these two variables before it starts any test; the value of each is the folder
// the child is to work in.
const char* crashingInstanceVariable = "TW_TEST_CRASHING_INSTANCE";
const char* foreignUserVariable = "TW_TEST_FOREIGN_USER";
// A complete form 2 message: the header line, one URL and the blank line that ends it. Being well
// formed, it has to be refused for its sender, not for its content.
const QByteArray foreignMessage = "tarn-wick hand-over 2\ntarnwick://foreign\n\n";

// Run as a child: becomes the instance, listens, and dies without cleaning up.
int runCrashingInstance(int argc, char** argv, const QString& folder) {
    SingleInstance::Claim claim = SingleInstance::claim({}, folder);
    if (claim.role != Role::primary)
        return 3;
    QCoreApplication app(argc, argv);
    if (!claim.instance->listen())
        return 4;
    ::raise(SIGKILL);
    // Not reached, since SIGKILL cannot be caught. The parent expects that signal's number as the
    // status, so leaving with 3, 4 or 5 fails its check and tells which step went wrong.
    return 5;
}

// What a later start does, off the test's thread so the instance can answer meanwhile.
struct LaterStart {
    // Failed by default, so a result that nobody filled in cannot pass for a hand-over.
    Role role = Role::failed;
    QString error;
};

QFuture<LaterStart> startLater(const QList<QUrl>& urls, const QString& folder,
                               std::chrono::milliseconds patience = 5s,
                               const tw::ActivationToken& activation = {}) {
    // Everything is captured by value because the task may run after the caller's temporaries are
    // gone. Only the role and the error come back: the Claim, with any instance it holds, is
    // destroyed on the pool thread.
    return QtConcurrent::run([urls, folder, patience, activation] {
        SingleInstance::Claim claim = SingleInstance::claim(urls, folder, patience, activation);
        return LaterStart{claim.role, claim.error};
    });
}

// qWaitFor() processes events while it polls, which lets an instance on this thread answer; going
// straight to result() would block the very loop the later start is waiting for. The ten seconds
// exceed the default patience of five, so a start that gives up by itself still reports its own
// error.
LaterStart finish(QFuture<LaterStart>& future) {
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 10000))
        return LaterStart{Role::failed, QStringLiteral("the later start did not finish")};
    return future.result();
}

// Tells when a file is opened from now on, by this process or another: a later start reads the
// lock file each time it finds the lock held, so an open shows that it has begun to wait.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path)
        : m_fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        // m_watching turns true only if both inotify calls succeed, so opened() can report a
        // failed set-up at once instead of polling for ten seconds.
        if (m_fd >= 0)
            m_watching = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // True once the file has been opened since the watch began (generous time-out).
    bool opened() const {
        if (!m_watching)
            return false;
        // The kernel queues events from the moment the watch is added, so an open that came before
        // this call counts too. The event is not read, so it stays queued and a further call would
        // return at once.
        pollfd ready{m_fd, POLLIN, 0};
        return ::poll(&ready, 1, 10000) == 1;
    }

private:
    int m_fd;
    bool m_watching = false;
};

// Sends raw bytes to the socket and answers what came back before it closed.
QByteArray rawExchange(const QString& path, const QByteArray& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // The path must be shorter than sun_path, which is 108 bytes on Linux; the zeroed address then
    // supplies the closing NUL.
    std::copy(encoded.begin(), encoded.end(), address.sun_path);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // The instance may close before it has taken all the bytes. MSG_NOSIGNAL turns that into
        // an error return instead of a SIGPIPE that would end the test, and the result is ignored
        // because the tests judge the answer.
        [[maybe_unused]] const ssize_t sent =
            ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        // Limits each recv() to ten seconds, so a peer that neither answers nor closes ends the
        // loop below instead of hanging it.
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[64];
        ssize_t n;
        // Ends on 0, when the peer has closed, or on -1, for a time-out or a reset; what arrived
        // before that is kept.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

// The instance in a folder of its own, listening, and what it gave out.
struct ListeningInstance {
    // Members are initialised in the order they are declared: the folder has to exist before the
    // claim, and the claim before the spies that take its instance. Destruction runs backwards, so
    // the folder goes last.
    QTemporaryDir folder;
    SingleInstance::Claim claim = SingleInstance::claim({}, folder.path());
    // Also false when the claim gave no instance, so tests check this before they use the rest.
    bool listening = claim.instance && claim.instance->listen();
    QSignalSpy received{claim.instance.get(), &SingleInstance::urlsReceived};
    QSignalSpy raised{claim.instance.get(), &SingleInstance::raiseRequested};

    // Sends raw bytes from another thread, so that the instance can answer meanwhile.
    QByteArray exchange(const QByteArray& bytes) {
        // Read here, on the test's thread, so that the task works on copies and does not touch the
        // instance.
        const QString path = claim.instance->socketPath();
        QFuture<QByteArray> answer =
            QtConcurrent::run([path, bytes] { return rawExchange(path, bytes); });
        // Fifteen seconds outlast the ten-second receive limit in rawExchange(). The text "no end"
        // equals neither of the answers the tests expect, "ok\n" or nothing, so a hang cannot pass
        // as either.
        if (!QTest::qWaitFor([&answer] { return answer.isFinished(); }, 15000))
            return QByteArrayLiteral("no end");
        return answer.result();
    }
};

// Run as a child by root: becomes another user and tries both ends of the hand-over, the
// raw message (is the instance's check there?) and a regular start (is the start's?).
int runAsAnotherUser(const QString& folder) {
    // The group has to change first: once setuid() has given up root, setgid() would no longer be
    // permitted.
    if (setgid(65534) != 0 || setuid(65534) != 0)
        return 3;
    const QByteArray answer = rawExchange(folder + "/tarn-wick.socket", foreignMessage);
    const SingleInstance::Claim claim =
        SingleInstance::claim({QUrl("tarnwick://foreign")}, folder, 1s);
    // The parent reads these two lines: the size of the raw answer, 0 if nothing was acknowledged,
    // and then the regular start's error. The exit code is 0 only if that start failed.
    std::printf("%d\n%s\n", int(answer.size()), qPrintable(claim.error));
    return claim.role == Role::failed ? 0 : 4;
}

// The value is a parameter by copy, so it lives in the coroutine's frame across the await. The
// variable's name can stay a pointer because the callers pass the file's own constants.
QCoro::Task<tw::ProcessOutput> runSelfWith(const char* variable, QString value) {
    tw::Environment environment = tw::currentEnvironment();
    environment.insert(variable, value);
    co_return co_await tw::ProcessRunner::run(QCoreApplication::applicationFilePath(), {},
                                              environment, std::nullopt, 20s);
}

// The mask drops the file type but keeps the set-id and sticky bits, so comparing with 0700 rules
// those out as well.
mode_t modeOf(const QString& path) {
    struct stat info {};
    stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

// QTest runs a slot with a _data twin once for each row the twin adds, and QFETCH reads that row's
// columns by name.
class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void urlsArriveInOrder();
    void startWithoutURLsRaises();
    void activationTokenTravelsAlong_data();
    void activationTokenTravelsAlong();
    void staleSocketOfCrashedInstanceIsReplaced();
    void secondStartWaitsForListeningInstance();
    void tokenFromEitherVariable_data();
    void tokenFromEitherVariable();
    void otherBuildsMessagesAreTaken_data();
    void otherBuildsMessagesAreTaken();
    void olderInstanceTakesTheOlderForm_data();
    void olderInstanceTakesTheOlderForm();
    void brokenMessagesAreNotAcknowledged_data();
    void brokenMessagesAreNotAcknowledged();
    void tooManyURLsAreRefusedBeforeSending();
    void otherUsersAreRefusedBothWays();
    void folderChoice();
};

void TestSingleInstance::urlsArriveInOrder() {
    QTemporaryDir folder;
    SingleInstance::Claim first = SingleInstance::claim({}, folder.path());
    QCOMPARE(first.role, Role::primary);
    QVERIFY(first.instance->listen());
    // The mask 077 keeps just the bits of group and others, so 0600 and 0700 would both pass while
    // 0660 would leave 060 and fail.
    QCOMPARE(modeOf(first.instance->socketPath()) & 077, mode_t(0));
    QSignalSpy received(first.instance.get(), &SingleInstance::urlsReceived);
    QSignalSpy raised(first.instance.get(), &SingleInstance::raiseRequested);

    // The escaped space and the second link check that both the encoding and the order survive the
    // trip.
    const QList<QUrl> callback{QUrl("tarnwick://oauth/callback?code=a%20b&state=1"),
                               QUrl("tarnwick://oauth/callback?code=second")};
    QFuture<LaterStart> second = startLater(callback, folder.path());
    QCOMPARE(finish(second).role, Role::handedOver);
    // The later start's role does not show that the instance has emitted the URLs, so the count is
    // waited for separately.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.at(0).at(0).value<QList<QUrl>>(), callback);

    QFuture<LaterStart> third = startLater({QUrl("tarnwick://third")}, folder.path());
    QCOMPARE(finish(third).role, Role::handedOver);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);
    QCOMPARE(received.at(1).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl("tarnwick://third")});
    // Starts that bring links are announced through urlsReceived alone, without a raise request on
    // top.
    QCOMPARE(raised.count(), 0);
}

void TestSingleInstance::startWithoutURLsRaises() {
    QTemporaryDir folder;
    SingleInstance::Claim first = SingleInstance::claim({}, folder.path());
    QVERIFY(first.instance->listen());
    QSignalSpy received(first.instance.get(), &SingleInstance::urlsReceived);
    QSignalSpy raised(first.instance.get(), &SingleInstance::raiseRequested);

    // An empty list has to come out as a raise request, not as urlsReceived with nothing in it.
    QFuture<LaterStart> second = startLater({}, folder.path());
    QCOMPARE(finish(second).role, Role::handedOver);
    QTRY_COMPARE_WITH_TIMEOUT(raised.count(), 1, 5000);
    QCOMPARE(received.count(), 0);
}

// The launcher's token lets the running instance's window come forward in the later start's
// stead; one that could not travel as one word on its line stays behind.
void TestSingleInstance::activationTokenTravelsAlong_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("x11");
    // The expected columns differ from the sent ones only where a token has to stay behind.
    QTest::addColumn<QByteArray>("expectedWayland");
    QTest::addColumn<QByteArray>("expectedX11");
    const QList<QUrl> link{QUrl("tarnwick://oauth/callback?code=1")};
    const QByteArray startupId = "openbox-1234-host-xdg-open-0_TIME987654";
    QTest::newRow("Wayland token, raise")
        << QList<QUrl>() << QByteArray("8f2c_a-b.c9") << QByteArray() << QByteArray("8f2c_a-b.c9")
        << QByteArray();
    QTest::newRow("startup id, with a link")
        << link << QByteArray() << startupId << QByteArray() << startupId;
    QTest::newRow("both") << link << QByteArray("t") << startupId << QByteArray("t") << startupId;
    QTest::newRow("none") << link << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    // The desktop shell's own launch id, from its application grid.
    const QByteArray shellLaunch = "gnome-shell/Tarn Wick/25797-0-HOST_TIME1392142";
    QTest::newRow("a shell's launch id, with blanks")
        << QList<QUrl>() << QByteArray() << shellLaunch << QByteArray() << shellLaunch;
    // Each token is judged on its own: "word " is dropped, yet the startup id beside it still
    // travels.
    QTest::newRow("a blank at its end stays behind")
        << QList<QUrl>() << QByteArray("word ") << startupId << QByteArray() << startupId;
    // If the line break went through, the rest of the value would stand on a line of its own and
    // read as a URL that nobody had passed.
    QTest::newRow("a line break in it stays behind")
        << link << QByteArray("t") << QByteArray("id\ntarnwick://smuggled") << QByteArray("t")
        << QByteArray();
}

void TestSingleInstance::activationTokenTravelsAlong() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, expectedWayland);
    QFETCH(QByteArray, expectedX11);
    QTemporaryDir folder;
    SingleInstance::Claim first = SingleInstance::claim({}, folder.path());
    QVERIFY(first.instance->listen());
    QSignalSpy received(first.instance.get(), &SingleInstance::urlsReceived);
    QSignalSpy raised(first.instance.get(), &SingleInstance::raiseRequested);

    QFuture<LaterStart> later = startLater(urls, folder.path(), 5s, {wayland, x11});
    QCOMPARE(finish(later).role, Role::handedOver);
    // Waiting for the sum lets one body serve all rows: exactly one signal is due, raiseRequested
    // for an empty list and urlsReceived otherwise.
    QTRY_COMPARE_WITH_TIMEOUT(received.count() + raised.count(), 1, 5000);
    QSignalSpy& delivered = urls.isEmpty() ? raised : received;
    QCOMPARE(delivered.count(), 1);
    if (!urls.isEmpty())
        QCOMPARE(received.at(0).at(0).value<QList<QUrl>>(), urls);
    // Both signals carry the token as their last argument, in urlsReceived after the URLs, so
    // last() fits either.
    const auto token = delivered.at(0).last().value<tw::ActivationToken>();
    QCOMPARE(token.xdgActivationToken, expectedWayland);
    QCOMPARE(token.desktopStartupId, expectedX11);
}

void TestSingleInstance::staleSocketOfCrashedInstanceIsReplaced() {
    QTemporaryDir folder;
    const tw::ProcessOutput crashed =
        QCoro::waitFor(runSelfWith(crashingInstanceVariable, folder.path()));
    QCOMPARE(crashed.status, std::optional<qint32>(SIGKILL));
    // Both files must have outlived the child, or the claim below would merely be a first start in
    // an empty folder.
    QVERIFY(QFileInfo::exists(folder.filePath("tarn-wick.socket")));
    QVERIFY(QFileInfo::exists(folder.filePath("tarn-wick.lock")));

    // Nobody answers on the old socket and the lock's holder is gone: this start takes over.
    SingleInstance::Claim next = SingleInstance::claim({QUrl("tarnwick://ignored")}, folder.path());
    QCOMPARE(next.role, Role::primary);
    // Listening has to succeed although the dead instance's socket file was left at the same path.
    QVERIFY(next.instance->listen());
    QSignalSpy received(next.instance.get(), &SingleInstance::urlsReceived);
    QFuture<LaterStart> later = startLater({QUrl("tarnwick://after-crash")}, folder.path());
    QCOMPARE(finish(later).role, Role::handedOver);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
}

void TestSingleInstance::secondStartWaitsForListeningInstance() {
    QTemporaryDir folder;
    SingleInstance::Claim first = SingleInstance::claim({}, folder.path());
    QCOMPARE(first.role, Role::primary);

    // Holding the lock without listening: a start with little patience gives up, saying so.
    QFuture<LaterStart> hasty = startLater({QUrl("tarnwick://a")}, folder.path(), 200ms);
    const LaterStart gaveUp = finish(hasty);
    QCOMPARE(gaveUp.role, Role::failed);
    // The exact text also tells this failure from the one finish() makes up when a start does not
    // end in time.
    QCOMPARE(gaveUp.error, "Tarn Wick is starting but did not answer. Try again in a moment.");

    QSignalSpy received(first.instance.get(), &SingleInstance::urlsReceived);
    // The watch has to be in place before the patient start begins, or its first look at the lock
    // file could be missed. The hasty start has finished by now, so its own opens do not count.
    const OpenWatch lockRead(folder.filePath("tarn-wick.lock"));
    QFuture<LaterStart> patient = startLater({QUrl("tarnwick://b")}, folder.path());
    // It found nobody listening and the lock held: it waits now, and must go on waiting.
    QVERIFY(lockRead.opened());
    // Listening begins only after the wait was seen, so the hand-over below shows that the start
    // kept trying and did not just find a listener at its first attempt.
    QVERIFY(first.instance->listen());
    QCOMPARE(finish(patient).role, Role::handedOver);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl("tarnwick://b")});
}

// GLib's launchers set DESKTOP_STARTUP_ID alone, on Wayland too: the compositor takes it as
// its activation token.
void TestSingleInstance::tokenFromEitherVariable_data() {
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QByteArray>("waylandToken");
    const QByteArray shellLaunch = "gnome-shell/Tarn Wick/25797-0-HOST_TIME1392142";
    QTest::newRow("XDG_ACTIVATION_TOKEN")
        << QByteArray("8f2c") << QByteArray() << QByteArray("8f2c");
    QTest::newRow("DESKTOP_STARTUP_ID alone") << QByteArray() << shellLaunch << shellLaunch;
    QTest::newRow("both: the Wayland one")
        << QByteArray("8f2c") << shellLaunch << QByteArray("8f2c");
    QTest::newRow("neither") << QByteArray() << QByteArray() << QByteArray();
    // The line break disqualifies the first value, so waylandToken() falls back to the startup id.
    QTest::newRow("a broken one is passed over")
        << QByteArray("two\nlines") << QByteArray("x11-id") << QByteArray("x11-id");
}

void TestSingleInstance::tokenFromEitherVariable() {
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, waylandToken);
    ScopedEnv xdg("XDG_ACTIVATION_TOKEN", wayland);
    ScopedEnv startup("DESKTOP_STARTUP_ID", x11);
    const tw::ActivationToken token = tw::ActivationToken::fromEnvironment();
    QCOMPARE(token.waylandToken(), waylandToken);
    // The startup id keeps its own variable's value whichever one waylandToken() picks: with both
    // set, that gives 8f2c while this field still holds the shell's launch id.
    QCOMPARE(token.desktopStartupId, x11);
}

// What an older build's start sends (the URLs-only form) and what a later one may (a later
// form with lines this build does not know) are both taken.
void TestSingleInstance::otherBuildsMessagesAreTaken_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QByteArray>("startupId");
    const QList<QUrl> link{QUrl("tarnwick://oauth/callback?code=1")};
    QTest::newRow("an older build's link")
        << QByteArray("tarn-wick hand-over 1\ntarnwick://oauth/callback?code=1\n\n") << link
        << QByteArray();
    QTest::newRow("an older build's raise")
        << QByteArray("tarn-wick hand-over 1\n\n") << QList<QUrl>() << QByteArray();
    // The unknown window-hint line has to be skipped without losing the token and the link that
    // follow it.
    QTest::newRow("a later build's link and token")
        << QByteArray("tarn-wick hand-over 3\nwindow-hint front\ndesktop-startup-id id-1\n"
                      "tarnwick://oauth/callback?code=1\n\n")
        << link << QByteArray("id-1");
}

void TestSingleInstance::otherBuildsMessagesAreTaken() {
    QFETCH(QByteArray, message);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QByteArray, startupId);
    ListeningInstance instance;
    QVERIFY(instance.listening);

    QCOMPARE(instance.exchange(message), QByteArray("ok\n"));
    QTRY_COMPARE_WITH_TIMEOUT(instance.received.count() + instance.raised.count(), 1, 5000);
    QSignalSpy& delivered = urls.isEmpty() ? instance.raised : instance.received;
    QCOMPARE(delivered.count(), 1);
    if (!urls.isEmpty())
        QCOMPARE(instance.received.at(0).at(0).value<QList<QUrl>>(), urls);
    QCOMPARE(delivered.at(0).last().value<tw::ActivationToken>().desktopStartupId, startupId);
}

namespace {

// An instance of an older build, which reads only the messages it was built for: it closes
// the connection on any other, without an answer.
class OlderInstance : public QObject {
public:
    OlderInstance(const QString& path, QByteArray readable)
        : m_readable(std::move(readable)) {
        // A socket file left at the path would make listen() fail, so it is removed first.
        QLocalServer::removeServer(path);
        m_server.listen(path);
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            QLocalSocket* socket = m_server.nextPendingConnection();
            // With the socket as context object, this connection ends when the socket is
            // destroyed.
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                m_buffer += socket->readAll();
                // A message may arrive in pieces, so bytes are gathered until the blank line that
                // ends it.
                if (!m_buffer.endsWith("\n\n"))
                    return;
                // All connections share the one buffer, so it is emptied here; otherwise a second
                // attempt in the older form would be appended to the refused first one. This
                // relies on the connections coming one after another.
                const QByteArray message = std::exchange(m_buffer, {});
                // startsWith() is true for an empty prefix, so the first test is what makes an
                // empty m_readable refuse every message.
                if (!m_readable.isEmpty() && message.startsWith(m_readable)) {
                    taken.append(message);
                    socket->write("ok\n");
                    // disconnectFromServer() lets the pending answer go out before it closes,
                    // while abort() in the other branch closes at once.
                    socket->disconnectFromServer();
                } else {
                    socket->abort();
                }
            });
        });
    }

    QByteArrayList taken;

private:
    QLocalServer m_server;
    QByteArray m_readable;
    QByteArray m_buffer;
};

} // namespace

// A start of this build reaches an instance of an older one still: its links go in the older
// form, without the token. An instance that takes neither form leaves the start saying what
// to do.
void TestSingleInstance::olderInstanceTakesTheOlderForm_data() {
    QTest::addColumn<QByteArray>("readable");
    QTest::addColumn<QByteArray>("taken");
    QTest::newRow("the URLs-only form")
        << QByteArray("tarn-wick hand-over 1\n")
        << QByteArray("tarn-wick hand-over 1\ntarnwick://oauth/callback?code=1\n\n");
    // An empty "taken" column marks the row in which the start has to fail.
    QTest::newRow("neither form") << QByteArray() << QByteArray();
}

void TestSingleInstance::olderInstanceTakesTheOlderForm() {
    QFETCH(QByteArray, readable);
    QFETCH(QByteArray, taken);
    QTemporaryDir folder;
    // Nothing holds the lock in this folder: the listening socket under the expected name is all
    // that tells the start of a running instance. The server lives on this thread and answers
    // while finish() processes events.
    OlderInstance older(folder.filePath("tarn-wick.socket"), readable);
    QFuture<LaterStart> later = startLater({QUrl("tarnwick://oauth/callback?code=1")},
                                           folder.path(), 5s, {"xdg-token", "startup-id"});
    const LaterStart start = finish(later);
    if (taken.isEmpty()) {
        QCOMPARE(start.role, Role::failed);
        QCOMPARE(start.error, "The Tarn Wick that is running could not take this start's "
                              "request. Quit it (Quit Tarn Wick, Ctrl+Q), then try again.");
        QVERIFY(older.taken.isEmpty());
    } else {
        QCOMPARE(start.role, Role::handedOver);
        // One entry, equal to the older form, shows that both tokens were left out and that any
        // attempt in another form was closed unrecorded.
        QCOMPARE(older.taken, QByteArrayList{taken});
    }
}

void TestSingleInstance::brokenMessagesAreNotAcknowledged_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("other protocol") << QByteArray("GET / HTTP/1.1\r\n\r\n");
    QTest::newRow("no form") << QByteArray("tarn-wick hand-over \n\n");
    QTest::newRow("form 0") << QByteArray("tarn-wick hand-over 0\n\n");
    // Differs from the accepted form 2 only by the zero, so the number's spelling is checked and
    // not just its value.
    QTest::newRow("a form with a leading zero") << QByteArray("tarn-wick hand-over 02\n\n");
    QTest::newRow("a token in the URLs-only form")
        << QByteArray("tarn-wick hand-over 1\ndesktop-startup-id a\n\n");
    // The part up to the blank line would be valid alone; the five bytes behind it have to spoil
    // the whole message.
    QTest::newRow("bytes after the end") << QByteArray("tarn-wick hand-over 2\n\nextra");
    // The bracket of the host is never closed, which makes the URL invalid.
    QTest::newRow("not a URL") << QByteArray("tarn-wick hand-over 2\nhttp://[::1\n\n");
    // 70 * 1024 gives 71,680 letters, so this one URL line is already longer than 70 KiB.
    QTest::newRow("too long") << QByteArray("tarn-wick hand-over 2\ntarnwick://") +
                                     QByteArray(70 * 1024, 'a') + "\n\n";
    QTest::newRow("two tokens") << QByteArray(
        "tarn-wick hand-over 2\nxdg-activation-token a\nxdg-activation-token b\n\n");
    QTest::newRow("an empty token") << QByteArray("tarn-wick hand-over 2\ndesktop-startup-id \n\n");
    // One blank separates the keyword from its value, so the second one belongs to the token.
    QTest::newRow("a token that begins with a blank")
        << QByteArray("tarn-wick hand-over 2\ndesktop-startup-id  a\n\n");
}

void TestSingleInstance::brokenMessagesAreNotAcknowledged() {
    QFETCH(QByteArray, message);
    ListeningInstance instance;
    QVERIFY(instance.listening);

    // An empty answer means that no "ok" came before the connection closed or the receive limit
    // ran out.
    QCOMPARE(instance.exchange(message), QByteArray());
    QCOMPARE(instance.received.count() + instance.raised.count(), 0);

    // The instance still serves well-formed starts.
    QFuture<LaterStart> later = startLater({}, instance.folder.path());
    QCOMPARE(finish(later).role, Role::handedOver);
}

void TestSingleInstance::tooManyURLsAreRefusedBeforeSending() {
    QTemporaryDir folder;
    QList<QUrl> urls;
    // Each URL has 31 fixed characters and 40 letters, 71 in all, so 2000 of them make 142,000,
    // about twice the length of the message refused as too long above.
    for (int i = 0; i < 2000; ++i)
        urls.append(
            QUrl(QStringLiteral("tarnwick://oauth/callback?code=%1").arg(QString(40, u'x'))));
    // Nobody holds this folder, yet the claim does not become primary: the length decides first.
    // As no instance has to answer, the call can run on the test's own thread.
    const SingleInstance::Claim claim = SingleInstance::claim(urls, folder.path());
    QCOMPARE(claim.role, Role::failed);
    QCOMPARE(claim.error, "The links to hand over are too long.");
}

void TestSingleInstance::otherUsersAreRefusedBothWays() {
    if (geteuid() != 0)
        QSKIP("needs root to act as another user");
    QTemporaryDir folder;
    SingleInstance::Claim first = SingleInstance::claim({}, folder.path());
    QVERIFY(first.instance->listen());
    QSignalSpy received(first.instance.get(), &SingleInstance::urlsReceived);
    // As if the folder and socket had been opened up to everyone by mistake.
    chmod(QFile::encodeName(folder.path()).constData(), 0755);
    // Connecting to a Unix socket needs write permission on it and search permission on its
    // folder. With both granted, file modes no longer keep the other user out, so the refusals
    // have to come from checks on who is at the other end.
    chmod(QFile::encodeName(first.instance->socketPath()).constData(), 0777);

    // waitFor() runs an event loop until the child has ended, so the instance on this thread can
    // deal with its connection meanwhile.
    const tw::ProcessOutput output =
        QCoro::waitFor(runSelfWith(foreignUserVariable, folder.path()));
    QCOMPARE(output.status, std::optional<qint32>(0));
    // value() gives an empty entry for a line that is not there, so short output fails the
    // comparison instead of stopping on an assertion.
    const QList<QByteArray> lines = output.stdout.split('\n');
    QCOMPARE(lines.value(0), "0"); // the instance closed without acknowledging
    QCOMPARE(lines.value(1), "The hand-over socket belongs to another user.");
    QCOMPARE(received.count(), 0);
}

void TestSingleInstance::folderChoice() {
    QTemporaryDir home;
    const QString runtime = home.filePath("runtime");
    QVERIFY(QDir().mkpath(runtime));
    // Moves the fallback folder into the temporary home, away from the user's real cache.
    ScopedEnv cacheHome("XDG_CACHE_HOME", home.filePath("cache").toUtf8());

    // The three owner bits make 0700, a runtime folder that no one else may enter.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    {
        ScopedEnv variable("XDG_RUNTIME_DIR", runtime.toUtf8());
        QCOMPARE(SingleInstance::defaultFolder(), std::optional<QString>(runtime));
    }
    // A runtime folder others may enter is not used; our own folder is made private.
    chmod(QFile::encodeName(runtime).constData(), 0755);
    // Neither this folder nor its parent exists yet, so the next call has to create both.
    const QString own = home.filePath("cache/tarn-wick");
    {
        ScopedEnv variable("XDG_RUNTIME_DIR", runtime.toUtf8());
        QCOMPARE(SingleInstance::defaultFolder(), std::optional<QString>(own));
        QCOMPARE(modeOf(own), mode_t(0700));
    }
    // Opens the folder up again, so the next call has to tighten one that already exists.
    chmod(QFile::encodeName(own).constData(), 0755);
    {
        // A relative path is passed over as well, which leads to our own folder again.
        ScopedEnv variable("XDG_RUNTIME_DIR", "relative/runtime");
        QCOMPARE(SingleInstance::defaultFolder(), std::optional<QString>(own));
        QCOMPARE(modeOf(own), mode_t(0700));
    }
    // A link in place of our folder is not followed.
    QVERIFY(QDir(own).removeRecursively());
    // link() does not replace an existing entry, hence the removal before it. Following the link
    // and making it private would change the runtime folder's mode instead of ours.
    QVERIFY(QFile::link(runtime, own));
    {
        ScopedEnv variable("XDG_RUNTIME_DIR", "");
        QString error;
        // With no folder left to use, the result is empty and the reason goes to the optional
        // error argument.
        QCOMPARE(SingleInstance::defaultFolder(&error), std::nullopt);
        QCOMPARE(error, QStringLiteral("The folder %1 is open to other users.").arg(own));
    }
}

// Written out because the child roles have to branch off before QTest starts; a child that ran the
// tests would start children of its own.
int main(int argc, char** argv) {
    // Comes before the application object below, since runCrashingInstance() creates its own and a
    // process may have only one at a time.
    if (qEnvironmentVariableIsSet(crashingInstanceVariable))
        return runCrashingInstance(argc, argv, qEnvironmentVariable(crashingInstanceVariable));
    if (qEnvironmentVariableIsSet(foreignUserVariable))
        return runAsAnotherUser(qEnvironmentVariable(foreignUserVariable));
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    // qExec() returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
