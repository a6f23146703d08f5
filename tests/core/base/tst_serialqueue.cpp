/*
 * Checks that the queue runs plain tasks, synchronous calls and timers one at a time on a thread
 * of its own, and that it can be destroyed in any of its states. The tasks write to locals of the
 * test through reference captures. A test therefore first waits, with an empty sync, a semaphore
 * or the queue's destruction, and only then reads the results.
 */
#include "core/base/SerialQueue.h"

#include <QtTest/QtTest>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tw::SerialQueue;

class TestSerialQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tasksRunInOrderOneAtATime();
    void syncReturnsValueAndRethrows();
    void syncFromTheQueueRunsInline();
    void timersFireInDeadlineOrder();
    void cancelledTimerNeverRuns();
    void destructionRunsEnqueuedTasks();
    void destructionWhileWaitingForTimer();
    void releasedFromItsOwnTask();
};

void TestSerialQueue::tasksRunInOrderOneAtATime() {
    SerialQueue queue(QStringLiteral("test"));
    std::vector<int> order;
    std::atomic<int> active = 0;
    bool overlapped = false;
    std::vector<std::thread> producers;
    // Each producer's tasks keep their order; tasks never overlap.
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 200; ++i)
                queue.async([&, p, i] {
                    // fetch_add returns the previous count, so anything but 0 means another task
                    // is still inside.
                    if (active.fetch_add(1) != 0)
                        overlapped = true;
                    // Packs producer and index into one number: producer 2, index 17 gives 2017,
                    // which the check below splits by dividing by 1000.
                    order.push_back(p * 1000 + i);
                    active.fetch_sub(1);
                });
        });
    for (auto& producer : producers)
        producer.join();
    // Acts as a barrier: all producers have been joined, so this call runs after their 800 tasks
    // and the plain variables can be read.
    queue.sync([] {});
    QVERIFY(!overlapped);
    QCOMPARE(order.size(), size_t(800));
    // Starts at -1 so that index 0 counts as an increase.
    std::vector<int> last(4, -1);
    for (int value : order) {
        QVERIFY(value % 1000 > last[value / 1000]);
        last[value / 1000] = value % 1000;
    }
}

void TestSerialQueue::syncReturnsValueAndRethrows() {
    SerialQueue queue;
    QCOMPARE(queue.sync([] { return 42; }), 42);
    QVERIFY(!queue.isCurrent());
    QVERIFY(queue.sync([&] { return queue.isCurrent(); }));
    // The exception is thrown on the queue's thread and has to be carried over to the caller.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             queue.sync([]() -> int { throw std::runtime_error("x"); }));
    // The queue survives a throwing task.
    queue.async([] { throw std::runtime_error("ignored"); });
    QCOMPARE(queue.sync([] { return 7; }), 7);
}

void TestSerialQueue::syncFromTheQueueRunsInline() {
    SerialQueue queue;
    // Were the inner call queued, it would wait for a thread that is busy with the outer one, a
    // deadlock. Run inline it gives 5, and the outer adds 1.
    const int value = queue.sync([&] { return queue.sync([] { return 5; }) + 1; });
    QCOMPARE(value, 6);
}

void TestSerialQueue::timersFireInDeadlineOrder() {
    SerialQueue queue;
    std::mutex mutex;
    QStringList fired;
    std::counting_semaphore<> done(0);
    auto record = [&](const char* name) {
        // The name is captured by value because record's parameter is gone by the time the task
        // runs.
        return [&, name] {
            std::lock_guard lock(mutex);
            fired.append(QString::fromLatin1(name));
            done.release();
        };
    };
    // Queued first but due last, so running in order of insertion would fail the test.
    queue.asyncAfter(60ms, record("late"));
    queue.asyncAfter(20ms, record("early"));
    queue.asyncAfter(20ms, record("early2"));
    queue.async(record("task"));
    for (int i = 0; i < 4; ++i)
        QVERIFY(done.try_acquire_for(20s));
    QCOMPARE(fired, (QStringList{"task", "early", "early2", "late"}));
}

void TestSerialQueue::cancelledTimerNeverRuns() {
    SerialQueue queue;
    std::atomic<bool> ran = false;
    std::binary_semaphore later(0);
    // Cancelled on the queue before its deadline, with the queue idle meanwhile.
    queue.sync([&] {
        SerialQueue::Timer timer = queue.asyncAfter(30ms, [&] { ran = true; });
        // The timer cannot fire before this, as the surrounding task occupies the queue.
        timer.cancel();
        QVERIFY(timer.isCancelled());
    });
    // Due well after the cancelled 30 ms deadline, so once this one has fired the other would have
    // run too.
    queue.asyncAfter(80ms, [&] { later.release(); });
    QVERIFY(later.try_acquire_for(20s));
    QVERIFY(!ran);
}

void TestSerialQueue::destructionRunsEnqueuedTasks() {
    std::atomic<int> count = 0;
    std::atomic<bool> timerRan = false;
    {
        SerialQueue queue;
        // Keeps the thread busy so that the tasks below are still queued when destruction begins.
        queue.async([] { std::this_thread::sleep_for(20ms); });
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++count; });
        queue.asyncAfter(1h, [&] { timerRan = true; });
    }
    // The destructor must finish the queued tasks but drop the timer that is not yet due.
    QCOMPARE(count.load(), 10);
    QVERIFY(!timerRan);
}

void TestSerialQueue::destructionWhileWaitingForTimer() {
    std::atomic<bool> ran = false;
    {
        SerialQueue queue;
        queue.asyncAfter(1h, [&] { ran = true; });
        queue.sync([] {});
        // The thread now waits for the timer's deadline while the queue goes away.
    }
    QVERIFY(!ran);
}

void TestSerialQueue::releasedFromItsOwnTask() {
    auto queue = std::make_shared<SerialQueue>();
    std::binary_semaphore done(0);
    std::weak_ptr<SerialQueue> weak = queue;
    // The task owns a copy of the pointer, so the queue can be destroyed from inside its own task,
    // where waiting for its thread to end would mean waiting for itself.
    queue->async([holder = queue, &done]() mutable {
        // The last owner goes away on the queue's own thread.
        holder.reset();
        done.release();
    });
    queue.reset();
    QVERIFY(done.try_acquire_for(20s));
    QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 20000);
}

QTEST_GUILESS_MAIN(TestSerialQueue)
#include "tst_serialqueue.moc"
