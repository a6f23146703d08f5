#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tw {

// The time of day of `time` in local time, with hours, minutes and seconds in the locale's
// long time format, without a date and without the time zone.
QString timeOfDay(const QDateTime& time, const QLocale& locale = QLocale::system());

// When a call was made, seen from `now`: the time of day alone for a time of today,
// "Yesterday" and the time of day, else the day and the short month name before it ("12 Dec
// 09:00:00"), with the year when that is not the current one.
QString dayAndTime(const QDateTime& time, const QDateTime& now,
                   const QLocale& locale = QLocale::system());

// The locale's long time format with its zone fields (and the blanks around them) taken out.
QString timeOfDayFormat(const QLocale& locale);

} // namespace tw
