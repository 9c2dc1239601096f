/*
 * Lays out accounts for the accounts page. buildAccountSections groups accounts by label and
 * orders the sections by the key of each one's first account. shownAccountSections adds a
 * converted subtotal per section, and accountSubtitleParts builds each tile's subtitle. The
 * collapsed-section setting round-trips as a JSON array of labels through parseCollapsedSections,
 * toggleCollapsedSection and collapsedSectionsJson.
 */
#include "features/account/domain/account_sections.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/money/amount_range.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "features/account/domain/holdings.h"

namespace vellumar {

std::string accountSectionLabel(const Account& account, const std::map<int64_t, AccountGroup>& groups) {
  // A group id missing from the map falls back to the kind's label, as if the account had no
  // group.
  if (account.groupId) {
    const auto it = groups.find(*account.groupId);
    if (it != groups.end()) return it->second.name;
  }
  return std::string(enums::label(account.kind));
}

std::vector<AccountSection> buildAccountSections(const std::vector<Account>& accounts,
                                                 const std::map<int64_t, AccountGroup>& groups,
                                                 bool showHidden) {
  std::vector<AccountSection> sections;
  // Sections are keyed by label alone, so accounts whose labels are equal share one section
  // whatever group or kind they came from.
  std::map<std::string, std::size_t> byLabel;
  for (const auto& a : accounts) {
    if (a.hidden && !showHidden) continue;
    const std::string label = accountSectionLabel(a, groups);
    auto it = byLabel.find(label);
    if (it == byLabel.end()) {
      it = byLabel.emplace(label, sections.size()).first;
      // The sort key comes from the account that opens the section; later accounts never change
      // it.
      sections.push_back({label, accountGroupSortKey(a, groups), {}});
    }
    sections[it->second].accounts.push_back(a);
  }
  // stable_sort keeps sections with equal keys in order of first appearance.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const AccountSection& x, const AccountSection& y) { return x.key < y.key; });
  return sections;
}

int64_t groupSubtotalMinor(const std::vector<Account>& accounts, FxTable& fx, const std::string& currency) {
  MinorSum sum;
  for (const auto& a : accounts) {
    // Accounts excluded from stats, or hidden, stay out of the subtotal even when the section
    // shows them.
    if (!a.includeInStats || a.hidden) continue;
    const int64_t converted = convertAccountMinor(fx, a.name, a.balanceMinor, a.currency, currency);
    try {
      // An ArgumentError from the running sum is turned, through throwAccountTotalOutOfRange, into
      // an error that names the account whose addition went out of range.
      sum += converted;
    } catch (const ArgumentError&) {
      throwAccountTotalOutOfRange(a.name);
    }
  }
  return sum.value();
}

std::vector<ShownAccountSection> shownAccountSections(const std::vector<Account>& accounts,
                                                      const std::map<int64_t, AccountGroup>& groups, bool showHidden,
                                                      FxTable& fx, const std::string& currency) {
  std::vector<ShownAccountSection> out;
  for (auto& section : buildAccountSections(accounts, groups, showHidden)) {
    // A subtotal that fails throws out of the whole function, so no partial list is returned.
    const int64_t subtotal = groupSubtotalMinor(section.accounts, fx, currency);
    out.push_back({std::move(section), subtotal});
  }
  return out;
}

std::string accountTypeText(const Account& account) {
  return account.kindLabel ? *account.kindLabel : std::string(enums::label(account.kind));
}

std::vector<std::string> accountSubtitleParts(const Account& account, const std::string& sectionLabel,
                                              bool namesMasked) {
  std::vector<std::string> parts;
  const std::string type = accountTypeText(account);
  // The type is left out when it equals the section label, as for an ungrouped account without its
  // own label sitting in its kind's section.
  if (type != sectionLabel) parts.push_back(type);
  // Masking hides only the institution; the account name is not part of the subtitle.
  if (account.institution && !namesMasked) parts.push_back(*account.institution);
  if (account.currency != "CNY") parts.push_back(account.currency);
  if (account.quantity) parts.push_back("持有 " + *account.quantity);
  // A profit out of range shows a marker in its place instead of failing the whole subtitle.
  try {
    if (const auto profit = holdingProfitMinor(account))
      parts.push_back("浮动盈亏 " + Money::format(*profit, MoneyFormat{.sign = true}));
  } catch (const AmountOutOfRangeError&) {
    parts.push_back(std::string("浮动盈亏") + kAmountOutOfRange);
  }
  if (account.billDay) parts.push_back("账单日 " + std::to_string(*account.billDay) + " 日");
  if (account.repayDay) parts.push_back("还款日 " + std::to_string(*account.repayDay) + " 日");
  if (account.rate)
    parts.push_back(std::string(account.kind == AccountKind::liability ? "利率" : "年化") + " " + *account.rate + "%");
  if (!account.includeInStats) parts.push_back("不计入统计");
  if (account.hidden) parts.push_back("已隐藏");
  return parts;
}

std::optional<std::vector<std::string>> parseCollapsedSections(const std::optional<std::string>& stored) {
  std::vector<std::string> out;
  // An absent setting gives the empty list, not nothing.
  if (!stored) return out;
  // Parsing without exceptions yields a discarded value for invalid JSON, which is read as the
  // empty list.
  nlohmann::json doc = nlohmann::json::parse(*stored, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return out;
  if (!doc.is_array()) return std::nullopt;
  for (const auto& el : doc) {
    // Non-text elements count by their compact JSON text, so 12 becomes "12". Duplicates are then
    // dropped, keeping the first.
    std::string label = el.is_string() ? el.get<std::string>() : el.dump(-1, ' ', false);
    if (std::find(out.begin(), out.end(), label) == out.end()) out.push_back(std::move(label));
  }
  return out;
}

std::vector<std::string> toggleCollapsedSection(std::vector<std::string> collapsed, const std::string& label) {
  const auto it = std::find(collapsed.begin(), collapsed.end(), label);
  if (it != collapsed.end()) collapsed.erase(it);
  else collapsed.push_back(label);
  return collapsed;
}

std::string collapsedSectionsJson(const std::vector<std::string>& collapsed) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& s : collapsed) arr.push_back(s);
  // The replace handler substitutes invalid UTF-8 in a label instead of letting dump throw.
  return arr.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vellumar
