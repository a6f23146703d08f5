// The supervised bridge agent: starting it, its events, and the user's controls.
#include "model/AppModel.h"

namespace tw {

void AppModel::startDaemonIfPossible() {
    if (isPreview())
        return;
}

Environment AppModel::childEnvironment(const QString& node) const {
    Q_UNUSED(node);
    return m_setup.environment;
}

ConnectionState AppModel::connectionState() const {
    return ConnectionState::offline;
}

QString AppModel::daemonSummary() const {
    return {};
}

void AppModel::retryRegistration() {
    if (isPreview())
        return;
}

void AppModel::restartDaemon() {
    if (isPreview())
        return;
}

void AppModel::setPaused(bool paused) {
    Q_UNUSED(paused);
    if (isPreview())
        return;
}

void AppModel::setNodeOverride(const QString& path) {
    Q_UNUSED(path);
    if (isPreview())
        return;
}

void AppModel::stopOtherDaemon() {
    if (isPreview())
        return;
}

void AppModel::shutdown() {
    if (isPreview())
        return;
}

DaemonSupervisor::Configuration AppModel::supervisorConfiguration(const QString& node,
                                                                  const QString& script) const {
    DaemonSupervisor::Configuration configuration;
    configuration.nodePath = node;
    configuration.scriptPath = script;
    return configuration;
}

void AppModel::createSupervisor(const DaemonSupervisor::Configuration& configuration) {
    Q_UNUSED(configuration);
}

void AppModel::handleSupervisorEvent(quint64 serial, const DaemonSupervisor::Event& event) {
    Q_UNUSED(serial);
    Q_UNUSED(event);
}

void AppModel::handleStandardOutputLine(const QString& line) {
    Q_UNUSED(line);
}

void AppModel::registerIfDue() {}

QCoro::Task<void> AppModel::registerAfterStopping(QString machine) {
    Q_UNUSED(machine);
    co_return;
}

QCoro::Task<void> AppModel::stopSupervisor() {
    co_return;
}

QCoro::Task<void> AppModel::restartAfterStopping() {
    co_return;
}

QCoro::Task<void> AppModel::startAfterOtherAgentGrace() {
    co_return;
}

QCoro::Task<void> AppModel::applyNodeOverride(QString override) {
    Q_UNUSED(override);
    co_return;
}

std::optional<QString> AppModel::agentScript() const {
    return m_paths.cliURL();
}

Blocker AppModel::agentMissingBlocker() const {
    return Blocker::agentMissing(QString());
}

bool AppModel::isRegistrationHeldBack() const {
    return false;
}

void AppModel::noteRegistrationAttempt() {
    m_lastRegistrationAttempt = m_setup.clock->now();
    m_lastRegistrationSteady = m_setup.steadyClock->now();
}

void AppModel::forgetRegistrationAttempt() {
    m_lastRegistrationAttempt.reset();
    m_lastRegistrationSteady.reset();
}

} // namespace tw
