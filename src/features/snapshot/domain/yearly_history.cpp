/*
 * Turns the manual yearly asset records and the per-year, per-channel profit-and-loss records into
 * two Markdown blocks, along with the numbers behind them. yearlyAssetRecords filters and orders
 * the asset records, and both the average surplus and the asset table are built from its result.
 * The P&L helpers each take the raw record list and feed renderPnlHistory, which also joins the
 * P&L with the asset records to estimate large outflows. Amounts and channel names always pass
 * through the Masker, and free-text notes appear only at level l0. Nothing is kept between calls.
 */
#include "features/snapshot/domain/yearly_history.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// Gives the note as trimOrNone returns it, or the dash when that is none. Both tables use it for
// their l0-only note column.
std::string noteCell(const std::optional<std::string>& note) {
  const auto trimmed = text::trimOrNone(note);
  return trimmed ? *trimmed : kDash;
}

}  // namespace

std::vector<SnapshotAssetRecord> yearlyAssetRecords(const std::vector<SnapshotAssetRecord>& records,
                                                    std::optional<std::size_t> last) {
  std::vector<SnapshotAssetRecord> out;
  // Month records and malformed periods are dropped here, so every later *yearOfPeriod on this
  // result has a value.
  std::copy_if(records.begin(), records.end(), std::back_inserter(out),
               [](const SnapshotAssetRecord& r) { return yearOfPeriod(r.period).has_value(); });
  // Comparing the period strings orders four-digit years correctly, for example "2019" < "2023".
  // stable_sort keeps duplicate periods in input order.
  std::stable_sort(out.begin(), out.end(),
                   [](const SnapshotAssetRecord& a, const SnapshotAssetRecord& b) { return a.period < b.period; });
  // Keeps the tail, that is the newest `last`. With 5 records and last = 3, the first 2 are
  // erased; a `last` at or above the size keeps them all.
  if (last && *last < out.size()) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(*last));
  return out;
}

std::optional<AvgSurplus> recentAvgSurplus(const std::vector<SnapshotAssetRecord>& records) {
  // At most the three newest yearly records. An empty result means there is no yearly record at
  // all, so the function returns nullopt.
  const auto latest = yearlyAssetRecords(records, 3);
  if (latest.empty()) return std::nullopt;
  std::vector<int64_t> surpluses;
  for (const auto& r : latest) surpluses.push_back(surplusOf(r));
  // `years` is the count actually averaged, 1 to 3; with two records, both surpluses are averaged
  // and years is 2.
  return AvgSurplus{*roundedMean(surpluses), static_cast<int64_t>(latest.size())};
}

std::string yearlyGrowthText(const std::vector<SnapshotAssetRecord>& yearly) {
  std::vector<const SnapshotAssetRecord*> recorded;
  for (const auto& r : yearly)
    if (r.netWorthMinor != 0 && yearOfPeriod(r.period)) recorded.push_back(&r);
  if (recorded.size() < 2) return "无法计算";
  const SnapshotAssetRecord& first = *recorded.front();
  const SnapshotAssetRecord& last = *recorded.back();
  // For example, 2019 at 100000 and 2023 at 146410 give a span of 4 and a ratio of 1.4641, whose
  // 4th root of 1.1 renders as 10.0%.
  const int64_t span = *yearOfPeriod(last.period) - *yearOfPeriod(first.period);
  // Guards the root: the span must be positive and both ends positive, so the ratio is above 0.
  if (span <= 0 || first.netWorthMinor <= 0 || last.netWorthMinor <= 0) return "无法计算";
  return AnnualRate::root(Decimal::fromInt(last.netWorthMinor) / Decimal::fromInt(first.netWorthMinor), span)
      .percentText();
}

std::vector<std::pair<int64_t, int64_t>> pnlByYear(const std::vector<SnapshotPnlRecord>& records) {
  std::vector<std::pair<int64_t, int64_t>> out;
  // `at` maps a year to its index in `out`, so the result keeps first-occurrence order while
  // repeats of a year are summed in place. For example, 2022:+5, 2021:-3, 2022:+2 give
  // [(2022,7),(2021,-3)].
  std::map<int64_t, std::size_t> at;
  for (const auto& r : records) {
    const auto [it, added] = at.emplace(r.year, out.size());
    if (added)
      out.emplace_back(r.year, r.pnlMinor);
    else
      out[it->second].second = addMinor(out[it->second].second, r.pnlMinor);
  }
  return out;
}

