/*
 * Turns UTF-8 JSON text into JSONValue trees and writes such trees back as text. A Parser walks
 * the bytes once by recursive descent, building values where a caller wants them and merely
 * checking the rest, with a Selection deciding which object members are wanted. When it refuses a
 * document, its read position stays where it stopped, and the line and column of a failure are
 * worked out from that position. A Writer appends a value recursively to one byte array, compact
 * or indented, with object members in Unicode scalar order of their composed keys. The JSONValue
 * methods at the end are thin entry points to these two, plus accessors that answer for exactly
 * one stored type.
 */
#include "core/base/JSONValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

namespace {

// Whole values below this magnitude that were written with a fraction or an exponent still
// read as integers, so 5.0 and 1e3 behave like 5 and 1000.
constexpr double wholeDoubleLimit = 9e15;

// Appends one scalar value (never a surrogate) as UTF-8.
template <typename Bytes>
void appendUtf8(Bytes& out, char32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(char(scalar));
    } else if (scalar < 0x800) {
        out.push_back(char(0xC0 | (scalar >> 6)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        // For example U+20AC splits into 0x2, 0x02 and 0x2C, which gives the bytes E2 82 AC.
        out.push_back(char(0xE0 | (scalar >> 12)));
        out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (scalar >> 18)));
        out.push_back(char(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    }
}

// Decodes UTF-8 that the parser has already checked. QString::fromUtf8 would drop a leading
// U+FEFF, which inside a string is text like any other character.
QString fromCheckedUtf8(const std::string& utf8) {
    // One UTF-16 unit per input byte is always enough: sequences of one to three bytes become one
    // unit and four bytes become two. The surplus is cut off at the end.
    QString text(qsizetype(utf8.size()), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p != end) {
        char32_t scalar = *p;
        int continuation = 0;
        // The lead byte alone tells how many continuation bytes follow. There is no check against
        // the end here, so unchecked or truncated input would be read past its last byte.
        if (scalar >= 0xF0) {
            scalar &= 0x07;
            continuation = 3;
        } else if (scalar >= 0xE0) {
            scalar &= 0x0F;
            continuation = 2;
        } else if (scalar >= 0xC0) {
            scalar &= 0x1F;
            continuation = 1;
        }
        ++p;
        for (; continuation > 0; --continuation)
            scalar = (scalar << 6) | (*p++ & 0x3F);
        if (scalar >= 0x10000) {
            *out++ = QChar::highSurrogate(scalar);
            *out++ = QChar::lowSurrogate(scalar);
        } else {
            *out++ = char16_t(scalar);
        }
    }
    text.truncate(out - reinterpret_cast<const char16_t*>(text.constData()));
    return text;
}

// Which members of a document are built. Along the paths only the named members of objects
// are kept; a member where a path ends, and any value that is not an object, is built whole.
class Selection {
public:
    Selection() = default; // everything
    // Keeps a pointer to the caller's list, not a copy, so the list must outlive the parse. Bit i
    // of the mask stands for path i: three paths give binary 111. The case of 32 or more is
    // separate because shifting a 32-bit value by 32 is undefined.
    explicit Selection(const QList<QStringList>& paths)
        : m_paths(&paths)
        , m_active(paths.size() >= 32 ? ~0u : (1u << paths.size()) - 1) {}

    bool everything() const { return !m_paths; }

    // The selection inside the member, or nothing when no path goes through it.
    std::optional<Selection> member(const QString& key) const {
        // Must not be called on a selection of everything, which has no path list; parseObject
        // asks everything() first. With the paths a/b and a/c, member "a" keeps both bits at level
        // 1, "b" inside it is then built whole, and any other key there gives nothing.
        Selection inside = *this;
        inside.m_level = m_level + 1;
        inside.m_active = 0;
        for (qsizetype i = 0; i < m_paths->size() && i < 32; ++i) {
            const QStringList& path = m_paths->at(i);
            // Indexing the path at this level is valid because an active path is longer than the
            // level: one that ends at a level returns below instead of staying active, and
            // parseMembers turns away empty paths.
            if (!(m_active & (1u << i)) || (path[m_level] != key && path[m_level] != u"*"))
                continue;
            // A path ending here wins over longer ones through the same member: with a and a/b,
            // the whole of a is built.
            if (path.size() == m_level + 1)
                return Selection();
            inside.m_active |= 1u << i;
        }
        if (!inside.m_active)
            return std::nullopt;
        return inside;
    }

private:
    const QList<QStringList>* m_paths = nullptr;
    qsizetype m_level = 0;
    // The paths that have matched the keys on the way down to this level, one bit each.
    quint32 m_active = 0;
};

// Reads one document. Values are built only where a destination is given; elsewhere they
// are checked as strictly and dropped, so that skipping never changes what is accepted.
class Parser {
public:
    // The bytes are borrowed and must outlive the parser, since both the read position and the
    // shared key table point into them.
    Parser(const char* begin, const char* end)
        : m_begin(begin)
        , m_p(begin)
        , m_end(end) {}

    std::optional<JSONValue> document(const Selection& selection = Selection()) {
        skipWhitespace();
        JSONValue value;
        if (!parseValue(&value, 0, selection))
            return std::nullopt;
        skipWhitespace();
        // Anything but whitespace after the first value makes the whole document invalid, so "1 2"
        // is refused with the position at the 2.
        if (m_p != m_end)
            return std::nullopt;
        return value;
    }

    // After document() gave nothing: where it stopped. Every byte before that place was read
    // as valid UTF-8, so the column counts characters.
    JSONValue::ParseFailure failure() const {
        JSONValue::ParseFailure failure;
        // A well-formed non-ASCII character outside a string is valid UTF-8 in the wrong place and
        // so counts as notJSON; a broken or cut-off sequence is notUTF8.
        const bool badSequence =
            m_p != m_end && static_cast<unsigned char>(*m_p) >= 0x80 && utf8SequenceLength() == 0;
        failure.reason = badSequence ? JSONValue::ParseFailure::Reason::notUTF8
                                     : JSONValue::ParseFailure::Reason::notJSON;
        for (const char* p = m_begin; p != m_p; ++p) {
            if (*p == '\n') {
                ++failure.line;
                // A continuation byte does not move the column: a two-byte letter advances it by
                // one, through its lead byte.
                failure.column = 1;
            } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
                ++failure.column;
            }
        }
        return failure;
    }

private:
    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // Decoded UTF-8 of the current string when it has escapes or non-ASCII text. Being a member,
    // it can keep its capacity from one string to the next.
    std::string m_buffer;
    // The map keys are views into the input bytes, so an entry costs no copy of the raw text. Only
    // keys of plain ASCII without escapes are entered.
    std::unordered_map<std::string_view, QString> m_keys;

    void skipWhitespace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool consumeLiteral(const char* literal, size_t length) {
        // On a mismatch the position stays on the first letter, so a failure points at the start
        // of the word. What follows the literal is left to the caller: "truex" fails at the x.
        if (size_t(m_end - m_p) < length || std::memcmp(m_p, literal, length) != 0)
            return false;
        m_p += length;
        return true;
    }

    // A null destination means the value was checked and is now dropped. Failures are reported by
    // the parsing methods before they get here.
    template <typename T>
    static void store(JSONValue* out, T&& value) {
        if (out)
            *out = JSONValue(std::forward<T>(value));
    }

    // Expects whitespace to have been skipped already. The depth is the number of containers
    // around this value, and the selection is passed on only to an object; the other kinds are
    // built whole. The first byte decides the kind, and one that starts nothing else is left for
    // parseNumber to accept or refuse.
    bool parseValue(JSONValue* out, int depth, const Selection& selection) {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return parseObject(out, depth + 1, selection);
        case '[':
            return parseArray(out, depth + 1);
        case '"': {
            QString text;
            if (!parseString(out ? &text : nullptr))
                return false;
            store(out, std::move(text));
            return true;
        }
        case 't':
            if (!consumeLiteral("true", 4))
                return false;
            store(out, true);
            return true;
        case 'f':
            if (!consumeLiteral("false", 5))
                return false;
            store(out, false);
            return true;
        case 'n':
            if (!consumeLiteral("null", 4))
                return false;
            store(out, nullptr);
            return true;
        default: {
            // Numbers are parsed into a local even when no destination is given, because the range
            // check needs the converted value.
            JSONValue number;
            if (!parseNumber(number))
                return false;
            store(out, std::move(number));
            return true;
        }
        }
    }

