/*
 * Checks the watch-list export end to end. The fixture seeds the ledger database through the
 * account and trade repositories and pins the clock to 2026-03-14 09:00 in Asia/Shanghai. It
 * builds a WatchlistExporter through supported(), whose hooks choose the folder, the platform
 * answer and, in some tests, the current ledger. Each test runs exportNow (forced) or
 * exportIfEnabled (automatic), then reads back watchlist.json, the status settings and the
 * exporter's passes() and writes() counters. The cases cover what goes into the file, when an
 * unchanged list is rewritten, how overlapping requests merge into passes, the stored failure
 * texts, temporary-file handling and a platform without support.
 */
#include "features/settings/data/watchlist_exporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <future>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/db/table.h"
#include "core/utils/clock.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/settings/domain/watchlist_payload.h"
#include "support/ledger_fixture.h"

namespace vellumar {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// One hour in the milliseconds the fixed clock counts; advance(13 * kHourMs) moves generatedAt
// from 09:00 to 22:00.
constexpr int64_t kHourMs = 3600 * 1000;

class WatchlistExporterTest : public testing::LedgerTest {
 protected:
  // The repositories are built only after LedgerTest::SetUp, because they bind to *db, which
  // exists only from then on.
  void SetUp() override {
    LedgerTest::SetUp();
    settings = std::make_unique<SettingsRepository>(*db);
    accounts = std::make_unique<AccountRepository>(*db);
    trades = std::make_unique<TradeRepository>(*db);
  }
  void TearDown() override {
    // Teardown runs in reverse: the exporter holds references to the three repositories, and they
    // must go before the base class tears the database down.
    exporter.reset();
    trades.reset();
    accounts.reset();
    settings.reset();
    LedgerTest::TearDown();
  }

  // An exporter on a supporting platform that writes into out (created by the first write).
  WatchlistExporter& supported(WatchlistExporterHooks hooks = {}) {
    // The default folder is out, which does not exist yet, so the exporter itself must create it
    // on the first write.
    if (!hooks.folder) hooks.folder = [this] { return std::optional<std::string>(out.string()); };
    // Tests report support by default, so the export path runs on any platform; only the last test
    // keeps the platform's own answer.
    if (!hooks.isSupported) hooks.isSupported = [] { return true; };
    // Replacing the exporter destroys the previous one, so a reference from an earlier supported()
    // call is valid only until the next call; failWith builds a fresh exporter for each case.
    exporter = std::make_unique<WatchlistExporter>(*settings, *accounts, *trades, std::move(hooks));
    return *exporter;
  }

  // Adds an account with a maturity date to the fixture's ledger, or to inLedger when given; kind
  // and institution decide whether the exporter lists it.
  int64_t maturing(const std::string& name, const DateTime& date, AccountKind kind = AccountKind::fixedIncome,
                   std::optional<std::string> institution = std::nullopt, std::optional<int64_t> inLedger = {}) {
    AccountDraft d = testing::accountDraft(name, kind, 1000000);
    d.maturityDate = date;
    d.institution = std::move(institution);
    return accounts->add(inLedger.value_or(ledger), d);
  }

  // Saves one trade with a fixed price and amount; side, watch, currency, stop-loss and
  // take-profit are what the exporter reads.
  int64_t trade(TradeMarket market, const std::string& symbol, TradeSide side, const DateTime& when, bool watch,
                const std::string& currency = "CNY", std::optional<std::string> stopLoss = std::nullopt,
                std::optional<std::string> takeProfit = std::nullopt, const std::string& quantity = "100") {
    // A blank currency is stored as an older version could have stored it: the repository
    // refuses one now.
    const bool blankCurrency = currency.find_first_not_of(' ') == std::string::npos;
    const int64_t id = trades->save(TradeValues{.ledgerId = ledger,
                                    .tradeDate = when,
                                    .channel = "券商",
                                    .market = market,
                                    .symbol = symbol,
                                    .name = symbol + " 名称",
                                    .side = side,
                                    .quantity = quantity,
                                    .price = "10",
                                    .currency = blankCurrency ? "CNY" : currency,
                                    .amountMinor = 100000,
                                    .stopLoss = std::move(stopLoss),
                                    .takeProfit = std::move(takeProfit),
                                    .watch = watch});
    // The raw UPDATE bypasses the repository's check and leaves the blank currency in the row. An
    // empty string also counts as blank, because find_first_not_of(' ') on "" gives npos; both ""
    // and "  " come out as "CNY" in the tests below.
    if (blankCurrency) db->run("UPDATE trades SET currency = ? WHERE id = ?", currency, id);
    return id;
  }

