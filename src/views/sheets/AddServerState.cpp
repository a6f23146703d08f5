/*
 * Derives the sheet's starting state, taking the name from the title unless one is given.
 */
#include "views/sheets/AddServerState.h"

#include "core/config/Validation.h"

namespace tw {

AddServerState AddServerState::initial(bool opensOnImport, const ServerConfig& server,
                                       const std::optional<QString>& name) {
    AddServerState state;
    state.showingFound = opensOnImport;
    state.server = server;
    state.title = server.title.value_or(QString());
    const QString proposed = ConfigValidator::proposedServerName(state.title);
    state.name = name.value_or(proposed);
    // A given name that equals the proposal counts as unedited, like no name.
    state.nameEdited = name && *name != proposed;
    return state;
}

} // namespace tw
