/*
 * Runs real child processes through the runner and checks what comes back: status, captured
 * output, timeout flag and launch error. Most tests block in runSync; the asynchronous ones start
 * coroutines and drive them with QCoro::waitFor on the test's thread. Several also look at
 * process-wide state, such as open descriptors, zombies, signal dispositions and the signal mask,
 * so a test that changes such state has to put it back for the ones after it.
 */
#include "ChildChecks.h"
#include "TestPaths.h"
#include "core/base/ProcessRunner.h"

#include <QThread>
#include <QtTest/QtTest>
#include <csignal>
#include <qcoro/qcorotask.h>
#include <unistd.h>

using namespace std::chrono_literals;
using tw::Environment;
using tw::ProcessOutput;
using tw::ProcessRunner::runSync;
using tw::test::fixture;

namespace {

struct AsyncResult {
    ProcessOutput output;
    QThread* resumedOn = nullptr;
};

// The parameters are taken by value so that the coroutine frame owns them while it is suspended;
// references could outlive the caller's strings.
QCoro::Task<AsyncResult> runAndNoteThread(QString executable, QStringList arguments) {
    ProcessOutput output =
        co_await tw::ProcessRunner::run(executable, arguments, std::nullopt, std::nullopt, 20s);
    // Evaluated after the co_await, so this names the thread that resumed the coroutine, not the
    // one that started it.
    co_return AsyncResult{output, QThread::currentThread()};
}

// The 120 s limit is far longer than the test using it, so a child that ends early was ended by
// terminateAll and not by its own timeout.
QCoro::Task<ProcessOutput> runLong(QString executable, QStringList arguments) {
    co_return co_await tw::ProcessRunner::run(executable, arguments, std::nullopt, std::nullopt,
                                              120s);
}

// The children of this process that have exec'd `sleep`, with whether they ignore SIGTERM.
QMap<pid_t, bool> sleepingChildren() {
    QMap<pid_t, bool> children;
    for (qint64 pid : tw::test::childrenOf(getpid())) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        // A child may be gone between the listing and this open; it is then simply left out.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QByteArray name, ignored;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = line.mid(5).trimmed();
            else if (line.startsWith("SigIgn:"))
                ignored = line.mid(7).trimmed();
        }
        // SigIgn is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15, so a mask
        // of 0x4000 shifted right by 14 gives 1. Ignored signals stay ignored across exec, so a
        // sleep started by a script that ignores SIGTERM still shows it. The name check leaves out
        // children that have not yet become sleep.
        if (name == "sleep")
            children.insert(pid_t(pid), (ignored.toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1);
    }
    return children;
}

} // namespace

class TestProcessRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitsWithCode_data();
    void exitsWithCode();
    void launchFailure_data();
    void launchFailure();
    void environmentIsExact();
    void input_data();
    void input();
    void childIgnoringInputDoesNotHurt();
    void nonUtf8Output();
    void timeoutKillsChildIgnoringTerm();
    void timeoutTermEndsCooperativeChild();
    void childStartsWithDefaultSignalState();
    void descendantHoldingPipeDoesNotHang();
    void childGetsNoOtherDescriptors();
    void outputIsCapped();
    void asyncResumesOnCallerThread();
    void noLeaksAfterManyRuns();
    void isAlive_data();
    void isAlive();
    void terminateAllEndsRunningChildren();
};

void TestProcessRunner::exitsWithCode_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("77") << 77;
}

void TestProcessRunner::exitsWithCode() {
    QFETCH(int, code);
    const ProcessOutput out =
        runSync(fixture("proc-exit.sh"), {QString::number(code)}, std::nullopt, std::nullopt, 20s);
    QCOMPARE(out.status, std::optional<qint32>(code));
    QCOMPARE(out.stdout, QByteArray("out line\n"));
    QCOMPARE(out.stderr, QByteArray("err line\n"));
    QVERIFY(!out.timedOut);
    QVERIFY(!out.launchError);
}

void TestProcessRunner::launchFailure_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/program");
    QTest::newRow("executable text that is no program") << fixture("proc-not-a-program");
    QTest::newRow("directory") << QStringLiteral("/tmp");
}

