/*
 * Runs a DaemonSupervisor against real child processes, shell fixtures whose arguments choose how
 * they behave, and checks the events it reports. The supervisor calls the handler on its own
 * queue, EventLog stores each event under a lock, and the test thread waits on the log until the
 * states or lines it needs have come. In each test the log is declared before the supervisor,
 * because the handler points into it and must stay valid until the supervisor is gone. Short
 * back-offs keep restarts quick, and long ones hold a state still while it is examined.
 */
#include "ChildChecks.h"
#include "DaemonSupervisorTestAccess.h"
#include "SettableClocks.h"
#include "TestPaths.h"
#include "core/agent/DaemonSupervisor.h"
#include "core/base/ProcessRunner.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <condition_variable>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <semaphore>

using namespace std::chrono_literals;
using tw::DaemonSupervisor;
using tw::test::fixture;
using Configuration = DaemonSupervisor::Configuration;
using Event = DaemonSupervisor::Event;
using State = DaemonSupervisor::State;
using StartError = DaemonSupervisor::StartError;

namespace tw {

// Readable failure messages for states and lists of them.
char* toString(const DaemonSupervisor::State& state) {
    // Indexed by the numeric value of Kind, so the order must follow the enumerators; a new kind
    // needs a name here or the lookup runs past the array.
    static const char* const names[] = {"running", "backingOff", "blocked", "stopped"};
    QByteArray text = names[int(state.kind)];
    text += "(pid " + QByteArray::number(state.pid) + ", delay " +
            QByteArray::number(qint64(state.delay.count())) + " ms, status " +
            QByteArray::number(state.exitStatus);
    if (state.error)
        text += ", error " + QByteArray::number(int(state.error->kind)) + " " +
                state.error->path.toUtf8();
    return qstrdup((text + ")").constData());
}

} // namespace tw

namespace {

// An upper bound for waits that should end much sooner. It is used up only when the awaited event
// does not come.
constexpr auto waitLimit = 30s;

// Collects the events the supervisor delivers on its queue.
class EventLog {
public:
    DaemonSupervisor::EventHandler handler() {
        // Captures this, so the log must neither move nor die while a supervisor holds the
        // handler. The lock is released before the notification, so a woken waiter can take it at
        // once.
        return [this](const Event& event) {
            {
                std::lock_guard lock(m_mutex);
                m_events.push_back(event);
            }
            m_changed.notify_all();
        };
    }

    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<State> states() const {
        std::vector<State> states;
        for (const Event& event : events())
            if (event.kind == Event::Kind::state)
                states.push_back(event.state);
        return states;
    }
    QStringList lines(Event::Kind kind) const {
        QStringList lines;
        for (const Event& event : events())
            if (event.kind == kind)
                lines.append(event.line);
        return lines;
    }
    size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