  // Returns the raw text, so WritesTheExactFile can compare bytes; doc() parses the same file for
  // field checks.
  std::string file() const { return readFile(out / "watchlist.json"); }
  nlohmann::json doc() const { return nlohmann::json::parse(file()); }
  // Returns the file names in out, or an empty set when the folder was never created. Tests use it
  // to prove that no watchlist.json.tmp is left behind.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    if (fs::exists(out))
      for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    return names;
  }
  std::optional<std::string> setting(const char* key) const { return settings->get(key); }
  // Every watch-list setting of the store, for "nothing touched" checks.
  std::map<std::string, std::string> watchlistSettings() {
    std::map<std::string, std::string> out;
    // Reads every app_settings row whose key starts with "watchlist", straight from the table, so
    // unsupported platforms can be checked for any touched or created status row.
    auto st = db->prepare("SELECT key, value FROM app_settings WHERE key LIKE 'watchlist%'");
    while (st.step()) out[st.columnText(0)] = st.columnText(1);
    return out;
  }

  // Fixes the zone so every timestamp carries +08:00 and local dates such as 2026-03-14 are
  // unambiguous.
  testing::ScopedTz tz{"Asia/Shanghai"};
  // This moment is "today" for the maturity filter and the generation time of every write; tests
  // move it with advance() or set().
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 14, 9, 0, 0)};
  std::unique_ptr<SettingsRepository> settings;
  std::unique_ptr<AccountRepository> accounts;
  std::unique_ptr<TradeRepository> trades;
  std::unique_ptr<WatchlistExporter> exporter;
  // The path sits under the fixture's dir and is created only by an export, so fs::exists(out)
  // shows whether any write was attempted.
  fs::path out = dir / "iCloud" / "Ambrolo";
};

// Pins the exact bytes: two-space indentation, a trailing newline, fields in the order version,
// generatedAt, maturities, positions, settings, and trimmed text. The institution " 工商银行 " becomes
// "工商银行", and the currency " USD " becomes "USD".
TEST_F(WatchlistExporterTest, WritesTheExactFileAndTheStatus) {
  maturing("三年定期", DateTime::local(2026, 6, 30), AccountKind::fixedIncome, " 工商银行 ");
  trade(TradeMarket::cnFund, "510300", TradeSide::buy, DateTime::local(2026, 3, 2, 10), true, "CNY", "3.2");
  trade(TradeMarket::us, "AAPL", TradeSide::buy, DateTime::local(2026, 3, 3, 22), true, " USD ", std::nullopt, "250");
  // WatchlistForm{3, {30, 7}, 15} appears in the file as dailyMovePct 3, remindDaysBefore [30, 7]
  // and monthlyReviewDay 15.
  storeWatchlistForm(*settings, WatchlistForm{3, {30, 7}, 15});

  supported().exportNow();

  EXPECT_EQ(file(), R"({
  "version": 1,
  "generatedAt": "2026-03-14T09:00:00+08:00",
  "maturities": [
    {
      "account": "三年定期",
      "institution": "工商银行",
      "date": "2026-06-30"
    }
  ],
  "positions": [
    {
      "market": "cn_fund",
      "symbol": "510300",
      "name": "510300 名称",
      "stopLoss": "3.2",
      "takeProfit": null,
      "currency": "CNY"
    },
    {
      "market": "us",
      "symbol": "AAPL",
      "name": "AAPL 名称",
      "stopLoss": null,
      "takeProfit": "250",
      "currency": "USD"
    }
  ],
  "settings": {
    "dailyMovePct": 3,
    "remindDaysBefore": [
      30,
      7
    ],
    "monthlyReviewDay": 15
  }
}
)");
  // A successful write stores its own generatedAt as the last export time and leaves no error row.
  EXPECT_EQ(setting(kWatchlistLastExportAtKey), "2026-03-14T09:00:00+08:00");
  EXPECT_EQ(setting(kWatchlistLastExportErrorKey), std::nullopt);
  // Only the list itself: the temporary file was renamed onto it.
  EXPECT_EQ(entries(), (std::set<std::string>{"watchlist.json"}));
  EXPECT_EQ(exporter->writes(), 1);
}

