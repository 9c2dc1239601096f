/*
 * Tests the watch-list payload. formatWatchTime writes a local time with its UTC offset, and
 * watchMarketCode maps each TradeMarket to a fixed code. buildWatchlist assembles an ordered JSON
 * document from account and position inputs and a WatchlistForm. watchlistFileText renders that
 * document as the file's text, and watchlistContentKey gives a text that leaves the generation
 * time out. The fixture pins Shanghai time so the local dates in the cases are fixed.
 */
#include "features/settings/domain/watchlist_payload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_env.h"

namespace vellumar {
namespace {

// One zone, one instant, and the text expected for that instant under that zone.
struct TimeCase {
  const char* tz;
  DateTime at;  // built in UTC so the case does not depend on the zone it names
  const char* expected;
};

// The Kolkata case crosses into the next year. The two New York cases show the offset moving
// between winter -05:00 and summer -04:00, and St_Johns has a half-hour negative offset.
TEST(FormatWatchTime, LocalTimeWithItsOffset) {
  const TimeCase cases[] = {
      {"Asia/Shanghai", DateTime::utcOf(2026, 3, 14, 1, 5, 7), "2026-03-14T09:05:07+08:00"},
      {"UTC", DateTime::utcOf(2026, 1, 2, 3, 4, 5), "2026-01-02T03:04:05+00:00"},
      {"Asia/Kolkata", DateTime::utcOf(2026, 12, 31, 20, 0, 0), "2027-01-01T01:30:00+05:30"},
      {"America/New_York", DateTime::utcOf(2026, 1, 15, 12, 0, 0), "2026-01-15T07:00:00-05:00"},
      {"America/New_York", DateTime::utcOf(2026, 7, 15, 12, 0, 0), "2026-07-15T08:00:00-04:00"},
      {"America/St_Johns", DateTime::utcOf(2026, 1, 15, 12, 0, 0), "2026-01-15T08:30:00-03:30"},
  };
  for (const TimeCase& c : cases) {
    testing::ScopedTz tz(c.tz);
    EXPECT_EQ(formatWatchTime(c.at), c.expected) << c.tz;
    // The milliseconds are dropped, never rounded up.
    EXPECT_EQ(formatWatchTime(c.at.addMs(999)), c.expected) << c.tz;
  }
}

TEST(WatchMarketCode, OneCodePerMarket) {
  EXPECT_EQ(watchMarketCode(TradeMarket::crypto), "crypto");
  EXPECT_EQ(watchMarketCode(TradeMarket::cnStock), "cn_stock");
  EXPECT_EQ(watchMarketCode(TradeMarket::cnFund), "cn_fund");
  EXPECT_EQ(watchMarketCode(TradeMarket::hk), "hk");
  EXPECT_EQ(watchMarketCode(TradeMarket::us), "us");
  EXPECT_EQ(watchMarketCode(TradeMarket::other), "other");
}

class BuildWatchlistTest : public ::testing::Test {
 protected:
  // Declared before now so the zone is already set when now is built from a local time, since
  // members initialise in declaration order.
  testing::ScopedTz tz{"Asia/Shanghai"};
  DateTime now = DateTime::local(2026, 3, 14, 9, 30);

