#pragma once

#include "core/config/BridgeConfig.h"

#include <functional>

namespace tw {

// A two-way binding to one server entry that a host holds: the server detail's draft entry,
// the add-server sheet's own entry. Editors read it on every redraw and write the whole entry.
struct ServerBinding {
    std::function<ServerConfig()> get;
    std::function<void(const ServerConfig&)> set;
};

} // namespace tw
