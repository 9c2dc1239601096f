#pragma once
// How one transaction moves account balances, and the two small operations on such delta maps
// that edits and deletions need. Pure functions: nothing here reads the database.
//
//   auto effect = balanceEffect(TxType::expense, 2500, cardId, std::nullopt, std::nullopt,
//                               {{cardId, AccountKind::liability}});   // {cardId: +2500}
//   db.applyBalanceDeltas(mergeEffects(negateEffect(oldEffect), newEffect));
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/model/enums.h"

namespace vellumar {

// Account id → signed change of its balance in minor units. Kept in insertion order, which is the
// order in which the balances are written. Maps built here never hold a zero value.
using BalanceEffect = std::vector<std::pair<int64_t, int64_t>>;

// Expense: money out of accountId; income: money into it; transfer: amountMinor out of accountId,
// then toAmountMinor (else amountMinor) into toAccountId. A liability's balance is debt, so its
// signs are reversed. An id missing from `kinds` counts as no liability; an absent id moves nothing.
// No exchange rate is applied anywhere.
BalanceEffect balanceEffect(TxType type, int64_t amountMinor, std::optional<int64_t> accountId,
                            std::optional<int64_t> toAccountId, std::optional<int64_t> toAmountMinor,
                            const std::map<int64_t, AccountKind>& kinds);

// Same keys in the same order, every value negated.
BalanceEffect negateEffect(const BalanceEffect& effect);

// Key-wise sum: a copy of `first` in its order, then each entry of `second` added (new keys
// appended), then every zero entry removed.
BalanceEffect mergeEffects(const BalanceEffect& first, const BalanceEffect& second);

}  // namespace vellumar
