#pragma once

#include <QDateTime>

namespace tw {

// Wall-clock time, injectable so that tests need not sleep.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    static SystemClock& shared() {
        static SystemClock clock;
        return clock;
    }
};

} // namespace tw
