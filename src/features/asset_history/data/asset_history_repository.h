#pragma once
// A ledger's current net worth and its daily history (table asset_daily: one row per ledger and
// local day, the day's last capture).
//
//   AssetHistoryRepository history(db);            // the window's AppDatabase or the server's
//   NetWorth nw = history.currentNetWorth(ledger);  nw.toJson();   // key order: see net_worth.h
//   history.captureToday(ledgerId);                // upserts today's row; skips the demo ledger
//   history.captureAll();                          // every ledger in turn; see below
//   auto w = history.watch(ledgerId, "2026-01-01");// rows from that day on, by day
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/db/query_watcher.h"
#include "core/db/sqlite.h"
#include "core/db/tables/all.h"
#include "core/money/fx_table.h"
#include "features/asset_history/domain/net_worth.h"
#include "features/ledger/data/demo_ledger.h"

namespace vellumar {

// The demo ledger (kDemoLedgerName) never gets asset history.

using AssetDaysWatcher = db::QueryWatcher<std::vector<AssetDay>>;

class AssetHistoryRepository {
 public:
  explicit AssetHistoryRepository(db::Database& db);

  // Counted accounts: include_in_stats and not hidden, by sort order then id; rates loaded afresh.
  NetWorth currentNetWorth(const Ledger& ledger);
  // Writes today's row of the ledger (one upsert); nothing for a missing ledger or the demo ledger.
  void captureToday(int64_t ledgerId);
  // captureToday for every ledger; a ledger whose figures are refused (an account past the
  // amount range) writes nothing and the others are still captured; the first such error is
  // thrown once all are done.
  void captureAll();
  // The ledger's rows whose day is not before firstDay ("YYYY-MM-DD", text order), by day.
  std::vector<AssetDay> list(int64_t ledgerId, const std::string& firstDay);
  std::unique_ptr<AssetDaysWatcher> watch(int64_t ledgerId, const std::string& firstDay);

  // Where the exchange-rate table comes from (default: the stored rates, read at every computation).
  void setFxTableSource(std::function<FxTable()> source) { fxSource_ = std::move(source); }

 private:
  db::Database& db_;
  std::function<FxTable()> fxSource_;
};

}  // namespace vellumar
