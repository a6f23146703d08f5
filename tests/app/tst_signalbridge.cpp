/*
 * Tests tw::SignalBridge with real signals: SIGTERM and SIGINT raised in this process must come
 * out as received() emissions once the event loop runs, in the order they were raised. A child
 * spawned while a bridge is installed must still die of these signals, and destroying the bridge
 * must bring the former handlers back. Signal dispositions belong to the whole process, so the
 * tests keep their bridges in local scopes and leave the handlers free for the next test.
 */
#include "app/SignalBridge.h"

#include <QSignalSpy>
#include <QtTest/QtTest>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Starts a plain child the way any library would, without resetting its signal state.
pid_t spawnSleeper() {
    pid_t pid = -1;
    char program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

using Handler = void (*)(int);

// A null new action makes sigaction() report the current disposition without changing it.
Handler handlerOf(int signalNumber) {
    struct sigaction action {};
    sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

void addSignalRows() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

} // namespace

class TestSignalBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalArrivesInEventLoop_data();
    void signalArrivesInEventLoop();
    void childStartedAfterInstallObeysSignal_data();
    void childStartedAfterInstallObeysSignal();
    void destroyingRestoresDispositions();
};

void TestSignalBridge::signalArrivesInEventLoop_data() {
    addSignalRows();
}

void TestSignalBridge::signalArrivesInEventLoop() {
    QFETCH(int, signalNumber);
    tw::SignalBridge bridge;
    QVERIFY(bridge.isInstalled());
    QSignalSpy received(&bridge, &tw::SignalBridge::received);

    QCOMPARE(::raise(signalNumber), 0);
    // The process is still here and nothing was emitted from inside the handler.
    QCOMPARE(received.count(), 0);
    // wait() runs the event loop, where the emission is due, and returns false after five seconds
    // without one.
    QVERIFY(received.wait(5000));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toInt(), signalNumber);

    // Two quick signals are two requests, in order.
    ::raise(SIGINT);
    ::raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, 5000);
    QCOMPARE(received.at(1).at(0).toInt(), SIGINT);
    QCOMPARE(received.at(2).at(0).toInt(), SIGTERM);
}

void TestSignalBridge::childStartedAfterInstallObeysSignal_data() {
    addSignalRows();
}

void TestSignalBridge::childStartedAfterInstallObeysSignal() {
    QFETCH(int, signalNumber);
    tw::SignalBridge bridge;
    QVERIFY(bridge.isInstalled());

    // exec resets caught signals to their default but keeps ignored and blocked ones, so a bridge
    // that ignored or blocked these signals would pass that on to the child.
    const pid_t child = spawnSleeper();
    QVERIFY(child > 0);
    QCOMPARE(::kill(child, signalNumber), 0);
    int status = 0;
    // WNOHANG keeps each poll from blocking: waitpid() returns 0 while the child runs and its pid
    // once it has ended, which also reaps it.
    const bool ended =
        QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000);
    // Kills and reaps a child that survived, so a failing run leaves no sleeper or zombie behind.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    QVERIFY2(ended && WIFSIGNALED(status), "the child outlived the signal");
    QCOMPARE(WTERMSIG(status), signalNumber);
}

void TestSignalBridge::destroyingRestoresDispositions() {
    // The test library has handlers of its own in place; they must come back.
    const Handler termBefore = handlerOf(SIGTERM);
    const Handler intBefore = handlerOf(SIGINT);
    {
        tw::SignalBridge bridge;
        QVERIFY(bridge.isInstalled());
        // Ignoring the signal would also differ from the earlier handler, so SIG_IGN is ruled out
        // separately.
        QVERIFY(handlerOf(SIGTERM) != termBefore && handlerOf(SIGTERM) != SIG_IGN);
        QVERIFY(handlerOf(SIGINT) != intBefore && handlerOf(SIGINT) != SIG_IGN);
        // A second bridge would fight the first over the handler: it refuses.
        tw::SignalBridge second;
        QVERIFY(!second.isInstalled());
    }
    QVERIFY(handlerOf(SIGTERM) == termBefore);
    QVERIFY(handlerOf(SIGINT) == intBefore);

    // With the first bridge gone the handlers are free, so a new one can install.
    tw::SignalBridge again;
    QVERIFY(again.isInstalled());
}

QTEST_GUILESS_MAIN(TestSignalBridge)
#include "tst_signalbridge.moc"
