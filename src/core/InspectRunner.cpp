/*
 * Turns what an inspection printed to stdout into a result, and a first result into a server's
 * read list. The output is searched from its end for the last line that is an answer, which then
 * becomes either a failure with its message or a list of tools. Reading that answer is lenient,
 * skipping or repairing single tools, whereas InspectedTool's own JSON form is read back strictly.
 * The lists are filled in a separate step that works on the parsed tools.
 */
#include "InspectRunner.h"

#include <cmath>

namespace tw {

namespace {

// Lines end at LF, CR or CRLF only: valid JSON carries U+0085, U+2028 and U+2029 raw inside
// strings, so breaking there would cut a sound answer apart.
QList<QStringView> answerLines(QStringView text) {
    // The views point into the caller's text, which must outlive them.
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        // Drops blank lines and the gap inside CRLF: in "a\r\nb" the CR at 1 ends "a" and sets
        // start to 2, and the LF at 2 then finds nothing to add.
        if (i > start)
            lines.append(text.sliced(start, i - start));
        start = i + 1;
    }
    // A last line without a line end still counts.
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

} // namespace

std::optional<JSONValue::Object> AgentAnswer::lastAnswer(const QByteArray& stdoutBytes) {
    const QString text = QString::fromUtf8(stdoutBytes);
    const QList<QStringView> lines = answerLines(text);
    // Newest first, so log lines and earlier answers before the last one do not matter.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const auto value = JSONValue::parse(it->toString());
        if (!value)
            continue;
        auto object = value->objectValue();
        // Tests that `ok` is a boolean, not that it is true: {"ok":false} is an answer as well,
        // and parse() reports it as a failure.
        if (object && object->value(QStringLiteral("ok")).boolValue())
            return object;
    }
    return std::nullopt;
}

QString AgentAnswer::wholeSeconds(double seconds) {
    // Cuts toward zero rather than rounding: 1.9 gives "1".
    return QString::number(qint64(std::trunc(seconds)));
}

JSONValue InspectedTool::json() const {
    JSONValue::Object object;
    object.insert(QStringLiteral("name"), name);
    // An unset optional leaves no key at all, which fromJSON() reads back as unset.
    if (description)
        object.insert(QStringLiteral("description"), *description);
    if (readOnlyHint)
        object.insert(QStringLiteral("readOnlyHint"), *readOnlyHint);
    object.insert(QStringLiteral("suggestedAccess"), rawValue(suggestedAccess));
    if (inputSchema)
        object.insert(QStringLiteral("inputSchema"), *inputSchema);
    return object;
}

std::optional<InspectedTool> InspectedTool::fromJSON(const JSONValue& value) {
    const auto object = value.objectValue();
    if (!object)
        return std::nullopt;
    InspectedTool tool;
    const auto name = object->value(QStringLiteral("name")).stringValue();
    const auto accessWord = object->value(QStringLiteral("suggestedAccess")).stringValue();
    // An unknown access word rejects the whole tool here; parse() falls back to a suggestion
    // instead.
    const auto access = accessWord ? toolAccessFromRawValue(*accessWord) : std::nullopt;
    if (!name || !access)
        return std::nullopt;
    tool.name = *name;
    tool.suggestedAccess = *access;
    // The optional members must have their type when present.
    if (const auto it = object->constFind(QStringLiteral("description")); it != object->cend()) {
        if (!it->stringValue())
            return std::nullopt;
        tool.description = it->stringValue();
    }
    if (const auto it = object->constFind(QStringLiteral("readOnlyHint")); it != object->cend()) {
        if (!it->boolValue())
            return std::nullopt;
        tool.readOnlyHint = it->boolValue();
    }
    // Taken whatever its type, while parse() keeps only an object.
    if (const auto it = object->constFind(QStringLiteral("inputSchema")); it != object->cend())
        tool.inputSchema = *it;
    return tool;
}

std::optional<InspectResult> InspectRunner::parse(const QByteArray& stdoutBytes) {
    const auto answer = AgentAnswer::lastAnswer(stdoutBytes);
    if (!answer)
        return std::nullopt;
    // lastAnswer() returns only objects whose `ok` is a boolean, so there is a value to
    // dereference.
    if (!*answer->value(QStringLiteral("ok")).boolValue()) {
        return InspectResult::failed(
            answer->value(QStringLiteral("error"))
                .stringValue()
                .value_or(QStringLiteral("The server could not be inspected.")));
    }
    // An answer without a tools array gives nothing, unlike an empty array, which is a success
    // with no tools.
    const auto elements = answer->value(QStringLiteral("tools")).arrayValue();
    if (!elements)
        return std::nullopt;
    QList<InspectedTool> tools;
    tools.reserve(elements->size());
    for (const JSONValue& element : *elements) {
        const auto object = element.objectValue();
        // One malformed or nameless entry costs only itself; the other tools are kept.
        if (!object)
            continue;
        const auto name = object->value(QStringLiteral("name")).stringValue();
        if (!name || name->isEmpty())
            continue;
        InspectedTool tool;
        tool.name = *name;
        tool.description = object->value(QStringLiteral("description")).stringValue();
        tool.readOnlyHint = object->value(QStringLiteral("readOnlyHint")).boolValue();
        const JSONValue schema = object->value(QStringLiteral("inputSchema"));
        if (schema.objectValue())
            tool.inputSchema = schema;
        const auto word = object->value(QStringLiteral("suggestedAccess")).stringValue();
        const auto access = word ? toolAccessFromRawValue(*word) : std::nullopt;
        // Without a known access word, the tool's name and its read-only hint decide.
        tool.suggestedAccess = access ? *access : suggestedToolAccess(tool.name, tool.readOnlyHint);
        tools.append(std::move(tool));
    }
    return InspectResult::ok(std::move(tools));
}

void applyFirstInspection(ServerConfig& server, const QList<InspectedTool>& tools) {
    // A single entry in either list means access was already set, and a later inspection must not
    // change it. Tools not suggested for reading are put in neither list.
    if (!server.read.isEmpty() || !server.write.isEmpty())
        return;
    for (const InspectedTool& tool : tools) {
        if (tool.suggestedAccess == ToolAccess::read)
            server.read.append(tool.name);
    }
}

} // namespace tw
