/*
 * Reads server tables from TOML text in one pass over its lines and returns them as nested
 * objects. Each line loses its comment and outer blanks, then is taken as a table header, a key
 * with its value, or the continuation of a value whose quotes or brackets are still open. The
 * reader remembers the current table and the open value between lines, so lines must arrive in
 * file order. Values are parsed recursively once their text is complete. A failure at any point
 * inside a server table discards the whole result.
 */
#include "core/discovery/CodexTOML.h"

#include "core/base/Blanks.h"

#include <QStringList>
#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <utility>

namespace tw {

namespace {

// Arrays and inline tables nested deeper than this are not read.
constexpr int maximumDepth = 64;

// Wider than TOML's own line ends, which are LF and CR LF; the other characters end a line even
// inside a quoted string.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:   // line feed
    case 0x0B:   // vertical tab
    case 0x0C:   // form feed
    case 0x0D:   // carriage return
    case 0x85:   // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF is one break. Counted as two, it would add an empty line after each real one.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // The text after the last break is appended even when empty, so the list holds at least one
    // line.
    lines.append(text.mid(start));
    return lines;
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

QString stripComment(const QString& line) {
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == u'#') {
            return line.left(i);
        }
    }
    return line;
}

// Quote and bracket state of a value's text, fed piece by piece so that a value spread over
// many lines is scanned once.
struct Balance {
    // Null while outside quotes; otherwise the character that will close the string.
    QChar quote;
    qint64 depth = 0;

    void step(QChar c) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u']' || c == u'}') {
            --depth;
        }
    }
    void feed(const QString& text) {
        for (const QChar c : text)
            step(c);
    }
    // Surplus closing brackets also count as finished. A stray "]" brings the depth to -1 and goes
    // to parseValue, which refuses it, instead of swallowing the lines that follow. Splitting at
    // commas needs the stricter test, a depth of exactly 0.
    bool balanced() const { return quote.isNull() && depth <= 0; }
    bool atTopLevel() const { return quote.isNull() && depth == 0; }
};

QStringList splitTopLevel(const QString& text) {
    QStringList parts;
    QString current;
    Balance balance;
    for (const QChar c : text) {
        // Commas within strings or nested brackets stay in their part: 1, [2, 3], "a,b" splits
        // into three. The separating comma itself is never stored.
        if (c == u',' && balance.atTopLevel()) {
            parts.append(current);
            current.clear();
            continue;
        }
        balance.step(c);
        current.append(c);
    }
    // Allows a trailing comma, since a blank last part is dropped. A blank part between two commas
    // is kept, and parsing then fails on it.
    if (!trimmedBlanks(current).isEmpty())
        parts.append(current);
    return parts;
}