    bool parseArray(JSONValue* out, int depth) {
        // Checked before descending, which bounds the recursion for deeply nested input. The
        // outermost container has depth 1, so exactly maximumDepth nested containers are accepted.
        if (depth > JSONValue::maximumDepth)
            return false;
        ++m_p; // [
        JSONValue::Array elements;
        skipWhitespace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            store(out, std::move(elements));
            return true;
        }
        for (;;) {
            skipWhitespace();
            JSONValue element;
            // A null destination is handed down, so nothing inside a dropped array is built
            // either. The call also refuses a trailing comma: in "[1,]" it meets the bracket,
            // which begins no value.
            if (!parseValue(out ? &element : nullptr, depth, Selection()))
                return false;
            if (out)
                elements.append(std::move(element));
            skipWhitespace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != ']')
                return false;
            ++m_p;
            store(out, std::move(elements));
            return true;
        }
    }

    bool parseObject(JSONValue* out, int depth, const Selection& selection) {
        if (depth > JSONValue::maximumDepth)
            return false;
        ++m_p; // {
        // The members gather in a std::map and are then moved into the Object. Inserting with a
        // hint at the end is cheap when keys arrive in ascending order, and still correct when
        // they do not.
        std::map<QString, JSONValue> members;
        skipWhitespace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            store(out, JSONValue::Object());
            return true;
        }
        for (;;) {
            skipWhitespace();
            // Also reached after a comma, so a trailing comma before the closing brace is refused
            // here.
            if (m_p == m_end || *m_p != '"')
                return false;
            QString key;
            // The key's text is needed both for the selection and for the map, so it is decoded
            // whenever the object is built, even if the member turns out not to be wanted.
            if (!parseString(out ? &key : nullptr, true))
                return false;
            skipWhitespace();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            skipWhitespace();
            // Empty means the member is only checked, either because the object itself is being
            // dropped or because no path goes through this key. Otherwise it holds the selection
            // that applies inside the member.
            std::optional<Selection> inside;
            if (out)
                inside = selection.everything() ? Selection() : selection.member(key);
            JSONValue value;
            if (!parseValue(inside ? &value : nullptr, depth, inside.value_or(Selection())))
                return false;
            // A repeated key: the last one wins.
            if (inside)
                members.insert_or_assign(members.end(), std::move(key), std::move(value));
            skipWhitespace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != '}')
                return false;
            ++m_p;
            store(out, JSONValue::Object(std::move(members)));
            return true;
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool parseHex4(char32_t& out) {
        // The position moves only once all four digits are known to be good.
        if (m_end - m_p < 4)
            return false;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_p[i]);
            if (digit < 0)
                return false;
            value = value * 16 + char32_t(digit);
        }
        m_p += 4;
        out = value;
        return true;
    }

    // Length of the well-formed UTF-8 sequence at m_p (first byte ≥ 0x80), or 0.
    size_t utf8SequenceLength() const {
        const auto* s = reinterpret_cast<const unsigned char*>(m_p);
        const size_t available = size_t(m_end - m_p);
        const unsigned char b0 = s[0];
        // Checks the bound before reading, so a sequence cut off by the end of the input counts as
        // malformed.
        auto continuation = [&](size_t i) { return i < available && (s[i] & 0xC0) == 0x80; };
        // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII. Bare
        // continuation bytes and lead bytes above F4 match no range and end at the final 0.
        if (b0 >= 0xC2 && b0 <= 0xDF)
            return continuation(1) ? 2 : 0;
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            // The second byte is read directly below, before the bounded check, so its presence
            // has to be established first.
            if (available < 2)
                return 0;
            const unsigned char b1 = s[1];
            // E0 9F BF would be U+07FF in three bytes instead of two, and ED A0 80 would be the
            // surrogate U+D800.
            if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) // overlong, surrogate
                return 0;
            return continuation(1) && continuation(2) ? 3 : 0;
        }
        if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (available < 2)
                return 0;
            const unsigned char b1 = s[1];
            // F4 90 80 80 would be U+110000, one past the last code point.
            if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) // overlong, > U+10FFFF
                return 0;
            return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
        }
        return 0;
    }

    // These bytes mean the same in ASCII, Latin-1 and UTF-8, which is why the fast path may
    // convert them with fromLatin1.
    static bool isPlainStringByte(unsigned char c) {
        return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }

    // Reads a string into out, or only checks it when out is null.
    bool parseString(QString* out, bool isKey = false) {
        ++m_p; // opening quote
        const char* start = m_p;
        // Fast path: plain ASCII without escapes.
        while (m_p != m_end && isPlainStringByte(static_cast<unsigned char>(*m_p)))
            ++m_p;
        if (m_p != m_end && *m_p == '"') {
            // No copy: the view covers the input between the quotes, and the key table may keep it
            // after this call.
            const std::string_view raw(start, size_t(m_p - start));
            ++m_p;
            if (!out)
                return true;
            if (!isKey) {
                *out = QString::fromLatin1(raw.data(), qsizetype(raw.size()));
                return true;
            }
            // Keys repeat throughout a document; they share one string each.
            auto [it, inserted] = m_keys.try_emplace(raw);
            if (inserted)
                it->second = QString::fromLatin1(raw.data(), qsizetype(raw.size()));
            *out = it->second;
            return true;
        }
        // Continues from where the fast path stopped. The assignment also discards what an earlier
        // string left in the buffer.
        if (out)
            m_buffer.assign(start, m_p);
        // Each round takes a run of plain bytes, then handles the one thing that ended it: the
        // closing quote, a control character, a UTF-8 sequence or an escape.
        while (m_p != m_end) {
            const char* run = m_p;
            while (m_p != m_end && isPlainStringByte(static_cast<unsigned char>(*m_p)))
                ++m_p;
            if (out)
                m_buffer.append(run, m_p);
            if (m_p == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                if (out)
                    *out = fromCheckedUtf8(m_buffer);
                return true;
            }
            // Raw control characters, line breaks and tabs included, must be escaped inside a
            // string.
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                // On a malformed sequence the position stays on its first byte, which is what lets
                // failure() recognise it and report notUTF8.
                const size_t length = utf8SequenceLength();
                if (length == 0)
                    return false;
                if (out)
                    m_buffer.append(m_p, length);
                m_p += length;
                continue;
            }
            ++m_p; // backslash
            if (m_p == m_end)
                return false;
            char32_t unit = 0;
            switch (*m_p++) {
            case '"':
                unit = '"';
                break;
            case '\\':
                unit = '\\';
                break;
            case '/':
                unit = '/';
                break;
            case 'b':
                unit = '\b';
                break;
            case 'f':
                unit = '\f';
                break;
            case 'n':
                unit = '\n';
                break;
            case 'r':
                unit = '\r';
                break;
            case 't':
                unit = '\t';
                break;
            case 'u':
                if (!parseEscapedScalar(unit))
                    return false;
                break;
            default:
                return false;
            }
            // The value is never a surrogate here, because parseEscapedScalar joins pairs and
            // refuses lone halves. An escaped U+0000 is kept as an ordinary character, since the
            // buffer carries its own length.
            if (out)
                appendUtf8(m_buffer, unit);
        }
        return false;
    }

    // The four hexadecimal digits after "\u", and a second escape when they are a high
    // surrogate; a lone surrogate is not text.
    bool parseEscapedScalar(char32_t& scalar) {
        char32_t unit = 0;
        if (!parseHex4(unit))
            return false;
        // A low surrogate cannot come first.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low = 0;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return false;
            m_p += 2;
            if (!parseHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        scalar = unit;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Roughly the power of ten of a well-formed number literal; only its sign matters.
    static long long decimalMagnitude(const char* p, const char* end) {
        if (*p == '-')
            ++p;
        long long magnitude = 0;
        bool significant = false;
        // Leading zeros do not count: 0012 would give 2, and the 0 of 0.5 gives 0.
        for (; p != end && isDigit(*p); ++p) {
            significant = significant || *p != '0';
            if (significant)
                ++magnitude;
        }
        if (p != end && *p == '.') {
            for (++p; p != end && isDigit(*p); ++p) {
                // Zeros between the point and the first significant digit lower the magnitude:
                // 0.001 gives -2. Once a significant digit has been seen, further fraction digits
                // change nothing.
                if (significant)
                    continue;
                if (*p != '0') {
                    significant = true;
                    break;
                }
                --magnitude;
            }
            while (p != end && isDigit(*p))
                ++p;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            // Reading this byte is in bounds because parseNumber has already required a digit
            // after the exponent sign.
            const bool negative = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            long long exponent = 0;
            // Stopping at a billion keeps an absurdly long exponent from overflowing the integer.
            for (; p != end && exponent < 1'000'000'000; ++p)
                exponent = exponent * 10 + (*p - '0');
            magnitude += negative ? -exponent : exponent;
        }
        return magnitude;
    }

    bool parseNumber(JSONValue& out) {
        const char* start = m_p;
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        if (m_p == m_end)
            return false;
        // A leading zero stands alone. In "012" the number ends after the 0, and the caller then
        // refuses the 1 as something it did not expect.
        if (*m_p == '0') {
            ++m_p;
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        } else {
            return false;
        }
        bool plainInteger = true;
        if (m_p != m_end && *m_p == '.') {
            plainInteger = false;
            ++m_p;
            // At least one digit must follow the point, so "1." is refused; the exponent below has
            // the same rule.
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            plainInteger = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (plainInteger) {
            qint64 integer = 0;
            // Works on the input bytes directly and does not depend on the locale. For
            // 9223372036854775808, one above the largest qint64, it reports an error and the text
            // is read as a double instead.
            const auto [end, error] = std::from_chars(start, m_p, integer);
            if (error == std::errc() && end == m_p) {
                out = JSONValue(integer);
                return true;
            }
            // Beyond the 64-bit range: read as a floating value.
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, m_p, value);
        if (end != m_p)
            return false;
        // The same error covers too large and too small, so the literal's magnitude tells them
        // apart: 1e400 gives 401 and is refused, 1e-400 gives -399 and becomes zero.
        if (error == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow has no finite value and is refused.
            if (decimalMagnitude(start, m_p) > 0)
                return false;
            value = 0.0;
        } else if (error != std::errc()) {
            return false;
        }
        // The limit lies just below 2^53, so every whole double under it is exact and the cast to
        // qint64 loses nothing. 1e16 is beyond it and stays a double.
        if (!plainInteger && std::trunc(value) == value && std::fabs(value) < wholeDoubleLimit)
            out = JSONValue(qint64(value));
        else
            out = JSONValue(value);
        return true;
    }
};

// Compares by Unicode scalar value: UTF-16 order differs from it only where a surrogate
// meets a unit in U+E000…U+FFFF.
bool scalarLess(const QString& a, const QString& b) {
    const qsizetype length = std::min(a.size(), b.size());
    const auto* pa = a.utf16();
    const auto* pb = b.utf16();
    for (qsizetype i = 0; i < length; ++i) {
        char16_t x = char16_t(pa[i]);
        char16_t y = char16_t(pb[i]);
        if (x == y)
            continue;
        // Shifts both units so that surrogates sort above U+E000…U+FFFF: E000–FFFF moves down to
        // D800–F7FF and D800–DFFF moves up to F800–FFFF. U+FF01 becomes F701 and the first half of
        // U+1F600, D83D, becomes F83D, so U+FF01 sorts first. If either unit is below D800, the
        // plain comparison is already right.
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y;
    }
    // One text is a prefix of the other, so the shorter sorts first.
    return a.size() < b.size();
}

// Below U+0300 every text is already composed and UTF-16 order is scalar order.
bool needsCarefulOrdering(const QString& key) {
    for (const QChar c : key)
        if (c.unicode() >= 0x300)
            return true;
    return false;
}

// Appends to a byte array owned by the caller, which must outlive the writer. The depth passed
// around is the nesting level of the value being written and serves only for indentation; in
// compact mode newline() and indent() add nothing.
class Writer {
public:
    Writer(QByteArray& out, bool pretty)
        : m_out(out)
        , m_pretty(pretty) {}

    void write(const JSONValue& value, int depth);

private:
    QByteArray& m_out;
    bool m_pretty;

    void newline() {
        if (m_pretty)
            m_out.append('\n');
    }
    void indent(int level) {
        if (m_pretty)
            m_out.append(qsizetype(level) * 2, ' ');
    }
    void writeInt(qint64 value) {
        // The longest value, the smallest qint64, takes 20 characters. std::to_chars writes no
        // terminator, so the length comes from the returned pointer.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, result.ptr - buffer);
    }
    void writeDouble(double value) {
        // JSON has no notation for infinities or NaN, so they are written as null and do not read
        // back as numbers.
        if (!std::isfinite(value)) {
            m_out.append("null", 4);
            return;
        }
        char buffer[40];
        // Without a format or precision this gives the shortest text that reads back to the same
        // double, at most 24 characters.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        const qsizetype length = result.ptr - buffer;
        m_out.append(buffer, length);
        // A whole value keeps a fraction so that it reads back as written.
        if (std::none_of(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }))
            m_out.append(".0", 2);
    }
    void quote(const QString& text);
    void writeMembers(const JSONValue::Object& object, int depth);
};

void Writer::quote(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    m_out.append('"');
    const ushort* p = text.utf16();
    const ushort* end = p + text.size();
    while (p != end) {
        const ushort* run = p;
        // A run of plain ASCII is appended with a single resize, then narrowed unit by unit.
        while (p != end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            ++p;
        if (p != run) {
            const qsizetype start = m_out.size();
            m_out.resize(start + (p - run));
            char* target = m_out.data() + start;
            for (const ushort* q = run; q != p; ++q)
                *target++ = char(*q);
        }
        if (p == end)
            break;
        const char32_t unit = *p++;
        if (unit < 0x80) {
            switch (unit) {
            case '"':
                m_out.append("\\\"", 2);
                break;
            case '\\':
                m_out.append("\\\\", 2);
                break;
            case '\t':
                m_out.append("\\t", 2);
                break;
            case '\n':
                m_out.append("\\n", 2);
                break;
            case '\r':
                m_out.append("\\r", 2);
                break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', hex[unit >> 4], hex[unit & 0xF]};
                m_out.append(escape, 6);
            }
            }
            continue;
        }
        char32_t scalar = unit;
        // The end is checked before looking at the next unit, so a high surrogate at the very end
        // of the text falls to the lone case.
        if (unit >= 0xD800 && unit <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            scalar = 0x10000 + ((unit - 0xD800) << 10) + (char32_t(*p) - 0xDC00);
            ++p;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            scalar = 0xFFFD; // a lone surrogate cannot be written as UTF-8
        }
        appendUtf8(m_out, scalar);
    }
    m_out.append('"');
}

void Writer::writeMembers(const JSONValue::Object& object, int depth) {
    auto writeMember = [&](const QString& key, const JSONValue& value, bool last) {
        indent(depth + 1);
        quote(key);
        if (m_pretty)
            m_out.append(": ", 2);
        else
            m_out.append(':');
        write(value, depth + 1);
        if (!last)
            m_out.append(',');
        newline();
    };

    // The object already iterates in UTF-16 order, which is the wanted order when no key needs
    // care, so the usual case avoids normalizing and sorting.
    if (std::none_of(object.keyBegin(), object.keyEnd(), needsCarefulOrdering)) {
        for (auto it = object.cbegin(); it != object.cend(); ++it)
            writeMember(it.key(), it.value(), std::next(it) == object.cend());
        return;
    }
    // Sorting uses the composed form, but the member's original key is what gets written. The
    // iterators stay valid because the object is not changed meanwhile.
    struct Entry {
        QString sortKey;
        JSONValue::Object::const_iterator member;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(object.size()));
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        entries.push_back({it.key().normalized(QString::NormalizationForm_C), it});
    // Two different keys can share one composed form, such as U+00E9 and e followed by U+0301. A
    // stable sort keeps those in the object's own order, so the output is repeatable.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return scalarLess(a.sortKey, b.sortKey);
    });
    for (size_t i = 0; i < entries.size(); ++i)
        writeMember(entries[i].member.key(), entries[i].member.value(), i + 1 == entries.size());
}

