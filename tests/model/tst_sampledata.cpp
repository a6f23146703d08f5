/*
 * Checks with Qt Test that the sample world built by SampleData is stable and agrees with itself.
 * Slots build one piece, such as a status, an activity buffer, a config or inspections, and
 * compare it with literal values or with another piece, so a count or name changed in one builder
 * usually has to change in others. Time-dependent builders get a SettableClock set to one fixed
 * instant, which lets ages be compared exactly. The slots hand no results to one another, but the
 * time zone slot changes the process environment and must put it back before it asserts.
 */
#include "SettableClocks.h"
#include "model/SampleData.h"

#include <QSet>
#include <QTimeZone>
#include <QtTest>
#include <ctime>

using namespace tw;
using tw::test::SettableClock;

namespace {

// Fixed "now" for the clocks below. Relative times are checked as offsets from it, while the
// activity entries are expected on 15 November 2026, sixteen days earlier, and do not move with
// it.
const QDateTime kNow(QDate(2026, 12, 1), QTime(9, 30), QTimeZone::utc());

// Keeps the order and any duplicates, which the uniqueness check in
// inspectionsKeepTheDesignedCounts relies on when it compares list size with set size.
QStringList toolNamesOf(const QList<InspectedTool>& tools) {
    QStringList result;
    for (const InspectedTool& tool : tools)
        result.append(tool.name);
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which supply rows. A
// failing QCOMPARE or QVERIFY returns from the function it stands in, so the lines after it do not
// run and cleanup must come before the assertions.
class TestSampleData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusListsTheRunningServers() {
        const StatusSnapshot snapshot =
            SampleData::status(QStringLiteral("connected"), std::nullopt, true);
        QVERIFY(snapshot.isRunning());
        QCOMPARE(snapshot.connectionState(), ConnectionState::connected);
        QCOMPARE(snapshot.lastError(), std::nullopt);
        const BridgeStatus status = *snapshot.status();
        QCOMPARE(status.pid, 4242);
        QCOMPARE(status.account, SampleData::accountID());

        const QList<BridgeStatus::Server> servers = status.servers.value();
        QStringList states;
        // Flattens each server into "name status toolCount error", so one list comparison covers
        // order and content. An absent error becomes an empty string, which is why healthy servers
        // end in a space, as in "notes up 4 ".
        for (const BridgeStatus::Server& server : servers)
            states.append(server.name + u' ' + server.status.value_or(QString()) + u' ' +
                          QString::number(server.tools.value().size()) + u' ' +
                          server.error.value_or(QString()));
        QCOMPARE(states, (QStringList{"notes up 4 ", "messages up 6 ", "reminders up 4 ",
                                      "ha down 0 HTTP 401"}));
        // These totals match the activity buffer, which is expected to hold twelve entries, two of
        // them failed.
        QCOMPARE(status.calls->total, 12);
        QCOMPARE(status.calls->failed, 2);
    }

    void statusWithoutServersKeepsTheLastCall() {
        // Copied out by value, because the snapshot is a temporary that is gone when this
        // statement ends.
        const BridgeStatus status =
            *SampleData::status(QStringLiteral("connected"), std::nullopt, false).status();
        // The list has to be present and empty: an absent optional would not compare equal to an
        // empty list.
        QCOMPARE(status.servers, QList<BridgeStatus::Server>{});
        // The counters drop to zero while the last call stays filled in, so code reading this
        // status cannot take a zero total to mean that there is no last call.
        QCOMPARE(status.calls->total, 0);
        QCOMPARE(status.calls->failed, 0);
        QCOMPARE(status.calls->lastAt, 1794796490000.0);
        QCOMPARE(status.calls->lastTool, QStringLiteral("notes.") + SampleData::notesSearchTool());
        QCOMPARE(status.calls->lastOutcome, u"ok");
    }

    // Qt Test finds this by its _data suffix and runs statusCarriesTheLastError once per row. The
    // column names and types must match the QFETCH lines there.
    void statusCarriesTheLastError_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<ConnectionState>("connection");

        QTest::newRow("plain text") << "offline"
                                    << "Error ECONNREFUSED" << ConnectionState::offline;
        // Quotes and backslashes arrive as typed instead of breaking the status text.
        QTest::newRow("quotes") << "connecting"
                                << R"(said "no" \ twice)" << ConnectionState::connecting;
    }
    void statusCarriesTheLastError() {
        QFETCH(QString, state);
        QFETCH(QString, lastError);
        QFETCH(ConnectionState, connection);

        const StatusSnapshot snapshot = SampleData::status(state, lastError, true);
        QCOMPARE(snapshot.connectionState(), connection);
        QCOMPARE(snapshot.lastError(), lastError);
        // Passing an error does not shorten the server list; the third argument alone asks for the
        // four servers.
        QCOMPARE(snapshot.status()->servers->size(), 4);
    }

