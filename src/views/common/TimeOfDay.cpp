/*
 * Shows times in local time: dayAndTime() compares local calendar dates to choose the words before
 * the clock text, which timeOfDay() formats without the zone.
 */
#include "views/common/TimeOfDay.h"

namespace tw {

QString timeOfDayFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar character : format) {
        // The quotes are kept, so that literal text stays literal; "HH:mm:ss t" becomes
        // "HH:mm:ss".
        if (character == u'\'')
            quoted = !quoted;
        // "t" to "tttt" outside quotes name the zone.
        if (!quoted && character == u't')
            continue;
        kept.append(character);
    }
    return kept.simplified();
}

QString timeOfDay(const QDateTime& time, const QLocale& locale) {
    return locale.toString(time.toLocalTime().time(), timeOfDayFormat(locale));
}

QString dayAndTime(const QDateTime& time, const QDateTime& now, const QLocale& locale) {
    const QDate day = time.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const QString clock = timeOfDay(time, locale);
    if (day == today)
        return clock;
    // Calendar days count, not 24 hours: 23:59 seen at 00:01 is already "Yesterday".
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday ") + clock;
    const QString format =
        day.year() == today.year() ? QStringLiteral("d MMM") : QStringLiteral("d MMM yyyy");
    return locale.toString(day, format) + u' ' + clock;
}

} // namespace tw
