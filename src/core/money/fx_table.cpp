#include "core/money/fx_table.h"

#include <limits>
#include <optional>

#include "core/money/amount_range.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"

namespace vellumar {

namespace {

// minor × rate in hundredths, halves away from zero, by integer arithmetic: exactly what the
// rational path of convert gives into a currency worth 1 when the rate is a terminating decimal
// whose numerator and denominator fit 64 bits (every rate read from decimal text that is not
// absurd), since its product then needs no cut. Every foreign account of a CNY ledger is converted
// so, often, and this costs no allocation. Nothing for any other rate.
std::optional<__int128> timesTerminatingRate(int64_t minor, const Decimal& rate) {
  const mpq_class& q = rate.rational();
  if (!mpz_fits_slong_p(q.get_num_mpz_t()) || !mpz_fits_slong_p(q.get_den_mpz_t())) return std::nullopt;
  const long num = mpz_get_si(q.get_num_mpz_t());
  const long den = mpz_get_si(q.get_den_mpz_t());  // positive: the rational is canonical
  long rest = den;
  while (rest % 2 == 0) rest /= 2;
  while (rest % 5 == 0) rest /= 5;
  if (rest != 1) return std::nullopt;
  const __int128 product = static_cast<__int128>(minor) * num;
  __int128 whole = product / den;
  const __int128 remainder = product % den;
  if (2 * (remainder < 0 ? -remainder : remainder) >= den) whole += product < 0 ? -1 : 1;
  return whole;
}

}  // namespace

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
  // As rateOf, without copying the rate.
  static const Decimal one = Decimal::fromInt(1);
  const auto rate = [&](const std::string& code) -> const Decimal& {
    const auto it = rates_.find(code);
    if (it == rates_.end() || it->second.isZero()) {
      missing_.add(code);
      return one;
    }
    return it->second;
  };
  const Decimal& fromRate = rate(from);
  const Decimal& toRate = rate(to);
  // Past the int64 range the figure is refused, never clamped into one that reads as true.
  if (toRate == one) {
    if (const auto product = timesTerminatingRate(minor, fromRate)) {
      if (*product > std::numeric_limits<int64_t>::max() || *product < std::numeric_limits<int64_t>::min())
        throw AmountOutOfRangeError(kAmountOutOfRange);
      return static_cast<int64_t>(*product);
    }
  }
  const Decimal cny = Money::toDecimal(minor) * fromRate;
  const Decimal quotient = (cny / toRate).cutIfNonTerminating(8);
  return minorFromDecimalChecked(quotient);
}

}  // namespace vellumar
