/*
 * Formats amounts and shares for the report charts and tables, and groups category or asset
 * amounts into donut data. shareTableOf and assetDistributionOf are the two assemblers. Each
 * totals its amounts, builds per-row share texts, then hands its pairs to donutPercents, and
 * shareTableOf also folds them with foldToEight first. Percent texts come from percentText on wide
 * integers, so no floating-point rounding is involved.
 */
#include "features/report/domain/chart_values.h"

#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "features/report/domain/percent_text.h"

namespace vellumar {

std::string shortAmountLabel(int64_t minor) {
  // This is checked first, so no figure is formatted while privacy mode is on; the relaxed load
  // only needs the flag's value, with no ordering against other data.
  if (privacyModeOn.load(std::memory_order_relaxed)) return "***";
  // Negating INT64_MIN would overflow, so the magnitude is taken as -(minor + 1) + 1 in unsigned
  // arithmetic.
  const uint64_t magnitude = minor < 0 ? static_cast<uint64_t>(-(minor + 1)) + 1 : static_cast<uint64_t>(minor);
  const uint64_t units = magnitude / 100;
  const std::string sign = minor < 0 ? "-" : "";
  if (units < 10000) return sign + std::to_string(units);
  // For minor 12345678, units is 123456 and (123456 + 500) / 1000 gives 123 tenths, printed as
  // 12.3 with the suffix.
  const uint64_t tenths = (units + 500) / 1000;  // units ÷ 10000 in tenths, half away from zero
  return sign + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "万";
}

std::vector<LabelledAmount> foldToEight(const std::vector<LabelledAmount>& items) {
  if (items.size() <= 8) return items;
  // Seven items are kept so that with the rest item the list has exactly eight; ten items become
  // seven plus the sum of items 8 to 10.
  std::vector<LabelledAmount> out(items.begin(), items.begin() + 7);
  MinorSum rest;
  for (std::size_t i = 7; i < items.size(); ++i) rest += items[i].second;
  out.emplace_back(kOtherLabel, rest.value());
  return out;
}

std::string savingRateText(const MonthFlow& flow) {
  if (flow.incomeMinor == 0) return kNoValue;
  // The difference is taken in 128 bits so it cannot overflow; income 2000 with expense 3000 gives
  // -50.0%.
  return percentText(static_cast<__int128>(flow.incomeMinor) - flow.expenseMinor, flow.incomeMinor);
}

std::string shareText(int64_t amountMinor, int64_t totalMinor) {
  if (totalMinor == 0) return "0.0%";
  return percentText(amountMinor, totalMinor);
}

std::vector<std::string> donutPercents(const std::vector<LabelledAmount>& items) {
  __int128 total = 0;  // exact: no list is long enough to leave 128 bits
  for (const auto& item : items) total += item.second;
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(total == 0 ? std::string("0%") : percentText(item.second, total));
  return out;
}

ShareTable shareTableOf(std::vector<CategoryShare> shares) {
  MinorSum total;
  std::vector<LabelledAmount> pairs;
  pairs.reserve(shares.size());
  for (const auto& s : shares) {
    total += s.amountMinor;
    pairs.emplace_back(s.label, s.amountMinor);
  }
  ShareTable out;
  out.shareTexts.reserve(shares.size());
  // Table texts use the total over all shares; the donut's total is the same sum because folding
  // only merges items.
  for (const auto& s : shares) out.shareTexts.push_back(shareText(s.amountMinor, total.value()));
  out.donut = foldToEight(pairs);
  out.donutPercents = donutPercents(out.donut);
  out.shares = std::move(shares);
  return out;
}

AssetDistribution assetDistributionOf(const std::vector<LabelledAmount>& groups, int64_t assetsMinor,
                                      int64_t liabilitiesMinor) {
  AssetDistribution out;
  for (const auto& [label, minor] : groups) {
    // Groups at or below 0 are left out of both the rows and the donut, so a negative group never
    // shrinks the donut's total.
    if (minor <= 0) continue;
    out.donut.emplace_back(label, minor);
    // The row's percent is against assetsMinor, not against the sum of the groups kept.
    out.rows.push_back({label, minor, assetsMinor > 0 ? percentText(minor, assetsMinor) : std::string(kNoValue)});
  }
  out.donutPercents = donutPercents(out.donut);
  out.liabilitiesMinor = liabilitiesMinor;
  out.netMinor = subMinor(assetsMinor, liabilitiesMinor);
  return out;
}

}  // namespace vellumar
