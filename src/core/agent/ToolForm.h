#pragma once

#include "core/base/JSONValue.h"
#include "core/base/UserFacingError.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// One input of a tool's trial form, taken from one property of the tool's input schema.
struct ToolFormField {
    // How the value is edited and turned into an argument.
    struct Kind {
        enum class Case { choice, string, integer, number, boolean, json };
        Case value = Case::json;
        QStringList choices; // only for choice; never empty there

        static Kind choice(QStringList options) { return {Case::choice, std::move(options)}; }
        static Kind string() { return {Case::string, {}}; }
        static Kind integer() { return {Case::integer, {}}; }
        static Kind number() { return {Case::number, {}}; }
        static Kind boolean() { return {Case::boolean, {}}; }
        static Kind json() { return {Case::json, {}}; }

        bool operator==(const Kind&) const = default;
    };

    QString name;
    QString description;
    Kind kind;
    bool required = false;
    std::optional<JSONValue> defaultValue;

    bool operator==(const ToolFormField&) const = default;
};

// A value the user typed that cannot become an argument; the message names the field.
class ToolFormError : public UserFacingError {
public:
    explicit ToolFormError(QString message)
        : m_message(std::move(message)) {}
    QString message() const override { return m_message; }
    bool operator==(const ToolFormError& other) const { return m_message == other.m_message; }

private:
    QString m_message;
};

// Turns a tool's input schema into form fields and the typed texts back into arguments.
namespace ToolForm {

QList<ToolFormField> fields(const std::optional<JSONValue>& schema);
ToolFormField::Kind kind(const JSONValue::Object& property);
QString initialText(const ToolFormField& field);
// An optional on/off field without a boolean default: nothing is sent for it until the user
// switches it, and then its value is sent, false as well as true.
bool startsUnset(const ToolFormField& field);
// The text of an on/off field that the user switched ("true" or "false").
bool isSwitched(const QString& text);
// The arguments object; throws ToolFormError at the first field that cannot be read.
JSONValue arguments(const QList<ToolFormField>& fields, const QMap<QString, QString>& values);
// The free-text form for tools without fields; throws ToolFormError.
JSONValue rawArguments(const QString& text);

} // namespace ToolForm

} // namespace tw