    // Waits (generously) until the predicate holds for the events so far. The predicate reads
    // the log unlocked, so an event may come while it runs: the wait is for any event after
    // those it saw, never for a wake-up that may already have passed.
    bool waitFor(const std::function<bool(const EventLog&)>& done) const {
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Counted before the lock is released. If 3 events were seen and a fourth arrives
            // while the predicate runs, the wait condition below is already true and the predicate
            // runs again without sleeping.
            const size_t seen = m_events.size();
            // The predicate calls states() or lines(), which lock this same mutex; a std::mutex is
            // not recursive, so holding it here would deadlock.
            lock.unlock();
            const bool result = done(*this);
            lock.lock();
            if (result)
                return true;
            if (!m_changed.wait_until(lock, deadline, [&] { return m_events.size() != seen; }))
                return false;
        }
    }
    // At least this many: the supervisor goes on working, so more states may be there by the time
    // the caller looks. Tests that compare whole sequences cut the list or stop the supervisor
    // first.
    bool waitForStates(size_t count) const {
        return waitFor([count](const EventLog& log) { return log.states().size() >= count; });
    }
    bool waitForLine(Event::Kind kind, const QString& line) const {
        return waitFor([&](const EventLog& log) { return log.lines(kind).contains(line); });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// Each read of the clock answers the next of these times, in seconds from a fixed start.
QList<QDateTime> readings(std::initializer_list<qint64> seconds) {
    QList<QDateTime> times;
    for (qint64 s : seconds)
        times.append(QDateTime::fromSecsSinceEpoch(1700000000 + s, Qt::UTC));
    return times;
}

// A base configuration that the tests adjust. The shell fixture serves as node and as script, so
// both path checks pass. A stable time of one hour keeps ordinary runs from resetting the
// back-off, and the 20 s grace is long enough that a child ending soon after SIGTERM did so by
// itself and not by SIGKILL.
Configuration agent(QStringList behaviour) {
    Configuration configuration;
    configuration.nodePath = fixture("proc-agent.sh");
    configuration.scriptPath = fixture("proc-agent.sh");
    configuration.arguments = std::move(behaviour);
    configuration.environment = {{"PATH", "/usr/bin:/bin"}};
    configuration.initialBackoff = 20ms;
    configuration.maximumBackoff = 100ms;
    configuration.stableAfter = 1h;
    configuration.killGrace = 20s;
    return configuration;
}

// The launch-agent check for tests in which no launch agent stands in the way.
auto notLoaded = [] { return false; };

// A state with the pid left out, for comparing sequences of launches.
State withoutPid(State state) {
    state.pid = 0;
    return state;
}
std::vector<State> withoutPids(const std::vector<State>& states) {
    std::vector<State> result;
    for (const State& state : states)
        result.push_back(withoutPid(state));
    return result;
}

// Records how many events were logged at the moment stop() completed. If the stopped state has an
// index below that count, it was delivered before the caller resumed: index 3 needs a count of at
// least 4. The arguments are pointers that the coroutine keeps across its suspension, so both
// objects must outlive the task.
QCoro::Task<size_t> stopAndCount(DaemonSupervisor* supervisor, const EventLog* log) {
    co_await supervisor->stop();
    co_return log->size();
}

// Gives the number of events when there is no stopped state. That is never below a count taken
// earlier, so the callers' "index < count" checks fail as they should.
size_t indexOfStopped(const EventLog& log) {
    const std::vector<Event> events = log.events();
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == Event::Kind::state && events[i].state == State::stopped())
            return i;
    return events.size();
}

} // namespace

// Lets StartError travel through the test table as a column type. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(StartError)

class TestDaemonSupervisor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backoffDoublesCapsAndResets();
    void failedLaunchBacksOff();
    void startCheck_data();
    void startCheck();
    void stopWhileBlockedKeepsBlocked();
    void stopWhileBackingOff();
    void outputLines();
    void cooperativeChildExitsOnTerm();
    void childIgnoringTermIsKilled();
    void twoStopsSendOneTerm();
    void startWhileStopWaits();
    void updateAppliesFromNextLaunch();
    void stopAndWaitWithBusyQueue();
    void manyLaunchesLeakNothing();
};

