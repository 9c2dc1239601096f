#pragma once
// A ledger file for the read tools, built through the repositories as the window would build it:
// two ledgers, accounts of several kinds and currencies in groups, trades in several markets
// (one symbol fully sold in one market and still held in another), ten recorded asset days, and
// advice sessions with action items. Times are local to Asia/Shanghai; the server process the
// tests start gets the same TZ.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/settings/data/fx_repository.h"
#include "core/db/settings_repository.h"
#include "features/trade/data/trade_repository.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::testing {

inline constexpr const char* kReadFixtureTz = "Asia/Shanghai";

struct ReadLedger {
  int64_t home = 0;    // "日常账本", CNY: the default ledger
  int64_t dollar = 0;  // "美元账本", USD
  // Groups of the home ledger.
  int64_t brokerGroup = 0, debtGroup = 0, reserveGroup = 0, spareGroup = 0;
  // Accounts of the home ledger.
  int64_t cash = 0, savings = 0, usd = 0, hkd = 0, card = 0, hiddenAccount = 0, outsideStats = 0;
  int64_t moutai = 0, btcHot = 0, btcCold = 0, tsla = 0;
  // Accounts of the dollar ledger.
  int64_t checking = 0;
  // Advice items of the home ledger, in id order: open, done, open without due date.
  int64_t actionOpen = 0, actionDone = 0, actionOpenNoDue = 0, actionOther = 0;
  int64_t dcaTrades = 0;  // trades of the dollar ledger
};

inline DateTime shanghai(int64_t y, int64_t mo, int64_t d, int64_t h = 10) { return DateTime::local(y, mo, d, h, 0); }

