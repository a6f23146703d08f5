#pragma once

// Reaches the model's private event handling, for orderings that a real agent cannot be made
// to produce on demand (a live line before the start-up history read has answered).

#include "model/AppModel.h"

namespace tw {

class AppModelTestAccess {
public:
    static void deliver(AppModel& model, const DaemonSupervisor::Event& event) {
        model.handleSupervisorEvent(model.m_supervisorSerial, event);
    }
};

} // namespace tw