    void activityHoldsTheTwelveCallsOldestFirst() {
        const SettableClock clock(kNow);
        const ActivityBuffer buffer = SampleData::activity(clock);
        QCOMPARE(buffer.capacity(), 200);
        QCOMPARE(buffer.entries().size(), 12);
        // Ids start at 1 and have no gaps, so after twelve entries the next one handed out is 13.
        QCOMPARE(buffer.nextID(), 13);
        for (int index = 0; index < 12; ++index)
            QCOMPARE(buffer.entries().at(index).id, index + 1);

        // The test runs in UTC, so the day's wall-clock times are the stored instants.
        const ActivityEntry& first = buffer.entries().first();
        QCOMPARE(first.time, QDateTime(QDate(2026, 11, 15), QTime(14, 2, 11), QTimeZone::utc()));
        QCOMPARE(first.server, u"notes");
        QCOMPARE(first.milliseconds, 412);
        const ActivityEntry& last = buffer.entries().last();
        QCOMPARE(last.time, QDateTime(QDate(2026, 11, 15), QTime(14, 20, 3), QTimeZone::utc()));

        // Collects just the failures, oldest first, as "server tool outcome".
        QStringList outcomes;
        for (const ActivityEntry& entry : buffer.entries())
            if (!entry.succeeded())
                outcomes.append(entry.server + u' ' + entry.tool + u' ' + entry.outcome);
        QCOMPARE(outcomes, (QStringList{"messages search_messages permission",
                                        "notes search_notes timeout"}));
        // Strictly increasing: two entries with the same time would fail as well.
        for (int index = 1; index < 12; ++index)
            QVERIFY(buffer.entries().at(index - 1).time < buffer.entries().at(index).time);
    }

    void activityTimesAreThisZonesWallClock() {
        // The day's times are local ones, as the agent's own clock would show them.
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        // Saved together with hadZone, since an empty byte array alone could not tell an unset TZ
        // from one set to nothing.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Asia/Kolkata");
        // Makes the C library read TZ again; without it the conversion could still use the
        // previous zone.
        tzset();
        const ActivityBuffer buffer = SampleData::activity();
        // The zone is restored before the comparison, because a failing QCOMPARE returns at once
        // and would leave later slots running in the wrong zone.
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
        // Kolkata is 5 h 30 min ahead of UTC, so 14:02:11 on its wall clock is stored as 08:32:11
        // UTC.
        QCOMPARE(buffer.entries().first().time,
                 QDateTime(QDate(2026, 11, 15), QTime(8, 32, 11), QTimeZone::utc()));
    }

    void configIsBuiltOncePerProcess() {
        const BridgeConfig& first = SampleData::config();
        const BridgeConfig& second = SampleData::config();
        // Compares addresses, not contents: both calls must return the same object.
        QCOMPARE(&first, &second);
        QCOMPARE(first.serverNames(),
                 (QStringList{"calendar", "ha", "messages", "notes", "reminders"}));
        // The set drops duplicates, so a size of 5 shows that the five servers have distinct
        // endpoint ids.
        QSet<QUuid> ids;
        for (const ServerConfig& server : first.servers)
            ids.insert(server.endpointId.value());
        QCOMPARE(ids.size(), 5);
        QCOMPARE(first.account, SampleData::accountID());
        QCOMPARE(first.publicBase, BridgeConfig::defaultPublicBase());
        QVERIFY(!first.servers.value(QStringLiteral("calendar")).isEnabled());
        QCOMPARE(first.servers.value(QStringLiteral("reminders")).write,
                 QStringList{"create_reminder"});

        const BridgeConfig empty = SampleData::emptyConfig();
        QVERIFY(empty.servers.isEmpty());
        QCOMPARE(empty.machine, first.machine);
        QCOMPARE(empty.account, first.account);
    }

