/*
 * Narrows JSON numbers to signed 64-bit milliseconds and turns them into UTC instants; the JSON
 * overload hands floating values to the double one.
 */
#include "core/agent/AgentMilliseconds.h"

#include <QTimeZone>
#include <cmath>

namespace tw {

std::optional<qint64> wholeMilliseconds(double value) {
    // 2^63 is exactly representable; every double below it fits a signed 64-bit integer.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value < -limit || value >= limit)
        return std::nullopt;
    // The range check has to come first, since converting a double outside the range is undefined.
    // A value of -1.9 becomes -1.
    return qint64(std::trunc(value));
}

std::optional<qint64> wholeMilliseconds(const JSONValue& value) {
    if (const auto whole = value.intValue())
        return whole;
    if (const auto floating = value.doubleValue())
        return wholeMilliseconds(*floating);
    return std::nullopt;
}

std::optional<QDateTime> instantFromMilliseconds(const JSONValue& value) {
    const auto milliseconds = wholeMilliseconds(value);
    if (!milliseconds)
        return std::nullopt;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(*milliseconds, QTimeZone::utc());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace tw
