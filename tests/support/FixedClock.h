#pragma once

#include "core/base/Clock.h"

namespace tw::test {

// A clock that stays where the test put it.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime now)
        : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }

private:
    QDateTime m_now;
};

} // namespace tw::test