void TestDaemonSupervisor::backoffDoublesCapsAndResets() {
    // Creation, then launch and exit times: runs of 10 s, except the fifth of 40 s.
    tw::test::SettableClock clock(
        readings({0, 100, 110, 200, 210, 300, 310, 400, 410, 500, 540, 600, 610, 700}));
    Configuration configuration = agent({"exit", "1"});
    configuration.stableAfter = 30s;
    EventLog log;
    DaemonSupervisor supervisor(configuration, notLoaded, log.handler(), clock);
    supervisor.start();
    QVERIFY(log.waitForStates(12));
    QCoro::waitFor(supervisor.stop());
    std::vector<State> states = withoutPids(log.states());
    // Drops whatever came after the sixth back-off: a possible seventh run and the final stopped
    // state.
    states.resize(12);
    // The delay doubles from 20 ms to 40 and 80, and the next step, 160, is cut to the maximum of
    // 100. The fifth run lasts 540 - 500 = 40 s, which is at least the 30 s of stableAfter, so the
    // delay starts over at 20 ms and then doubles again.
    const std::vector<State> expected{
        State::running(0),          State::backingOff(20ms, 1),  State::running(0),
        State::backingOff(40ms, 1), State::running(0),           State::backingOff(80ms, 1),
        State::running(0),          State::backingOff(100ms, 1), State::running(0),
        State::backingOff(20ms, 1), State::running(0),           State::backingOff(40ms, 1)};
    for (size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(states[i], expected[i]);
    QCOMPARE(supervisor.state(), State::stopped());
}

void TestDaemonSupervisor::failedLaunchBacksOff() {
    Configuration configuration = agent({});
    configuration.nodePath = fixture("proc-not-a-program"); // passes the check, cannot run
    EventLog log;
    DaemonSupervisor supervisor(configuration, notLoaded, log.handler());
    supervisor.start();
    QVERIFY(log.waitForStates(3));
    QCoro::waitFor(supervisor.stop());
    std::vector<State> states = log.states();
    // Has to come before the resize, which cuts the stopped state off.
    QCOMPARE(states.back(), State::stopped());
    states.resize(3);
    // A launch that fails reports exit status -1 and goes straight to backing off, with no running
    // state in between. Its delays double just as those after an exit do.
    QCOMPARE(states, (std::vector<State>{State::backingOff(20ms, -1), State::backingOff(40ms, -1),
                                         State::backingOff(80ms, -1)}));
    for (const State& state : log.states())
        QVERIFY(state.kind != State::Kind::running);
}

void TestDaemonSupervisor::startCheck_data() {
    QTest::addColumn<bool>("launchAgentLoaded");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("script");
    QTest::addColumn<StartError>("error");
    const QString node = fixture("proc-agent.sh");
    const QString script = fixture("proc-exit.sh");
    const QString missing = fixture("no-such-file");
    const QString plain = tw::test::sourceDir() + "/CMakeLists.txt"; // exists, not executable
    // Everything is wrong in this row, so it fixes the order: the launch-agent check comes before
    // the paths. The rows after it break one thing each.
    QTest::newRow("launch agent wins over a wrong node")
        << true << missing << missing << StartError::launchAgentLoaded();
    QTest::newRow("node missing") << false << missing << script
                                  << StartError::nodeNotFound(missing);
    QTest::newRow("node not executable")
        << false << plain << script << StartError::nodeNotFound(plain);
    QTest::newRow("script missing")
        << false << node << missing << StartError::scriptNotFound(missing);
}

void TestDaemonSupervisor::startCheck() {
    QFETCH(bool, launchAgentLoaded);
    QFETCH(QString, node);
    QFETCH(QString, script);
    QFETCH(StartError, error);
    Configuration configuration = agent({"serve"});
    configuration.nodePath = node;
    configuration.scriptPath = script;
    EventLog log;
    DaemonSupervisor supervisor(
        configuration, [=] { return launchAgentLoaded; }, log.handler());
    // Both attempts must throw, while the state is reported for the first one alone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            supervisor.start();
            QFAIL("start() did not throw");
        } catch (const StartError& thrown) {
            QCOMPARE(thrown, error);
        }
    }
    // The same refusal twice is reported once.
    QCOMPARE(log.states(), std::vector<State>{State::blocked(error)});
    QCOMPARE(supervisor.childPID(), std::nullopt);
}

