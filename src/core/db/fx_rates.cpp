#include "core/db/fx_rates.h"

#include <map>
#include <string>

#include "core/db/table.h"
#include "core/money/decimal.h"
#include "core/money/fx_rate_rule.h"

namespace vellumar {

FxTable fxTableOf(const std::vector<FxRate>& rows) {
  std::map<std::string, Decimal> rates;
  for (const FxRate& row : rows) {
    // A rate outside the rule (an earlier build's 0, or 20000 that would overflow a large amount)
    // is kept as stored but is no rate: the currency counts as missing until one is set.
    if (auto rate = Decimal::parse(row.cnyPerUnit); rate && !fxRateProblem(*rate)) rates[row.currency] = *rate;
  }
  return FxTable(std::move(rates));
}

std::vector<FxRate> readFxRates(db::Database& db) { return db::select<FxRate>(db, "ORDER BY \"currency\""); }

FxTable readFxTable(db::Database& db) { return fxTableOf(readFxRates(db)); }

}  // namespace vellumar