// Only "今天到期" at 00:00 today is kept of the first two; 23:59 yesterday falls before today's date.
// The liability and the other ledger's account are dropped, while the cash, equity and hidden
// accounts are kept.
TEST_F(WatchlistExporterTest, MaturitiesOfTheLedgerFromTodayOnly) {
  maturing("今天到期", DateTime::local(2026, 3, 14, 0, 0));
  maturing("昨天到期", DateTime::local(2026, 3, 13, 23, 59));
  maturing("信用卡", DateTime::local(2026, 3, 20), AccountKind::liability);
  maturing("乙定期", DateTime::local(2026, 3, 20), AccountKind::cash, "银行");
  maturing("甲定期", DateTime::local(2026, 3, 20), AccountKind::equity);
  const int64_t hidden = maturing("隐藏的", DateTime::local(2026, 4, 1));
  accounts->setHidden(hidden, true);
  // A second ledger is inserted directly through the table companion, so the exporter must filter
  // by ledger id rather than see a single ledger.
  const int64_t other = db::insert(*db, LedgersCompanion().set(&Ledger::name, "另一个").set(&Ledger::baseCurrency, "CNY"));
  maturing("别的账本", DateTime::local(2026, 3, 15), AccountKind::cash, std::nullopt, other);

  supported().exportNow();
  EXPECT_EQ(setting(kWatchlistLastExportErrorKey), std::nullopt);

  const auto written = doc();
  std::vector<std::string> listed;
  for (const auto& m : written["maturities"]) listed.push_back(m["account"].get<std::string>() + "@" + m["date"].get<std::string>());
  // At the shared date 2026-03-20, 乙定期 is listed before 甲定期, and that order is part of what is
  // pinned.
  EXPECT_EQ(listed, (std::vector<std::string>{"今天到期@2026-03-14", "乙定期@2026-03-20", "甲定期@2026-03-20",
                                              "隐藏的@2026-04-01"}));
}

TEST_F(WatchlistExporterTest, PositionsFollowTheLatestBuy) {
  // Watched on the older buy only: the latest buy decides, so the position is left out.
  trade(TradeMarket::hk, "00700", TradeSide::buy, DateTime::local(2026, 1, 5), true, "HKD", "300");
  // The later buy is unwatched, so 00700 is absent even though its earlier buy was watched with a
  // stop-loss.
  trade(TradeMarket::hk, "00700", TradeSide::buy, DateTime::local(2026, 2, 5), false, "HKD", "320");
  // Not watched before, watched on the latest buy; its currency is blank: "CNY". Same date as the
  // other buy: the larger id is the later one.
  trade(TradeMarket::cnStock, "600519", TradeSide::buy, DateTime::local(2026, 2, 1), false, "USD");
  // Same date as the unwatched USD buy, but a larger id, so this watched buy decides; its blank
  // currency is exported as "CNY", with stopLoss 1500 and takeProfit 2000.
  trade(TradeMarket::cnStock, "600519", TradeSide::buy, DateTime::local(2026, 2, 1), true, "  ", "1500", "2000");
  // A later sell does not change whose plan counts.
  trade(TradeMarket::cnStock, "600519", TradeSide::sell, DateTime::local(2026, 3, 1), false, "EUR", {}, {}, "50");
  // Sold out: no position.
  trade(TradeMarket::crypto, "BTC", TradeSide::buy, DateTime::local(2026, 1, 1), true, "USD");
  // The sell matches the buy's default quantity "100", so BTC has no open position and is left out
  // although both trades are watched.
  trade(TradeMarket::crypto, "BTC", TradeSide::sell, DateTime::local(2026, 1, 2), true, "USD");

  supported().exportNow();

  const auto positions = doc()["positions"];
  // On failure the whole array is printed, to show which extra position slipped in.
  ASSERT_EQ(positions.size(), 1u) << positions.dump();
  EXPECT_EQ(positions[0]["market"], "cn_stock");
  EXPECT_EQ(positions[0]["symbol"], "600519");
  EXPECT_EQ(positions[0]["currency"], "CNY");
  EXPECT_EQ(positions[0]["stopLoss"], "1500");
  EXPECT_EQ(positions[0]["takeProfit"], "2000");
}

