/*
 * Sums income and expense, splits a newest-first transaction list into local-day groups and
 * formats day headers. groupByDay walks the records once, closing the open group whenever a row's
 * local date differs from that group's first row; close writes the header with converted totals,
 * then one pointer item per row.
 */
#include "features/transaction/domain/tx_day_groups.h"

#include <ctime>

#include "core/money/minor_units.h"

namespace vellumar {

int64_t TxTotals::balance() const { return subMinor(income, expense); }

// Evaluates balance() only for its range check, so totals whose difference leaves int64 are
// refused.
TxTotals TxTotals::of(const std::vector<std::pair<int64_t, TxType>>& items) {
  TxTotals t;
  for (const auto& [minor, type] : items) {
    if (type == TxType::income) t.income = addMinor(t.income, minor);
    else if (type == TxType::expense) t.expense = addMinor(t.expense, minor);
  }
  (void)t.balance();
  return t;
}

TxTotals TxTotals::of(const std::vector<TxRecord>& records, const TxAmountConverter& convert) {
  TxTotals t;
  for (const auto& r : records) {
    // Transfers are skipped before converting, so the converter is never called for them.
    if (r.type == TxType::transfer) continue;
    const int64_t minor = convert ? convert(r.amountMinor, r.currency) : r.amountMinor;
    if (r.type == TxType::income) t.income = addMinor(t.income, minor);
    else t.expense = addMinor(t.expense, minor);
  }
  (void)t.balance();  // totals whose balance leaves int64 are refused as a whole
  return t;
}

DateTime localDayOf(const DateTime& at) {
  const DateTime local = at.toLocal();
  return DateTime::local(local.year(), local.month(), local.day());
}

std::vector<TxListItem> groupByDay(const std::vector<TxRecord>& records, const TxAmountConverter& convert) {
  std::vector<TxListItem> items;
  // One item per record plus roughly one header per four rows; more headers only grow the vector.
  items.reserve(records.size() + records.size() / 4 + 1);
  std::size_t groupStart = 0;
  DateTime groupDay;
  // An empty range emits nothing, so an empty input gives an empty result.
  auto close = [&](std::size_t end) {
    if (groupStart == end) return;
    TxListItem header;
    header.day = groupDay;
    for (std::size_t i = groupStart; i < end; ++i) {
      const TxRecord& r = records[i];
      if (r.type == TxType::transfer) continue;
      const int64_t minor = convert ? convert(r.amountMinor, r.currency) : r.amountMinor;
      if (r.type == TxType::income) header.totals.income = addMinor(header.totals.income, minor);
      else header.totals.expense = addMinor(header.totals.expense, minor);
    }
    items.push_back(header);
    for (std::size_t i = groupStart; i < end; ++i) {
      TxListItem row;
      row.record = &records[i];
      items.push_back(row);
    }
    groupStart = end;
  };
  // One localtime_r per row; the day's midnight is built only when the day changes.
  int groupKey = -1;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const time_t secs = static_cast<time_t>(records[i].occurredAt.seconds());
    std::tm fields{};
    localtime_r(&secs, &fields);
    // One int per date, since tm_mon < 13 and tm_mday < 32; 2025-03-05 gives (125·13+2)·32+5 =
    // 52069.
    const int key = (fields.tm_year * 13 + fields.tm_mon) * 32 + fields.tm_mday;
    if (i > groupStart && key != groupKey) close(i);
    if (i == groupStart) {
      groupKey = key;
      groupDay = DateTime::local(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    }
  }
  close(records.size());
  return items;
}

std::string dayHeaderLabel(const DateTime& day) {
  // weekday() 3 gives index 2, "周三".
  static const char* const kWeekdays[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
  const DateTime local = day.toLocal();
  return std::to_string(local.month()) + "月" + std::to_string(local.day()) + "日 " +
         kWeekdays[(local.weekday() - 1) % 7];
}

}  // namespace vellumar