void TestDaemonSupervisor::stopWhileBlockedKeepsBlocked() {
    Configuration configuration = agent({"serve"});
    configuration.scriptPath = fixture("no-such-file");
    EventLog log;
    DaemonSupervisor supervisor(configuration, notLoaded, log.handler());
    QVERIFY_THROWS_EXCEPTION(StartError, supervisor.start());
    QCoro::waitFor(supervisor.stop());
    // Stopping a blocked supervisor completes but reports nothing, so the reason for the refusal
    // stays visible in state().
    QCOMPARE(log.states().size(), size_t(1));
    QCOMPARE(supervisor.state(),
             State::blocked(StartError::scriptNotFound(configuration.scriptPath)));

    // A folder passes as the script.
    configuration.scriptPath = tw::test::fixturesDir();
    supervisor.update(configuration);
    supervisor.start();
    QVERIFY(log.waitForStates(2));
    QCOMPARE(log.states()[1].kind, State::Kind::running);
    QCoro::waitFor(supervisor.stop());
}

void TestDaemonSupervisor::stopWhileBackingOff() {
    // Long enough that a slow machine (or a sanitized build) still stops within the back-off.
    Configuration configuration = agent({"exit", "3"});
    configuration.initialBackoff = 1s;
    EventLog log;
    DaemonSupervisor supervisor(configuration, notLoaded, log.handler());
    supervisor.start();
    QVERIFY(log.waitForStates(2));
    QCOMPARE(withoutPid(log.states()[1]), State::backingOff(1s, 3));
    QCoro::waitFor(supervisor.stop());
    QCOMPARE(log.states().back(), State::stopped());
    const size_t states = log.states().size();
    // Running, backing off, stopped. A restart that outlived the stop would add a fourth state in
    // the check below.
    QCOMPARE(states, size_t(3));
    // Past the cancelled restart's due time nothing has been launched.
    QVERIFY(tw::DaemonSupervisorTestAccess::passed(supervisor, configuration.initialBackoff));
    QCOMPARE(log.states().size(), states);
    QCOMPARE(supervisor.childPID(), std::nullopt);
}

void TestDaemonSupervisor::outputLines() {
    Configuration configuration = agent({"partial"});
    // An hour of back-off rules out a second launch, whose output would repeat the lines.
    configuration.initialBackoff = 1h;
    EventLog log;
    DaemonSupervisor supervisor(configuration, notLoaded, log.handler());
    supervisor.start();
    QVERIFY(log.waitForStates(2));
    // Lines are split at the newline alone, so a carriage return stays part of the text. No
    // further wait is needed: the child's lines are delivered before the state that reports its
    // exit.
    QCOMPARE(log.lines(Event::Kind::stdoutLine), (QStringList{"a", "b\r"}));
    QCOMPARE(log.lines(Event::Kind::stderrLine), (QStringList{"warn"}));
    QCoro::waitFor(supervisor.stop());
    // Stopping must not deliver anything late or a second time.
    QCOMPARE(log.lines(Event::Kind::stdoutLine), (QStringList{"a", "b\r"}));
}

void TestDaemonSupervisor::cooperativeChildExitsOnTerm() {
    // An ignored SIGTERM here must not be inherited: the shell could not even trap it.
    tw::test::ScopedDisposition ignoreTerm(SIGTERM, SIG_IGN);
    EventLog log;
    DaemonSupervisor supervisor(agent({"polite"}), notLoaded, log.handler());
    supervisor.start();
    // Without this wait SIGTERM could reach the shell before the script has set itself up to
    // answer it.
    QVERIFY(log.waitForLine(Event::Kind::stdoutLine, "ready"));
    const size_t seen = QCoro::waitFor(stopAndCount(&supervisor, &log));
    // The child's own answer to SIGTERM arrived, well before the 20 s grace would end.
    QCOMPARE(log.lines(Event::Kind::stdoutLine), (QStringList{"ready", "got-term"}));
    QVERIFY(indexOfStopped(log) < seen);
    QCOMPARE(supervisor.state(), State::stopped());
}

