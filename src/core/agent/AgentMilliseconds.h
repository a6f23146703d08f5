#pragma once

#include "core/base/JSONValue.h"

#include <QDateTime>
#include <optional>

namespace tw {

// The agent writes times and durations as JSON numbers of milliseconds that may have a
// fraction. A whole number counts as it is; a finite floating value within the signed
// 64-bit range is cut toward zero; anything else gives nothing.
std::optional<qint64> wholeMilliseconds(double value);
std::optional<qint64> wholeMilliseconds(const JSONValue& value);

// A time written as milliseconds since 1970, in UTC; nothing when it is out of range.
// QDateTime keeps whole milliseconds, so a fraction is cut off.
std::optional<QDateTime> instantFromMilliseconds(const JSONValue& value);

} // namespace tw