TEST_F(WatchlistExporterTest, PayloadOrdersPositionsAsTheOpenPositions) {
  trade(TradeMarket::us, "MSFT", TradeSide::buy, DateTime::local(2026, 1, 1), true, "USD");
  trade(TradeMarket::crypto, "ETH", TradeSide::buy, DateTime::local(2026, 1, 1), true, "");
  trade(TradeMarket::us, "AAPL", TradeSide::buy, DateTime::local(2026, 1, 1), true, "USD");
  // payload() builds the document for a given ledger and time without writing any file, so the
  // order can be checked directly.
  const auto payload = supported().payload(ledger, clock::now());
  std::vector<std::string> order;
  for (const auto& p : payload["positions"]) order.push_back(p["market"].get<std::string>() + ":" + p["symbol"].get<std::string>() + ":" + p["currency"].get<std::string>());
  // MSFT was saved first but comes last: the order follows the open positions, here by market and
  // then symbol, not by insertion. The blank currency of ETH becomes "CNY".
  EXPECT_EQ(order, (std::vector<std::string>{"crypto:ETH:CNY", "us:AAPL:USD", "us:MSFT:USD"}));
}

TEST_F(WatchlistExporterTest, TheSwitchGovernsOnlyTheAutomaticPass) {
  // With the switch unset, the automatic pass writes nothing and does not even create a status
  // setting.
  supported().exportIfEnabled();
  EXPECT_FALSE(fs::exists(out / "watchlist.json"));
  EXPECT_TRUE(watchlistSettings().empty());

  // storeSettingAsFound writes the raw value, bypassing settings->set, so a stored value other
  // than "on" can be tested.
  testing::storeSettingAsFound(*db, kWatchlistExportKey, "yes");  // only "on" switches it on
  exporter->exportIfEnabled();
  EXPECT_FALSE(fs::exists(out / "watchlist.json"));

  // The forced pass ignores the switch entirely.
  exporter->exportNow();
  EXPECT_TRUE(fs::exists(out / "watchlist.json"));

  settings->set(kWatchlistExportKey, "on");
  // Thirteen hours after the 09:00 forced write, the unchanged list is older than twelve hours, so
  // the now-enabled automatic pass rewrites it at 22:00.
  fixed.advance(13 * kHourMs);
  exporter->exportIfEnabled();
  EXPECT_EQ(doc()["generatedAt"], "2026-03-14T22:00:00+08:00");
}

TEST_F(WatchlistExporterTest, AnUnchangedListIsRewrittenOnlyAfterTwelveHours) {
  settings->set(kWatchlistExportKey, "on");
  trade(TradeMarket::us, "AAPL", TradeSide::buy, DateTime::local(2026, 1, 1), true, "USD");
  WatchlistExporter& e = supported();
  e.exportIfEnabled();
  ASSERT_EQ(e.writes(), 1);

  // Only the generation time would differ: no write, the status stays.
  fixed.advance(kHourMs);
  e.exportIfEnabled();
  EXPECT_EQ(e.writes(), 1);
  EXPECT_EQ(doc()["generatedAt"], "2026-03-14T09:00:00+08:00");
  EXPECT_EQ(setting(kWatchlistLastExportAtKey), "2026-03-14T09:00:00+08:00");

  // 20:59:59 is one second short of twelve hours after the 09:00 write, so the unchanged list is
  // still skipped.
  fixed.set(DateTime::local(2026, 3, 14, 20, 59, 59).ms);
  e.exportIfEnabled();
  EXPECT_EQ(e.writes(), 1);

  // Twelve hours after the last write it is written again.
  fixed.set(DateTime::local(2026, 3, 14, 21, 0, 0).ms);
  e.exportIfEnabled();
  EXPECT_EQ(e.writes(), 2);
  EXPECT_EQ(doc()["generatedAt"], "2026-03-14T21:00:00+08:00");

  // A change is written at once.
  fixed.advance(60 * 1000);
  // One minute after the 21:00 write, a new watched buy changes the positions, so the list is
  // written without waiting.
  trade(TradeMarket::us, "MSFT", TradeSide::buy, DateTime::local(2026, 1, 1), true, "USD");
  e.exportIfEnabled();
  EXPECT_EQ(e.writes(), 3);
  EXPECT_EQ(doc()["positions"].size(), 2u);

  // So is a change of the form, and a forced pass writes the unchanged list anyway.
  storeWatchlistForm(*settings, WatchlistForm{8, {7, 1}, 1});
  e.exportIfEnabled();
  EXPECT_EQ(e.writes(), 4);
  e.exportNow();
  EXPECT_EQ(e.writes(), 5);
  // Seven passes: six automatic ones plus one forced. Only two of those passes, at 10:00 and
  // 20:59:59, skipped writing.
  EXPECT_EQ(e.passes(), 7);
}

