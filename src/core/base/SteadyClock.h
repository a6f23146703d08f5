#pragma once

#include <chrono>

namespace tw {

// Monotonic time for intervals: unlike the wall clock it never jumps when the user or the
// network sets the system time. Injectable so that tests need not sleep.
class SteadyClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~SteadyClock() = default;
    virtual TimePoint now() const = 0;
};

class SystemSteadyClock final : public SteadyClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    static SystemSteadyClock& shared() {
        static SystemSteadyClock clock;
        return clock;
    }
};

} // namespace tw
