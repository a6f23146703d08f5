#pragma once

#include "core/config/BridgeConfig.h"
#include "core/config/Permissions.h"
#include "views/common/GroupedForm.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tw {

class AppModel;

// The Permissions settings tab: for each server that is switched on, what it is known to need
// of the desktop, and the servers nothing is known about.
class PermissionsSettings : public GroupedForm {
    Q_OBJECT

public:
    struct KnownEntry {
        QString name;
        QString heading; // the title, else the name
        KnownServer known;
        bool operator==(const KnownEntry&) const = default;
    };
    struct Other {
        QString name;
        QString label; // the title, else the name
        bool operator==(const Other&) const = default;
    };
    struct Sections {
        bool empty = false; // no server is switched on
        QList<KnownEntry> known;
        QList<Other> others;
        bool operator==(const Sections&) const = default;
    };

    static inline const QString emptyText =
        QStringLiteral("Add a server first. What it needs from the system is listed here.");
    static inline const QString othersFooter = QStringLiteral(
        "If one of these reads protected data or controls another app, it does so with your user "
        "account's rights: this app starts your servers, so they can reach what Tarn Wick can "
        "reach.");

    // What is known of a server's needs: the catalog, unless a test gives other entries.
    using Catalog = std::function<std::optional<KnownServer>(const ServerConfig&)>;

    explicit PermissionsSettings(AppModel& model, QWidget* parent = nullptr,
                                 Catalog catalog = &PermissionCatalog::knownServer);

    static Sections sections(const BridgeConfig& config,
                             const Catalog& catalog = &PermissionCatalog::knownServer);
    // A settings link this desktop can hand to an application: a valid URL whose scheme is
    // not the other system's settings scheme, which nothing here opens.
    static bool canOpen(const QUrl& url);

private:
    void rebuild();
    void openSettings(const QString& link);

    AppModel& m_model;
    Catalog m_catalog;
    QList<FormSection*> m_sections;
};

} // namespace tw
