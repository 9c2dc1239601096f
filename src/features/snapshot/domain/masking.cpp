/*
 * Provides the formatting helpers a snapshot is written with: the level tag, percentages with a
 * dash for a zero whole, and amount range buckets. Masker applies its level to amounts,
 * institutions and account names. Aliases are created on first request and stored twice: in a map
 * for lookup and in an order vector for listing. The first request decides an alias, so the order
 * of calls on one Masker fixes which name gets which alias; registerAccounts settles account
 * aliases in list order.
 */
#include "features/snapshot/domain/masking.h"

#include <array>

#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/report/domain/percent_text.h"

namespace vellumar {

std::string maskLevelTag(MaskLevel level) {
  // The stored value name in upper case ("l2" → "L2"), so the one enumeration table decides it.
  std::string tag(enums::name(level));
  // Only ASCII letters are upper-cased, which suffices for the level names.
  for (char& c : tag) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return tag;
}

std::string percent(int64_t part, int64_t whole) {
  if (whole == 0) return kDash;
  return percentText(part, whole);
}

std::string amountBucket(int64_t minor) {
  static constexpr std::array<uint64_t, 7> kThresholds = {10000, 50000, 100000, 500000, 1000000, 3000000, 10000000};
  static constexpr std::array<const char*, 8> kLabels = {"1万以下",     "1万–5万",      "5万–10万",     "10万–50万",
                                                         "50万–100万", "100万–300万", "300万–1000万", "1000万以上"};
  // Negates as −(minor + 1) + 1 so that the most negative int64_t yields its magnitude without
  // overflow.
  const uint64_t magnitude = minor < 0 ? static_cast<uint64_t>(-(minor + 1)) + 1 : static_cast<uint64_t>(minor);
  // Example: 123,456,780 minor units give 1,234,567 whole units. That passes the first five
  // thresholds and stops at 3,000,000, so i = 5 gives "100万–300万".
  const uint64_t units = magnitude / 100;
  std::size_t i = 0;
  while (i < kThresholds.size() && units >= kThresholds[i]) ++i;
  return std::string(minor < 0 ? "负" : "") + kLabels[i];
}

std::string Masker::amount(int64_t minor) const {
  if (level_ == MaskLevel::l2) return amountBucket(minor);
  return Money::format(minor, MoneyFormat{.raw = true, .sign = false});
}

std::string Masker::signedAmount(int64_t minor) const {
  if (level_ == MaskLevel::l2) return amountBucket(minor);
  return Money::format(minor, MoneyFormat{.raw = true, .sign = true});
}

std::string Masker::institution(const std::optional<std::string>& value) {
  // Blankness is judged on the trimmed text, but the alias lookup uses the text untrimmed.
  if (!value || text::trim(*value).empty()) return kDash;
  if (level_ == MaskLevel::l0) return *value;
  const auto it = institutions_.find(*value);
  if (it != institutions_.end()) return it->second;
  const auto n = static_cast<int64_t>(institutionOrder_.size());
  // The first 26 institutions (n = 0 to 25) get A to Z, so the 26th is "Z". The 27th (n = 26) gets
  // "Z1".
  std::string letter = n < 26 ? std::string(1, static_cast<char>('A' + n)) : "Z" + std::to_string(n - 25);
  std::string alias = "机构" + letter;
  institutions_.emplace(*value, alias);
  institutionOrder_.emplace_back(*value, alias);
  return alias;
}

std::string Masker::accountName(const std::string& label, const std::string& name) {
  if (level_ == MaskLevel::l0) return name;
  const std::string key = label + "|" + name;
  const auto it = accounts_.find(key);
  if (it != accounts_.end()) return it->second;
  // operator[] starts an unseen label at 0, so its first alias ends in 1.
  const int64_t c = labelCounters_[label] + 1;
  labelCounters_[label] = c;
  std::string alias = label + std::to_string(c);
  accounts_.emplace(key, alias);
  accountOrder_.emplace_back(key, alias);
  return alias;
}

void Masker::registerAccounts(const std::vector<SnapshotAccount>& accounts) {
  if (level_ == MaskLevel::l0) return;
  // The aliases themselves are discarded; the call only fixes their order before anything is
  // rendered.
  for (const SnapshotAccount& a : accounts) accountName(accountLabel(a), a.name);
}

}  // namespace vellumar
