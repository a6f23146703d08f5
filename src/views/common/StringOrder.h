#pragma once

// The plain order the views sort names with where no rule of their own applies (the account's
// computers, the keys of a key-value list): tw::standardStringLess, the same order the
// configuration writes its keys in. Never the user's locale, so digits come before capitals
// and capitals before lower case.
#include "core/base/JSONValue.h"