    // Ties the config to the inspections: a server's read list must equal, in the same order, the
    // tools whose suggested access is read. For reminders that is three read tools, and with the
    // single write tool create_reminder it gives the 4 shown in the status.
    void configSwitchesOnTheInspectedReadTools() {
        const InspectCache cache = SampleData::inspections();
        const BridgeConfig& config = SampleData::config();
        for (const QString& server :
             {QStringLiteral("notes"), QStringLiteral("messages"), QStringLiteral("reminders")}) {
            QStringList readTools;
            for (const InspectedTool& tool : cache.servers.value(server).tools)
                if (tool.suggestedAccess == ToolAccess::read)
                    readTools.append(tool.name);
            QCOMPARE(config.servers.value(server).read, readTools);
        }
    }

    void inspectionsKeepTheDesignedCounts() {
        const SettableClock clock(kNow);
        const InspectCache cache = SampleData::inspections(clock);
        QCOMPARE(cache.servers.keys(), (QStringList{"messages", "notes", "reminders"}));

        // Returns reads first, then writes. The conditional picks which counter to increment, and
        // whatever is not read counts as a write.
        const auto accessCounts = [&](const QString& server) {
            int reads = 0, writes = 0;
            for (const InspectedTool& tool : cache.servers.value(server).tools)
                ++(tool.suggestedAccess == ToolAccess::read ? reads : writes);
            return QPair<int, int>(reads, writes);
        };
        QCOMPARE(accessCounts(QStringLiteral("notes")), qMakePair(4, 2));
        QCOMPARE(accessCounts(QStringLiteral("messages")), qMakePair(6, 0));
        QCOMPARE(accessCounts(QStringLiteral("reminders")), qMakePair(3, 7));

        for (const InspectCache::Entry& entry : cache.servers) {
            QCOMPARE(entry.inspectedAt, kNow.addSecs(-300));
            QCOMPARE(entry.overrides, std::nullopt);
            // Held in a named list so that begin() and end() below come from the same container.
            const QStringList toolNames = toolNamesOf(entry.tools);
            QCOMPARE(QSet<QString>(toolNames.begin(), toolNames.end()).size(), toolNames.size());
            for (const InspectedTool& tool : entry.tools) {
                QVERIFY(!tool.description.value_or(QString()).isEmpty());
                QCOMPARE(tool.readOnlyHint, std::nullopt);
            }
        }
    }

    void searchToolCarriesTheSearchSchema() {
        const JSONValue& schema = SampleData::searchNotesSchema();
        // The schema is also one shared object, as the equal addresses show.
        QCOMPARE(&schema, &SampleData::searchNotesSchema());
        const JSONValue::Object object = schema.objectValue().value();
        QCOMPARE(object.value(QStringLiteral("type")), JSONValue("object"));
        QCOMPARE(object.value(QStringLiteral("required")), JSONValue(JSONValue::Array{"query"}));

        const JSONValue::Object properties =
            object.value(QStringLiteral("properties")).objectValue().value();
        QCOMPARE(properties.keys(), (QStringList{"folder", "limit", "query"}));
        const auto type = [&](const char* name) {
            return properties.value(QLatin1String(name)).objectRef()->value(QStringLiteral("type"));
        };
        QCOMPARE(type("query"), JSONValue("string"));
        QCOMPARE(type("folder"), JSONValue("string"));
        QCOMPARE(type("limit"), JSONValue("integer"));
        QCOMPARE(
            properties.value(QStringLiteral("limit")).objectRef()->value(QStringLiteral("default")),
            JSONValue(10));
        // Checks that each description holds a string, not what it says.
        for (const JSONValue& property : properties)
            QVERIFY(property.objectRef()->value(QStringLiteral("description")).stringValue());

        const QList<InspectedTool> notes =
            SampleData::inspections().servers.value(QStringLiteral("notes")).tools;
        // Schema expected of the notes tools other than the search tool: an object with no
        // properties.
        const JSONValue emptySchema =
            JSONValue::Object{{QStringLiteral("type"), "object"},
                              {QStringLiteral("properties"), JSONValue::Object{}}};
        for (const InspectedTool& tool : notes)
            QCOMPARE(tool.inputSchema,
                     tool.name == SampleData::notesSearchTool() ? schema : emptySchema);
    }

