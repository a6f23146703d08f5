#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tw {

// The time of day of `time` in local time, with hours, minutes and seconds in the locale's
// long time format, without a date and without the time zone.
QString timeOfDay(const QDateTime& time, const QLocale& locale = QLocale::system());

// The locale's long time format with its zone fields (and the blanks around them) taken out.
QString timeOfDayFormat(const QLocale& locale);

} // namespace tw