void TestProcessRunner::launchFailure() {
    QFETCH(QString, path);
    // Counted around the run, so a descriptor left open on the failure path shows up as a
    // difference.
    const int before = tw::test::openDescriptorCount();
    const ProcessOutput out = runSync(path, {}, std::nullopt, QByteArray("x"), 20s);
    // Compares the whole result: a failed launch has no status, no output and no timeout, only the
    // message with the path.
    QCOMPARE(out, (ProcessOutput{
                      std::nullopt, {}, {}, false, QStringLiteral("could not start ") + path}));
    QCOMPARE(tw::test::openDescriptorCount(), before);
}

void TestProcessRunner::environmentIsExact() {
    // An empty Environment means no variables at all, unlike std::nullopt, which lets the child
    // inherit ours.
    ProcessOutput out =
        runSync(QStringLiteral("/usr/bin/env"), {}, Environment{}, std::nullopt, 20s);
    QCOMPARE(out.status, std::optional<qint32>(0));
    QCOMPARE(out.stdout, QByteArray());

    out = runSync(QStringLiteral("/usr/bin/env"), {},
                  Environment{{"A", "1"}, {"B", QStringLiteral("x y \u00e9")}}, std::nullopt, 20s);
    QCOMPARE(out.stdoutText(), QStringLiteral("A=1\nB=x y \u00e9\n"));

    // Absent: the child inherits ours.
    qputenv("PROC_RUNNER_MARK", "inherited");
    out = runSync(QStringLiteral("/usr/bin/env"), {}, std::nullopt, std::nullopt, 20s);
    QVERIFY(out.stdout.contains("PROC_RUNNER_MARK=inherited\n"));
    qunsetenv("PROC_RUNNER_MARK");
}

void TestProcessRunner::input_data() {
    QTest::addColumn<std::optional<QByteArray>>("input");
    QTest::newRow("absent") << std::optional<QByteArray>();
    QTest::newRow("empty") << std::optional<QByteArray>(QByteArray());
    QTest::newRow("line") << std::optional<QByteArray>("{\"a\":1}\n");
    // Larger than a pipe's buffer in both directions at once.
    QByteArray large(3 * 1024 * 1024, 'z');
    // Marks every 997th byte with a varying letter (offset 0 gets a, 997 gets j, 1994 gets s), so
    // lost or reordered blocks are noticed, which a uniform fill would hide.
    for (qsizetype i = 0; i < large.size(); i += 997)
        large[i] = char('a' + i % 26);
    QTest::newRow("3 MiB") << std::optional<QByteArray>(large);
}

void TestProcessRunner::input() {
    QFETCH(std::optional<QByteArray>, input);
    // cat ends only when its input ends, so this also shows the input is closed.
    const ProcessOutput out = runSync(QStringLiteral("/bin/cat"), {}, std::nullopt, input, 60s);
    QCOMPARE(out.status, std::optional<qint32>(0));
    QVERIFY(!out.timedOut);
    // Absent and empty input look the same to cat: both give an immediate end of input and no
    // output.
    QCOMPARE(out.stdout, input.value_or(QByteArray()));
}

void TestProcessRunner::childIgnoringInputDoesNotHurt() {
    const ProcessOutput out = runSync(fixture("proc-no-read.sh"), {}, std::nullopt,
                                      QByteArray(4 * 1024 * 1024, 'x'), 20s);
    // Writing to a pipe whose reader has gone fails with a broken pipe. That must neither end this
    // process nor hide the child's own exit code.
    QCOMPARE(out.status, std::optional<qint32>(3));
    QVERIFY(!out.timedOut);
}

void TestProcessRunner::nonUtf8Output() {
    const ProcessOutput out =
        runSync(fixture("proc-bytes.sh"), {}, std::nullopt, std::nullopt, 20s);
    // The captured bytes stay raw; only stdoutText decodes them and replaces the ill-formed ones.
    QCOMPARE(out.stdout, QByteArray("ok\xff\xfe!\n"));
    QCOMPARE(out.stdoutText(), QStringLiteral("ok\uFFFD\uFFFD!\n"));
}

