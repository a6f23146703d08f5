#pragma once

#include "core/agent/BridgeStatus.h"
#include "core/agent/InspectCache.h"
#include "core/agent/InspectRunner.h"
#include "core/agent/ToolCatalog.h"
#include "core/base/Clock.h"
#include "core/config/BridgeConfig.h"
#include "core/config/ConfigStore.h"
#include "model/ModelField.h"
#include "model/ModelTypes.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace tw {

// The model's area of the servers' tools: the inspect cache and the inspections in flight,
// the groups a server's tools fall into, the user's switches with the confirmation a write
// tool needs, and the cache entries of saved servers the draft let go of. It reads the
// configuration's saved state and the agent's status, edits the tool lists of the draft, and
// announces each change of the model's fields it holds (and of `draft`) through the model.
class ServerTools final {
public:
    // What the area reads and edits of the rest of the model, which outlives it.
    struct Context {
        const std::optional<BridgeConfig>& saved;
        BridgeConfig& draft;
        const ConfigLoadResult& loadState;
        const StatusSnapshot& status;
        const Clock& clock;
        QString cacheURL; // the inspect cache's file
        bool preview;     // a preview writes no file
        std::function<void(ModelField)> announce;
    };

    explicit ServerTools(Context context);

    // ---- The model's observed properties of this area -----------------------------------------
    const InspectCache& inspections() const { return m_inspections; }
    const QSet<QString>& inspecting() const { return m_inspecting; }
    const QMap<QString, QString>& inspectErrors() const { return m_inspectErrors; }
    const std::optional<PendingWriteTool>& pendingWriteTool() const { return m_pendingWriteTool; }
    const std::optional<PendingBulkWrite>& pendingBulkWrite() const { return m_pendingBulkWrite; }
    void setPendingWriteTool(const std::optional<PendingWriteTool>& pending);
    void setPendingBulkWrite(const std::optional<PendingBulkWrite>& pending);

    // ---- What AppModel answers and does for the views (its "Server tools") --------------------
    ServerRunState runState(const QString& server) const;
    ServerRunState savedRunState(const QString& server) const;
    std::optional<QUrl> connectorURL(const QString& server) const;
    bool hasBeenInspected(const QString& server) const;
    std::optional<QDateTime> inspectedAt(const QString& server) const;
    std::optional<QString> inspectError(const QString& server) const;
    ToolGroups toolGroups(const QString& server) const;
    void setTool(const QString& server, const ToolEntry& tool, bool on);
    void confirmPendingWriteTool();
    void setAllTools(const QString& server, ToolAccess access, bool on);
    void confirmPendingBulkWrite();
    void moveTool(const QString& server, const QString& tool, ToolAccess access);

    // ---- Inspections --------------------------------------------------------------------------
    // The cache as read at start-up (or a preview's).
    void loadInspections(InspectCache cache);
    // The server is being asked for its tools; its error goes. Answers the inspection's ticket.
    quint64 beginInspection(const QString& server);
    // An inspection's answer, taken while its ticket is the server's newest.
    void takeInspection(const QString& server, quint64 ticket, const InspectResult& result);
    void setInspectError(const QString& server, const QString& text);
    // The server's inspection in flight is ignored when it answers; its error goes.
    void forgetInspection(const QString& server);

    // ---- The draft's servers against the saved ones -------------------------------------------
    // The draft let go of the saved server of that name since it last was the file.
    bool isReleased(const QString& server) const { return m_releasedServers.contains(server); }
    // The draft lets go of the saved server of that name (removed or replaced).
    void releaseSavedServer(const QString& server);
    // A new entry under that name starts without a cache entry, inspection or confirmation;
    // a released saved server's cache entry is kept aside until the draft is saved.
    void startServerAfresh(const QString& server);
    // The draft is about to be the file again (Revert, a reload): the released servers come
    // back whole. Silent, so that no view reads them before the file's servers are announced;
    // answers whether inspectionsRestored() is due once they are.
    bool restoreReleasedServers();
    void inspectionsRestored();
    // A save is about to be announced: the file holds the draft's servers, none waits aside.
    // Answers whether any did.
    bool settleReleasedServers();
    // After a save: the cache keeps only the saved servers; `rewrite` writes the cache file
    // even when nothing was dropped.
    void dropInspectionsOfUnsavedServers(bool rewrite);

private:
    // Stores the value; announces only when it differs from the current one.
    template <class T, class U>
    void assign(ModelField field, T& member, U&& value) {
        if (member == value)
            return;
        member = std::forward<U>(value);
        m_context.announce(field);
    }
    void touch(ModelField field) const { m_context.announce(field); }

    // The saved entry that the draft's entry of that name is, or nothing: an entry that the
    // draft did not take from the saved file (added, imported or made after the saved one was
    // removed or replaced) is new in every respect.
    const ServerConfig* savedEntry(const QString& server) const;
    void applyInspection(const QString& server, const InspectResult& result);
    // The cache file follows the cache in memory; a failed write waits for the next one.
    void saveInspections() const;
    void setDraftTools(const QString& server, const QStringList& tools, bool exposed,
                       ToolAccess access);
    void keepSavedToolOrder(const QString& server);

    Context m_context;
    // Observed, in the order of their fields.
    InspectCache m_inspections;
    QSet<QString> m_inspecting;
    QMap<QString, QString> m_inspectErrors;
    std::optional<PendingWriteTool> m_pendingWriteTool;
    std::optional<PendingBulkWrite> m_pendingBulkWrite;
    // Unobserved.
    QSet<QString> m_confirmedWriteTools; // "server.tool"
    // Saved servers the draft removed or replaced since it last was the file, and their cache
    // entries (or that they had none), kept aside for Revert and written to the cache file in
    // their place until the draft is saved. They change with `draft`.
    QSet<QString> m_releasedServers;
    QMap<QString, std::optional<InspectCache::Entry>> m_setAsideInspections;
    QHash<QString, quint64> m_inspectionTickets; // the inspection in flight per server
    quint64 m_lastInspectionTicket = 0;
};

} // namespace tw
