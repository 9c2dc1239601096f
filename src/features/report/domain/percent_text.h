#pragma once
// Percentages as the reports print them: part ÷ whole × 100 with one decimal and "%", worked out
// exactly from the integers and rounded half away from zero (so 1 of 16 reads 6.3%, never a
// neighbour that a binary fraction happened to land on).
//
//   percentText(1, 8)                  // "12.5%"
//   percentText(-2, 3)                 // "-66.7%"
//   percentText(3, 20, /*plus=*/true)  // "+15.0%"
#include <string>

namespace vellumar {

// whole must not be 0. "-" whenever the ratio is below 0 (also when it rounds to 0.0); "+" for a
// ratio above 0 only when plus is set.
std::string percentText(__int128 part, __int128 whole, bool plus = false);

}  // namespace vellumar
