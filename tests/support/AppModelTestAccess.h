#pragma once

// Reaches the model's private helpers: the event handling, for orderings that a real agent
// cannot be made to produce on demand (a live line before the start-up history read has
// answered), the wording of errors, the setup (a preview is built without desktop services,
// so tests put recording ones in afterwards), the registration trigger and the announcement
// of a change, the count of poll passes, the model's background work and the supervisor's
// queue.

#include "DaemonSupervisorTestAccess.h"
#include "EventLoopChecks.h"
#include "model/AppModel.h"

namespace tw {

class AppModelTestAccess {
public:
    static void deliver(AppModel& model, const DaemonSupervisor::Event& event) {
        model.handleSupervisorEvent(model.m_agent.supervisorSerial, event);
    }
    static QString describe(std::exception_ptr error) { return AppModel::describe(error); }
    static AppModelSetup& setup(AppModel& model) { return model.m_setup; }
    static void registerIfDue(AppModel& model) { model.registerIfDue(); }
    static void setStatus(AppModel& model, StatusSnapshot status) {
        model.assign(AppModel::Field::status, model.m_agent.status, std::move(status));
    }
    // Announces an in-place change of the field, as the model's own operations do.
    static void touch(AppModel& model, AppModel::Field field) { model.touch(field); }

    // The passes of the status poll begun so far (a stop counts as one).
    static quint64 pollPasses(const AppModel& model) { return model.m_agent.pollPass; }
    // True once a pass of the status poll that begins after the call has ended: the next one
    // has begun.
    static bool pollPassEnded(const AppModel& model, int milliseconds = 30000) {
        const quint64 begun = pollPasses(model);
        return QTest::qWaitFor([&] { return pollPasses(model) >= begun + 2; }, milliseconds);
    }
    // True once the work started by now has answered: the tasks due on the next turn have
    // begun, the background reads and searches have ended and their answers have been taken.
    static bool settle(AppModel& model) {
        if (!test::turnPassed())
            return false;
        model.m_pool.waitForDone();
        return test::turnPassed();
    }
    // True once the supervisor's queue has reached `delay` from now (its restarts due by then
    // have fired or been cancelled) and what it reported by then has reached the model.
    static bool supervisorPassed(const AppModel& model, std::chrono::milliseconds delay) {
        if (model.m_agent.supervisor &&
            !DaemonSupervisorTestAccess::passed(*model.m_agent.supervisor, delay))
            return false;
        return test::turnPassed();
    }
};

} // namespace tw