  // Fields go in the aggregate's order: name, liability flag, institution, maturity date.
  static WatchAccountInput maturing(const std::string& name, const DateTime& date, bool liability = false,
                                    std::optional<std::string> institution = std::nullopt) {
    return {name, liability, std::move(institution), date};
  }
  // Flattens each maturity to account@date so a test can compare order and dates in one vector.
  std::vector<std::string> maturityNames(const nlohmann::ordered_json& doc) {
    std::vector<std::string> out;
    for (const auto& m : doc["maturities"]) out.push_back(m["account"].get<std::string>() + "@" + m["date"].get<std::string>());
    return out;
  }
};

TEST_F(BuildWatchlistTest, MaturitiesFromTodayOnByDateThenName) {
  const std::vector<WatchAccountInput> accounts = {
      maturing("定期乙", DateTime::local(2026, 3, 14, 0, 0)),     // today, before the time of day
      maturing("昨天到期", DateTime::local(2026, 3, 13, 23, 59)),  // yesterday: out
      maturing("定期甲", DateTime::local(2026, 3, 14, 23, 59)),   // today, same day as 定期乙
      maturing("房贷", DateTime::local(2026, 4, 1), true),         // a liability: never listed
      maturing("国债", DateTime::local(2027, 1, 5)),
      maturing("Bond", DateTime::local(2026, 3, 20)),
      maturing("A 活期", DateTime::local(2026, 3, 20)),
      {"活期", false, "招商银行", std::nullopt},                    // no maturity date
  };
  // The second argument is the generation time; the content-key test varies only that one.
  const auto doc = buildWatchlist(accounts, now, {}, WatchlistForm{}, now);
  // Today's 00:00 counts although now is 09:30, so the cut is by local day. Yesterday's account,
  // the liability and the account with no date are dropped. Ties on date follow code-point order:
  // 定期乙 before 定期甲, and "A 活期" before "Bond".
  EXPECT_EQ(maturityNames(doc), (std::vector<std::string>{"定期乙@2026-03-14", "定期甲@2026-03-14",
                                                          "A 活期@2026-03-20", "Bond@2026-03-20", "国债@2027-01-05"}));
}

TEST_F(BuildWatchlistTest, InstitutionIsTrimmedAndEmptyWhenMissing) {
  const std::vector<WatchAccountInput> accounts = {
      maturing("甲", DateTime::local(2026, 5, 1), false, "  招商银行\u3000"),
      maturing("乙", DateTime::local(2026, 5, 2), false, "   "),
      maturing("丙", DateTime::local(2026, 5, 3), false, std::nullopt),
  };
  const auto doc = buildWatchlist(accounts, now, {}, WatchlistForm{}, now);
  ASSERT_EQ(doc["maturities"].size(), 3u);
  // Trimming also removes the full-width space U+3000. A blank institution and a missing one both
  // give "".
  EXPECT_EQ(doc["maturities"][0]["institution"], "招商银行");
  EXPECT_EQ(doc["maturities"][1]["institution"], "");
  EXPECT_EQ(doc["maturities"][2]["institution"], "");
}

// The whole file is pinned by the exporter's test; here the parts it does not show.
TEST_F(BuildWatchlistTest, PositionsKeepTheirOrderAndOnlyTheWatchedOnes) {
  const std::vector<WatchPositionInput> positions = {
      {"us", "MSFT", "Microsoft", "USD", true, std::nullopt, std::nullopt},
      {"hk", "00700", "腾讯控股", "HKD", false, "300", "500"},
      {"cn_fund", "510300", "Apple \"Inc\" \\ 1", "CNY", true, "3.2", std::nullopt},
  };
  const auto doc = buildWatchlist({}, now, positions, WatchlistForm{}, now);
  // The hk position is not watched and is dropped; the other two keep their input order.
  ASSERT_EQ(doc["positions"].size(), 2u);
  EXPECT_EQ(doc["positions"][0]["symbol"], "MSFT");
  EXPECT_EQ(doc["positions"][1]["symbol"], "510300");
  // A missing price level is written as JSON null, not omitted.
  EXPECT_TRUE(doc["positions"][0]["stopLoss"].is_null());
  const std::string text = watchlistFileText(doc);
  // Quotes and a backslash in a name are escaped in the file text. The match also pins the "key":
  // value spacing and the trailing comma.
  EXPECT_NE(text.find(R"("name": "Apple \"Inc\" \\ 1",)"), std::string::npos) << text;
}

TEST_F(BuildWatchlistTest, EmptyListsStayOnOneLine) {
  const auto doc = buildWatchlist({}, now, {}, WatchlistForm{}, now);
  const std::string text = watchlistFileText(doc);
  // Empty arrays stay as [] on the key's own line, followed by a comma and a line feed.
  EXPECT_NE(text.find("\"maturities\": [],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"positions\": [],\n"), std::string::npos) << text;
  // The text ends with exactly one line feed, not a blank line.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
}

TEST_F(BuildWatchlistTest, ContentKeyIgnoresTheGenerationTimeOnly) {
  const std::vector<WatchPositionInput> positions = {{"crypto", "BTC", "比特币", "USD", true, "50000", std::nullopt}};
  const auto a = buildWatchlist({}, now, positions, WatchlistForm{}, now);
  // The same content one hour later gives a different file text through generatedAt, yet an equal
  // key.
  const auto b = buildWatchlist({}, now.addMs(3600 * 1000), positions, WatchlistForm{}, now);
  EXPECT_NE(watchlistFileText(a), watchlistFileText(b));
  EXPECT_EQ(watchlistContentKey(a), watchlistContentKey(b));
  EXPECT_EQ(watchlistContentKey(a).find("generatedAt"), std::string::npos);
  // A change of the form, here a threshold of 6, does reach the key.
  const auto c = buildWatchlist({}, now, positions, WatchlistForm{6, {7, 1}, 1}, now);
  EXPECT_NE(watchlistContentKey(a), watchlistContentKey(c));
}

}  // namespace
}  // namespace vellumar
