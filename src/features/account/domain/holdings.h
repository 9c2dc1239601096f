#pragma once
// Market value and floating profit of a holding, from the decimal texts stored on an account.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/tables/all.h"

namespace vellumar {

// quantity × price in minor units (half away from zero); nothing unless both texts read as
// decimals. The texts are not trimmed: a stored text with blanks is not a number.
std::optional<int64_t> holdingValueMinor(const std::optional<std::string>& quantity,
                                         const std::optional<std::string>& price);

// (latest price − cost price) × quantity in minor units; nothing unless all three read. A profit
// past the int64 range throws AmountOutOfRangeError rather than show a clamped figure.
std::optional<int64_t> holdingProfitMinor(const Account& account);

}  // namespace vellumar