// The type decides which accessor is called, so the dereferences below always find a value.
// Containers are reached by reference, without copying them.
void Writer::write(const JSONValue& value, int depth) {
    switch (value.type()) {
    case JSONValue::Type::Bool:
        if (*value.boolValue())
            m_out.append("true", 4);
        else
            m_out.append("false", 5);
        return;
    case JSONValue::Type::Int:
        writeInt(*value.intValue());
        return;
    case JSONValue::Type::Double:
        writeDouble(*value.doubleValue());
        return;
    case JSONValue::Type::String:
        quote(*value.stringRef());
        return;
    case JSONValue::Type::Array: {
        const JSONValue::Array& array = *value.arrayRef();
        // An empty container stays on one line even when indented.
        if (array.isEmpty()) {
            m_out.append("[]", 2);
            return;
        }
        m_out.append('[');
        newline();
        for (qsizetype i = 0; i < array.size(); ++i) {
            indent(depth + 1);
            write(array[i], depth + 1);
            if (i + 1 != array.size())
                m_out.append(',');
            newline();
        }
        // The closing bracket lines up with the line that holds the opening one; indentation
        // before the opening bracket is the caller's part.
        indent(depth);
        m_out.append(']');
        return;
    }
    case JSONValue::Type::Object: {
        const JSONValue::Object& object = *value.objectRef();
        if (object.isEmpty()) {
            m_out.append("{}", 2);
            return;
        }
        m_out.append('{');
        newline();
        writeMembers(object, depth);
        indent(depth);
        m_out.append('}');
        return;
    }
    case JSONValue::Type::Null:
        m_out.append("null", 4);
        return;
    }
}

} // namespace