void TestDaemonSupervisor::childIgnoringTermIsKilled() {
    Configuration configuration = agent({"deaf"});
    // The child does not end on SIGTERM, so the whole grace is spent before SIGKILL; the usual 20
    // s would only make the test slow.
    configuration.killGrace = 100ms;
    EventLog log;
    DaemonSupervisor supervisor(configuration, notLoaded, log.handler());
    supervisor.start();
    QVERIFY(log.waitForLine(Event::Kind::stdoutLine, "ready"));
    QCoro::waitFor(supervisor.stop());
    QCOMPARE(supervisor.state(), State::stopped());
    QCOMPARE(supervisor.childPID(), std::nullopt);
}

void TestDaemonSupervisor::twoStopsSendOneTerm() {
    Configuration configuration = agent({"stubborn"});
    // Long enough for the second stop to come while the child still lives, short enough that
    // SIGKILL ends the test soon.
    configuration.killGrace = 1500ms;
    EventLog log;
    DaemonSupervisor supervisor(configuration, notLoaded, log.handler());
    supervisor.start();
    QVERIFY(log.waitForLine(Event::Kind::stdoutLine, "ready"));
    // A QCoro::Task starts running when it is created, so SIGTERM is on its way before anything
    // awaits the result. waitForLine() blocks this thread without running its event loop, so the
    // signal has to go out without its help.
    QCoro::Task<size_t> first = stopAndCount(&supervisor, &log);
    QVERIFY(log.waitForLine(Event::Kind::stdoutLine, "term"));
    // The second stop comes while the child is still alive to report another SIGTERM.
    QCoro::Task<size_t> second = stopAndCount(&supervisor, &log);
    const size_t firstSeen = QCoro::waitFor(std::move(first));
    const size_t secondSeen = QCoro::waitFor(std::move(second));
    QCOMPARE(log.lines(Event::Kind::stdoutLine), (QStringList{"ready", "term"}));
    const size_t stopped = indexOfStopped(log);
    QVERIFY(stopped < firstSeen);
    QVERIFY(stopped < secondSeen);
    // One running and one stopped state: the two stops share a single ending.
    QCOMPARE(log.states().size(), size_t(2));
}

void TestDaemonSupervisor::startWhileStopWaits() {
    // A child that outlives its SIGTERM until the grace ends, so that the stop is surely still
    // waiting when the start comes: one that ended at once could be gone before it.
    Configuration configuration = agent({"stubborn"});
    configuration.killGrace = 2s;
    EventLog log;
    DaemonSupervisor supervisor(configuration, notLoaded, log.handler());
    supervisor.start();
    QVERIFY(log.waitForLine(Event::Kind::stdoutLine, "ready"));
    // Taken before the stop, to be compared with the pid of the second launch.
    const std::optional<qint32> firstPid = supervisor.childPID();
    QCoro::Task<void> stopping = supervisor.stop();
    QVERIFY(log.waitForLine(Event::Kind::stdoutLine, "term"));
    // Revokes the pending stop. The old child still has to end first, after the 2 s grace, and
    // then the supervisor backs off and launches again instead of settling in stopped.
    supervisor.start();
    QVERIFY(log.waitForStates(3));
    QCoro::waitFor(std::move(stopping));
    const std::vector<State> states = log.states();
    QCOMPARE(states[0], State::running(*firstPid));
    // A child ended by a signal carries the signal number as its exit status.
    QCOMPARE(states[1], State::backingOff(20ms, SIGKILL));
    QCOMPARE(states[2].kind, State::Kind::running);
    QVERIFY(states[2].pid != *firstPid);
    QCoro::waitFor(supervisor.stop());
    QCOMPARE(supervisor.state(), State::stopped());
}

void TestDaemonSupervisor::updateAppliesFromNextLaunch() {
    EventLog log;
    DaemonSupervisor supervisor(agent({"exit", "5"}), notLoaded, log.handler());
    Configuration next = agent({"exit", "6"});
    next.initialBackoff = 30ms;
    // Called before the first start(), so the very first launch uses the new settings: status 6
    // throughout, and delays of 30 and then 60 ms, with nothing left of the 5 and the 20 ms.
    supervisor.update(next);
    supervisor.start();
    QVERIFY(log.waitForStates(4));
    QCoro::waitFor(supervisor.stop());
    const std::vector<State> states = withoutPids(log.states());
    QCOMPARE(states[1], State::backingOff(30ms, 6));
    QCOMPARE(states[3], State::backingOff(60ms, 6));
}

