#pragma once

// Reaches the model's private helpers: the event handling, for orderings that a real agent
// cannot be made to produce on demand (a live line before the start-up history read has
// answered), the wording of errors, the setup (a preview is built without desktop services,
// so tests put recording ones in afterwards), the registration trigger and the announcement
// of a change.

#include "model/AppModel.h"

namespace tw {

class AppModelTestAccess {
public:
    static void deliver(AppModel& model, const DaemonSupervisor::Event& event) {
        model.handleSupervisorEvent(model.m_supervisorSerial, event);
    }
    static QString describe(std::exception_ptr error) { return AppModel::describe(error); }
    static AppModelSetup& setup(AppModel& model) { return model.m_setup; }
    static void registerIfDue(AppModel& model) { model.registerIfDue(); }
    static void setStatus(AppModel& model, StatusSnapshot status) {
        model.assign(AppModel::Field::status, model.m_status, std::move(status));
    }
    // Announces an in-place change of the field, as the model's own operations do.
    static void touch(AppModel& model, AppModel::Field field) { model.touch(field); }
};

} // namespace tw
