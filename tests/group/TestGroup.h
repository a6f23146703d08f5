#pragma once

// Component tests built into one executable per folder: each test's QTEST_MAIN registers its
// test under the name of its file instead of defining main(), and the executable runs the test
// that its name on the command line (argv[0], a link named after the test) names. A test so
// keeps its own application name, settings and output, as when it was an executable of its own.

#include <QtTest/QTest>
#include <map>
#include <string>
#include <string_view>

namespace tw::test::group {

using Entry = int (*)(int argc, char** argv);

inline std::map<std::string, Entry>& entries() {
    static std::map<std::string, Entry> registered;
    return registered;
}

// The file's name without its folder and extension: tests/model/tst_appmodel.cpp → tst_appmodel.
inline std::string testName(std::string_view file) {
    if (const auto slash = file.rfind('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    return std::string(file.substr(0, file.find('.')));
}

inline bool add(const char* file, Entry entry) {
    entries().emplace(testName(file), entry);
    return true;
}

} // namespace tw::test::group

// Qt's own main(), as a registered entry.
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                        \
    static const bool twGroupedTestRegistered_##TestObject =                                       \
        ::tw::test::group::add(__FILE__, [](int argc, char* argv[]) -> int {                       \
            TESTLIB_SELFCOVERAGE_START(#TestObject)                                                \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                     \
            __VA_ARGS__                                                                            \
            TestObject tc;                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            return QTest::qExec(&tc, argc, argv);                                                  \
        });
