/*
 * Renders the distribution block of the snapshot from the accounts that are neither liabilities
 * nor real estate. sumBy groups them by a key function into sums kept in order of first
 * appearance, and rowsDesc orders those sums for the currency and institution tables. Each group
 * becomes a markdown row with a masked amount and its share of financialAssets. institutionNotes
 * then adds a 30 % concentration note and an HKD deposit-protection note per institution. It runs
 * after the institution table, so the notes reuse the aliases the table has already handed out.
 */
#include "features/snapshot/domain/distributions.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/snapshot/domain/snapshot_numbers.h"
#include "features/snapshot/domain/snapshot_totals.h"

namespace vellumar {

namespace {

using KeyedSums = std::vector<std::pair<std::string, int64_t>>;

// Sums of baseMinor (or another amount) per key, in the order keys first appear.
KeyedSums sumBy(const std::vector<const SnapshotAccount*>& accounts,
                const std::function<std::string(const SnapshotAccount&)>& key,
                const std::function<int64_t(const SnapshotAccount&)>& amount) {
  KeyedSums out;
  std::map<std::string, std::size_t> at;
  for (const SnapshotAccount* a : accounts) {
    const std::string k = key(*a);
    // at maps each key to its index in out, so a repeated key adds to its existing row and the
    // rows stay in order of first appearance: HKD 100, USD 50, HKD 30 give [(HKD, 130), (USD,
    // 50)].
    const auto [it, added] = at.emplace(k, out.size());
    if (added)
      out.emplace_back(k, amount(*a));
    else
      out[it->second].second = addMinor(out[it->second].second, amount(*a));
  }
  return out;
}

int64_t baseOf(const SnapshotAccount& a) { return a.baseMinor; }

// Largest first; equal sums keep the order in which their keys first appeared.
KeyedSums rowsDesc(KeyedSums rows) {
  // stable_sort rather than sort: equal sums keep the order in which their keys first appeared, so
  // the table order is the same on every run.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return rows;
}

std::string institutionKey(const SnapshotAccount& a) {
  // Keys use the trimmed text, so " 银行" and "银行" fall into one group; a value for which trimOrNone
  // gives nothing is grouped under kNoInstitution.
  const auto trimmed = text::trimOrNone(a.institution);
  return trimmed ? *trimmed : std::string(kNoInstitution);
}

std::string institutionName(const std::string& key, Masker& masker) {
  // The placeholder key bypasses the masker, so it is shown as written and never takes an alias
  // letter away from a real institution.
  return key == kNoInstitution ? key : masker.institution(key);
}

std::string distTable(const std::string& title, const std::string& firstColumn, const std::string& shareLabel,
                      const std::vector<std::vector<std::string>>& rows) {
  std::string out = "\n**" + title + "**\n\n";
  // A table without rows is written as "无" instead of a header-only table.
  if (rows.empty()) return out + "无\n";
  return out + markdownTable({firstColumn, "金额", shareLabel}, rows, {1, 2});
}

std::string withoutSpaces(const std::string& s) {
  // Works on code points, so every Unicode space is removed, including the full-width one; "定 期"
  // then still matches "定期".
  std::u32string kept;
  for (char32_t cp : text::toCodePoints(s))
    if (!text::isUnicodeSpace(cp)) kept.push_back(cp);
  return text::fromCodePoints(kept);
}

std::vector<const SnapshotAccount*> financialAccounts(const std::vector<SnapshotAccount>& accounts) {
  std::vector<const SnapshotAccount*> out;
  for (const SnapshotAccount& a : accounts)
    if (a.kind != AccountKind::liability && !isRealEstate(a)) out.push_back(&a);
  return out;
}

}  // namespace

bool countsAsHkdDeposit(const SnapshotAccount& account) {
  if (account.currency != "HKD") return false;
  if (account.kind == AccountKind::cash) return true;
  if (account.kind != AccountKind::fixedIncome || !account.kindLabel) return false;
  const std::string label = withoutSpaces(*account.kindLabel);
  return label.find("存款") != std::string::npos || label.find("定期") != std::string::npos;
}

std::vector<std::string> institutionNotes(const std::vector<SnapshotAccount>& accounts, int64_t financialAssets,
                                          const std::string& shareLabel, Masker& masker) {
  std::vector<std::string> notes;
  // With no positive financial assets there is nothing to take a share of, so no notes are made.
  if (financialAssets < 1) return notes;
  std::vector<const SnapshotAccount*> all;
  std::vector<const SnapshotAccount*> hkd;
  for (const SnapshotAccount& a : accounts) {
    all.push_back(&a);
    if (countsAsHkdDeposit(a)) hkd.push_back(&a);
  }
  // HKD sums use balanceMinor, the balance in HKD itself, and not the base-currency amount the
  // concentration test uses.
  std::map<std::string, int64_t> hkdSums;
  for (const auto& [key, sum] : sumBy(hkd, institutionKey, [](const SnapshotAccount& a) { return a.balanceMinor; }))
    hkdSums[key] = sum;
  for (const auto& [key, sum] : rowsDesc(sumBy(all, institutionKey, baseOf))) {
    if (key == kNoInstitution) continue;
    const std::string name = institutionName(key, masker);
    // Tests sum ÷ F ≥ 30 % without dividing, in 128 bits so the products cannot overflow. Example:
    // F = 1,000,000 and sum = 300,000 give 30,000,000 ≥ 30,000,000, so a note is written.
    if (static_cast<__int128>(sum) * 100 >= static_cast<__int128>(financialAssets) * 30)
      notes.push_back(name + " " + shareLabel + " " + percent(sum, financialAssets) + "（≥30%）");
    // The HKD check runs whether or not a concentration note was written; an institution with no
    // HKD deposits counts as 0.
    const int64_t hkdSum = hkdSums.count(key) ? hkdSums.at(key) : 0;
    if (hkdSum < kHkdProtectionNearMinor) continue;
    // At l2 the HKD figure is shown as a range label like every other amount; at the other levels
    // it is the full raw figure.
    const std::string amount = masker.level() == MaskLevel::l2 ? amountBucket(hkdSum)
                                                                : Money::format(hkdSum, MoneyFormat{.raw = true});
    // Sums from 640,000.00 up to below 800,000.00 HKD read "已接近"; 800,000.00 or more reads
    // "达到或超过".
    const char* reach = hkdSum >= kHkdProtectionLimitMinor ? "达到或超过" : "已接近";
    notes.push_back(name + " HKD 原币余额合计约 " + amount + " 港元，" + reach +
                    "香港存款保障上限（约 80 万港元）口径；请自行核对适用制度与受保范围");
  }
  return notes;
}

std::string renderDistributions(const SnapshotInput& input, Masker& masker, int64_t financialAssets,
                                bool anyRealEstate) {
  const auto accounts = financialAccounts(input.accounts);
  const std::string suffix = anyRealEstate ? "（不含房产）" : "";
  const std::string shareLabel = anyRealEstate ? "占金融资产" : "占总资产";
  // Each row shares financialAssets as its denominator; percent gives "—" when that is 0.
  auto row = [&](const std::string& cell, int64_t sum) {
    return std::vector<std::string>{cell, masker.amount(sum), percent(sum, financialAssets)};
  };

  std::string out;
  std::vector<std::vector<std::string>> rows;
  for (const auto& [currency, sum] : rowsDesc(sumBy(accounts, [](const SnapshotAccount& a) { return a.currency; }, baseOf)))
    rows.push_back(row(currency, sum));
  out += distTable("按币种" + suffix, "币种", shareLabel, rows);

  rows.clear();
  const auto byLiquidity = sumBy(accounts, [](const SnapshotAccount& a) { return liquidityLabel(a.kind); }, baseOf);
  // The liquidity rows follow the fixed order 高, 中, 低 rather than the size of their sums, and a
  // label outside these three is not listed.
  for (const char* cls : {"高", "中", "低"})
    for (const auto& [label, sum] : byLiquidity)
      if (label == cls) rows.push_back(row(label, sum));
  out += distTable("按流动性" + suffix, "流动性", shareLabel, rows);

  rows.clear();
  // Unlike the notes, this table includes the kNoInstitution row.
  for (const auto& [key, sum] : rowsDesc(sumBy(accounts, institutionKey, baseOf)))
    rows.push_back(row(institutionName(key, masker), sum));
  out += distTable("按机构" + suffix, "机构", shareLabel, rows);

  // institutionNotes takes account values, so the filtered financial accounts are copied. The
  // notes therefore cover the same accounts as the tables.
  std::vector<SnapshotAccount> financial;
  for (const SnapshotAccount* a : accounts) financial.push_back(*a);
  const auto notes = institutionNotes(financial, financialAssets, shareLabel, masker);
  if (!notes.empty()) {
    out += "\n";
    for (const std::string& n : notes) out += "- " + n + "\n";
  }
  return out;
}

}  // namespace vellumar
