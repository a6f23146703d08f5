#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <variant>

namespace tw {

// One JSON document in memory. The reader classifies numbers as whole or floating by a
// fixed rule; the writer is deterministic (sorted keys, two layouts).
class JSONValue {
public:
    using Array = QList<JSONValue>;
    // The map keeps no meaningful order; the writer sorts keys itself.
    using Object = QMap<QString, JSONValue>;

    enum class Type { Bool, Int, Double, String, Array, Object, Null };

    JSONValue() = default; // null
    JSONValue(std::nullptr_t) {}
    JSONValue(bool value)
        : m_value(value) {}
    JSONValue(int value)
        : m_value(qint64(value)) {}
    JSONValue(qint64 value)
        : m_value(value) {}
    JSONValue(long value)
        : m_value(qint64(value)) {}
    JSONValue(double value)
        : m_value(value) {}
    JSONValue(const QString& value)
        : m_value(value) {}
    JSONValue(QString&& value)
        : m_value(std::move(value)) {}
    JSONValue(const char* value)
        : m_value(QString::fromUtf8(value)) {}
    JSONValue(const Array& value)
        : m_value(value) {}
    JSONValue(Array&& value)
        : m_value(std::move(value)) {}
    JSONValue(const Object& value)
        : m_value(value) {}
    JSONValue(Object&& value)
        : m_value(std::move(value)) {}

    // Where and why a document did not read: the place the reader stopped.
    struct ParseFailure {
        enum class Reason { notJSON, notUTF8 };
        Reason reason = Reason::notJSON;
        int line = 1;   // from 1
        int column = 1; // from 1, in characters of that line

        bool operator==(const ParseFailure&) const = default;
    };

    // Strict RFC 8259; any value at the top level. Nothing on malformed input, invalid
    // UTF-8 or nesting deeper than maximumDepth.
    static std::optional<JSONValue> parse(const QByteArray& utf8);
    // As above; on failure also says where it stopped.
    static std::optional<JSONValue> parse(const QByteArray& utf8, ParseFailure& failure);
    static std::optional<JSONValue> parse(const QString& text);
    // Accepts and refuses exactly what parse() does, but builds only the members named by the
    // paths (each a list of keys from the top, "*" for any key): the other members of the
    // objects on the way are checked and dropped. A value on a path that is not an object is
    // built whole. For reading a few members of a large document.
    static std::optional<JSONValue> parseMembers(const QByteArray& utf8,
                                                 const QList<QStringList>& paths);
    static constexpr int maximumDepth = 512;

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }

    std::optional<Object> objectValue() const;
    std::optional<QString> stringValue() const;
    std::optional<bool> boolValue() const;
    std::optional<qint64> intValue() const; // never converts a double
    std::optional<double> doubleValue() const;
    std::optional<Array> arrayValue() const;

    // The payload in place, without a copy; null when the case differs.
    const QString* stringRef() const;
    const Array* arrayRef() const;
    const Object* objectRef() const;

    // Pretty: two-space indentation and one trailing newline. Compact: no blanks at all.
    QByteArray serialized(bool pretty) const;
    // The text without the pretty layout's trailing newline.
    QByteArray text(bool pretty) const;
    QString compactString() const { return QString::fromUtf8(text(false)); }

    friend bool operator==(const JSONValue& a, const JSONValue& b) {
        return a.m_value == b.m_value;
    }

private:
    std::variant<bool, qint64, double, QString, Array, Object, std::nullptr_t> m_value = nullptr;
};

// The standard ascending order of text, the one object keys are written in: Unicode scalar
// values of the canonically composed (NFC) forms, compared lexicographically.
bool standardStringLess(const QString& a, const QString& b);

} // namespace tw
