#pragma once
// How much a snapshot reveals. One Masker per rendering applies its MaskLevel to institutions,
// account names and amounts; aliases are handed out in the order of first mention and restart with
// every new Masker, so one document always uses the same alias for the same name. Independent of
// the window's privacy mode: amounts are written in full unless the level replaces them.
//
//   Masker m(MaskLevel::l1);
//   m.registerAccounts(input.accounts);   // aliases follow account order (储蓄卡1, 储蓄卡2, …)
//   m.institution("招商银行")              // "机构A" (l0: the text itself; blank: "—")
//   m.accountName("储蓄卡", "工资卡")      // "储蓄卡1"
//   m.amount(123456780)                    // "1,234,567.80"; at l2 "100万–300万"
//   percent(1, 3)                          // "33.3%"; percent(5, 0) == "—"
//   amountBucket(-1000000)                 // "负1万–5万"
//   maskLevelTag(MaskLevel::l2)            // "L2"
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/enums.h"
#include "features/snapshot/domain/snapshot_input.h"

namespace vellumar {

// The text that stands for a missing value and for a percentage of a zero whole.
inline constexpr const char* kDash = "—";

// The level as the document shows it: "L0", "L1", "L2".
std::string maskLevelTag(MaskLevel level);

// part × 100 ÷ whole with one decimal and "%", exact and rounded half away from zero ("-" for a
// negative ratio, also one that rounds to 0.0: "-0.0%"); "—" when whole is 0.
std::string percent(int64_t part, int64_t whole);

// The range label of an amount in whole units of the base currency (|minor| ÷ 100, remainder
// dropped): "1万以下", "1万–5万", "5万–10万", "10万–50万", "50万–100万", "100万–300万",
// "300万–1000万", "1000万以上" (en dashes); "负" in front for a negative amount.
std::string amountBucket(int64_t minor);

class Masker {
 public:
  explicit Masker(MaskLevel level) : level_(level) {}

  MaskLevel level() const { return level_; }

  // At l2 amountBucket; otherwise the full figure with grouping and two decimals, "-" for a
  // negative amount, no currency symbol, never hidden by privacy mode.
  std::string amount(int64_t minor) const;
  // Like amount, with "+" before a positive full figure (buckets carry no "+").
  std::string signedAmount(int64_t minor) const;

  // "—" for none or blank text at every level; at l0 the text unchanged (not trimmed); otherwise
  // the alias of exactly that text (untrimmed, case-sensitive): "机构" + A…Z for the first 26
  // institutions, then "Z1", "Z2", ….
  std::string institution(const std::optional<std::string>& text);
  // At l0 the name; otherwise label + a counter per label (储蓄卡1, 储蓄卡2), one alias per distinct
  // (label, name).
  std::string accountName(const std::string& label, const std::string& name);
  // Hands out the alias of every account in list order (at l1 and l2; nothing at l0). The renderer
  // calls it before writing anything.
  void registerAccounts(const std::vector<SnapshotAccount>& accounts);

  // The aliases handed out so far, in order (original → alias).
  const std::vector<std::pair<std::string, std::string>>& institutionAliases() const { return institutionOrder_; }
  const std::vector<std::pair<std::string, std::string>>& accountAliases() const { return accountOrder_; }

 private:
  MaskLevel level_;
  std::map<std::string, std::string> institutions_;
  std::vector<std::pair<std::string, std::string>> institutionOrder_;
  std::map<std::string, std::string> accounts_;  // label + "|" + name → alias
  std::vector<std::pair<std::string, std::string>> accountOrder_;
  std::map<std::string, int64_t> labelCounters_;
};

}  // namespace vellumar
