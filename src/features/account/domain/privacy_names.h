#pragma once
// The neutral account names of privacy mode: "账户 A", "账户 B", … by ascending account id.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vellumar {

// Bijective base-26 letters of position i + 1 (0 → "A", 25 → "Z", 26 → "AA", 702 → "AAA").
std::string privacyLetters(std::size_t position);
std::map<int64_t, std::string> privacyAccountNames(std::vector<int64_t> ids);

}  // namespace vellumar
