// The entry point of a folder's test executable: runs the test named by the link it was
// started through.

#include "TestGroup.h"

#include <cstdio>

int main(int argc, char** argv) {
    const auto& entries = tw::test::group::entries();
    const std::string name = tw::test::group::testName(argc > 0 ? argv[0] : "");
    if (const auto entry = entries.find(name); entry != entries.end())
        return entry->second(argc, argv);
    std::fprintf(stderr,
                 "%s: no test of that name here; start it through the link named after"
                 " one of its tests:\n",
                 name.c_str());
    for (const auto& [test, run] : entries)
        std::fprintf(stderr, "  %s\n", test.c_str());
    return 2;
}
