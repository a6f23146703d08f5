#pragma once

#include "core/config/BridgeConfig.h"
#include "core/config/Permissions.h"
#include "views/common/GroupedForm.h"

#include <QList>
#include <QString>
#include <QStringList>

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

    explicit PermissionsSettings(AppModel& model, QWidget* parent = nullptr);

    static Sections sections(const BridgeConfig& config);
    // A settings link this desktop can hand to an application: a valid URL whose scheme is
    // not the other system's settings scheme, which nothing here opens.
    static bool canOpen(const QUrl& url);

private:
    void rebuild();
    void openSettings(const QString& link);

    AppModel& m_model;
    QList<FormSection*> m_sections;
};

} // namespace tw
