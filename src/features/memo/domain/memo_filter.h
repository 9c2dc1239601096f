#pragma once
// What the investment diary lists: kind, keyword, archived entries, and a range of local days.
//
//   MemoFilter f;                                          // every kind, no keyword, no archive
//   f = f.copy({.kind = InvestmentMemoKind::decision, .q = "止损"});
//   f = f.copy({.from = day1, .to = day2});                // whole local days, both included
//   f = f.copy({.clearKind = true, .clearFrom = true});    // a clear flag wins over a value
//   f.isDefault();
// q and includeArchived have no clear flag: pass "" or false. Only the local calendar day of
// from and to counts; their time of day is ignored.
#include <optional>
#include <string>

#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

struct MemoFilterChanges {
  std::optional<InvestmentMemoKind> kind = std::nullopt;
  std::optional<std::string> q = std::nullopt;
  std::optional<bool> includeArchived = std::nullopt;
  std::optional<DateTime> from = std::nullopt;
  std::optional<DateTime> to = std::nullopt;
  bool clearKind = false;
  bool clearFrom = false;
  bool clearTo = false;
};

struct MemoFilter {
  std::optional<InvestmentMemoKind> kind = std::nullopt;  // nothing: every kind
  std::string q = "";                                     // blank: no keyword (kept as typed)
  bool includeArchived = false;
  std::optional<DateTime> from = std::nullopt;
  std::optional<DateTime> to = std::nullopt;

  MemoFilter copy(const MemoFilterChanges& changes = {}) const;
  // No kind, a blank keyword, archived entries hidden, no dates.
  bool isDefault() const;

  // Local midnight of from's day: the first second an entry may have.
  std::optional<DateTime> fromBound() const;
  // Local midnight of the day after to's day: the first second past the range (31 December
  // rolls into 1 January of the next year).
  std::optional<DateTime> toBound() const;

  friend bool operator==(const MemoFilter&, const MemoFilter&) = default;
};

}  // namespace vellumar