std::pair<int64_t, int64_t> pnlWinYears(const std::vector<std::pair<int64_t, int64_t>>& byYear) {
  // A year whose sum is exactly 0 is not a win.
  const auto wins = std::count_if(byYear.begin(), byYear.end(), [](const auto& y) { return y.second > 0; });
  return {static_cast<int64_t>(byYear.size()), static_cast<int64_t>(wins)};
}

std::optional<SnapshotPnlRecord> pnlMaxLoss(const std::vector<SnapshotPnlRecord>& records) {
  std::optional<SnapshotPnlRecord> worst;
  for (const auto& r : records)
    if (r.pnlMinor < 0 && (!worst || r.pnlMinor < worst->pnlMinor)) worst = r;
  return worst;
}

std::vector<ChannelSummary> pnlChannelSummary(const std::vector<SnapshotPnlRecord>& records) {
  // Per-channel accumulator: the distinct years, the summed P&L, the sum of per-record rates and
  // how many records had a rate.
  struct Acc {
    std::set<int64_t> years;
    MinorSum pnl;
    Decimal rateSum;
    int64_t rated = 0;
  };
  std::vector<std::string> order;
  std::map<std::string, Acc> by;
  for (const auto& r : records) {
    const auto [it, added] = by.try_emplace(r.channel);
    if (added) order.push_back(r.channel);
    Acc& acc = it->second;
    acc.years.insert(r.year);
    acc.pnl += r.pnlMinor;
    // A rate needs a principal of at least 1; other records still add to the P&L. The mean is
    // unweighted, so rates of 10% and 30% average 20% whatever the principals.
    if (r.principalMinor && *r.principalMinor >= 1) {
      acc.rateSum += Decimal::fromInt(r.pnlMinor) / Decimal::fromInt(*r.principalMinor);
      ++acc.rated;
    }
  }
  std::vector<ChannelSummary> out;
  for (const std::string& channel : order) {
    const Acc& acc = by.at(channel);
    ChannelSummary row;
    // avgRate stays unset when no record of the channel had a rate.
    if (acc.rated > 0) row.avgRate = acc.rateSum / Decimal::fromInt(acc.rated);
    row.channel = channel;
    row.pnlMinor = acc.pnl.value();
    row.years = static_cast<int64_t>(acc.years.size());
    out.push_back(std::move(row));
  }
  std::sort(out.begin(), out.end(), [](const ChannelSummary& a, const ChannelSummary& b) {
    if (a.pnlMinor != b.pnlMinor) return a.pnlMinor > b.pnlMinor;
    return text::lessUtf16(a.channel, b.channel);
  });
  return out;
}

std::vector<OutflowEstimate> pnlOutflowEstimates(const std::vector<SnapshotPnlRecord>& pnl,
                                                 const std::vector<SnapshotAssetRecord>& assets) {
  std::map<int64_t, const SnapshotAssetRecord*> byYear;
  for (const auto& r : assets)
    if (const auto year = yearOfPeriod(r.period)) byYear[*year] = &r;
  std::vector<OutflowEstimate> out;
  for (const auto& [year, pnlSum] : pnlByYear(pnl)) {
    const auto cur = byYear.find(year);
    const auto prev = byYear.find(year - 1);
    if (cur == byYear.end() || prev == byYear.end()) continue;
    // A net worth of 0 marks an unrecorded year, so neither year may have one.
    if (cur->second->netWorthMinor == 0 || prev->second->netWorthMinor == 0) continue;
    MinorSum outflow(surplusOf(*cur->second));
    outflow += pnlSum;
    outflow += prev->second->netWorthMinor;
    // outflow = surplus + P&L + previous net worth − current net worth. For example, surplus 50,
    // P&L 10, previous 1000 and current 900 give 160, which is listed.
    outflow -= cur->second->netWorthMinor;
    if (outflow.value() > 0) out.push_back({outflow.value(), year});
  }
  // pnlByYear yields first-occurrence order; this sort puts the estimates in ascending year order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.year < b.year; });
  return out;
}