TEST_F(WatchlistExporterTest, StoredFormReachesTheFileAndABadOneGivesTheWholeDefault) {
  // The duplicate 7 in "7,7,1" is dropped, giving remindDaysBefore [7, 1].
  settings->set(kWatchlistRemindDaysKey, "7,7,1");
  settings->set(kWatchlistDailyMovePctKey, "9");
  settings->set(kWatchlistMonthlyReviewDayKey, "20");
  supported().exportNow();
  // doc() parses into nlohmann::json, whose objects keep keys sorted, so this dump is alphabetical
  // even though the file keeps its own order.
  EXPECT_EQ(doc()["settings"].dump(), R"({"dailyMovePct":9,"monthlyReviewDay":20,"remindDaysBefore":[7,1]})");

  // A stored dailyMovePct of "0" makes the form invalid, and the whole form falls back to 5, [7,
  // 1] and 1; the valid stored review day 20 is discarded too. The failed form is not an export
  // error.
  testing::storeSettingAsFound(*db, kWatchlistDailyMovePctKey, "0");  // no writer's: a file's
  exporter->exportNow();
  EXPECT_EQ(doc()["settings"].dump(), R"({"dailyMovePct":5,"monthlyReviewDay":1,"remindDaysBefore":[7,1]})");
  EXPECT_EQ(setting(kWatchlistLastExportErrorKey), std::nullopt);
}

