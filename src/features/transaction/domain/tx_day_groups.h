#pragma once
// What the transactions page shows above its rows: income and expense totals, the list grouped by
// local calendar day (newest first, as the query returns it) and the text of a day header.
//
//   FxTable fx = ...;
//   TxAmountConverter toBase = [&](int64_t minor, const std::string& ccy) {
//     return fx.convert(minor, ccy, ledger.baseCurrency);
//   };
//   auto items = groupByDay(records, toBase);   // header, its rows, next header, ...
//   auto totals = TxTotals::of(records, toBase);
//   dayHeaderLabel(DateTime::local(2025, 3, 5));  // "3月5日 周三"
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/tables/transactions.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

// Converts an amount of one currency into the currency the totals are shown in.
using TxAmountConverter = std::function<int64_t(int64_t minor, const std::string& currency)>;

struct TxTotals {
  int64_t income = 0;
  int64_t expense = 0;

  // income − expense; ArgumentError "金额超出范围" when that leaves int64.
  int64_t balance() const;

  // Income items add to income, expense items to expense; transfers to neither.
  static TxTotals of(const std::vector<std::pair<int64_t, TxType>>& items);
  // The same over stored transactions, each amount converted first (when a converter is given).
  static TxTotals of(const std::vector<TxRecord>& records, const TxAmountConverter& convert = nullptr);

  friend bool operator==(const TxTotals&, const TxTotals&) = default;
};

// One entry of the grouped list: a day header (day + totals, record null) or a transaction.
struct TxListItem {
  DateTime day;                       // local midnight of the day (headers only)
  TxTotals totals;                    // headers only
  const TxRecord* record = nullptr;   // transactions only; points into the grouped list

  bool isHeader() const { return record == nullptr; }
};

// Local midnight of the calendar day of `at`.
DateTime localDayOf(const DateTime& at);

// Walks the list in its order and starts a new group whenever the local day changes. A header's
// totals are converted with `convert` like the page's totals, so amounts of different currencies
// are never added as they are. The items point into `records`, which must outlive them.
std::vector<TxListItem> groupByDay(const std::vector<TxRecord>& records, const TxAmountConverter& convert = nullptr);

// "3月5日 周三": month and day without leading zeros, then the weekday (Monday first).
std::string dayHeaderLabel(const DateTime& day);

}  // namespace vellumar