std::string renderYearlyAssetHistory(const SnapshotInput& input, Masker& masker) {
  std::string out = "\n**历年资产记录（手工记录，只算金融资产）**\n\n";
  // At most the newest 15 yearly records, oldest first.
  const auto shown = yearlyAssetRecords(input.assetRecords, kYearlyRowsShown);
  if (shown.empty()) return out + "无\n";
  const bool notes = masker.level() == MaskLevel::l0;
  std::vector<std::string> headers{"年份", "年末金融资产", "结余", "较上年变化", "结余外变化"};
  if (notes) headers.push_back("备注");

  std::map<int64_t, const SnapshotAssetRecord*> byYear;
  // The index covers only the shown rows, so the oldest shown year never gets a change, even if an
  // older record lies beyond the 15.
  for (const auto& r : shown) byYear[*yearOfPeriod(r.period)] = &r;
  std::vector<std::vector<std::string>> rows;
  MinorSum outside;
  MinorSum surplusTotal;
  bool anyChange = false;
  for (const auto& r : shown) {
    const auto prev = byYear.find(*yearOfPeriod(r.period) - 1);
    std::optional<int64_t> change;
    // A change needs the previous calendar year among the rows and both net worths other than 0.
    // For example, with 2021 missing, 2022 shows a dash.
    if (prev != byYear.end() && prev->second->netWorthMinor != 0 && r.netWorthMinor != 0)
      change = subMinor(r.netWorthMinor, prev->second->netWorthMinor);
    const int64_t surplus = surplusOf(r);
    surplusTotal += surplus;
    std::vector<std::string> cells{r.period, r.netWorthMinor == 0 ? kDash : masker.amount(r.netWorthMinor),
                                   masker.amount(surplus), change ? masker.signedAmount(*change) : kDash};
    if (change) {
      // The part of the change not explained by the surplus: a change of 120 with a surplus of 80
      // gives +40, which also goes into `outside`.
      const int64_t beyond = subMinor(*change, surplus);
      cells.push_back(masker.signedAmount(beyond));
      outside += beyond;
      anyChange = true;
    } else {
      cells.push_back(kDash);
    }
    if (notes) cells.push_back(noteCell(r.note));
    rows.push_back(std::move(cells));
  }
  out += markdownTable(headers, rows, {1, 2, 3, 4});

  // shown is non-empty and holds only yearly records here, so avg always has a value for avg->
  // below.
  const auto avg = recentAvgSurplus(shown);
  // The "近 N 年" count repeats recentAvgSurplus's rule, min(size, 3). The outside total shows a
  // dash when no row had a change, rather than a misleading 0.
  out += "\n- 汇总：记录 " + std::to_string(shown.size()) + " 年；累计结余 " + masker.amount(surplusTotal.value()) +
         "；近 " + std::to_string(std::min<std::size_t>(shown.size(), 3)) + " 年平均结余 " +
         masker.amount(avg->avgMinor) + "；首末两年金融资产年复合增长 " + yearlyGrowthText(shown) +
         "；结余外变化累计 " + (anyChange ? masker.signedAmount(outside.value()) : std::string(kDash)) + "\n";
  out += "- 结余 = 当年收入 − 日常支出（不含买房等大额支出）。\n";
  out += "- 年末金融资产「—」= 当年未记录，该年与下一年不算变化。\n";
  out += "- 结余外变化 = 金融资产变化 − 结余 ≈ 投资盈亏 − 买房等大额支出；接近 0 "
         "说明资产增长基本来自结余；明显为负通常是当年有买房等大额支出，见备注。\n";
  return out;
}

