/*
 * Computes a ledger's net worth from its counted accounts and writes one asset_daily row per
 * ledger and day through an upsert. currentNetWorth gathers the per-account lines using fxSource_;
 * captureToday and captureAll build on it, and list and watch read the stored rows back.
 */
#include "features/asset_history/data/asset_history_repository.h"

#include <exception>
#include <map>

#include "core/db/table.h"
#include "core/errors.h"
#include "core/model/enums.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/asset_history/data/net_worth_reads.h"
#include "features/asset_history/domain/net_worth.h"

namespace vellumar {

AssetHistoryRepository::AssetHistoryRepository(db::Database& db) : db_(db) {}

NetWorth AssetHistoryRepository::currentNetWorth(const Ledger& ledger) {
  std::vector<NetWorthLine> lines;
  // The callback collects each account line as it is read, and the lines then become nw.accounts.
  NetWorth nw = readNetWorth(db_, ledger.id, ledger.baseCurrency, fxSource_, [&](const NetWorthLine& l) { lines.push_back(l); });
  nw.accounts = std::move(lines);
  return nw;
}

void AssetHistoryRepository::captureToday(int64_t ledgerId) {
  const auto ledger = db::selectOne<Ledger>(db_, "WHERE \"id\" = ?", ledgerId);
  if (!ledger || ledger->name == kDemoLedgerName) return;
  const DateTime now = clock::now();
  const auto nw = currentNetWorth(*ledger);

  AssetDailyCompanion row;
  row.set(&AssetDay::ledgerId, ledger->id)
      .set(&AssetDay::day, formatDate(now))
      .set(&AssetDay::baseCurrency, nw.baseCurrency)
      .set(&AssetDay::assetsMinor, nw.assetsMinor)
      .set(&AssetDay::liabilitiesMinor, nw.liabilitiesMinor)
      .set(&AssetDay::netMinor, nw.netMinor)
      .set(&AssetDay::accountsJson, nw.accountsJson().dump())
      .set(&AssetDay::missingFx, text::join(nw.missingFx, ","))
      .set(&AssetDay::updatedAt, now);
  db::upsert(db_, row);
}

void AssetHistoryRepository::captureAll() {
  // One ledger whose figures cannot be summed (an account past the range) keeps the others'
  // history; its own failure is passed on once they are done.
  std::exception_ptr first;
  for (const auto& ledger : db::select<Ledger>(db_)) {
    try {
      captureToday(ledger.id);
    } catch (const ArgumentError&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

std::vector<AssetDay> AssetHistoryRepository::list(int64_t ledgerId, const std::string& firstDay) {
  // Comparing days as text orders them correctly because the dates have a fixed "YYYY-MM-DD"
  // width.
  return db::select<AssetDay>(db_, "WHERE \"ledger_id\" = ? AND \"day\" >= ? ORDER BY \"day\"", ledgerId, firstDay);
}

std::unique_ptr<AssetDaysWatcher> AssetHistoryRepository::watch(int64_t ledgerId, const std::string& firstDay) {
  // The watcher reruns the query when asset_daily changes; its lambda holds a reference to the
  // database, so the database must outlive the watcher.
  return std::make_unique<AssetDaysWatcher>(db_, std::vector<std::string>{"asset_daily"},
                                            [&db = db_, ledgerId, firstDay] { return AssetHistoryRepository(db).list(ledgerId, firstDay); });
}

}  // namespace vellumar