// The same order the writer gives to object keys. Texts that differ only in composition are
// equivalent here: neither is less than the other, so a container ordered by this function would
// treat them as one key.
bool standardStringLess(const QString& a, const QString& b) {
    if (!needsCarefulOrdering(a) && !needsCarefulOrdering(b))
        return scalarLess(a, b);
    return scalarLess(a.normalized(QString::NormalizationForm_C),
                      b.normalized(QString::NormalizationForm_C));
}

std::optional<JSONValue> JSONValue::parse(const QByteArray& utf8) {
    return Parser(utf8.constData(), utf8.constData() + utf8.size()).document();
}

std::optional<JSONValue> JSONValue::parse(const QByteArray& utf8, ParseFailure& failure) {
    Parser parser(utf8.constData(), utf8.constData() + utf8.size());
    // The failure is computed from the state this call leaves behind, so both must use the same
    // parser. On success the caller's failure object is left untouched.
    std::optional<JSONValue> value = parser.document();
    if (!value)
        failure = parser.failure();
    return value;
}

std::optional<JSONValue> JSONValue::parseMembers(const QByteArray& utf8,
                                                 const QList<QStringList>& paths) {
    // No paths at all, or a path with no steps, selects the whole document. This also guarantees
    // the selection that each path has a first step to compare.
    if (paths.isEmpty() || std::any_of(paths.cbegin(), paths.cend(),
                                       [](const QStringList& path) { return path.isEmpty(); }))
        return parse(utf8);
    return Parser(utf8.constData(), utf8.constData() + utf8.size()).document(Selection(paths));
}

