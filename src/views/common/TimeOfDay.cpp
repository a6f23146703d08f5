#include "views/common/TimeOfDay.h"

namespace tw {

QString timeOfDayFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar character : format) {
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

} // namespace tw
