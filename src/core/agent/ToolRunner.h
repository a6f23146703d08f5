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

// What one run of a tool answered.
struct ToolCallResult {
    struct Content {
        enum class Kind { text, other };
        Kind kind = Kind::other;
        // The text of a text item, or the type name of any other item ("unknown" when unnamed).
        QString value;

        static Content text(QString text) { return {Kind::text, std::move(text)}; }
        static Content other(QString type) { return {Kind::other, std::move(type)}; }

        bool operator==(const Content&) const = default;
    };

    QList<Content> content;
    bool isError = false;
    qint64 milliseconds = 0;

    // The text shown for a finished call: items apart by a blank line, JSON texts pretty.
    QString displayText() const;

    bool operator==(const ToolCallResult&) const = default;
};

struct ToolRunOutcome {
    enum class Kind { finished, failed };
    Kind kind = Kind::failed;
    ToolCallResult result; // finished only
    QString message;       // failed only: ready to show

    static ToolRunOutcome finished(ToolCallResult result) {
        return {Kind::finished, std::move(result), {}};
    }
    static ToolRunOutcome failed(QString message) { return {Kind::failed, {}, std::move(message)}; }

    bool operator==(const ToolRunOutcome&) const = default;
};

struct ProcessOutput;

// Runs one tool of a server once through the agent's "call" command.
struct ToolRunner {
    QString nodePath;
    QString cliPath;
    std::chrono::milliseconds timeout{65000};
    std::optional<Environment> environment;
    // For a server run by a package runner, whose first call may have to fetch it (the longer
    // of the two counts).
    std::chrono::milliseconds downloadTimeout = PackageRunner::downloadTimeout;

    // Never throws: every failure is a failed outcome with its sentence.
    QCoro::Task<ToolRunOutcome> call(ServerConfig server, QString tool, JSONValue arguments) const;
    // How long a call of that server may take.
    std::chrono::milliseconds timeoutFor(const ServerConfig& server) const;

    static ToolRunOutcome interpret(const ProcessOutput& output, std::chrono::milliseconds timeout);
    // The last answer line of the agent's standard output, if any line holds one.
    static std::optional<ToolRunOutcome> parse(const QByteArray& stdoutBytes);
    // The bytes handed to the agent on standard input.
    static QByteArray input(const ServerConfig& server, const QString& tool,
                            const JSONValue& arguments);
};

} // namespace tw
