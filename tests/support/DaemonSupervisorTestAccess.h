#pragma once

// Marks a time on the supervisor's own queue, for the checks that a delayed step of it (a
// restart after its back-off) does not happen.

#include "core/agent/DaemonSupervisor.h"
#include "core/base/SerialQueue.h"

#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <memory>

namespace tw {

class DaemonSupervisorTestAccess {
public:
    // True once the supervisor's queue has reached `delay` from now: its timers fire in the
    // order they are due, so every one due by then has fired or been cancelled.
    static bool passed(const DaemonSupervisor& supervisor, std::chrono::milliseconds delay,
                       int milliseconds = 30000) {
        auto reached = std::make_shared<std::atomic<bool>>(false);
        supervisor.queue().asyncAfter(delay, [reached] { reached->store(true); });
        return QTest::qWaitFor([&reached] { return reached->load(); }, milliseconds);
    }
};

} // namespace tw
