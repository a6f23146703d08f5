/*
 * Runs the agent's inspect command for one server and turns its output into a list of tools or a
 * sentence to show. The coroutine hands the process the server's JSON, and interpret then judges
 * the outcome in a fixed order, leaving the search for an answer to parse and lastAnswer. Tools
 * are read in two ways: parse skips elements of the agent's answer that it cannot use, while
 * fromJSON refuses a stored tool outright. A separate last step copies suggested read tools into a
 * server entry that has none.
 */
#include "core/agent/InspectRunner.h"

#include "core/base/Graphemes.h"
#include "core/base/LineSplitter.h"
#include "core/base/ProcessRunner.h"
#include "core/config/Validation.h"

#include <QSet>

namespace tw {

std::optional<JSONValue::Object> AgentAnswer::lastAnswer(const QByteArray& stdoutBytes) {
    // Never split at U+0085, U+2028 or U+2029: valid JSON carries them raw inside strings.
    const QStringList lines = LineSplitter::splitLines(stdoutBytes);
    // Searched from the end, so that other output around the answer does no harm: for the lines
    // {"ok":true} and then "done", the second does not parse and the first is returned.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const auto value = JSONValue::parse(*it);
        if (!value)
            continue;
        auto object = value->objectValue();
        // Asks whether "ok" is a boolean, not whether it is true: an answer of {"ok":false} must
        // be returned too, as it carries the error text.
        if (object && object->value(QStringLiteral("ok")).boolValue())
            return object;
    }
    return std::nullopt;
}

