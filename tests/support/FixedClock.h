#pragma once

// The earlier name of the tests' wall clock, for tests that still use it.
#include "SettableClocks.h"

namespace tw::test {

using FixedClock = SettableClock;

} // namespace tw::test
