#pragma once

#include "core/config/BridgeConfig.h"

#include <QString>
#include <chrono>
#include <optional>

namespace tw {

// Package runners (npx, pnpm dlx, bunx, uvx, docker run, …) fetch the server they run on its
// first start, which takes far longer than a server takes to answer: such a server is given
// the time a download needs, here and in the agent.
namespace PackageRunner {

// How long the application waits for the agent's inspection of such a server: a little over
// the agent's own allowance, so that the agent's explanation arrives first.
inline constexpr std::chrono::milliseconds downloadTimeout{250000};

// The runner's name as the user would type it ("npx", "pnpm dlx", "docker run"), when the
// server is a local command run by one.
std::optional<QString> name(const ServerConfig& server);

} // namespace PackageRunner

} // namespace tw
