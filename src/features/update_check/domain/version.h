#pragma once
// Release versions as the update check compares them.
//
//   isNewerVersion("v1.0.6", kRunningVersion);   // true
//   isNewerVersion("1.0.5+7", "1.0.5");          // false: build metadata is ignored
//   isNewerVersion("1.0.5-beta", "1.0.4");       // false: a pre-release cannot be read
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vellumar {

// The version of this program, compared against every version a check finds; the build defines it
// from the one version of cmake/version.cmake (the User-Agent of every request carries it too).
inline constexpr const char* kRunningVersion = VELLUMAR_VERSION;

// Up to three whole numbers after one leading "v"/"V" and before the first "+"; missing parts are
// 0 ("1.2" is 1.2.0). Nothing for an empty text, more than three parts, or a part that is not a
// non-negative whole number.
std::optional<std::array<int64_t, 3>> parseVersion(std::string_view text);

// True when both versions can be read and the candidate's numbers are greater, compared in order.
bool isNewerVersion(std::string_view candidate, std::string_view current);

}  // namespace vellumar
