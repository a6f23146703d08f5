#pragma once

// A server's tool as the model lists it and as an inspection reports it, for the tests that
// build tool lists by hand.

#include "core/agent/InspectRunner.h"
#include "core/agent/ToolCatalog.h"

namespace tw::test {

// Short names for a tool's access in tables of cases.
inline constexpr ToolAccess R = ToolAccess::read;
inline constexpr ToolAccess W = ToolAccess::write;

inline ToolEntry tool(const QString& name, ToolAccess access, bool on = false,
                      const QString& description = {}, bool notReported = false) {
    ToolEntry entry;
    entry.name = name;
    entry.access = access;
    entry.isOn = on;
    entry.description = description;
    entry.notReported = notReported;
    return entry;
}

inline InspectedTool inspectedTool(const QString& name, ToolAccess access,
                                   std::optional<QString> description = std::nullopt,
                                   std::optional<bool> readOnlyHint = std::nullopt,
                                   std::optional<JSONValue> inputSchema = std::nullopt) {
    return InspectedTool{name, std::move(description), readOnlyHint, access,
                         std::move(inputSchema)};
}

inline QStringList names(const QList<ToolEntry>& tools) {
    QStringList result;
    for (const ToolEntry& tool : tools)
        result.append(tool.name);
    return result;
}

} // namespace tw::test
