/*
 * Checks how a transaction's type, amount and accounts become per-account balance changes, and how
 * such changes are inverted and combined. The table test passes every case through balanceEffect
 * with one fixed map of account kinds. The other two tests pin negateEffect and mergeEffects. Each
 * expectation is an ordered list of (account, delta) entries, so the order of entries is part of
 * the result.
 */
#include "features/transaction/domain/balance_effect.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

// kUnknown has no entry in kKinds, so it shows what happens when an account's kind cannot be
// looked up.
constexpr int64_t kCash = 1, kCard = 2, kUsd = 3, kCny = 4, kUnknown = 99;

// Only the liability account flips the sign. An expense of 2500 on kCard gives +2500, while cash
// accounts and the equity account kCny move the way cash does.
const std::map<int64_t, AccountKind> kKinds = {
    {kCash, AccountKind::cash}, {kCard, AccountKind::liability},
    {kUsd, AccountKind::cash},  {kCny, AccountKind::equity}};

// One row of the table. The inputs are listed in the order balanceEffect takes them.
struct EffectCase {
  const char* name;
  TxType type;
  int64_t amount;
  std::optional<int64_t> account, toAccount, toAmount;
  // expected is the whole effect, so an empty {} asserts that no account moves.
  BalanceEffect expected;
};

TEST(BalanceEffect, Table) {
  // Worked cases: a transfer of 300 from kCash to kCash gives -300 and +300 on one key, which sum
  // to zero and vanish. An expense that also names a target account and an arriving amount touches
  // only its source.
  const EffectCase cases[] = {
      {"expense from a liability raises the debt", TxType::expense, 2500, kCard, {}, {}, {{kCard, 2500}}},
      {"income into a liability repays", TxType::income, 2500, kCard, {}, {}, {{kCard, -2500}}},
      {"expense from cash", TxType::expense, 2500, kCash, {}, {}, {{kCash, -2500}}},
      {"income into cash", TxType::income, 1234, kCash, {}, {}, {{kCash, 1234}}},
      {"transfer cash to liability lowers both", TxType::transfer, 100000, kCash, kCard, {},
       {{kCash, -100000}, {kCard, -100000}}},
      {"transfer liability to cash raises both", TxType::transfer, 5000, kCard, kCash, {},
       {{kCard, 5000}, {kCash, 5000}}},
      {"cross-currency transfer uses the arriving amount", TxType::transfer, 100, kUsd, kCny, 720,
       {{kUsd, -100}, {kCny, 720}}},
      {"unknown account counts as no liability", TxType::expense, 700, kUnknown, {}, {}, {{kUnknown, -700}}},
      {"expense without account moves nothing", TxType::expense, 700, {}, {}, {}, {}},
      {"transfer to the same account cancels out", TxType::transfer, 300, kCash, kCash, {}, {}},
      {"target order is kept", TxType::transfer, 300, kCny, kCash, {}, {{kCny, -300}, {kCash, 300}}},
      {"expense ignores a target account", TxType::expense, 300, kCash, kCny, 5, {{kCash, -300}}},
  };
  for (const auto& c : cases) {
    // The case name is streamed into the failure message, so a failing row can be identified.
    EXPECT_EQ(balanceEffect(c.type, c.amount, c.account, c.toAccount, c.toAmount, kKinds), c.expected)
        << c.name;
  }
}

// Comparing `in` after the call shows that negateEffect returns a new effect and leaves its
// argument as it was. An empty effect stays empty.
TEST(BalanceEffect, NegateKeepsOrderAndInput) {
  const BalanceEffect in{{5, 100}, {2, -40}};
  EXPECT_EQ(negateEffect(in), (BalanceEffect{{5, -100}, {2, 40}}));
  EXPECT_EQ(in, (BalanceEffect{{5, 100}, {2, -40}}));
  EXPECT_TRUE(negateEffect({}).empty());
}

// Worked last case: key 3 gives 5+1=6, key 1 gives -5+5=0 and is dropped, key 2 keeps 7, and key
// 4, which is new, is appended: {3,6},{2,7},{4,1}.
TEST(BalanceEffect, MergeSumsAppendsAndDropsZeros) {
  // Expense 100 from A moved to B: A is restored first, then B is charged.
  EXPECT_EQ(mergeEffects({{1, 10000}}, {{2, -10000}}), (BalanceEffect{{1, 10000}, {2, -10000}}));
  // Same amounts and accounts: nothing to write.
  EXPECT_TRUE(mergeEffects({{1, 10000}}, {{1, -10000}}).empty());
  // Expense 100 to income 100 on A.
  EXPECT_EQ(mergeEffects({{1, 10000}}, {{1, 10000}}), (BalanceEffect{{1, 20000}}));
  // Order of the first map wins, then new keys of the second; zeros vanish wherever they are.
  EXPECT_EQ(mergeEffects({{3, 5}, {1, -5}, {2, 7}}, {{4, 1}, {1, 5}, {3, 1}}),
            (BalanceEffect{{3, 6}, {2, 7}, {4, 1}}));
}

}  // namespace
}  // namespace vellumar