    void machinesAreSeenAtAgesOfDifferentUnits() {
        const SettableClock clock(kNow);
        const QList<AccountMachine> machines = SampleData::machines(clock);
        QCOMPARE(machines.size(), 3);
        QCOMPARE(machines.at(0).machine, u"air");
        QCOMPARE(machines.at(2).machine, u"mini");
        // The middle name is not spelled out, only kept clear of words that name a kind of
        // machine.
        const QString third = machines.at(1).machine;
        for (const char* word : {"mini", "air", "book", "laptop"})
            QVERIFY(!third.contains(QLatin1String(word)));

        // The ages are 2 hours 1 minute, 3 days 1 hour, and zero for the connected machine.
        QCOMPARE(machines.at(0).lastSeen, kNow.addSecs(-(2 * 3600 + 60)));
        QCOMPARE(machines.at(1).lastSeen, kNow.addSecs(-(3 * 86400 + 3600)));
        QCOMPARE(machines.at(2).lastSeen, kNow);
        QCOMPARE(machines.at(2).connected, true);
        QCOMPARE(machines.at(0).connected, false);
        QCOMPARE(machines.at(2).servers->size(), 4);
        QCOMPARE(machines.at(2).kids, QStringList{"k1"});
        for (const AccountMachine& machine : machines) {
            QCOMPARE(machine.enabled, true);
            QCOMPARE(machine.agentVersion, u"0.2.0");
        }
    }

    void discoveryProposesFiveServersAndOneRemoteNote() {
        const DiscoveryResult result = SampleData::discovery();
        QStringList proposed;
        QSet<QString> keys;
        for (const DiscoveredServer& server : result.servers) {
            proposed.append(server.proposedName);
            // Keys are gathered in a set, so the size check below proves that no two proposals
            // share one.
            keys.insert(server.key);
            QCOMPARE(server.config.title, server.proposedTitle);
            QCOMPARE(server.summary, ServerDiscovery::summary(server.config));
            QCOMPARE(server.config.command, u"/usr/local/bin/node");
        }
        QCOMPARE(proposed, (QStringList{"notes", "messages", "reminders", "calendar", "mail"}));
        QCOMPARE(keys.size(), 5);
        // One proposal can carry several sources: notes was found in two places yet appears once
        // in the list.
        QCOMPARE(
            result.servers.first().sources,
            (QList<DiscoverySource>{DiscoverySource::claudeCode, DiscoverySource::claudeDesktop}));
        QCOMPARE(result.alreadyRemote.size(), 1);
        QCOMPARE(result.alreadyRemote.first().sources,
                 QList<DiscoverySource>{DiscoverySource::claudeCode});
        QCOMPARE(result.alreadyAdded, 0);
        QVERIFY(result.unreadable.isEmpty());
    }

    void populatedSetsTheSampleWorldAndKeepsTheRest() {
        const SettableClock clock(kNow);
        const SidebarItem notes = SidebarItem::server(QStringLiteral("notes"));
        const PreviewState state = SampleData::populated(notes, clock);

        // Starts from a default PreviewState and sets just the sample fields, so the whole-state
        // comparison also fails if populated() changes another compared field. Both sides use the
        // same clock, otherwise their relative times would differ.
        PreviewState expected;
        expected.saved = SampleData::config();
        expected.selection = notes;
        expected.status = SampleData::status(QStringLiteral("connected"), std::nullopt, true);
        // The same process id that the sample status reports.
        expected.supervisorState = DaemonSupervisor::State::running(4242);
        expected.activity = SampleData::activity(clock);
        expected.inspections = SampleData::inspections(clock);
        expected.identity = AccountIdentity{SampleData::email(), SampleData::accountID()};
        expected.machines = SampleData::machines(clock);
        QCOMPARE(state, expected);
        QCOMPARE(state.draft, std::nullopt);
        QCOMPARE(state.discovery, std::nullopt);
        QCOMPARE(SampleData::populated(std::nullopt, clock).selection, std::nullopt);
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The moc include after it is needed
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestSampleData)
#include "tst_sampledata.moc"
