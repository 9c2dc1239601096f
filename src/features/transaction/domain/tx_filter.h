#pragma once
// The query of a transaction list: [from, to) on the time of the transaction, an optional type
// and an optional keyword searched in the note and the counterparty.
//
//   TxFilter f{monthStart(now), nextMonthStart(now)};
//   auto g = f.copyWith({.keyword = [] { return std::optional<std::string>("午饭"); }});
//   auto h = g.copyWith({.keyword = [] { return std::optional<std::string>(); }});  // clears it
#include <functional>
#include <optional>
#include <string>

#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

struct TxFilter;

// Arguments of TxFilter::copyWith. `from`/`to` replace when given. `type`/`keyword` are
// producers so they can clear a field: absent keeps it, a producer returning nothing clears it.
struct TxFilterChanges {
  std::optional<DateTime> from = std::nullopt;
  std::optional<DateTime> to = std::nullopt;
  std::function<std::optional<TxType>()> type = nullptr;
  std::function<std::optional<std::string>()> keyword = nullptr;
};

struct TxFilter {
  DateTime from;                       // inclusive
  DateTime to;                         // exclusive
  std::optional<TxType> type = std::nullopt;          // nothing: every type
  std::optional<std::string> keyword = std::nullopt;  // nothing or blank: no search (kept as typed)

  TxFilter copyWith(const TxFilterChanges& changes = {}) const;

  // The whole month of `at` (local): the first day at 00:00 up to the first of the next month,
  // every type, no keyword. The transactions page starts with the month of now.
  static TxFilter monthOf(const DateTime& at);

  friend bool operator==(const TxFilter&, const TxFilter&) = default;
};

}  // namespace vellumar
