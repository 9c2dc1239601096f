#include "features/asset_history/data/asset_history_repository.h"

#include <exception>
#include <map>

#include "core/db/table.h"
#include "core/errors.h"
#include "core/model/enums.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/asset_history/domain/net_worth.h"
#include "features/settings/data/fx_repository.h"

namespace vellumar {

AssetHistoryRepository::AssetHistoryRepository(db::Database& db) : db_(db) {
  fxSource_ = [&db] { return FxRepository(db).loadTable(); };
}

NetWorth AssetHistoryRepository::currentNetWorth(const Ledger& ledger) {
  FxTable fx = fxSource_();
  // Only the columns the result holds: an agent asks for this often, and a whole account row
  // (every column read and converted) costs several times what these do.
  std::map<int64_t, std::string> groups;
  auto groupRows = db_.prepare("SELECT \"id\", \"name\" FROM \"account_groups\" WHERE \"ledger_id\" = ?");
  groupRows.bind(1, ledger.id);
  while (groupRows.step()) groups[groupRows.columnInt64(0)] = groupRows.columnText(1);

  std::vector<NetWorthAccount> counted;
  auto rows = db_.prepare(
      "SELECT \"id\", \"name\", \"kind\", \"group_id\", \"currency\", \"balance_minor\" FROM \"accounts\" "
      "WHERE \"ledger_id\" = ? AND \"include_in_stats\" = 1 AND \"hidden\" = 0 ORDER BY \"sort_order\", \"id\"");
  rows.bind(1, ledger.id);
  while (rows.step()) {
    // A kind this build does not know fails the read, as reading the whole account does.
    const AccountKind kind = db::ValueTraits<AccountKind>::read(rows, 2);
    counted.push_back({rows.columnInt64(0), rows.columnText(1), std::string(enums::name(kind)),
                       rows.columnOptInt64(3), rows.columnText(4), rows.columnInt64(5)});
  }
  return computeNetWorth(ledger.baseCurrency, counted, groups, fx);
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
  return db::select<AssetDay>(db_, "WHERE \"ledger_id\" = ? AND \"day\" >= ? ORDER BY \"day\"", ledgerId, firstDay);
}

std::unique_ptr<AssetDaysWatcher> AssetHistoryRepository::watch(int64_t ledgerId, const std::string& firstDay) {
  return std::make_unique<AssetDaysWatcher>(db_, std::vector<std::string>{"asset_daily"},
                                            [&db = db_, ledgerId, firstDay] { return AssetHistoryRepository(db).list(ledgerId, firstDay); });
}

}  // namespace vellumar
