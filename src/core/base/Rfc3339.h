#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

namespace tw::Rfc3339 {

// Reads an internet date and time (YYYY-MM-DDTHH:MM:SS, optional fraction, then Z or an
// offset ±HH:MM) and gives the instant in UTC. Anything else — a missing zone, a space for
// the T, a leap second, surrounding blanks — gives nothing. Fractions keep milliseconds.
std::optional<QDateTime> parse(QStringView text);

} // namespace tw::Rfc3339
