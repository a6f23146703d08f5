#pragma once

#include "core/agent/InspectRunner.h"
#include "core/base/JSONValue.h"
#include "core/config/BridgeConfig.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// A tool as the server's detail shows it.
struct ToolEntry {
    QString name;
    QString description; // empty when the inspection gave none
    bool isOn = false;   // named in the entry's read or write list
    ToolAccess access = ToolAccess::write;
    bool notReported = false; // the last inspection listed tools, but not this one
    std::optional<JSONValue> inputSchema;

    bool operator==(const ToolEntry&) const = default;
};

// One server's tools split by access, each group in catalog order.
struct ToolGroups {
    QList<ToolEntry> read;
    QList<ToolEntry> write;

    QList<ToolEntry> all() const { return read + write; }
    static qsizetype countOn(const QList<ToolEntry>& rows);

    bool operator==(const ToolGroups&) const = default;
};

namespace ToolCatalog {

// Merges the edited entry, its saved copy, the last inspection and the user's choices.
ToolGroups groups(const ServerConfig& server, const std::optional<ServerConfig>& saved,
                  const std::optional<QList<InspectedTool>>& inspected,
                  const QMap<QString, ToolAccess>& overrides);

// Switches each named tool on (with the access) or off, in list order. The names are a copy:
// "all off" hands over the server's own list.
void setTools(ServerConfig& server, QStringList names, bool exposed, ToolAccess access);
// Moves an exposed tool to the end of the other (or the same) list; false when it is off.
bool reclassify(ServerConfig& server, QString name, ToolAccess access);

} // namespace ToolCatalog

} // namespace tw
