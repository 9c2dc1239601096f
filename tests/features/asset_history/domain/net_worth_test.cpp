/*
 * Checks computeNetWorth, which takes a base currency, the accounts, a map from group id to group
 * name and an FX table, and checks the JSON its result gives through toJson. The tests fix the key
 * order of that JSON and its compact dump, and how foreign balances become base minor units. They
 * also fix which currencies are listed in missing_fx, and the ArgumentError text raised when a
 * converted balance or a running total leaves the amount range. The table helper builds the FX
 * table from decimal text.
 */
#include "features/asset_history/domain/net_worth.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// Maps each currency code to its rate text; the parse result is dereferenced unchecked, so every
// rate given here must be valid decimal text.
FxTable table(std::map<std::string, std::string> rates) {
  std::map<std::string, Decimal> m;
  for (const auto& [k, v] : rates) m.emplace(k, *Decimal::parse(v));
  return FxTable(std::move(m));
}

// A liability's positive balance goes to liabilities_minor, and net is assets minus liabilities:
// 100000 − 20000 = 80000. dump() compares the exact key order, so reordering fields in toJson
// breaks this test.
TEST(NetWorth, CashAndLiabilityInOrderedCompactJson) {
  FxTable fx;
  const std::vector<NetWorthAccount> accounts = {
      {1, "现金", "cash", std::nullopt, "CNY", 100000},
      {2, "信用卡", "liability", 7, "CNY", 20000},
  };
  // Group 7 takes its name from the map; the account with no group id lands in the ungrouped
  // bucket of by_group.
  const auto nw = computeNetWorth("CNY", accounts, {{7, "信用"}}, fx).toJson();
  EXPECT_EQ(nw.dump(),
            R"({"base_currency":"CNY","assets_minor":100000,"liabilities_minor":20000,"net_minor":80000,)"
            R"("by_kind":{"cash":100000,"liability":20000},"by_group":{"未分组":100000,"信用":20000},)"
            R"("accounts":[{"id":1,"name":"现金","kind":"cash","group":null,"currency":"CNY","balance_minor":100000,"base_minor":100000},)"
            R"({"id":2,"name":"信用卡","kind":"liability","group":"信用","currency":"CNY","balance_minor":20000,"base_minor":20000}],)"
            R"("missing_fx":[]})");
}

TEST(NetWorth, ConvertsForeignAccountsAndListsMissingRatesSorted) {
  // With USD at 7.2, 1000 minor USD becomes 1000 × 7.2 = 7200 minor CNY.
  FxTable fx = table({{"USD", "7.2"}});
  const std::vector<NetWorthAccount> accounts = {
      {3, "美元", "cash", std::nullopt, "USD", 1000},        // 10.00 USD = 72.00 CNY
      {4, "日元", "equity", 99, "JPY", 5000},               // no rate: 1:1
      {5, "欧元", "cash", std::nullopt, "EUR", -100},       // no rate, negative asset
  };
  const auto nw = computeNetWorth("CNY", accounts, {}, fx).toJson();
  EXPECT_EQ(nw["accounts"][0]["base_minor"], 7200);
  EXPECT_EQ(nw["accounts"][1]["base_minor"], 5000);
  EXPECT_TRUE(nw["accounts"][1]["group"].is_null());  // unknown group id counts as ungrouped
  // The negative cash balance lowers assets rather than counting as a liability: 7200 + 5000 − 100
  // = 12100.
  EXPECT_EQ(nw["assets_minor"], 7200 + 5000 - 100);
  // cash is 7200 − 100 = 7100; equity is the unconverted 5000.
  EXPECT_EQ(nw["by_kind"].dump(), R"({"cash":7100,"equity":5000})");
  EXPECT_EQ(nw["by_group"].dump(), R"({"未分组":12100})");
  // Sorted by code, not by account order, though JPY's account comes before EUR's.
  EXPECT_EQ(nw["missing_fx"].dump(), R"(["EUR","JPY"])");
}

// With every account already in the base currency nothing converts, so the base's own missing rate
// is not reported.
TEST(NetWorth, BaseCurrencyWithoutRateIsListedOnlyWhenSomethingConverts) {
  FxTable allBase;
  const auto same = computeNetWorth("HKD", {{1, "a", "cash", std::nullopt, "HKD", 10}}, {}, allBase).toJson();
  EXPECT_EQ(same["missing_fx"].dump(), "[]");

  FxTable fx = table({{"USD", "7"}});
  const auto mixed = computeNetWorth("HKD", {{1, "a", "cash", std::nullopt, "USD", 100}}, {}, fx).toJson();
  EXPECT_EQ(mixed["missing_fx"].dump(), R"(["HKD"])");
  // 100 minor USD at rate 7 gives 700; the base, having no rate, divides by nothing else.
  EXPECT_EQ(mixed["accounts"][0]["base_minor"], 700);  // HKD counted as 1 CNY
}

// A figure past the range names the account that took it there: its own conversion, or the total
// it pushed over. Before, the total read 92,233,720,368,547,758.07.
TEST(NetWorth, AFigurePastTheRangeNamesTheAccount) {
  struct Case {
    const char* name;
    std::vector<NetWorthAccount> accounts;
    std::string words;
  };
  // The largest balance allowed; any rate here is well above 1, so the converted figures are far
  // past the range.
  const int64_t big = kMaxAmountMinor;
  const std::vector<Case> cases = {
      {"a conversion", {{1, "现金", "cash", std::nullopt, "CNY", 100}, {2, "比特币", "crypto", std::nullopt, "BTC", big}},
       "账户「比特币」折合 CNY 后超出金额范围（±92,233,720,368,547,758.07）"},
      {"the assets", {{1, "金一", "other", std::nullopt, "XAU", big}, {2, "金二", "other", std::nullopt, "XAU", big}},
       "加上账户「金二」后合计超出金额范围（±92,233,720,368,547,758.07）"},
      {"the net", {{1, "金一", "other", std::nullopt, "XAU", big}, {2, "欠款", "liability", std::nullopt, "XAU", -big}},
       "加上账户「欠款」后合计超出金额范围（±92,233,720,368,547,758.07）"},
  };
  // In the second and third cases the message names the second account, the one whose addition
  // pushed the total or the net over, not the first.
  for (const Case& c : cases) {
    FxTable fx = table({{"BTC", "700000"}, {"XAU", "9000"}});
    // The streamed case name tells which case failed.
    EXPECT_EQ(testing::thrownText<ArgumentError>([&] { computeNetWorth("CNY", c.accounts, {}, fx); }, "ok"), c.words)
        << c.name;
  }
}

// An empty ledger gives zero totals and empty objects and arrays, not nulls.
TEST(NetWorth, EmptyLedger) {
  FxTable fx;
  const auto nw = computeNetWorth("CNY", {}, {}, fx).toJson();
  EXPECT_EQ(nw.dump(),
            R"({"base_currency":"CNY","assets_minor":0,"liabilities_minor":0,"net_minor":0,"by_kind":{},)"
            R"("by_group":{},"accounts":[],"missing_fx":[]})");
}

}  // namespace
}  // namespace vellumar
