#pragma once
// A Secret Service for the key-store tests. The test script runs the tests in a private D-Bus
// session with a private keyring already unlocked; a test binary started by hand without any
// session bus gets its own: a private bus and a keyring in a temporary folder, started once per
// process (before any D-Bus use) and stopped at its end. The user's own keyring is never touched.
//
// Usage:
//   if (auto why = testing::secretServiceUnavailable()) GTEST_SKIP() << *why;
#include <optional>
#include <string>

namespace vellumar::testing {

// Nothing when this process can reach a Secret Service (perhaps one started just now), else why not.
std::optional<std::string> secretServiceUnavailable();

}  // namespace vellumar::testing
