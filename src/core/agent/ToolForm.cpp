/*
 * Turns a tool's JSON schema into form fields, and the texts typed into them back into a JSON
 * object. fields sets the order and asks kind how each property is edited; initialText gives a
 * field's starting text; arguments later goes through the same fields and reads each text by its
 * kind, throwing at the first that does not fit. A schema without usable properties gives no
 * fields, and rawArguments then reads one free text instead. Nothing is kept between calls, so the
 * caller holds both the fields and the texts.
 */
#include "core/agent/ToolForm.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tw {

namespace {

// Code-point order, so that keys beyond U+FFFF sort after U+E000–U+FFFF as they should.
bool codePointLess(const QString& a, const QString& b) {
    return a.toUcs4() < b.toUcs4();
}

// Removes one leading sign; true when it was a minus. from_chars reads neither "+" nor a
// sign before a hexadecimal number, so signs are handled here.
bool takeSign(QByteArray& text) {
    if (!text.startsWith('+') && !text.startsWith('-'))
        return false;
    const bool negative = text.front() == '-';
    text.remove(0, 1);
    return negative;
}

// Takes one optional sign and ASCII digits, nothing else: "+7" gives 7, while "1.0", "1e3" and
// "--5" give nothing.
std::optional<qint64> wholeNumber(const QString& trimmed) {
    QByteArray text = trimmed.toUtf8();
    const bool negative = takeSign(text);
    if (text.isEmpty() ||
        !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The minus goes back before parsing because the lowest qint64, -9223372036854775808, has no
    // positive counterpart that would fit.
    if (negative)
        text.prepend('-');
    qint64 value = 0;
    const auto [end, error] = std::from_chars(text.cbegin(), text.cend(), value);
    // A number outside the range of qint64, such as 9223372036854775808, ends here.
    if (error != std::errc() || end != text.cend())
        return std::nullopt;
    return value;
}

std::optional<double> finiteNumber(const QString& trimmed) {
    QByteArray text = trimmed.toUtf8();
    const bool negative = takeSign(text);
    // A second sign would otherwise be accepted by from_chars.
    if (text.isEmpty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    auto format = std::chars_format::general;
    // from_chars does not read the "0x" prefix itself, so it is cut off and the format switched:
    // "-0x1F" gives -31.
    if (text.startsWith("0x") || text.startsWith("0X")) {
        text.remove(0, 2);
        format = std::chars_format::hex;
        if (text.isEmpty() || text.front() == '+' || text.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.cbegin(), text.cend(), value, format);
    // Rejects trailing text ("12abc"), values out of range ("1e400"), and "inf" and "nan", which
    // from_chars accepts but JSON cannot express.
    if (error != std::errc() || end != text.cend() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

bool ToolForm::isSwitched(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed == u"true" || trimmed == u"false";
}

// A default that is not a boolean counts as none. When this is false for an optional boolean
// field, defaultValue therefore holds a boolean, which arguments relies on.
bool ToolForm::startsUnset(const ToolFormField& field) {
    return field.kind.value == ToolFormField::Kind::Case::boolean && !field.required &&
           !(field.defaultValue && field.defaultValue->boolValue());
}

QList<ToolFormField> ToolForm::fields(const std::optional<JSONValue>& schema) {
    if (!schema)
        return {};
    const auto object = schema->objectValue();
    if (!object)
        return {};
    const auto properties = object->value(QStringLiteral("properties")).objectValue();
    if (!properties)
        return {};

    QStringList requiredNames;
    if (const auto required = object->value(QStringLiteral("required")).arrayValue()) {
        for (const JSONValue& element : *required) {
            if (const auto name = element.stringValue())
                requiredNames.append(*name);
        }
    }

    QStringList order;
    // Required fields come first, in the schema's order; a required name without a property is
    // dropped. With required b, x and properties a, b, c the order is b, a, c.
    for (const QString& name : std::as_const(requiredNames)) {
        if (properties->contains(name))
            order.append(name);
    }
    QStringList others;
    for (auto it = properties->cbegin(); it != properties->cend(); ++it) {
        if (!requiredNames.contains(it.key()))
            others.append(it.key());
    }
    std::sort(others.begin(), others.end(), codePointLess);
    order += others;

    QList<ToolFormField> result;
    result.reserve(order.size());
    for (const QString& name : std::as_const(order)) {
        // A property that is not an object, such as a bare true, is treated as an empty one and so
        // becomes a JSON field.
        const JSONValue::Object property =
            properties->value(name).objectValue().value_or(JSONValue::Object());
        ToolFormField field;
        field.name = name;
        field.description =
            property.value(QStringLiteral("description")).stringValue().value_or(QString());
        field.kind = kind(property);
        field.required = requiredNames.contains(name);
        if (property.contains(QStringLiteral("default")))
            field.defaultValue = property.value(QStringLiteral("default"));
        result.append(field);
    }
    return result;
}

ToolFormField::Kind ToolForm::kind(const JSONValue::Object& property) {
    using Kind = ToolFormField::Kind;
    if (property.isEmpty())
        return Kind::json();

    // Looked at before the type, so a string with an enum becomes a choice. One option that is not
    // a string, as in ["a", 1], makes it a JSON field, since choices hold only strings; an empty
    // enum does the same, so that a choice always has something to choose.
    if (const auto options = property.value(QStringLiteral("enum")).arrayValue()) {
        QStringList choices;
        for (const JSONValue& option : *options) {
            const auto text = option.stringValue();
            if (!text)
                return Kind::json();
            choices.append(*text);
        }
        return choices.isEmpty() ? Kind::json() : Kind::choice(choices);
    }

    std::optional<QString> word;
    const JSONValue type = property.value(QStringLiteral("type"));
    if (const auto text = type.stringValue()) {
        word = *text;
    } else if (const auto words = type.arrayValue()) {
        // The first name other than "null" decides: ["null", "integer"] is edited as an integer.
        for (const JSONValue& element : *words) {
            const auto name = element.stringValue();
            if (name && *name != u"null") {
                word = *name;
                break;
            }
        }
    }
    if (word == u"string")
        return Kind::string();
    if (word == u"integer")
        return Kind::integer();
    if (word == u"number")
        return Kind::number();
    if (word == u"boolean")
        return Kind::boolean();
    // Objects, arrays, unknown types and a missing type are typed as JSON.
    return Kind::json();
}

QString ToolForm::initialText(const ToolFormField& field) {
    if (!field.defaultValue || field.defaultValue->isNull())
        return {};
    if (const auto text = field.defaultValue->stringValue())
        return *text;
    // Booleans, numbers (shortest text that reads back the same), arrays and objects.
    return field.defaultValue->compactString();
}

JSONValue ToolForm::arguments(const QList<ToolFormField>& fields,
                              const QMap<QString, QString>& values) {
    using Case = ToolFormField::Kind::Case;
    JSONValue::Object result;
    for (const ToolFormField& field : fields) {
        // A field with no entry in values reads as empty text, like one left blank.
        const QString text = values.value(field.name);
        const QString trimmed = text.trimmed();

        // Handled before the test for blank text: a required on/off field that was never touched
        // is sent as false instead of being reported as missing.
        if (field.kind.value == Case::boolean) {
            const bool value = trimmed == u"true";
            // Required: always sent. With a boolean default: when it differs. Otherwise once
            // the user switched it, false as well as true.
            bool send = field.required;
            // The default can be read here because startsUnset is false only when there is a
            // boolean one. With a default of true, "false" is sent and "true" left out.
            if (!field.required)
                send = startsUnset(field) ? isSwitched(trimmed)
                                          : value != *field.defaultValue->boolValue();
            if (send)
                result.insert(field.name, value);
            continue;
        }

        // A blank optional field is left out of the object, not sent as an empty string. Text of
        // spaces only counts as blank, for string fields too.
        if (trimmed.isEmpty()) {
            if (field.required)
                throw ToolFormError(field.name + QStringLiteral(" is required."));
            continue;
        }

        switch (field.kind.value) {
        case Case::integer: {
            const auto value = wholeNumber(trimmed);
            if (!value)
                throw ToolFormError(field.name + QStringLiteral(" must be a whole number."));
            result.insert(field.name, *value);
            break;
        }
        case Case::number: {
            const auto value = finiteNumber(trimmed);
            if (!value)
                throw ToolFormError(field.name + QStringLiteral(" must be a number."));
            // Whole values go out as integers, so "3.0" and "1e3" are sent as 3 and 1000. The
            // limit lies below 2^53 (about 9.007e15), up to which a double holds every whole
            // number exactly, and keeps the cast within qint64.
            if (*value == std::trunc(*value) && std::fabs(*value) < 9e15)
                result.insert(field.name, qint64(*value));
            else
                result.insert(field.name, *value);
            break;
        }
        case Case::json: {
            const auto value = JSONValue::parse(trimmed);
            if (!value)
                throw ToolFormError(field.name + QStringLiteral(" must be valid JSON."));
            result.insert(field.name, *value);
            break;
        }
        // Sends the text as typed, with its outer spaces. The boolean case never gets here, having
        // been dealt with above.
        case Case::string:
        case Case::choice:
        case Case::boolean:
            result.insert(field.name, text);
            break;
        }
    }
    return result;
}

JSONValue ToolForm::rawArguments(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return JSONValue::Object();
    // Valid JSON that is not an object, such as [1], is refused as well.
    if (const auto value = JSONValue::parse(trimmed); value && value->objectValue())
        return *value;
    throw ToolFormError(
        QStringLiteral("The arguments must be a JSON object, for example {\"query\": \"milk\"}."));
}

} // namespace tw
