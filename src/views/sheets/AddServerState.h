#pragma once

#include "core/config/BridgeConfig.h"

#include <QSet>
#include <QString>
#include <optional>

namespace tw {

// What the add-server sheet's two pages share, so that switching pages keeps the ticks and
// what was typed.
struct AddServerState {
    bool showingFound = true; // the import page, else the manual form
    QSet<QString> selected;   // proposed names of the ticked servers
    ServerConfig server;      // the entry being composed by hand
    QString title;            // the manual form's title field
    QString name;             // the manual form's name field
    bool nameEdited = false;  // the name no longer follows the title

    // From the host's inputs: the opening page, the starting entry and an optional name.
    static AddServerState initial(bool opensOnImport, const ServerConfig& server,
                                  const std::optional<QString>& name);

    bool operator==(const AddServerState&) const = default;
};

} // namespace tw
