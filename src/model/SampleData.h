#pragma once

#include "core/account/AccountValues.h"
#include "core/agent/ActivityLog.h"
#include "core/agent/BridgeStatus.h"
#include "core/agent/InspectCache.h"
#include "core/base/Clock.h"
#include "core/base/JSONValue.h"
#include "core/config/BridgeConfig.h"
#include "core/discovery/ServerDiscovery.h"
#include "model/ModelTypes.h"
#include "model/PreviewState.h"

#include <QList>
#include <QString>
#include <optional>

namespace tw {

// A made-up world for rendering screens without a configuration file, an agent, an account
// or a network: one computer "mini" with five servers, the tools three of them report, a
// running agent, twelve calls on 2026-11-15 and the account's three computers.
//
// config() and searchNotesSchema() are built once per process; every other function builds a
// new value on each call. The clock supplies "now" for the values that are relative to it.
namespace SampleData {

// The account identifier used wherever one appears: configuration, status file, identity.
QString accountID();
QString email();
AccountIdentity identity();

// A stdio entry that runs the package's script from the sample user's development folder
// with "/usr/local/bin/node"; every other field empty or absent.
ServerConfig node(const QString& package);

// The notes server's search tool, the one whose schema is searchNotesSchema().
QString notesSearchTool();

// Five servers: notes, messages, reminders (local), ha (remote), calendar (switched off).
// Endpoint identifiers are random but stay the same for the rest of the process.
const BridgeConfig& config();
// The same machine and account without servers.
BridgeConfig emptyConfig();

// Requires "query"; properties "query", "folder" and "limit".
const JSONValue& searchNotesSchema();

// The tools of notes, messages and reminders, inspected five minutes before now.
InspectCache inspections(const Clock& clock = SystemClock::shared());

// Five servers found in other applications and one remote service they already reach.
DiscoveryResult discovery();

// A running agent whose connection is in `state`. With `servers` the status lists four
// servers and twelve calls; without, no servers and no call totals.
StatusSnapshot status(const QString& state, const std::optional<QString>& lastError, bool servers);

// Twelve calls, oldest first, with identifiers 1 to 12, in a buffer of capacity 200.
ActivityBuffer activity(const Clock& clock = SystemClock::shared());

// "air", "studio" and "mini", seen about two hours, three days and no time before now.
QList<AccountMachine> machines(const Clock& clock = SystemClock::shared());

// The whole sample world, signed in with the agent running, showing `selection`.
PreviewState populated(const std::optional<SidebarItem>& selection,
                       const Clock& clock = SystemClock::shared());

} // namespace SampleData

} // namespace tw
