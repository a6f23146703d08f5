#pragma once

#include <QDateTime>
#include <QString>

namespace tw {

// How long ago `date` was, seen from `now`, in English words of the largest whole unit:
// "now", "5 minutes ago", "yesterday", "last week", "3 months ago"; a later date reads
// "in 5 minutes", "tomorrow".
QString relativeTime(const QDateTime& date, const QDateTime& now);

} // namespace tw