QString unquote(const QString& text) {
    if (text.size() >= 2 && isQuote(text.front()) && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

// Dots inside quotes do not split: mcp_servers."my.server".env gives three parts, the second being
// my.server.
QStringList splitKeyPath(const QString& text) {
    QStringList parts;
    QString current;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                current.append(c);
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == u'.') {
            parts.append(trimmedBlanks(current));
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(trimmedBlanks(current));
    return parts;
}

std::optional<qint64> parseInteger(const QString& text) {
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        start = 1;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    // from_chars takes a minus sign but no plus sign.
    const QByteArray digits = text.mid(text[0] == u'+' ? 1 : 0).toLatin1();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value);
    // An integer beyond 64 bits is refused here, and parseValue then reads it as a double:
    // 9223372036854775808 takes that way.
    if (error != std::errc() || end != digits.end())
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(const QString& text) {
    // strtod would skip leading blanks, so they are refused beforehand.
    if (text.isEmpty() || text[0].isSpace())
        return std::nullopt;
    // Guarantees that the Latin-1 bytes below match the text one to one, with no NUL to end the C
    // string early.
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return std::nullopt;
    }
    // strtod reads the hexadecimal, inf and nan forms that from_chars does not; the "C"
    // locale keeps the user's decimal separator out of it.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (cLocale == locale_t(nullptr))
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // The number must use up the whole text: "1.5s" stops at the "s" and is refused.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<JSONValue> parseValue(const QString& rawText, int depth = 0) {
    const QString text = trimmedBlanks(rawText);
    if (text == u"true")
        return JSONValue(true);
    if (text == u"false")
        return JSONValue(false);
    if (text.startsWith(u'"')) {
        // A lone quote both starts and ends with a quote, so the length is tested as well.
        if (text.size() < 2 || !text.endsWith(u'"'))
            return std::nullopt;
        QString inside = text.mid(1, text.size() - 2);
        inside.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        inside.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return JSONValue(inside);
    }
    if (text.startsWith(u'\'')) {
        if (text.size() < 2 || !text.endsWith(u'\''))
            return std::nullopt;
        // A single-quoted string is literal, so backslashes are left as they are.
        return JSONValue(text.mid(1, text.size() - 2));
    }
    if (text.startsWith(u'[')) {
        // Bounds the recursion: depths 0 to 63 are read, and a 65th nested level makes the value
        // unreadable.
        if (!text.endsWith(u']') || depth >= maximumDepth)
            return std::nullopt;
        JSONValue::Array array;
        for (const QString& part : splitTopLevel(text.mid(1, text.size() - 2))) {
            std::optional<JSONValue> element = parseValue(part, depth + 1);
            if (!element)
                return std::nullopt;
            array.append(*element);
        }
        return JSONValue(array);
    }
    if (text.startsWith(u'{')) {
        if (!text.endsWith(u'}') || depth >= maximumDepth)
            return std::nullopt;
        JSONValue::Object object;
        for (const QString& part : splitTopLevel(text.mid(1, text.size() - 2))) {
            // The first "=" separates key and value, so { A = "x=y" } gives A the value x=y.
            const qsizetype equals = part.indexOf(u'=');
            if (equals < 0)
                return std::nullopt;
            std::optional<JSONValue> value = parseValue(part.mid(equals + 1), depth + 1);
            if (!value)
                return std::nullopt;
            object.insert(unquote(trimmedBlanks(part.left(equals))), *value);
        }
        return JSONValue(object);
    }
    // Integers are tried first, so that 30 stays an integer and does not become 30.0.
    if (const std::optional<qint64> integer = parseInteger(text))
        return JSONValue(*integer);
    if (const std::optional<double> number = parseDouble(text))
        return JSONValue(*number);
    return std::nullopt;
}

// The server table that keys are being added to. The sub-table is set under a header such as
// [mcp_servers.x.env] and absent under [mcp_servers.x].
struct Table {
    QString server;
    std::optional<QString> sub;
};

// A value still open at the end of its line, with the scan state needed to go on from there.
struct Pending {
    QString key;
    QString text;
    Balance balance;
};

class Reader {
public:
    std::optional<JSONValue::Object> read(const QString& text) {
        for (const QString& rawLine : splitLines(text)) {
            if (!readLine(trimmedBlanks(stripComment(rawLine))))
                return std::nullopt;
        }
        // The text ended inside an open string or bracket.
        if (m_pending)
            return std::nullopt;
        JSONValue::Object result;
        for (auto it = m_servers.cbegin(); it != m_servers.cend(); ++it)
            result.insert(it.key(), JSONValue(it.value()));
        return result;
    }

private:
    bool readLine(const QString& line) {
        // Must precede the other tests: a continuation line may be empty or begin with "[", and
        // would otherwise be skipped or taken for a header.
        if (m_pending) {
            // The space stands in for the line break. The lines [ and "a", and ] join to [ "a", ]
            // before parsing.
            const QString piece = u' ' + line;
            m_pending->text += piece;
            m_pending->balance.feed(piece);
            if (!m_pending->balance.balanced())
                return true;
            const Pending pending = *std::exchange(m_pending, std::nullopt);
            return assignParsed(pending.key, pending.text);
        }
        if (line.isEmpty())
            return true;
        if (line.startsWith(u'['))
            return readHeader(line);
        // Outside a server table nothing is parsed, so TOML this reader does not understand does
        // no harm there.
        if (!m_table)
            return true;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return false;
        const QString key = unquote(trimmedBlanks(line.left(equals)));
        const QString valueText = trimmedBlanks(line.mid(equals + 1));
        Balance balance;
        balance.feed(valueText);
        if (!balance.balanced()) {
            m_pending = Pending{key, valueText, balance};
            return true;
        }
        return assignParsed(key, valueText);
    }

    bool readHeader(const QString& line) {
        // Open values are not tracked outside server tables, so a line of some skipped array can
        // land here and is ignored. Within a server table the same line is an error.
        if (!line.endsWith(u']'))
            return !m_table;
        qsizetype begin = 0;
        qsizetype end = line.size();
        auto isBracket = [](QChar c) { return c == u'[' || c == u']'; };
        while (begin < end && isBracket(line[begin]))
            ++begin;
        while (end > begin && isBracket(line[end - 1]))
            --end;
        const QStringList path = splitKeyPath(trimmedBlanks(line.mid(begin, end - begin)));
        if (path.size() >= 2 && path[0] == u"mcp_servers") {
            // Parts after the third are ignored; keys under such a header go into the sub-table
            // named by the third.
            m_table = Table{path[1], path.size() >= 3 ? std::optional(path[2]) : std::nullopt};
            // A server whose table is empty still appears in the result, and a repeated header
            // keeps the keys already read.
            if (!m_servers.contains(path[1]))
                m_servers.insert(path[1], {});
        } else {
            m_table.reset();
        }
        return true;
    }

    bool assignParsed(const QString& key, const QString& valueText) {
        std::optional<JSONValue> value = parseValue(valueText);
        if (!value)
            return false;
        assign(key, *value);
        return true;
    }

    void assign(const QString& key, const JSONValue& value) {
        if (!m_table)
            return;
        JSONValue::Object& server = m_servers[m_table->server];
        if (!m_table->sub) {
            server.insert(key, value);
            return;
        }
        // objectValue hands out a separate object, so the sub-table is taken out, extended and
        // stored again. A missing member, or one that is not an object, starts as an empty one.
        JSONValue::Object sub =
            server.value(*m_table->sub).objectValue().value_or(JSONValue::Object());
        sub.insert(key, value);
        server.insert(*m_table->sub, JSONValue(sub));
    }

    QMap<QString, JSONValue::Object> m_servers;
    std::optional<Table> m_table;
    std::optional<Pending> m_pending;
};

} // namespace

// Each call gets its own reader, so no table or open value carries over between texts.
std::optional<JSONValue::Object> CodexTOML::servers(const QString& text) {
    return Reader().read(text);
}

} // namespace tw
