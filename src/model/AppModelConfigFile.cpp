// The configuration file is the user's too: they edit it by hand, keep it as a link or make it
// read-only. Nothing watches it; every write first looks whether it still holds what the model
// last read from or wrote to it.
#include "core/config/ConfigError.h"
#include "model/AppModel.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace tw {

void AppModel::rememberConfigFile(const FileDigest& digest) {
    m_file.configDigest = digest;
    ++m_file.configFileVersion;
}

std::optional<ConfigLoadResult> AppModel::configFileChangedOutside() const {
    ConfigStore::Reading now = m_file.store.read();
    if (now.digest == m_file.configDigest)
        return std::nullopt;
    return std::move(now.result);
}

void AppModel::refuseChangedConfigFile(const ConfigLoadResult& now) {
    noteConfigFileChange(now, false);
    throw ConfigError::changedOutside();
}

void AppModel::noteConfigFileChange(const ConfigLoadResult& now, bool agentStopped) {
    ConfigFileChange change;
    if (now.isInvalid())
        change.problem = now.message;
    else if (now.isMissing())
        change.problem = QStringLiteral("The file was removed.");
    // The agent stays stopped until the file is reloaded or replaced, whatever is noted next.
    change.agentStopped =
        agentStopped || (m_file.configFileChange && m_file.configFileChange->agentStopped);
    assign(Field::configFileChange, m_file.configFileChange, std::optional(change));
}

BridgeConfig AppModel::writeConfigFile(const BridgeConfig& config) {
    const ConfigStore::Written written = m_file.store.write(config);
    rememberConfigFile(written.digest);
    assign(Field::configFileChange, m_file.configFileChange, std::nullopt);
    return written.config;
}

BridgeConfig AppModel::writeConfigFileIfUnchanged(const BridgeConfig& config) {
    // Every write of this process runs on the main thread, so none of ours comes between this
    // look and the rename. Another program writing in that instant is a race that no lock of
    // ours can close: its bytes are replaced.
    if (const std::optional<ConfigLoadResult> now = configFileChangedOutside())
        refuseChangedConfigFile(*now);
    return writeConfigFile(config);
}

void AppModel::replaceConfigFile() {
    if (isPreview() || m_file.loadState.isInvalid() || !m_file.configFileChange)
        return;
    saveDraft(true);
}

QCoro::Task<void> AppModel::stopAgentIfConfigUnreadable() {
    QPointer<AppModel> self(this);
    const quint64 version = m_file.configFileVersion;
    // Off the main thread, as the poll reads: a pipe put at the path must not block it.
    QFuture<ConfigLoadResult> read =
        QtConcurrent::run(&m_pool, [store = m_file.store] { return store.load(); });
    const ConfigLoadResult now = co_await read;
    // A reload or a write meanwhile decided about the file anew.
    if (!self || m_shutDown || version != m_file.configFileVersion ||
        !m_file.loadState.isLoaded() || now.isLoaded())
        co_return;
    // Started again, the agent would only stop on the same file.
    noteConfigFileChange(now, true);
    co_await stopSupervisor();
}

} // namespace tw
