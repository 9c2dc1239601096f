// The asset-history table's rows and one day's accounts read back from the stored JSON.
#include "features/report/domain/asset_history_rows.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellumar {
namespace {

// Only the day, net, assets and liabilities are set; assets and liabilities default to 0.
AssetDay day(const std::string& d, int64_t net, int64_t assets = 0, int64_t liabilities = 0) {
  AssetDay a;
  a.day = d;
  a.netMinor = net;
  a.assetsMinor = assets;
  a.liabilitiesMinor = liabilities;
  return a;
}

// Rows come out newest first. Each change is its net minus the net of the next older row, and the
// oldest row has none.
TEST(AssetHistoryRows, NewestFirstEachComparedWithThePreviousRow) {
  // One day: no comparison.
  EXPECT_EQ(assetHistoryRows({day("2026-05-01", 100, 150, 50)}),
            (std::vector<AssetHistoryRow>{{"2026-05-01", 150, 50, 100, std::nullopt}}));
  // 2 May is missing: 3 May compares with 1 May, the previous row.
  EXPECT_EQ(assetHistoryRows({day("2026-05-01", 100), day("2026-05-03", 250), day("2026-05-04", 250),
                              day("2026-05-05", 200)}),
            (std::vector<AssetHistoryRow>{{"2026-05-05", 0, 0, 200, -50},
                                          {"2026-05-04", 0, 0, 250, 0},
                                          {"2026-05-03", 0, 0, 250, 150},
                                          {"2026-05-01", 0, 0, 100, std::nullopt}}));
  // No days give no rows.
  EXPECT_TRUE(assetHistoryRows({}).empty());
  // A difference beyond int64 shows no comparison instead of a wrapped one.
  const auto rows = assetHistoryRows({day("2026-05-01", std::numeric_limits<int64_t>::min()),
                                      day("2026-05-02", std::numeric_limits<int64_t>::max())});
  // rows[0] is the newer day; max minus min would overflow int64, so its change is left out.
  EXPECT_FALSE(rows[0].changeMinor);
}

// The group key is read past and not kept in DayAccount.
TEST(DayAccounts, StoredEntriesInOrderAndDamagedTextWithoutFailing) {
  const std::string stored =
      R"([{"id":3,"name":"招行储蓄","kind":"cash","group":null,"currency":"CNY","balance_minor":100000,"base_minor":100000},)"
      R"({"id":9,"name":"美元户","kind":"equity","group":"券商","currency":"USD","balance_minor":-500,"base_minor":-3550}])";
  EXPECT_EQ(dayAccounts(stored), (std::vector<DayAccount>{{3, "招行储蓄", "cash", "CNY", 100000, 100000},
                                                          {9, "美元户", "equity", "USD", -500, -3550}}));
  struct Case {
    const char* json;
    std::size_t entries;
  };
  // A non-array or truncated text gives 0 entries, and non-object elements are skipped. Objects
  // with wrong-typed or out-of-range fields still count as entries.
  const Case damaged[] = {
      {"", 0},       {"not json", 0},       {"{\"id\":1}", 0},  {"[1, \"x\", null]", 0},
      {"[{", 0},     {"[{\"name\":5}]", 1}, {"[]", 0},          {"[{\"balance_minor\":\"12\"}, {}]", 2},
      {"[{\"balance_minor\":18446744073709551615}]", 1},
  };
  for (const auto& c : damaged) EXPECT_EQ(dayAccounts(c.json).size(), c.entries) << c.json;
  // Fields of the wrong type fall back to their defaults, so the whole entry equals DayAccount{}.
  EXPECT_EQ(dayAccounts("[{\"name\":5,\"balance_minor\":\"12\"}]").at(0), (DayAccount{}));
}

TEST(DayAccounts, KindLabelsAndTheMissingRateLine) {
  EXPECT_EQ(accountKindLabel("cash"), "流动资金");
  EXPECT_EQ(accountKindLabel("liability"), "负债");
  // An unknown kind is shown as its raw text.
  EXPECT_EQ(accountKindLabel("house"), "house");
  // No missing currencies give an empty line instead of a heading with nothing after it.
  EXPECT_EQ(missingRateLine(""), "");
  EXPECT_EQ(missingRateLine("HKD,USD"), "以下币种当天缺汇率，按 1:1 计入：HKD,USD");
}

}  // namespace
}  // namespace vellumar