void TestDaemonSupervisor::stopAndWaitWithBusyQueue() {
    Configuration configuration = agent({"deaf"});
    configuration.killGrace = 200ms;
    EventLog log;
    std::binary_semaphore release(0);
    std::atomic<bool> holding = false;
    auto handler = log.handler();
    // The handler holds the queue once the child is ready, as a long launch-agent test would.
    DaemonSupervisor supervisor(configuration, notLoaded, [&](const Event& event) {
        handler(event);
        // The flag is not reset, so the queue is held once and the second run below passes freely.
        // The limit on the wait keeps a failed test from holding the queue forever.
        if (event.kind == Event::Kind::stdoutLine && event.line == u"ready" && !holding) {
            holding = true;
            (void)release.try_acquire_for(waitLimit);
        }
    });
    supervisor.start();
    // Taken from the running event, which start() emits before any line: childPID() would
    // wait behind the handler once it holds the queue.
    const std::vector<State> states = log.states();
    QCOMPARE(states.size(), size_t(1));
    QCOMPARE(states.front().kind, State::Kind::running);
    const qint32 pid = states.front().pid;
    QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 30000);
    // The queue is still held by the handler, so this call has to return without the queue having
    // dealt with the exit.
    supervisor.stopAndWait();
    // The last-resort SIGKILL ended the child without the queue.
    QTRY_VERIFY_WITH_TIMEOUT(!tw::ProcessProbe::isAlive(pid), 30000);
    QVERIFY(holding.load());
    release.release();
    // Once released, the queue catches up and reports the stop. That makes two states, so the
    // third one awaited below belongs to the new run.
    QVERIFY(log.waitFor([](const EventLog& l) {
        return !l.states().empty() && l.states().back() == State::stopped();
    }));

    // With a free queue it returns once the exit is handled.
    supervisor.update(agent({"serve"}));
    supervisor.start();
    QVERIFY(log.waitForStates(3));
    supervisor.stopAndWait();
    // Checked without a wait: with a free queue the state must already be stopped when
    // stopAndWait() returns.
    QCOMPARE(supervisor.state(), State::stopped());
}

void TestDaemonSupervisor::manyLaunchesLeakNothing() {
    Configuration configuration = agent({"exit", "0"});
    configuration.initialBackoff = 1ms;
    // With the maximum equal to the first delay nothing doubles, so a hundred launches stay quick.
    // The child exits with status 0, which is restarted like a failure.
    configuration.maximumBackoff = 1ms;
    // Counted before the supervisor exists, and compared after the inner block has destroyed it.
    // One descriptor lost per launch would show as about a hundred more.
    const int before = tw::test::openDescriptorCount();
    {
        EventLog log;
        DaemonSupervisor supervisor(configuration, notLoaded, log.handler());
        supervisor.start();
        QVERIFY(log.waitFor([](const EventLog& l) {
            const std::vector<State> states = l.states();
            return std::count_if(states.begin(), states.end(), [](const State& s) {
                       return s.kind == State::Kind::running;
                   }) >= 100;
        }));
        QCoro::waitFor(supervisor.stop());
    }
    // The readers close their pipes as the streams end. At most as many as before: under a
    // loaded machine a descriptor an earlier case left open may close meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(tw::test::openDescriptorCount() <= before, 30000);
    // A child that has exited but was not waited for stays a zombie, so this checks that each one
    // was reaped.
    QTRY_VERIFY_WITH_TIMEOUT(!tw::test::hasZombieChild(), 30000);
}

QTEST_GUILESS_MAIN(TestDaemonSupervisor)
#include "tst_daemonsupervisor.moc"
