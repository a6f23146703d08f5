#include "core/base/SharedOutcome.h"

#include <QCoro/QCoroTask>
#include <QtTest/QtTest>
#include <memory>
#include <stdexcept>

using tw::SharedOutcome;

namespace {

struct Waited {
    bool resumed = false;
    int value = 0;
    QString error;
};

// Waits on the outcome and records what it received. `then` runs right after the wait.
QCoro::Task<void> awaitOutcome(std::shared_ptr<SharedOutcome<int>> outcome, Waited& waited,
                               std::function<void()> then = {}) {
    try {
        waited.value = co_await outcome->wait();
    } catch (const std::exception& error) {
        waited.error = QString::fromUtf8(error.what());
    }
    waited.resumed = true;
    if (then)
        then();
}

} // namespace

class TestSharedOutcome : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyWaiterReceivesItOnTheNextTurn_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("a value") << false;
        QTest::newRow("a failure") << true;
    }

    // Every waiter receives the outcome, after the call that set it has returned; the first
    // outcome set stands, and a wait on a settled outcome does not wait at all.
    void everyWaiterReceivesItOnTheNextTurn() {
        QFETCH(bool, fails);
        QObject owner;
        auto outcome = std::make_shared<SharedOutcome<int>>(&owner);
        Waited first, second;
        auto one = awaitOutcome(outcome, first);
        auto two = awaitOutcome(outcome, second);
        if (fails)
            outcome->fail(std::runtime_error("refused"));
        else
            outcome->succeed(7);
        outcome->succeed(8);
        outcome->fail(std::runtime_error("late"));
        QVERIFY(!first.resumed && !second.resumed);
        QTRY_VERIFY(one.isReady() && two.isReady());

        Waited late;
        auto three = awaitOutcome(outcome, late);
        QVERIFY(three.isReady());
        for (const Waited* waited : {&first, &second, &late}) {
            QCOMPARE(waited->value, fails ? 0 : 7);
            QCOMPARE(waited->error, fails ? QStringLiteral("refused") : QString());
        }
    }

    // The event loop may never turn again (the application is ending): the owner's end
    // resumes the waiters, so their frames finish instead of staying suspended.
    void theOwnersEndResumesWaitersTheLoopNeverReached() {
        auto owner = std::make_unique<QObject>();
        auto outcome = std::make_shared<SharedOutcome<int>>(owner.get());
        Waited waited;
        auto task = awaitOutcome(outcome, waited);
        outcome->succeed(3);
        QVERIFY(!waited.resumed);
        owner.reset();
        QVERIFY(task.isReady());
        QCOMPARE(waited.value, 3);
    }

    // With the owner already gone there is no turn worth waiting for.
    void anOutcomeSetAfterItsOwnerEndedResumesAtOnce() {
        auto owner = std::make_unique<QObject>();
        auto outcome = std::make_shared<SharedOutcome<int>>(owner.get());
        Waited waited;
        auto task = awaitOutcome(outcome, waited);
        owner.reset();
        QVERIFY(!waited.resumed);
        outcome->succeed(5);
        QVERIFY(task.isReady());
        QCOMPARE(waited.value, 5);
    }

    // A waiter that ends the owner as it resumes: the others still resume, once each.
    void aWaiterMayEndTheOwner() {
        auto owner = std::make_unique<QObject>();
        auto outcome = std::make_shared<SharedOutcome<int>>(owner.get());
        Waited first, second;
        auto one = awaitOutcome(outcome, first, [&] { owner.reset(); });
        auto two = awaitOutcome(outcome, second);
        outcome->succeed(9);
        QTRY_VERIFY(one.isReady() && two.isReady());
        QVERIFY(!owner);
        QCOMPARE(second.value, 9);
    }
};

QTEST_GUILESS_MAIN(TestSharedOutcome)
#include "tst_sharedoutcome.moc"
