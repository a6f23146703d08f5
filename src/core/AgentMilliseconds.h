#pragma once

#include "JSONValue.h"

#include <optional>

namespace tw {

// The agent writes times and durations as JSON numbers of milliseconds that may have a
// fraction. A whole number counts as it is; a finite floating value within the signed
// 64-bit range is cut toward zero; anything else gives nothing.
std::optional<qint64> wholeMilliseconds(double value);
std::optional<qint64> wholeMilliseconds(const JSONValue& value);

} // namespace tw
