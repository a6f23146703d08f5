// Start-up and the status poll.
#include "model/AppModel.h"

namespace tw {

void AppModel::bootstrap() {
    if (m_bootstrapped)
        return;
    m_bootstrapped = true;
}

void AppModel::reloadConfig() {
    if (isPreview())
        return;
}

void AppModel::startPolling() {}

void AppModel::schedulePoll() {}

QCoro::Task<void> AppModel::poll() {
    co_return;
}

QCoro::Task<void> AppModel::loadActivityHistory() {
    co_return;
}

QCoro::Task<void> AppModel::searchNodeAtStartup(QString override) {
    Q_UNUSED(override);
    co_return;
}

StatusReader AppModel::statusReader() const {
    return StatusReader(m_paths.statusURL(), *m_setup.clock, m_setup.isAlive);
}

QCoro::Task<StatusSnapshot> AppModel::readStatusInBackground() {
    co_return StatusSnapshot::notRunning();
}

QCoro::Task<std::optional<QString>> AppModel::locateNode(QString override) {
    Q_UNUSED(override);
    co_return std::nullopt;
}

bool AppModel::isOwnChildRunning() const {
    return m_supervisor && m_supervisor->childPID().has_value();
}

} // namespace tw
