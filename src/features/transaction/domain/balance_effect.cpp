/*
 * Builds the signed balance deltas of one transaction and combines delta lists for edits and
 * deletions; addTo sums into an existing key or appends, and dropZeros removes entries that
 * cancelled out.
 */
#include "features/transaction/domain/balance_effect.h"

#include <algorithm>

#include "core/money/minor_units.h"

namespace vellumar {

namespace {

// A linear search keeps first-appearance order; balanceEffect yields at most two entries, so a
// merge holds at most four.
void addTo(BalanceEffect& map, int64_t id, int64_t delta) {
  for (auto& [key, value] : map) {
    if (key == id) {
      value = addMinor(value, delta);
      return;
    }
  }
  map.emplace_back(id, delta);
}

void dropZeros(BalanceEffect& map) {
  map.erase(std::remove_if(map.begin(), map.end(), [](const auto& e) { return e.second == 0; }),
            map.end());
}

}  // namespace

BalanceEffect balanceEffect(TxType type, int64_t amountMinor, std::optional<int64_t> accountId,
                            std::optional<int64_t> toAccountId, std::optional<int64_t> toAmountMinor,
                            const std::map<int64_t, AccountKind>& kinds) {
  BalanceEffect map;
  // Example: an expense of 2500 from a liability has inbound false and liability true, so false !=
  // true adds +2500 (more debt); from any other account it adds −2500.
  auto step = [&](std::optional<int64_t> id, int64_t amount, bool inbound) {
    if (!id) return;
    auto it = kinds.find(*id);
    const bool liability = it != kinds.end() && it->second == AccountKind::liability;
    // Money into a liability repays debt; money out of it borrows more.
    addTo(map, *id, inbound != liability ? amount : negateMinor(amount));
  };
  switch (type) {
    case TxType::expense:
      step(accountId, amountMinor, false);
      break;
    case TxType::income:
      step(accountId, amountMinor, true);
      break;
    case TxType::transfer:
      step(accountId, amountMinor, false);
      // With both ids equal and no differing arriving amount, the two steps sum to 0 on one key
      // and dropZeros removes it.
      step(toAccountId, toAmountMinor.value_or(amountMinor), true);
      break;
  }
  dropZeros(map);
  return map;
}

BalanceEffect negateEffect(const BalanceEffect& effect) {
  BalanceEffect out;
  out.reserve(effect.size());
  for (const auto& [id, delta] : effect) out.emplace_back(id, negateMinor(delta));
  return out;
}

BalanceEffect mergeEffects(const BalanceEffect& first, const BalanceEffect& second) {
  BalanceEffect out = first;
  for (const auto& [id, delta] : second) addTo(out, id, delta);
  // An edit that changes nothing cancels fully: {card: +2500} reversed and merged with itself
  // leaves an empty list, so no balance is written.
  dropZeros(out);
  return out;
}

}  // namespace vellumar