QString AgentAnswer::wholeSeconds(std::chrono::milliseconds timeout) {
    // 25000 ms gives "25" and 1999 ms gives "1".
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

QString AgentAnswer::tooLarge() {
    return QStringLiteral("The answer was too large to take: more than %1 MB.")
        .arg(ProcessRunner::maxCapturedBytes / (1024 * 1024));
}

JSONValue InspectedTool::json() const {
    JSONValue::Object object;
    object.insert(QStringLiteral("name"), name);
    if (description)
        object.insert(QStringLiteral("description"), *description);
    if (readOnlyHint)
        object.insert(QStringLiteral("readOnlyHint"), *readOnlyHint);
    // Written unconditionally, like the name, because fromJSON refuses a tool that lacks either.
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
    const auto access = accessWord ? toolAccessFromRawValue(*accessWord) : std::nullopt;
    if (!name || !access)
        return std::nullopt;
    tool.name = *name;
    tool.suggestedAccess = *access;
    // The optional members must have their type when present; null stands for absent.
    const auto present = [&object](const char* key) -> const JSONValue* {
        const auto it = object->constFind(QString::fromLatin1(key));
        // The pointer leads into `object`, so it holds only while that map is alive and unchanged,
        // as it is for the rest of this function.
        return it == object->cend() || it->isNull() ? nullptr : &*it;
    };
    if (const JSONValue* description = present("description")) {
        if (!description->stringValue())
            return std::nullopt;
        tool.description = description->stringValue();
    }
    if (const JSONValue* hint = present("readOnlyHint")) {
        if (!hint->boolValue())
            return std::nullopt;
        tool.readOnlyHint = hint->boolValue();
    }
    if (const JSONValue* schema = present("inputSchema"))
        tool.inputSchema = *schema;
    return tool;
}

std::optional<InspectResult> InspectRunner::parse(const QByteArray& stdoutBytes) {
    const auto answer = AgentAnswer::lastAnswer(stdoutBytes);
    if (!answer)
        return std::nullopt;
    // The dereference relies on lastAnswer, which returns only objects whose "ok" is a boolean.
    if (!*answer->value(QStringLiteral("ok")).boolValue()) {
        return InspectResult::failed(
            answer->value(QStringLiteral("error"))
                .stringValue()
                .value_or(QStringLiteral("The server could not be inspected.")));
    }
    const auto elements = answer->value(QStringLiteral("tools")).arrayValue();
    // A successful answer without a tool array counts as no answer at all, so interpret goes on to
    // look for another cause.
    if (!elements)
        return std::nullopt;
    QList<InspectedTool> tools;
    tools.reserve(elements->size());
    for (const JSONValue& element : *elements) {
        const auto object = element.objectValue();
        if (!object)
            continue;
        const auto name = object->value(QStringLiteral("name")).stringValue();
        // A tool without a usable name is left out and the others are kept; one odd element does
        // not fail the inspection.
        if (!name || name->isEmpty())
            continue;
        InspectedTool tool;
        tool.name = *name;
        tool.description = object->value(QStringLiteral("description")).stringValue();
        tool.readOnlyHint = object->value(QStringLiteral("readOnlyHint")).boolValue();
        const JSONValue schema = object->value(QStringLiteral("inputSchema"));
        // A schema of another type is dropped, which keeps the member's promise of being an
        // object; the tool itself stays.
        if (schema.objectValue())
            tool.inputSchema = schema;
        const auto word = object->value(QStringLiteral("suggestedAccess")).stringValue();
        const auto access = word ? toolAccessFromRawValue(*word) : std::nullopt;
        // The agent's own word wins. When it is missing or unknown, the access is worked out from
        // the name and the hint, where a hint that is not a boolean counts as absent.
        tool.suggestedAccess = access ? *access : suggestedToolAccess(tool.name, tool.readOnlyHint);
        tools.append(std::move(tool));
    }
    return InspectResult::ok(std::move(tools));
}

InspectResult InspectRunner::interpret(const ProcessOutput& output,
                                       std::chrono::milliseconds timeout) {
    if (output.launchError)
        return InspectResult::failed(*output.launchError);
    // Tested before the output is read, so an answer printed by a command that then ran into the
    // time-out is not used.
    if (output.timedOut) {
        return InspectResult::failed(QStringLiteral("The server did not answer within ") +
                                     AgentAnswer::wholeSeconds(timeout) +
                                     QStringLiteral(" seconds."));
    }
    // Comes before the exit status: a command that prints {"ok":false,"error":"no route"} and
    // exits with 1 is reported as "no route", not by its status.
    if (auto result = parse(output.stdout))
        return *result;
    // Reached only when no answer was found, so output that was cut but still holds a complete
    // answer line is used.
    if (output.stdoutCut)
        return InspectResult::failed(AgentAnswer::tooLarge());
    if (!output.status || *output.status == 0)
        return InspectResult::failed(
            QStringLiteral("inspect returned output that could not be read."));

    QString message =
        QStringLiteral("inspect exited with status ") + QString::number(*output.status);
    // Only the last non-empty line is shown: status 1 with "loading", then "boom" on standard
    // error gives "inspect exited with status 1: boom".
    const QStringList lines = output.stderrText().split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        message += QStringLiteral(": ") + firstGraphemes(lines.last(), 200);
    return InspectResult::failed(message);
}

std::chrono::milliseconds InspectRunner::timeoutFor(const ServerConfig& server) const {
    return PackageRunner::name(server) ? std::max(timeout, downloadTimeout) : timeout;
}

QCoro::Task<InspectResult> InspectRunner::inspect(ServerConfig server) const {
    // Copied before the first suspension: the runner may be a temporary of the caller.
    const InspectRunner runner = *this;
    // One value serves both the process and interpret, so that the time-out sentence names the
    // limit that really applied.
    const std::chrono::milliseconds timeout = runner.timeoutFor(server);
    // A statement of its own: g++ 12 rejects this braced list inside a co_await.
    const QStringList arguments{runner.cliPath, QStringLiteral("inspect")};
    const ProcessOutput output = co_await ProcessRunner::run(
        runner.nodePath, arguments, runner.environment, server.inspectJSON().text(false), timeout);
    co_return interpret(output, timeout);
}

void applyFirstInspection(ServerConfig& server, const QList<InspectedTool>& tools) {
    // Empty lists are the only sign of a first inspection, so an entry with a tool in either list
    // is left untouched.
    if (!server.read.isEmpty() || !server.write.isEmpty())
        return;
    // The draft stays savable: no more tools than a list may hold, no name the file refuses.
    QSet<QString> taken;
    for (const InspectedTool& tool : tools) {
        // Counts the names taken, not the tools looked at, so skipped tools use up no places.
        if (server.read.size() == ConfigValidator::maxTools)
            break;
        // For a (read), b (write) and a second a (read), only one "a" is added.
        if (tool.suggestedAccess != ToolAccess::read || taken.contains(tool.name) ||
            !ConfigValidator::isValidToolName(tool.name))
            continue;
        taken.insert(tool.name);
        server.read.append(tool.name);
    }
}

} // namespace tw
