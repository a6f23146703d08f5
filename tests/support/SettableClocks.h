#pragma once

#include "core/base/Clock.h"
#include "core/base/SteadyClock.h"

#include <QDateTime>
#include <mutex>

namespace tw::test {

// A wall clock the test moves; read from background threads too.
class SettableClock final : public Clock {
public:
    explicit SettableClock(QDateTime now)
        : m_now(std::move(now)) {}
    QDateTime now() const override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void set(QDateTime now) {
        std::lock_guard lock(m_mutex);
        m_now = std::move(now);
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(m_mutex);
        m_now = m_now.addMSecs(by.count());
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
};

// A steady clock that moves only when the test says so.
class SettableSteadyClock final : public SteadyClock {
public:
    TimePoint now() const override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }

private:
    mutable std::mutex m_mutex;
    TimePoint m_now{std::chrono::hours(1)};
};

} // namespace tw::test
