/*
 * Builds changed copies of a diary filter and turns its from and to days into a half-open range of
 * local midnights.
 */
#include "features/memo/domain/memo_filter.h"

#include "core/utils/text.h"

namespace vellumar {

MemoFilter MemoFilter::copy(const MemoFilterChanges& c) const {
  MemoFilter out = *this;
  // The clear flag is tested first, so {.kind = x, .clearKind = true} leaves no kind.
  if (c.clearKind)
    out.kind = std::nullopt;
  else if (c.kind)
    out.kind = c.kind;
  if (c.q) out.q = *c.q;
  if (c.includeArchived) out.includeArchived = *c.includeArchived;
  if (c.clearFrom)
    out.from = std::nullopt;
  else if (c.from)
    out.from = c.from;
  if (c.clearTo)
    out.to = std::nullopt;
  else if (c.to)
    out.to = c.to;
  return out;
}

bool MemoFilter::isDefault() const {
  // q is trimmed only here, so a keyword of spaces still counts as default.
  return !kind && text::trim(q).empty() && !includeArchived && !from && !to;
}

std::optional<DateTime> MemoFilter::fromBound() const {
  if (!from) return std::nullopt;
  const DateTime day = from->toLocal();
  // Keeps only the local date: 15:30 on a day gives that day's 00:00.
  return DateTime::local(day.year(), day.month(), day.day());
}

std::optional<DateTime> MemoFilter::toBound() const {
  if (!to) return std::nullopt;
  const DateTime day = to->toLocal();
  // mktime normalises day 32 into the next month (and 13 into the next year).
  return DateTime::local(day.year(), day.month(), day.day() + 1);
}

}  // namespace vellumar
