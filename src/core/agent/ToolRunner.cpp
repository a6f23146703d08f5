/*
 * Runs one tool in a separate agent process and turns whatever comes back into one outcome. call
 * writes the request made by input to the process's standard input, waits for it to end or time
 * out, and hands its output to interpret. That checks the possible causes in a fixed order and
 * leaves the answer itself to parse. displayText is for afterwards, when a finished result is
 * shown.
 */
#include "core/agent/ToolRunner.h"

#include "core/agent/AgentMilliseconds.h"
#include "core/agent/InspectRunner.h"
#include "core/base/ProcessRunner.h"

namespace tw {

QString ToolCallResult::displayText() const {
    QStringList texts;
    texts.reserve(content.size());
    for (const Content& item : content) {
        if (item.kind == Content::Kind::other) {
            texts.append(QStringLiteral("[") + item.value + QStringLiteral(" content, not shown]"));
            continue;
        }
        const QString trimmed = item.value.trimmed();
        // Only text that looks like an object or array is tried as JSON, so a plain 42 stays as it
        // is. Text such as "[note] done" fails to parse and is shown unchanged.
        if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) {
            if (const auto value = JSONValue::parse(trimmed)) {
                texts.append(QString::fromUtf8(value->text(true)));
                continue;
            }
        }
        texts.append(item.value);
    }
    return texts.join(QStringLiteral("\n\n"));
}

std::optional<ToolRunOutcome> ToolRunner::parse(const QByteArray& stdoutBytes) {
    const auto answer = AgentAnswer::lastAnswer(stdoutBytes);
    if (!answer)
        return std::nullopt;
    // Relies on lastAnswer returning only answers whose "ok" is a boolean.
    if (!*answer->value(QStringLiteral("ok")).boolValue()) {
        return ToolRunOutcome::failed(answer->value(QStringLiteral("error"))
                                          .stringValue()
                                          .value_or(QStringLiteral("The tool could not be run.")));
    }
    const auto result = answer->value(QStringLiteral("result")).objectValue();
    // Success without a result object counts as unreadable; returning nothing lets interpret look
    // for a better explanation.
    if (!result)
        return std::nullopt;

    ToolCallResult call;
    const auto items = result->value(QStringLiteral("content")).arrayValue();
    for (const JSONValue& element : items.value_or(JSONValue::Array())) {
        const auto item = element.objectValue();
        if (!item)
            continue;
        const auto type = item->value(QStringLiteral("type")).stringValue();
        const auto text = item->value(QStringLiteral("text")).stringValue();
        // A text item without a string in "text" lands in the other branch and is shown as "[text
        // content, not shown]".
        if (type == u"text" && text)
            call.content.append(ToolCallResult::Content::text(*text));
        else
            call.content.append(
                ToolCallResult::Content::other(type.value_or(QStringLiteral("unknown"))));
    }
    // An error reported by the tool itself is still a finished run; failed is kept for runs that
    // gave no result.
    call.isError = result->value(QStringLiteral("isError")).boolValue().value_or(false);
    call.milliseconds = wholeMilliseconds(answer->value(QStringLiteral("ms"))).value_or(0);
    return ToolRunOutcome::finished(std::move(call));
}

ToolRunOutcome ToolRunner::interpret(const ProcessOutput& output,
                                     std::chrono::milliseconds timeout) {
    if (output.launchError)
        return ToolRunOutcome::failed(*output.launchError);
    if (output.timedOut) {
        return ToolRunOutcome::failed(QStringLiteral("The tool did not answer within ") +
                                      AgentAnswer::wholeSeconds(timeout) +
                                      QStringLiteral(" seconds."));
    }
    // Tried before the cut and the exit status, so a complete answer counts even if the agent then
    // exited with an error.
    if (auto outcome = parse(output.stdout))
        return *outcome;
    if (output.stdoutCut)
        return ToolRunOutcome::failed(AgentAnswer::tooLarge());
    if (output.status && *output.status != 0) {
        return ToolRunOutcome::failed(
            QStringLiteral("The bridge agent could not run the tool (status ") +
            QString::number(*output.status) +
            QStringLiteral("). This app may be newer than its agent."));
    }
    // Reached when the agent exited with 0, or has no status, and left no readable answer.
    return ToolRunOutcome::failed(QStringLiteral("The answer could not be read."));
}

QByteArray ToolRunner::input(const ServerConfig& server, const QString& tool,
                             const JSONValue& arguments) {
    JSONValue::Object object;
    object.insert(QStringLiteral("arguments"), arguments);
    object.insert(QStringLiteral("server"), server.json());
    object.insert(QStringLiteral("tool"), tool);
    return JSONValue(object).text(false);
}

std::chrono::milliseconds ToolRunner::timeoutFor(const ServerConfig& server) const {
    // With the default times, a server run by npx gets 250 s and others 65 s; a timeout of 300 s
    // would stay 300 s for both.
    return PackageRunner::name(server) ? std::max(timeout, downloadTimeout) : timeout;
}

// The parameters are values so that the coroutine owns them while it is suspended; references
// could outlive the caller's objects.
QCoro::Task<ToolRunOutcome> ToolRunner::call(ServerConfig server, QString tool,
                                             JSONValue arguments) const {
    // Copied before the first suspension: the runner may be a temporary of the caller.
    const ToolRunner runner = *this;
    const std::chrono::milliseconds timeout = runner.timeoutFor(server);
    // A statement of its own: g++ 12 rejects this braced list inside a co_await.
    const QStringList commandLine{runner.cliPath, QStringLiteral("call")};
    const ProcessOutput output = co_await ProcessRunner::run(
        runner.nodePath, commandLine, runner.environment, input(server, tool, arguments), timeout);
    // Gets the same timeout as the process, so that the message names the time really allowed.
    co_return interpret(output, timeout);
}

} // namespace tw
