/*
 * Turns a timestamp text into a UTC QDateTime in one pass from left to right, with no
 * backtracking. parse() drives a Cursor whose reads move forward only when they match, so each
 * fixed field has to be followed by its separator and the first mismatch gives nothing. The ranges
 * of the date and the time are left to QDate and QTime at the end, while the offset is checked by
 * hand because it is applied as a plain number of seconds.
 */
#include "core/base/Rfc3339.h"

#include <QTimeZone>

namespace tw::Rfc3339 {

namespace {

class Cursor {
public:
    explicit Cursor(QStringView text)
        : m_text(text) {}

    bool atEnd() const { return m_at == m_text.size(); }

    // Takes exactly `count` ASCII digits or nothing: m_at moves only once the whole run has
    // matched. The callers ask for 1, 2 or 4 digits, so the int cannot overflow.
    std::optional<int> digits(int count) {
        if (m_text.size() - m_at < count)
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char16_t c = m_text[m_at + i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        m_at += count;
        return value;
    }

    bool take(char16_t c) {
        if (atEnd() || m_text[m_at].unicode() != c)
            return false;
        ++m_at;
        return true;
    }

    bool takeEither(char16_t a, char16_t b) { return take(a) || take(b); }

    bool nextIsDigit() const {
        return !atEnd() && m_text[m_at].unicode() >= u'0' && m_text[m_at].unicode() <= u'9';
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

std::optional<QDateTime> parse(QStringView text) {
    Cursor cursor(text);
    const auto year = cursor.digits(4);
    if (!year || !cursor.take(u'-'))
        return std::nullopt;
    const auto month = cursor.digits(2);
    if (!month || !cursor.take(u'-'))
        return std::nullopt;
    const auto day = cursor.digits(2);
    if (!day || !cursor.takeEither(u'T', u't'))
        return std::nullopt;
    const auto hour = cursor.digits(2);
    if (!hour || !cursor.take(u':'))
        return std::nullopt;
    const auto minute = cursor.digits(2);
    if (!minute || !cursor.take(u':'))
        return std::nullopt;
    const auto second = cursor.digits(2);
    if (!second)
        return std::nullopt;

    // Digits after the third are consumed but add nothing, as place runs 100, 10, 1, 0: ".1239"
    // gives 100 + 20 + 3 = 123.
    int milliseconds = 0;
    if (cursor.take(u'.')) {
        if (!cursor.nextIsDigit())
            return std::nullopt;
        int place = 100;
        while (cursor.nextIsDigit()) {
            const int digit = *cursor.digits(1);
            milliseconds += digit * place;
            place /= 10;
        }
    }

    int offsetSeconds = 0;
    if (!cursor.takeEither(u'Z', u'z')) {
        int sign = 0;
        if (cursor.take(u'+'))
            sign = 1;
        else if (cursor.take(u'-'))
            sign = -1;
        else
            return std::nullopt;
        const auto offsetHour = cursor.digits(2);
        if (!offsetHour || !cursor.take(u':'))
            return std::nullopt;
        const auto offsetMinute = cursor.digits(2);
        if (!offsetMinute || *offsetHour > 23 || *offsetMinute > 59)
            return std::nullopt;
        offsetSeconds = sign * (*offsetHour * 3600 + *offsetMinute * 60);
    }
    if (!cursor.atEnd())
        return std::nullopt;

    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second, milliseconds);
    // QTime refuses hour 24 and second 60, and QDate refuses days such as 30 February.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // A positive offset means the written time is ahead of UTC, so it is subtracted:
    // 01:00:00+02:00 has offsetSeconds 7200 and becomes 23:00:00 on the day before.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

} // namespace tw::Rfc3339
