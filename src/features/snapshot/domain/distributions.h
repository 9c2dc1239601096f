#pragma once
// The distribution tables at the end of section 2: the financial assets (not liabilities, not real
// estate) by currency, by liquidity class and by institution, shares of the financial assets,
// followed by concentration and Hong Kong deposit-protection notes per institution.
//
//   RealEstateSplit split = realEstateSplit(input.accounts);
//   std::string block = renderDistributions(input, masker, split.financialAssets,
//                                           anyRealEstate(input.accounts));
// Amounts are base-currency minor units, except the HKD sums of the notes (HKD minor units).
#include <cstdint>
#include <string>
#include <vector>

#include "features/snapshot/domain/masking.h"
#include "features/snapshot/domain/snapshot_input.h"

namespace vellumar {

// The institution key of accounts without one.
inline constexpr const char* kNoInstitution = "（未填机构）";
// HKD balances from which an institution gets the "已接近" (640,000.00) and the "达到或超过"
// (800,000.00) deposit-protection note, in HKD minor units.
inline constexpr int64_t kHkdProtectionNearMinor = 64'000'000;
inline constexpr int64_t kHkdProtectionLimitMinor = 80'000'000;

// HKD, and cash, or fixed income whose kind label (every white space removed) contains "存款" or
// "定期".
bool countsAsHkdDeposit(const SnapshotAccount& account);

// The notes (without the "- " marker) for the given accounts, the financial assets F and the share
// label ("占金融资产" or "占总资产"); none when F < 1. Per institution by sum descending, skipping
// kNoInstitution: a concentration note at 30 % of F or more, then at most one HKD note.
std::vector<std::string> institutionNotes(const std::vector<SnapshotAccount>& accounts, int64_t financialAssets,
                                          const std::string& shareLabel, Masker& masker);

// The whole block; it starts with "\n" and every line ends with "\n".
std::string renderDistributions(const SnapshotInput& input, Masker& masker, int64_t financialAssets,
                                bool anyRealEstate);

}  // namespace vellumar
