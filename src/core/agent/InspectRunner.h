#pragma once

#include "core/agent/PackageRunner.h"
#include "core/base/Environment.h"
#include "core/base/JSONValue.h"
#include "core/config/BridgeConfig.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace tw {

struct ProcessOutput;

// A tool as its server reports it.
struct InspectedTool {
    QString name;
    std::optional<QString> description;
    std::optional<bool> readOnlyHint;
    ToolAccess suggestedAccess = ToolAccess::write;
    std::optional<JSONValue> inputSchema; // always an object when present

    // The stored form kept in the inspect cache; absent values are left out.
    JSONValue json() const;
    // Reads the stored form back: "name" and "suggestedAccess" are required.
    static std::optional<InspectedTool> fromJSON(const JSONValue& value);

    bool operator==(const InspectedTool&) const = default;
};

struct InspectResult {
    enum class Kind { ok, failed };
    Kind kind = Kind::failed;
    QList<InspectedTool> tools; // ok only, in the agent's order
    QString message;            // failed only: ready to show

    static InspectResult ok(QList<InspectedTool> tools) { return {Kind::ok, std::move(tools), {}}; }
    static InspectResult failed(QString message) { return {Kind::failed, {}, std::move(message)}; }

    bool operator==(const InspectResult&) const = default;
};

// Asks a server for its tools through the agent's "inspect" command.
struct InspectRunner {
    QString nodePath;
    QString cliPath;
    std::chrono::milliseconds timeout{25000};
    std::optional<Environment> environment;
    // For a server run by a package runner, which may have to fetch it first (the longer of
    // the two counts).
    std::chrono::milliseconds downloadTimeout = PackageRunner::downloadTimeout;

    // Never throws: every failure is a failed result with its sentence.
    QCoro::Task<InspectResult> inspect(ServerConfig server) const;
    // How long the inspection of that server may take.
    std::chrono::milliseconds timeoutFor(const ServerConfig& server) const;

    static InspectResult interpret(const ProcessOutput& output, std::chrono::milliseconds timeout);
    static std::optional<InspectResult> parse(const QByteArray& stdoutBytes);
};

// The first inspection of an entry with no tools switched on turns on the suggested read tools,
// as many as a list may hold, leaving out names the configuration would refuse.
void applyFirstInspection(ServerConfig& server, const QList<InspectedTool>& tools);

// Reading of the answers of the agent's short commands ("inspect", "call").
namespace AgentAnswer {

// The last line of standard output that is a JSON object with a boolean "ok".
std::optional<JSONValue::Object> lastAnswer(const QByteArray& stdoutBytes);
// A time-out in whole seconds, cut toward zero, for the time-out sentences.
QString wholeSeconds(std::chrono::milliseconds timeout);
// For an answer longer than the bytes kept of a command's output.
QString tooLarge();

} // namespace AgentAnswer

} // namespace tw
