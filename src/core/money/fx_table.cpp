#include "core/money/fx_table.h"

#include "core/money/amount_range.h"
#include "core/money/money.h"

namespace vellumar {

void OrderedCodeSet::add(const std::string& code) {
  if (set_.insert(code).second) items_.push_back(code);
}

FxTable::FxTable(std::map<std::string, Decimal> rates) : rates_(std::move(rates)) {
  rates_["CNY"] = Decimal::fromInt(1);
}

Decimal FxTable::rateOf(const std::string& code) {
  const auto it = rates_.find(code);
  if (it == rates_.end() || it->second.isZero()) {
    missing_.add(code);
    return Decimal::fromInt(1);
  }
  return it->second;
}

int64_t FxTable::convert(int64_t minor, const std::string& from, const std::string& to) {
  if (from == to) return minor;
  const Decimal fromRate = rateOf(from);
  const Decimal toRate = rateOf(to);
  const Decimal cny = Money::toDecimal(minor) * fromRate;
  const Decimal quotient = (cny / toRate).cutIfNonTerminating(8);
  // Past the int64 range the figure is refused, never clamped into one that reads as true.
  return minorFromDecimalChecked(quotient);
}

}  // namespace vellumar