TEST_F(WatchlistExporterTest, ARequestDuringAPassBecomesExactlyOneMorePass) {
  // The first pass is automatic and the switch is off, so it writes nothing; the requests made
  // while it runs (a burst, one of them forced) are carried out by one forced pass after it.
  std::vector<int> passesSeenByTheRequests;
  WatchlistExporter* self = nullptr;
  int supportAsked = 0;
  // The first isSupported call happens inside the running pass and makes three requests there, one
  // of them forced. Later calls just answer true.
  WatchlistExporter& e = supported({.isSupported = [&] {
    if (++supportAsked == 1) {
      self->exportIfEnabled();
      passesSeenByTheRequests.push_back(self->passes());
      self->exportNow();
      passesSeenByTheRequests.push_back(self->passes());
      self->exportIfEnabled();
      passesSeenByTheRequests.push_back(self->passes());
    }
    return true;
  }});
  // self must be set before the first export, because the hook dereferences it.
  self = &e;
  e.exportIfEnabled();
  // Each request returned at once, while the first pass was still running.
  EXPECT_EQ(passesSeenByTheRequests, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(e.passes(), 2);
  // One extra pass ran for the whole burst, and it was forced, so it wrote the list although the
  // switch is off.
  EXPECT_EQ(e.writes(), 1);
  EXPECT_TRUE(fs::exists(out / "watchlist.json"));
}

TEST_F(WatchlistExporterTest, AForcedRequestFromAnotherThreadWaitsForTheRunningPass) {
  settings->set(kWatchlistExportKey, "on");
  std::promise<void> inPass, release;
  auto released = release.get_future().share();
  std::atomic<int> folderAsked{0};
  // The first folder call blocks the running pass until the test releases it, which holds that
  // pass open while another thread makes its request.
  WatchlistExporter& e = supported({.folder = [&]() -> std::optional<std::string> {
    if (++folderAsked == 1) {
      inPass.set_value();
      released.wait();
    }
    return out.string();
  }});
  std::thread first([&] { e.exportIfEnabled(); });
  // Waits until the other thread is inside its pass before making the forced request.
  inPass.get_future().wait();
  e.exportNow();  // returns at once: the running loop does it
  // Neither pass has written yet: the first is still blocked in the folder hook.
  EXPECT_EQ(e.passes(), 1);
  EXPECT_EQ(e.writes(), 0);
  release.set_value();
  // join returns only after the thread's loop has also run the queued forced pass, so both passes
  // and both writes are visible now.
  first.join();
  // The automatic pass wrote the list; the forced one wrote it again although nothing changed.
  EXPECT_EQ(e.passes(), 2);
  EXPECT_EQ(e.writes(), 2);
  // The folder is asked once per pass.
  EXPECT_EQ(folderAsked.load(), 2);
}

TEST_F(WatchlistExporterTest, FailuresAreStoredWithTheirTexts) {
  // A good write first: failures must leave its file and its time alone.
  WatchlistExporter& good = supported();
  good.exportNow();
  const std::string written = file();
  const auto writtenAt = setting(kWatchlistLastExportAtKey);
  // The clock moves an hour, so any wrongful success would change the stored last export time that
  // failWith checks.
  fixed.advance(kHourMs);

  // Each case clears the error first, so the returned text comes from this case alone; "(none)"
  // means nothing was stored. The earlier good file and its time must survive every failure.
  auto failWith = [&](WatchlistExporterHooks hooks) {
    settings->remove(kWatchlistLastExportErrorKey);
    supported(std::move(hooks)).exportNow();
    EXPECT_EQ(file(), written);
    EXPECT_EQ(setting(kWatchlistLastExportAtKey), writtenAt);
    return setting(kWatchlistLastExportErrorKey).value_or("(none)");
  };

  EXPECT_EQ(failWith({.folder = [] { return std::optional<std::string>(); }}), "找不到家目录");
  // A missing folder and an empty one are reported with the same text.
  EXPECT_EQ(failWith({.folder = [] { return std::optional<std::string>(""); }}), "找不到家目录");
  EXPECT_EQ(failWith({.currentLedgerId = [] { return std::optional<int64_t>(); }}), "没有账本");
  // An exception thrown by a hook does not escape exportNow; it is stored as the generic failure
  // text.
  EXPECT_EQ(failWith({.currentLedgerId = []() -> std::optional<int64_t> { throw std::runtime_error("db gone"); }}),
            "导出失败");
  // A folder below a plain file cannot be created: ENOTDIR.
  std::ofstream(dir / "plain") << "x";
  // The folder would sit below the regular file "plain", so creating it fails with ENOTDIR, and
  // that number appears in parentheses in the text.
  const std::string below = (dir / "plain" / "sub").string();
  EXPECT_EQ(failWith({.folder = [&] { return std::optional<std::string>(below); }}),
            "写入清单失败（" + std::to_string(ENOTDIR) + "）");
  // A folder whose watchlist.json is a folder: the rename fails and no temporary file stays.
  const fs::path blocked = dir / "blocked";
  // watchlist.json is a non-empty directory here, so renaming the temporary file onto it fails
  // with EISDIR.
  fs::create_directories(blocked / "watchlist.json" / "inner");
  EXPECT_EQ(failWith({.folder = [&] { return std::optional<std::string>(blocked.string()); }}),
            "写入清单失败（" + std::to_string(EISDIR) + "）");
  // After the failed rename, the temporary file must be removed.
  EXPECT_FALSE(fs::exists(blocked / "watchlist.json.tmp"));

  // A database failure while gathering.
  db->exec("DROP TABLE trades");
  // With the trades table gone, gathering the list fails inside the database, and that is stored
  // as the generic failure text.
  EXPECT_EQ(failWith({}), "导出失败");
}

TEST_F(WatchlistExporterTest, ASuccessRemovesTheStoredError) {
  settings->set(kWatchlistLastExportErrorKey, "找不到家目录");
  supported().exportNow();
  // A successful write removes an error left over from an earlier failure.
  EXPECT_EQ(setting(kWatchlistLastExportErrorKey), std::nullopt);
  EXPECT_TRUE(setting(kWatchlistLastExportAtKey).has_value());
}

TEST_F(WatchlistExporterTest, NoLedgerAtAllIsReported) {
  db->exec("DELETE FROM ledgers");
  supported().exportNow();
  EXPECT_EQ(setting(kWatchlistLastExportErrorKey), "没有账本");
  // The missing ledger is detected before anything touches the disk: the folder is not even
  // created.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(WatchlistExporterTest, TheCurrentLedgerIsExported) {
  LedgerRepository ledgers(*db, *settings);
  const int64_t other = ledgers.create("第二本", "CNY");
  maturing("第一本的定期", DateTime::local(2026, 5, 1));
  maturing("第二本的定期", DateTime::local(2026, 5, 1), AccountKind::cash, std::nullopt, other);
  // Switching the current ledger changes what the default currentLedgerId hook returns, so only
  // the second ledger's maturity is exported.
  ledgers.switchTo(other);
  supported().exportNow();
  ASSERT_EQ(doc()["maturities"].size(), 1u);
  EXPECT_EQ(doc()["maturities"][0]["account"], "第二本的定期");
}

TEST_F(WatchlistExporterTest, AStaleTemporaryFileIsReplacedAndALinkNeverFollowed) {
  fs::create_directories(out);
  const fs::path elsewhere = dir / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep me";
  // The stale temporary path is a symbolic link to a file outside out.
  fs::create_symlink(elsewhere, out / "watchlist.json.tmp");
  supported().exportNow();
  // The write does not go through the link: its target keeps its text, and the link itself is gone
  // afterwards.
  EXPECT_EQ(readFile(elsewhere), "keep me");
  EXPECT_EQ(entries(), (std::set<std::string>{"watchlist.json"}));
  EXPECT_EQ(doc()["version"], 1);

  // A leftover partial temporary file does not block the next export.
  std::ofstream(out / "watchlist.json.tmp") << "half a list";
  fixed.advance(1000);
  exporter->exportNow();
  EXPECT_EQ(entries(), (std::set<std::string>{"watchlist.json"}));
  // The one-second advance gives 09:00:01, which proves that this file comes from the second
  // write.
  EXPECT_EQ(doc()["generatedAt"], "2026-03-14T09:00:01+08:00");
}

TEST(WatchlistErrorText, ByKindOfFailure) {
  auto text = [](auto error) { return watchlistErrorText(std::make_exception_ptr(error)); };
  // A filesystem_error with a code shows that code in parentheses, whether its category is generic
  // or system; EACCES appears as 13.
  EXPECT_EQ(text(fs::filesystem_error("x", std::error_code(EACCES, std::generic_category()))), "写入清单失败（13）");
  EXPECT_EQ(text(fs::filesystem_error("x", std::error_code(28, std::system_category()))), "写入清单失败（28）");
  // A zero code gives the text without parentheses.
  EXPECT_EQ(text(fs::filesystem_error("x", std::error_code())), "写入清单失败");
  EXPECT_EQ(text(std::runtime_error("database is locked")), "导出失败");
  EXPECT_EQ(text(42), "导出失败");
  // Any other exception, a thrown non-exception value such as 42, and a null exception_ptr all
  // give the generic failure text.
  EXPECT_EQ(watchlistErrorText(nullptr), "导出失败");
}

// This platform has no iCloud Drive: the export reports itself unsupported, writes nothing and
// leaves every status setting alone, whatever the switch says.
TEST_F(WatchlistExporterTest, ThisPlatformWritesNothingAndTouchesNoSetting) {
#ifdef __APPLE__
  GTEST_SKIP() << "the export is supported here";
#endif
  EXPECT_FALSE(watchlistExportSupported());
  {
    // Even with HOME pointing at a real directory, this platform offers no default folder.
    testing::ScopedEnv home("HOME", dir.str().c_str());
    EXPECT_EQ(defaultWatchlistDirectory(), std::nullopt);
  }
  settings->set(kWatchlistExportKey, "on");
  settings->set(kWatchlistLastExportErrorKey, "旧的错误");
  // The snapshot includes the switch turned on and an old error, so any write or status update
  // would change it.
  const auto before = watchlistSettings();

  // The platform's own hooks, with a folder that would be writable.
  exporter = std::make_unique<WatchlistExporter>(
      *settings, *accounts, *trades,
      WatchlistExporterHooks{.folder = [this] { return std::optional<std::string>(out.string()); }});
  // The hooks set no isSupported, so the platform's own answer, "unsupported", is used.
  EXPECT_FALSE(exporter->isSupported());
  exporter->exportIfEnabled();
  exporter->exportNow();
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(watchlistSettings(), before);
  // Neither the automatic nor the forced pass wrote anything, despite the writable folder and the
  // switch being on.
  EXPECT_EQ(exporter->writes(), 0);

  // Without a folder either: still no "找不到家目录".
  exporter = std::make_unique<WatchlistExporter>(*settings, *accounts, *trades);
  // With default hooks there is no folder either, yet no folder error is stored: the support check
  // comes first.
  exporter->exportNow();
  EXPECT_EQ(watchlistSettings(), before);
}

}  // namespace
}  // namespace vellumar
