/*
 * Words the gap between two times by trying units from the largest down; the first that fits at
 * least once is used, rounded down. relativeTime() first puts the two times in order, so the
 * helpers work on a gap that is not negative, and the direction travels separately as `past`.
 * Years and months follow the calendar, while weeks and smaller units are cut from elapsed
 * seconds.
 */
#include "views/common/RelativeTime.h"

namespace tw {

namespace {

// The two named forms are set or null together: phrase() tests lastOne alone before it uses
// either.
struct Unit {
    const char* singular;
    const char* plural;
    const char* lastOne; // the named form one unit back
    const char* nextOne; // the named form one unit ahead
};

// One day ahead gives "tomorrow"; one hour back has no named form and gives "1 hour ago".
QString phrase(qint64 count, const Unit& unit, bool past) {
    if (count == 1 && unit.lastOne)
        return QString::fromLatin1(past ? unit.lastOne : unit.nextOne);
    const QString amount = QString::number(count) + u' ' +
                           QString::fromLatin1(count == 1 ? unit.singular : unit.plural);
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

// Whole calendar months from `from` to `to` (to not before from).
qint64 wholeMonths(const QDateTime& from, const QDateTime& to) {
    const QDate a = from.date();
    const QDate b = to.date();
    qint64 months = (b.year() - a.year()) * 12 + (b.month() - a.month());
    // The month difference ignores the day and time, so an unfinished last month is taken off: 20
    // January to 10 March counts 2, but 20 March is past the end, which leaves 1.
    if (months > 0 && from.addMonths(int(months)) > to)
        --months;
    return months;
}

} // namespace

QString relativeTime(const QDateTime& date, const QDateTime& now) {
    static const Unit year{"year", "years", "last year", "next year"};
    static const Unit month{"month", "months", "last month", "next month"};
    static const Unit week{"week", "weeks", "last week", "next week"};
    static const Unit day{"day", "days", "yesterday", "tomorrow"};
    static const Unit hour{"hour", "hours", nullptr, nullptr};
    static const Unit minute{"minute", "minutes", nullptr, nullptr};
    static const Unit second{"second", "seconds", nullptr, nullptr};

    const bool past = date <= now;
    const QDateTime& earlier = past ? date : now;
    const QDateTime& later = past ? now : date;
    const qint64 seconds = earlier.secsTo(later);
    if (seconds < 1)
        return QStringLiteral("now");

    const qint64 months = wholeMonths(earlier, later);
    // Division rounds down, so 23 months still read "last year" or "next year".
    if (months >= 12)
        return phrase(months / 12, year, past);
    if (months >= 1)
        return phrase(months, month, past);
    // Days are spans of 86400 seconds, not dates: 23 hours back reads "23 hours ago" even across
    // midnight, and 30 hours back reads "yesterday".
    const qint64 days = seconds / 86400;
    if (days >= 7)
        return phrase(days / 7, week, past);
    if (days >= 1)
        return phrase(days, day, past);
    if (seconds >= 3600)
        return phrase(seconds / 3600, hour, past);
    if (seconds >= 60)
        return phrase(seconds / 60, minute, past);
    return phrase(seconds, second, past);
}

} // namespace tw
