#include "core/db/fx_rates.h"

#include <map>
#include <string>

#include "core/db/table.h"
#include "core/money/decimal.h"

namespace vellumar {

FxTable fxTableOf(const std::vector<FxRate>& rows) {
  std::map<std::string, Decimal> rates;
  for (const FxRate& row : rows) {
    if (auto rate = Decimal::parse(row.cnyPerUnit)) rates[row.currency] = *rate;
  }
  return FxTable(std::move(rates));
}

std::vector<FxRate> readFxRates(db::Database& db) { return db::select<FxRate>(db, "ORDER BY \"currency\""); }

FxTable readFxTable(db::Database& db) { return fxTableOf(readFxRates(db)); }

}  // namespace vellumar
