#include "AgentMilliseconds.h"

#include <cmath>

namespace tw {

std::optional<qint64> wholeMilliseconds(double value) {
    // 2^63 is exactly representable; every double below it fits a signed 64-bit integer.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value < -limit || value >= limit)
        return std::nullopt;
    return qint64(std::trunc(value));
}

std::optional<qint64> wholeMilliseconds(const JSONValue& value) {
    if (const auto whole = value.intValue())
        return whole;
    if (const auto floating = value.doubleValue())
        return wholeMilliseconds(*floating);
    return std::nullopt;
}

} // namespace tw
