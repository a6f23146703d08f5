#pragma once

// The screen catalogue's names in their order, as the tests of the snapshot mode expect them.

#include <QStringList>

namespace tw::test {

inline const QStringList expectedCatalogue{
    QStringLiteral("signin"),
    QStringLiteral("first-run-machine-name"),
    QStringLiteral("main-notes"),
    QStringLiteral("main-ha-down"),
    QStringLiteral("main-empty"),
    QStringLiteral("main-unsaved"),
    QStringLiteral("main-node-missing"),
    QStringLiteral("activity"),
    QStringLiteral("add-server-import"),
    QStringLiteral("add-server-import-empty"),
    QStringLiteral("add-server"),
    QStringLiteral("add-server-remote"),
    QStringLiteral("try-tool"),
    QStringLiteral("settings-general"),
    QStringLiteral("settings-account"),
    QStringLiteral("settings-permissions"),
    QStringLiteral("menubar-connected"),
    QStringLiteral("menubar-offline"),
    QStringLiteral("menubar-signedout"),
};

} // namespace tw::test