std::optional<JSONValue> JSONValue::parse(const QString& text) {
    // The temporary bytes live until the call returns, which is enough because the resulting
    // strings are copies and do not point into them.
    return parse(text.toUtf8());
}

std::optional<JSONValue::Object> JSONValue::objectValue() const {
    if (const auto* object = std::get_if<Object>(&m_value))
        return *object;
    return std::nullopt;
}

std::optional<QString> JSONValue::stringValue() const {
    if (const auto* string = std::get_if<QString>(&m_value))
        return *string;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
    if (const auto* boolean = std::get_if<bool>(&m_value))
        return *boolean;
    return std::nullopt;
}

std::optional<qint64> JSONValue::intValue() const {
    if (const auto* integer = std::get_if<qint64>(&m_value))
        return *integer;
    return std::nullopt;
}

// No conversion between number types: a value read from 5, or from 5.0, is stored as an integer
// and gives nothing here.
std::optional<double> JSONValue::doubleValue() const {
    if (const auto* number = std::get_if<double>(&m_value))
        return *number;
    return std::nullopt;
}

std::optional<JSONValue::Array> JSONValue::arrayValue() const {
    if (const auto* array = std::get_if<Array>(&m_value))
        return *array;
    return std::nullopt;
}

// This and the next two accessors avoid a copy. The pointer is null for another type and otherwise
// refers into this value, so it must not be used after the value is changed or destroyed.
const QString* JSONValue::stringRef() const {
    return std::get_if<QString>(&m_value);
}

const JSONValue::Array* JSONValue::arrayRef() const {
    return std::get_if<Array>(&m_value);
}

const JSONValue::Object* JSONValue::objectRef() const {
    return std::get_if<Object>(&m_value);
}

QByteArray JSONValue::text(bool pretty) const {
    QByteArray out;
    out.reserve(256);
    Writer(out, pretty).write(*this, 0);
    return out;
}

// Only the indented form ends with a line break; the compact form is the same as text().
QByteArray JSONValue::serialized(bool pretty) const {
    QByteArray out = text(pretty);
    if (pretty)
        out.append('\n');
    return out;
}

} // namespace tw