inline ReadLedger buildReadLedger(AppDatabase& db) {
  ReadLedger f;
  clock::ScopedFixedClock clockAt(shanghai(2024, 3, 1));
  SettingsRepository settings(db);
  LedgerRepository ledgers(db, settings);
  f.home = firstLedgerId(db);
  ledgers.rename(f.home, "日常账本", "CNY");
  f.dollar = ledgers.create("美元账本", "USD");

  AccountGroupRepository groups(db);
  // Made in an order unlike the listing's: the listing sorts by kind, then sort order, then name.
  f.debtGroup = groups.add(AccountKind::liability, f.home, "房贷车贷");
  f.spareGroup = groups.add(AccountKind::cash, f.home, "零钱");
  f.reserveGroup = groups.add(AccountKind::cash, f.home, "备用金");
  f.brokerGroup = groups.add(AccountKind::equity, f.home, "券商");
  groups.reorder({f.spareGroup});    // both cash groups at sort order 0: then by name
  groups.reorder({f.reserveGroup});
  groups.reorder({f.debtGroup, f.brokerGroup});  // equity at 1 still comes before liability at 0

  FxRepository(db).upsert("USD", "7.1", true);

  AccountRepository accounts(db);
  auto add = [&](int64_t ledger, const std::string& name, AccountKind kind, int64_t balance,
                 const std::string& currency = "CNY", std::optional<int64_t> group = std::nullopt,
                 std::optional<std::string> latestPrice = std::nullopt) {
    AccountDraft d = accountDraft(name, kind, balance, currency);
    d.groupId = group;
    d.latestPrice = latestPrice;
    return accounts.add(ledger, d);
  };
  f.cash = add(f.home, "现金", AccountKind::cash, 100000);
  f.savings = add(f.home, "招行储蓄", AccountKind::cash, 5000000, "CNY", f.reserveGroup);
  f.usd = add(f.home, "美元户", AccountKind::cash, 10000, "USD", f.spareGroup);
  f.hkd = add(f.home, "港币户", AccountKind::cash, 20000, "HKD");
  f.card = add(f.home, "招行信用卡", AccountKind::liability, 200000, "CNY", f.debtGroup);
  f.hiddenAccount = add(f.home, "旧钱包", AccountKind::cash, 99900);
  accounts.setHidden(f.hiddenAccount, true);
  {
    AccountDraft d = accountDraft("公积金", AccountKind::other, 300000);
    d.includeInStats = false;
    f.outsideStats = accounts.add(f.home, d);
  }
  f.moutai = add(f.home, "贵州茅台 600519", AccountKind::equity, 16000000, "CNY", f.brokerGroup, "1600");
  f.btcHot = add(f.home, "BTC 热钱包", AccountKind::crypto, 6000000, "CNY", std::nullopt, "60000");
  f.btcCold = add(f.home, "冷钱包 btc", AccountKind::crypto, 6100000, "CNY", std::nullopt, " 61000 ");
  f.tsla = add(f.home, "特斯拉 TSLA", AccountKind::equity, 0, "USD", f.brokerGroup, "待更新");
  f.checking = add(f.dollar, "Checking", AccountKind::cash, 250000, "USD");
  // The accounts page's order: sort order first, then id.
  db.run("UPDATE accounts SET sort_order = 5 WHERE id = ?", f.cash);
  db.run("UPDATE accounts SET sort_order = 1 WHERE id = ?", f.card);

  TradeRepository trades(db);
  auto trade = [&](int64_t ledger, DateTime when, TradeMarket market, const std::string& symbol,
                   const std::string& name, TradeSide side, const std::string& qty, const std::string& price,
                   int64_t amount, std::optional<std::string> stop = std::nullopt,
                   std::optional<std::string> target = std::nullopt) {
    return trades.save({.ledgerId = ledger, .tradeDate = when, .channel = "券商", .market = market,
                        .symbol = symbol, .name = name, .side = side, .quantity = qty, .price = price,
                        .amountMinor = amount, .stopLoss = stop, .takeProfit = target});
  };
  trade(f.home, shanghai(2024, 1, 5), TradeMarket::cnStock, "600519", "贵州茅台", TradeSide::buy, "100", "1500",
        15000000, "1425", "1800");
  trade(f.home, shanghai(2024, 1, 8), TradeMarket::crypto, "BTC", "比特币", TradeSide::buy, "0.5", "40000", 2000000,
        "35000", "80000");
  // AAPL: fully sold in the US market, still held in Hong Kong; "aapl" is another symbol.
  trade(f.home, shanghai(2024, 2, 1), TradeMarket::us, "AAPL", "苹果", TradeSide::buy, "10", "180", 1800 * 100);
  trade(f.home, shanghai(2024, 2, 20), TradeMarket::us, "AAPL", "苹果", TradeSide::sell, "10", "190", 1900 * 100);
  trade(f.home, shanghai(2024, 2, 2), TradeMarket::hk, "AAPL", "苹果港股", TradeSide::buy, "20", "180", 3600 * 100);
  trade(f.home, shanghai(2024, 2, 25), TradeMarket::hk, "AAPL", "苹果港股", TradeSide::sell, "5", "190", 950 * 100);
  trade(f.home, shanghai(2024, 2, 3), TradeMarket::us, "aapl", "小写代码", TradeSide::buy, "1", "180", 18000);
  // The stop-check cases price STP themselves; PLAIN has neither limit; TSLA's one account has no
  // usable price.
  trade(f.home, shanghai(2024, 3, 1), TradeMarket::us, "STP", "止损测试", TradeSide::buy, "1", "100", 10000, "95",
        "120");
  trade(f.home, shanghai(2024, 3, 1), TradeMarket::us, "PLAIN", "无计划", TradeSide::buy, "1", "10", 1000);
  trade(f.home, shanghai(2024, 3, 2), TradeMarket::us, "TSLA", "特斯拉", TradeSide::buy, "2", "200", 40000, "150");
  db.transaction([&] {
    for (int i = 0; i < 520; ++i) {
      trade(f.dollar, shanghai(2020, 1, 1).addDays(i), TradeMarket::us, "VOO", "标普500", TradeSide::buy, "1", "400",
            40000);
      ++f.dcaTrades;
    }
  });

  // Ten recorded days in March, the savings growing by 100.00 a day; one day for the other ledger.
  AssetHistoryRepository history(db);
  for (int day = 1; day <= 10; ++day) {
    clockAt.set(shanghai(2024, 3, day, 21).ms);
    accounts.setBalance(f.savings, 5000000 + day * 10000);
    history.captureToday(f.home);
  }
  history.captureToday(f.dollar);

  // Advice sessions and their action items.
  auto session = [&](int64_t ledger, const std::string& title) {
    return db::insert(db, db::Companion<AdviceSession>()
                              .set(&AdviceSession::ledgerId, ledger)
                              .set(&AdviceSession::providerName, "测试")
                              .set(&AdviceSession::model, "m")
                              .set(&AdviceSession::title, title)
                              .set(&AdviceSession::state, AdviceState::done));
  };
  auto action = [&](int64_t sessionId, const std::string& content, bool done, std::optional<DateTime> due) {
    return db::insert(db, db::Companion<AdviceAction>()
                              .set(&AdviceAction::sessionId, sessionId)
                              .set(&AdviceAction::content, content)
                              .set(&AdviceAction::done, done)
                              .set(&AdviceAction::dueDate, due)
                              .set(&AdviceAction::createdAt, shanghai(2024, 3, 5)));
  };
  const int64_t march = session(f.home, "三月复盘");
  f.actionOpen = action(march, "把应急金补到六个月", false, shanghai(2024, 3, 20, 0));
  // 01:00 in Shanghai is the day before in UTC: the due date is the local day.
  f.actionDone = action(march, "停掉不用的会员", true, shanghai(2024, 3, 9, 1));
  f.actionOpenNoDue = action(march, "整理保单", false, std::nullopt);
  f.actionOther = action(session(f.dollar, "美元配置"), "每月定投 VOO", false, std::nullopt);
  return f;
}

// The fixture ledger, built once per test program; each test works on a copy of its file.
struct ReadLedgerFile {
  ReadLedgerFile() {
    ScopedTz tz(kReadFixtureTz);
    auto db = AppDatabase::open(path().string());
    ids = buildReadLedger(*db);
  }
  std::filesystem::path path() const { return dir / "ledger.sqlite"; }
  TempDir dir;
  ReadLedger ids;
};

inline const ReadLedgerFile& readLedgerFile() {
  static const ReadLedgerFile file;
  return file;
}

// A copy of the fixture ledger, open in the test and served by a real `vellumar --mcp`.
class ReadToolsProcess : public McpProcessTest {
 protected:
  ReadToolsProcess() : McpProcessTest(kReadFixtureTz) {}
  void SetUp() override {
    const ReadLedgerFile& file = readLedgerFile();
    f = file.ids;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path from = file.path().string() + suffix;
      if (std::filesystem::exists(from)) std::filesystem::copy_file(from, path() + suffix);
    }
    db = AppDatabase::open(path());
    startServer();
  }

  void TearDown() override {
    McpProcessTest::TearDown();
    db.reset();
  }

  // A successful list result: JSON text only, no structured content.
  Json rows(const std::string& tool, const Json& args) {
    const Json r = call(tool, args);
    EXPECT_FALSE(r.contains("structuredContent")) << tool;
    return Json::parse(textOf(r));
  }
  static std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
  }

  ReadLedger f;
  std::unique_ptr<AppDatabase> db;
};

}  // namespace vellumar::testing