std::string renderPnlHistory(const SnapshotInput& input, Masker& masker) {
  std::string out = "\n**历年投资盈亏（按年 × 渠道，手工记录）**\n\n";
  const auto& records = input.pnlRecords;
  // With no records, the block is the heading followed by 无.
  if (records.empty()) return out + "无\n";
  const bool notes = masker.level() == MaskLevel::l0;

  // Detail: the latest 15 distinct years, newest first, channels in text order within a year.
  std::set<int64_t> years;
  for (const auto& r : records) years.insert(r.year);
  while (years.size() > kYearlyRowsShown) years.erase(years.begin());
  std::vector<const SnapshotPnlRecord*> detail;
  for (const auto& r : records)
    if (years.count(r.year)) detail.push_back(&r);
  // Newest year first, then channel in UTF-16 order. stable_sort keeps input order for equal year
  // and channel.
  std::stable_sort(detail.begin(), detail.end(), [](const SnapshotPnlRecord* a, const SnapshotPnlRecord* b) {
    if (a->year != b->year) return a->year > b->year;
    return text::lessUtf16(a->channel, b->channel);
  });
  std::vector<std::string> headers{"年份", "渠道", "类别", "本金", "盈亏", "收益率"};
  if (notes) headers.push_back("决策说明");
  std::vector<std::vector<std::string>> rows;
  for (const SnapshotPnlRecord* r : detail) {
    // Same rate rule as pnlChannelSummary: a principal of 0 still shows as an amount, but its rate
    // is a dash.
    const bool rated = r->principalMinor && *r->principalMinor >= 1;
    std::vector<std::string> cells{
        std::to_string(r->year),
        masker.institution(r->channel),
        r->assetClass,
        r->principalMinor ? masker.amount(*r->principalMinor) : kDash,
        masker.signedAmount(r->pnlMinor),
        rated ? ratioPercent(Decimal::fromInt(r->pnlMinor) / Decimal::fromInt(*r->principalMinor)) : kDash};
    if (notes) cells.push_back(noteCell(r->note));
    rows.push_back(std::move(cells));
  }
  out += markdownTable(headers, rows, {3, 4, 5});

  // Summary over every record.
  out += "\n**按渠道汇总**\n\n";
  std::vector<std::vector<std::string>> channelRows;
  // The channel table and the totals below cover every record, not only the 15 detailed years.
  for (const ChannelSummary& c : pnlChannelSummary(records))
    channelRows.push_back({masker.institution(c.channel), std::to_string(c.years), masker.signedAmount(c.pnlMinor),
                           c.avgRate ? ratioPercent(*c.avgRate) : kDash});
  out += markdownTable({"渠道", "记录年数", "累计盈亏", "平均年收益率"}, channelRows, {1, 2, 3});

  MinorSum total;
  std::set<std::string> channels;
  for (const auto& r : records) {
    total += r.pnlMinor;
    channels.insert(r.channel);
  }
  // yearCount counts distinct years, so the win share uses summed years rather than single
  // records.
  const auto [yearCount, winCount] = pnlWinYears(pnlByYear(records));
  std::string worst = "无";
  if (const auto loss = pnlMaxLoss(records))
    worst = std::to_string(loss->year) + " 年 · " + masker.institution(loss->channel) + "（" +
            masker.amount(loss->pnlMinor) + "）";
  out += "\n- 汇总：记录 " + std::to_string(yearCount) + " 年 × " + std::to_string(channels.size()) +
         " 渠道；累计盈亏 " + masker.signedAmount(total.value()) + "；盈利年份 " + std::to_string(winCount) + " / " +
         std::to_string(yearCount) + "（" + percent(winCount, yearCount) + "）；最大单年亏损 " + worst + "\n";

  // Estimates need yearly asset records for a year and the year before it. Without any positive
  // estimate, the block ends after the summary line.
  const auto outflows = pnlOutflowEstimates(records, input.assetRecords);
  if (outflows.empty()) return out;
  out += "- 推算大额流出（如购房）= 结余 + 当年投资盈亏合计 − 金融资产变化；以下为 >0 的年份：\n";
  for (const OutflowEstimate& e : outflows)
    out += "  - " + std::to_string(e.year) + " 年：" + masker.signedAmount(e.amountMinor) + "\n";
  return out;
}

}  // namespace vellumar
