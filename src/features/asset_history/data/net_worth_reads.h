#pragma once
// A ledger's current net worth read from the file: only the columns the result holds, all in one
// read transaction, each counted account's line handed on as it is read (a reply can be written
// while the rows come; the result's accounts stay empty).
//
//   auto nw = readNetWorth(db, ledgerId, [&](const NetWorthLine& line) { write(line); });
//   if (!nw) ...no such ledger...
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/db/sqlite.h"
#include "core/money/fx_table.h"
#include "features/asset_history/domain/net_worth.h"

namespace vellumar {

// The statements, in the order they run: the ledger's base currency (only when asked by id), the
// rates of the currencies its counted accounts hold and of the base, its groups' names, its
// counted accounts (include_in_stats and not hidden, by sort order then id). Each is bound to the
// ledger id; the rates to the base currency, then the ledger id.
struct NetWorthStatements {
  static constexpr const char* ledger = "SELECT \"base_currency\" FROM \"ledgers\" WHERE \"id\" = ?";
  static constexpr const char* rates =
      "SELECT \"currency\", \"cny_per_unit\" FROM \"fx_rates\" WHERE \"currency\" = ? OR \"currency\" IN "
      "(SELECT \"currency\" FROM \"accounts\" WHERE \"ledger_id\" = ? AND \"include_in_stats\" = 1 AND \"hidden\" = 0)";
  static constexpr const char* groups = "SELECT \"id\", \"name\" FROM \"account_groups\" WHERE \"ledger_id\" = ?";
  static constexpr const char* accounts =
      "SELECT \"id\", \"name\", \"kind\", \"group_id\", \"currency\", \"balance_minor\" FROM \"accounts\" "
      "WHERE \"ledger_id\" = ? AND \"include_in_stats\" = 1 AND \"hidden\" = 0 ORDER BY \"sort_order\", \"id\"";
};

using NetWorthLineSink = std::function<void(const NetWorthLine&)>;

// For a ledger whose base currency is known. `fxSource` gives the rates to convert with; empty,
// the stored rates of the currencies that matter are read with the rest.
NetWorth readNetWorth(db::Database& db, int64_t ledgerId, const std::string& baseCurrency,
                      const std::function<FxTable()>& fxSource, const NetWorthLineSink& line);
// For the ledger of this id, with the stored rates; nothing when there is no such ledger.
std::optional<NetWorth> readNetWorth(db::Database& db, int64_t ledgerId, const NetWorthLineSink& line);

}  // namespace vellumar
