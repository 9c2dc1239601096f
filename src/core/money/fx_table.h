#pragma once
// CNY per unit of each currency; the one place where an amount changes currency.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/money/decimal.h"

namespace vellumar {

// Codes in the order they were first added.
class OrderedCodeSet {
 public:
  void add(const std::string& code);
  bool contains(const std::string& code) const { return set_.count(code) > 0; }
  const std::vector<std::string>& items() const { return items_; }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

 private:
  std::vector<std::string> items_;
  std::set<std::string> set_;
};

class FxTable {
 public:
  FxTable() : FxTable(std::map<std::string, Decimal>{}) {}
  // Copies the map; "CNY" is always 1 whatever the map says.
  explicit FxTable(std::map<std::string, Decimal> rates);

  // CNY per unit; a code without a rate, or with rate 0, counts as 1 and is noted missing.
  Decimal rateOf(const std::string& code);
  // Exact through CNY; a non-terminating quotient is cut after 8 places; then nearest hundredth.
  int64_t convert(int64_t minor, const std::string& from, const std::string& to);

  const std::map<std::string, Decimal>& rates() const { return rates_; }
  // Every code a lookup found without a usable rate; grows with lookups, never shrinks.
  const OrderedCodeSet& missing() const { return missing_; }

 private:
  std::map<std::string, Decimal> rates_;
  OrderedCodeSet missing_;
};

}  // namespace vellumar
