/*
 * Builds the read and write groups shown for one server, and changes which of its tools are
 * exposed. Building goes in two passes: the names are gathered in a fixed order, then each becomes
 * a row whose access comes from the strongest source that knows it. The edits go through
 * ServerConfig::setTool and leave groups built earlier as they were, so these have to be built
 * again.
 */
#include "core/agent/ToolCatalog.h"

#include <QHash>
#include <QSet>

namespace tw {

namespace {

// The catalog looks at the name alone; a server's own hint is already in the inspection.
ToolAccess accessByName(const QString& name) {
    return suggestedToolAccess(name, std::nullopt);
}

} // namespace

qsizetype ToolGroups::countOn(const QList<ToolEntry>& rows) {
    return std::count_if(rows.cbegin(), rows.cend(), [](const ToolEntry& row) { return row.isOn; });
}

ToolGroups ToolCatalog::groups(const ServerConfig& server, const std::optional<ServerConfig>& saved,
                               const std::optional<QList<InspectedTool>>& inspected,
                               const QMap<QString, ToolAccess>& overrides) {
    // The hash below points into this list, so it must stay alive and unchanged until the rows are
    // built.
    const QList<InspectedTool> tools = inspected.value_or(QList<InspectedTool>());
    QHash<QString, const InspectedTool*> reported;
    for (const InspectedTool& tool : tools) {
        // When a name is reported twice, its first report supplies the details.
        if (!reported.contains(tool.name))
            reported.insert(tool.name, &tool);
    }

    QStringList order;
    QSet<QString> present;
    for (const InspectedTool& tool : tools) {
        order.append(tool.name);
        present.insert(tool.name);
    }
    const QStringList noNames;
    // Names the inspection lacks follow it, the edited entry's before the saved ones. The saved
    // lists keep a tool in view after it was switched off in the edit. With a inspected, b in
    // server.read and c in saved->read, the order is a, b, c.
    for (const QStringList* list : {&server.read, &server.write, saved ? &saved->read : &noNames,
                                    saved ? &saved->write : &noNames}) {
        for (const QString& name : *list) {
            if (!present.contains(name)) {
                present.insert(name);
                order.append(name);
            }
        }
    }

    // Sets, not the lists: a server may list thousands of tools and switch on hundreds.
    const auto setOf = [](const QStringList& names) {
        return QSet<QString>(names.cbegin(), names.cend());
    };
    const QSet<QString> write = setOf(server.write);
    const QSet<QString> read = setOf(server.read);
    const QSet<QString> savedWrite = saved ? setOf(saved->write) : QSet<QString>();
    const QSet<QString> savedRead = saved ? setOf(saved->read) : QSet<QString>();
    ToolGroups groups;
    for (const QString& name : std::as_const(order)) {
        const InspectedTool* tool = reported.value(name);
        ToolEntry row;
        row.name = name;
        row.isOn = write.contains(name) || read.contains(name);
        // The entry's own lists win, write before read, because they are what is in force; a
        // choice in overrides counts only for a tool that is off. After that come the inspection's
        // suggestion, the saved lists and last the name.
        if (write.contains(name))
            row.access = ToolAccess::write;
        else if (read.contains(name))
            row.access = ToolAccess::read;
        else if (overrides.contains(name))
            row.access = overrides.value(name);
        else if (tool)
            row.access = tool->suggestedAccess;
        else if (savedWrite.contains(name))
            row.access = ToolAccess::write;
        else if (savedRead.contains(name))
            row.access = ToolAccess::read;
        else
            row.access = accessByName(name);
        row.description = tool ? tool->description.value_or(QString()) : QString();
        // Without an inspection, or with one that listed no tools, no row is marked.
        row.notReported = !tool && !tools.isEmpty();
        row.inputSchema = tool ? tool->inputSchema : std::nullopt;
        (row.access == ToolAccess::write ? groups.write : groups.read).append(row);
    }
    return groups;
}

void ToolCatalog::setTools(ServerConfig& server, QStringList names, bool exposed,
                           ToolAccess access) {
    for (const QString& name : std::as_const(names))
        server.setTool(name, exposed, access);
}

bool ToolCatalog::reclassify(ServerConfig& server, QString name, ToolAccess access) {
    // setTool is called with true below, so without this test a tool that is off would be switched
    // on.
    if (!server.write.contains(name) && !server.read.contains(name))
        return false;
    server.setTool(name, true, access);
    return true;
}

} // namespace tw