void TestProcessRunner::timeoutKillsChildIgnoringTerm() {
    const ProcessOutput out =
        runSync(fixture("proc-ignore-term.sh"), {}, std::nullopt, std::nullopt, 1500ms);
    QVERIFY(out.timedOut);
    // For a child ended by a signal, status holds the signal number, in the same field as an exit
    // code. SIGKILL here shows that SIGTERM alone was not enough.
    QCOMPARE(out.status, std::optional<qint32>(SIGKILL));
    QVERIFY(!out.launchError);
    // The killed child must already be reaped when runSync returns.
    QVERIFY(!tw::test::hasZombieChild());
}

void TestProcessRunner::timeoutTermEndsCooperativeChild() {
    // Even with SIGTERM ignored here, the child must not inherit that.
    tw::test::ScopedDisposition ignoreTerm(SIGTERM, SIG_IGN);
    const ProcessOutput out =
        runSync(QStringLiteral("/bin/sleep"), {"60"}, std::nullopt, std::nullopt, 200ms);
    QVERIFY(out.timedOut);
    // Had the child inherited the ignored SIGTERM, sleep would have outlived it and ended with
    // SIGKILL instead.
    QCOMPARE(out.status, std::optional<qint32>(SIGTERM));
}

void TestProcessRunner::childStartsWithDefaultSignalState() {
    tw::test::ScopedDisposition ignoreTerm(SIGTERM, SIG_IGN);
    tw::test::ScopedDisposition ignoreInt(SIGINT, SIG_IGN);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    // A blocked mask passes through fork and exec just as ignored signals do, so the runner has to
    // reset both for the child.
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    const ProcessOutput out =
        runSync(QStringLiteral("/bin/grep"), {"-E", "^Sig(Ign|Blk):", "/proc/self/status"},
                std::nullopt, std::nullopt, 20s);
    // Restored before the checks, because a failing QCOMPARE returns from the function at once.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // SIGPIPE is ignored here by the runner itself; none of it reaches the child. (glibc
    // keeps its two internal real-time signals ignored in every spawned child.)
    const QStringList lines = out.stdoutText().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The kernel lists SigBlk before SigIgn, so the order of the two lines is fixed.
    QCOMPARE(lines[0], QStringLiteral("SigBlk:\t0000000000000000"));
    QVERIFY(lines[1].startsWith(QStringLiteral("SigIgn:\t")));
    bool ok = false;
    // Skips the 8 characters of the label and its tab, leaving the hexadecimal mask.
    const quint64 ignored = lines[1].mid(8).toULongLong(&ok, 16);
    QVERIFY(ok);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT})
        QVERIFY2(!(ignored & (quint64(1) << (signal - 1))), qPrintable(QString::number(signal)));
}

void TestProcessRunner::descendantHoldingPipeDoesNotHang() {
    const ProcessOutput out =
        runSync(fixture("proc-keep-pipe.sh"), {}, std::nullopt, std::nullopt, 20s);
    QCOMPARE(out.status, std::optional<qint32>(0));
    // The pipe reaches end of file only when its last writer closes it, so a runner waiting for
    // that would be held up by the descendant. The child's own exit has to be enough, with its
    // output still collected.
    QVERIFY(!out.timedOut);
    QCOMPARE(out.stdout, QByteArray("done\n"));
}

void TestProcessRunner::childGetsNoOtherDescriptors() {
    // Even a descriptor someone opened without close-on-exec stays out of the child.
    int leaky[2];
    // Plain pipe() sets no close-on-exec flag, so both ends would survive exec unless the runner
    // closes them in the child.
    QCOMPARE(pipe(leaky), 0);
    const ProcessOutput out =
        runSync(QStringLiteral("/bin/ls"), {"/proc/self/fd"}, std::nullopt, std::nullopt, 20s);
    close(leaky[0]);
    close(leaky[1]);
    // 3 is the listing's own handle on the folder.
    QCOMPARE(out.stdout, QByteArray("0\n1\n2\n3\n"));
}

void TestProcessRunner::outputIsCapped() {
    const ProcessOutput out =
        runSync(fixture("proc-flood.sh"), {}, std::nullopt, std::nullopt, 60s);
    QCOMPARE(out.status, std::optional<qint32>(0));
    QCOMPARE(out.stdout.size(), tw::ProcessRunner::maxCapturedBytes);
    // After the cap the runner must keep reading and drop the excess; otherwise the full pipe
    // would block the child until the timeout.
    QVERIFY(out.stdoutCut);
    // The child was not stalled by the cap: it went on to write its last line.
    QCOMPARE(out.stderr, QByteArray("finished\n"));
}

