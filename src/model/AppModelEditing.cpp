// Editing and saving: the draft against the saved configuration.
#include "model/AppModel.h"

namespace tw {

bool AppModel::isDirty() const {
    return false;
}

void AppModel::revert() {}

std::optional<int> AppModel::secondsSinceLastCall() const {
    return std::nullopt;
}

void AppModel::requestSave() {}

void AppModel::save() {
    if (isPreview())
        return;
}

std::optional<QString> AppModel::applyGeneral(const QString& machine) {
    Q_UNUSED(machine);
    if (isPreview())
        return std::nullopt;
    return std::nullopt;
}

bool AppModel::canChangeBackend() const {
    return false;
}

std::optional<QString> AppModel::applyBackend(const QString& publicBase, const QString& endpoint) {
    Q_UNUSED(publicBase);
    Q_UNUSED(endpoint);
    return QStringLiteral("Sign out before changing backends.");
}

void AppModel::addServer(const QString& name, const ServerConfig& config) {
    Q_UNUSED(name);
    Q_UNUSED(config);
}

void AppModel::removeServer(const QString& name) {
    Q_UNUSED(name);
}

} // namespace tw
