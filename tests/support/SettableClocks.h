#pragma once

#include "core/base/Clock.h"
#include "core/base/SteadyClock.h"

#include <QDateTime>
#include <QList>
#include <mutex>

namespace tw::test {

// The tests' wall clock: it stays where the test puts it, moves when the test says so, and
// is read from background threads too. Given a list of readings, each read answers the next
// one, and the last one stays.
class SettableClock final : public Clock {
public:
    explicit SettableClock(QDateTime now)
        : m_readings{std::move(now)} {}
    explicit SettableClock(QList<QDateTime> readings)
        : m_readings(std::move(readings)) {}
    QDateTime now() const override {
        std::lock_guard lock(m_mutex);
        return m_readings.size() > 1 ? m_readings.takeFirst() : m_readings.first();
    }
    void set(QDateTime now) {
        std::lock_guard lock(m_mutex);
        m_readings = {std::move(now)};
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(m_mutex);
        m_readings = {m_readings.last().addMSecs(by.count())};
    }

private:
    mutable std::mutex m_mutex;
    mutable QList<QDateTime> m_readings;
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
