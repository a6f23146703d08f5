#pragma once

#include <QString>
#include <QtTest/QTest>

namespace tw::test {

inline QString sourceDir() {
    return QStringLiteral(TW_SOURCE_DIR);
}
// Where the build puts what it configures (the desktop entry, for one).
inline QString buildDir() {
    return QStringLiteral(TW_BUILD_DIR);
}
inline QString fixturesDir() {
    return QStringLiteral(TW_FIXTURES_DIR);
}
inline QString fixture(const QString& name) {
    return fixturesDir() + u'/' + name;
}
inline QString agentDir() {
    return QStringLiteral(TW_AGENT_DIR);
}
// Real MCP servers from npm that the end-to-end tests talk to.
inline QString testServersDir() {
    return QStringLiteral(TW_TEST_SERVERS_DIR);
}

// The oldest Node the agent supports, from npm (tests/node-floor, installed by scripts/setup),
// as launch-test hands it to the floor tests; empty elsewhere.
inline QString floorNode() {
    return qEnvironmentVariable("TW_FLOOR_NODE");
}

// scripts/test starts every service the tests need and sets this; a test run by hand
// without it may skip a test whose service is missing.
inline bool servicesRequired() {
    return qEnvironmentVariable("TW_REQUIRE_SERVICES") == u"1";
}

} // namespace tw::test

// Skips when a needed service is absent, unless the test script promised it: then fails.
#define TW_REQUIRE_SERVICE(available, what)                                                        \
    do {                                                                                           \
        if (!(available)) {                                                                        \
            if (tw::test::servicesRequired())                                                      \
                QFAIL(qPrintable(QStringLiteral("required service missing: ") + (what)));          \
            QSKIP(qPrintable(QStringLiteral("service missing: ") + (what)));                       \
        }                                                                                          \
    } while (false)