void TestProcessRunner::asyncResumesOnCallerThread() {
    const QString executable = fixture("proc-exit.sh");
    const QStringList arguments{QStringLiteral("4")};
    // waitFor spins an event loop on this thread, which lets the coroutine be resumed here.
    const AsyncResult result = QCoro::waitFor(runAndNoteThread(executable, arguments));
    QCOMPARE(result.output.status, std::optional<qint32>(4));
    QCOMPARE(result.output.stdout, QByteArray("out line\n"));
    QCOMPARE(result.resumedOn, QThread::currentThread());
}

void TestProcessRunner::noLeaksAfterManyRuns() {
    // A first run lets anything the runner opens once and keeps be part of the baseline.
    runSync(QStringLiteral("/bin/true"), {}, std::nullopt, std::nullopt, 20s);
    const int before = tw::test::openDescriptorCount();
    // Ten of the hundred runs (i = 0, 10, ... 90) fail to launch, so both the failure and the
    // success paths are checked for leaks.
    for (int i = 0; i < 100; ++i) {
        const ProcessOutput out =
            runSync(i % 10 == 0 ? QStringLiteral("/nonexistent") : QStringLiteral("/bin/cat"), {},
                    std::nullopt, QByteArray("x"), 20s);
        // An empty status does not equal 0, so a run with neither a launch error nor a clean exit
        // fails here.
        QVERIFY(out.launchError || out.status == 0);
    }
    QCOMPARE(tw::test::openDescriptorCount(), before);
    QVERIFY(!tw::test::hasZombieChild());
}

void TestProcessRunner::isAlive_data() {
    QTest::addColumn<qint32>("pid");
    QTest::addColumn<bool>("alive");
    // To kill(), 0 means the caller's process group and -1 every process it may signal, so neither
    // may be taken for a single live process.
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("own") << qint32(getpid()) << true;
    // An unprivileged caller may not signal init, yet a refusal for lack of permission still means
    // the process exists.
    QTest::newRow("init") << 1 << true;
    QTest::newRow("beyond pid_max") << std::numeric_limits<qint32>::max() << false;
}

void TestProcessRunner::isAlive() {
    QFETCH(qint32, pid);
    QFETCH(bool, alive);
    QCOMPARE(tw::ProcessProbe::isAlive(pid), alive);
}

void TestProcessRunner::terminateAllEndsRunningChildren() {
    // Nothing running: returns at once without harm.
    tw::ProcessRunner::terminateAll(100ms);

    // A QCoro task runs at once up to its first suspension, so both children start without being
    // awaited.
    QCoro::Task<ProcessOutput> polite = runLong(QStringLiteral("/bin/sleep"), {"60"});
    QCoro::Task<ProcessOutput> stubborn = runLong(fixture("proc-ignore-term.sh"), {});
    // Both have started and the stubborn one has set its SIGTERM aside.
    QTRY_VERIFY_WITH_TIMEOUT(
        sleepingChildren().size() == 2 && sleepingChildren().values().contains(true), 10000);

    // The grace period separates the two outcomes: sleep ends on SIGTERM, while the script that
    // ignores it is killed once the 300 ms are over.
    tw::ProcessRunner::terminateAll(300ms);
    // Checked without waiting, so terminateAll must not return before the children are gone and
    // reaped.
    QVERIFY(sleepingChildren().isEmpty());
    QVERIFY(!tw::test::hasZombieChild());

    // The coroutines can finish only after the children have ended and an event loop runs again,
    // which waitFor provides.
    const ProcessOutput politeOutput = QCoro::waitFor(std::move(polite));
    const ProcessOutput stubbornOutput = QCoro::waitFor(std::move(stubborn));
    QCOMPARE(politeOutput.status, std::optional<qint32>(SIGTERM));
    QCOMPARE(stubbornOutput.status, std::optional<qint32>(SIGKILL));
    QVERIFY(!politeOutput.timedOut);
    QVERIFY(!stubbornOutput.timedOut);
}

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
