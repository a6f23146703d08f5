/*
 * Runs one update check at a time and keeps a single-shot timer for the next automatic one.
 * Requests from the user and from the timer meet in runCheck, which closes the gate m_canCheck,
 * stores the time and starts a coroutine. When the result arrives, the gate opens again, the timer
 * is set anew and the result is announced. No check can run until startUpdater has opened the
 * gate.
 */
#include "model/UpdateController.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace tw {

namespace {

// Takes its arguments by value: the coroutine keeps them while it is suspended, when references
// into the caller could dangle.
QCoro::Task<void> checkAndReport(QPointer<UpdateController> controller, UpdateFeed feed,
                                 std::shared_ptr<HTTPTransport> transport, QString version,
                                 std::function<void(UpdateCheckResult)> report) {
    UpdateCheckResult result =
        co_await UpdateFeed::check(std::move(feed), std::move(transport), std::move(version));
    // The report uses the bare controller, so it may run only while the guarded pointer shows that
    // the object still exists.
    if (controller)
        report(std::move(result));
}

} // namespace

UpdateController::UpdateController(Setup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup)) {
    qRegisterMetaType<UpdateCheckResult>();
    m_automaticTimer.setSingleShot(true);
    connect(&m_automaticTimer, &QTimer::timeout, this, [this] { runCheck(false); });
}

void UpdateController::startUpdater() {
    if (m_started)
        return;
    m_started = true;
    m_automaticallyChecks = m_setup.settings->value(automaticChecksKey, false).toBool();
    if (m_automaticallyChecks)
        Q_EMIT automaticallyChecksForUpdatesChanged(true);
    setCanCheck(true);
    scheduleAutomaticCheck();
}

void UpdateController::setAutomaticallyChecksForUpdates(bool on) {
    if (on == m_automaticallyChecks)
        return;
    m_automaticallyChecks = on;
    m_setup.settings->setValue(automaticChecksKey, on);
    Q_EMIT automaticallyChecksForUpdatesChanged(on);
    scheduleAutomaticCheck();
}

void UpdateController::checkForUpdates() {
    if (m_canCheck)
        runCheck(true);
}

void UpdateController::setCanCheck(bool canCheck) {
    if (canCheck == m_canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void UpdateController::scheduleAutomaticCheck() {
    m_automaticTimer.stop();
    m_nextAutomaticCheck = QDateTime();
    if (!m_started || !m_automaticallyChecks)
        return;
    const QDateTime now = m_setup.clock->now();
    const QDateTime last = m_setup.settings->value(lastCheckKey).toDateTime();
    // A last check "in the future" means the clock was set back: count from now instead.
    const QDateTime from = last.isValid() && last <= now ? last : now;
    // With no stored check the next one is due at once. A check 20 hours ago leaves 4 hours to
    // wait; one 30 hours ago is 6 hours overdue, which becomes a wait of 0.
    m_nextAutomaticCheck = last.isValid() ? from.addDuration(checkInterval) : now;
    const qint64 wait = std::max<qint64>(0, now.msecsTo(m_nextAutomaticCheck));
    m_automaticTimer.start(std::chrono::milliseconds(wait));
}

void UpdateController::runCheck(bool userInitiated) {
    if (!m_canCheck) {
        // A check is running; the daily one waits for the next day.
        scheduleAutomaticCheck();
        return;
    }
    setCanCheck(false);
    m_automaticTimer.stop();
    // Stored at the start, so the check counts for the interval whatever its result.
    m_setup.settings->setValue(lastCheckKey, m_setup.clock->now());
    checkAndReport(this, m_setup.feed, m_setup.transport, m_setup.currentVersion,
                   [this, userInitiated](UpdateCheckResult result) {
                       // Opened before the result is announced, so that a receiver of
                       // checkFinished can ask for another check.
                       setCanCheck(true);
                       scheduleAutomaticCheck();
                       Q_EMIT checkFinished(result, userInitiated);
                   });
}

} // namespace tw
