/*
 * Hashes sidebar items and builds the address of each AI app's connector settings page.
 */
#include "model/ModelTypes.h"

#include "core/config/BuildSettings.h"

namespace tw {

size_t qHash(const SidebarItem& item, size_t seed) {
    seed = ::qHash(static_cast<int>(item.kind), seed);
    // The name counts only for servers. Items that compare equal still hash equally, as QHash
    // requires.
    return item.kind == SidebarItem::Kind::server ? ::qHash(item.name, seed) : seed;
}

QUrl ConnectorApp::settingsURL() const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    if (value == claude) {
        url.setHost(QString::fromUtf8(BuildSettings::claudeWebHost));
        url.setPath(QStringLiteral("/settings/connectors"));
    } else {
        url.setHost(QString::fromUtf8(BuildSettings::chatGPTWebHost));
        url.setPath(QStringLiteral("/"));
        // The page is named by the fragment, so the address ends in "/#settings/Connectors".
        url.setFragment(QStringLiteral("settings/Connectors"));
    }
    return url;
}

} // namespace tw
