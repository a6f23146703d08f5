#pragma once

#include "core/base/JSONValue.h"

#include <QString>
#include <optional>

namespace tw {

// Reads the MCP server tables of a Codex config.toml: the small part of TOML those tables use.
// Lines outside the "mcp_servers" tables are skipped unexamined; a line inside them that
// cannot be read makes the whole text unreadable.
namespace CodexTOML {

// Server name → object of that table's keys (a sub-table becomes a member holding an object).
// Nothing when the text is unreadable.
std::optional<JSONValue::Object> servers(const QString& text);

} // namespace CodexTOML

} // namespace tw
