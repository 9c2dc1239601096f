#pragma once
// The rules of the profile's list editors: what a confirmed item dialog gives, and how each edit
// makes a new list (the given list is never changed). Texts are the fields' texts as typed.
//
//   goalFromFields(" 买房 ", "50", "5")        // 买房, 500000 yuan, 5 years; "" or "  " → nothing
//   kidsFromFields("", "2035", "", "")          // {year 2035}; only a note → nothing
//   addChannel({"基金"}, "银行 App")            // appended; already there → unchanged
//   toggleChoice({"A", "B", "A"}, "A", false)   // {"B"}: every occurrence goes
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/preference/domain/preference.h"

namespace vellumar {

// Nothing when the trimmed name is empty; amounts read with parseWan, years with parseIntText.
std::optional<FinancialGoal> goalFromFields(std::string_view name, std::string_view amountWan, std::string_view years);
// Nothing when age, year and amount are all missing (a note alone is not enough).
std::optional<KidsEducationGoal> kidsFromFields(std::string_view age, std::string_view year, std::string_view amountWan,
                                                std::string_view note);
// Nothing when the trimmed asset is empty.
std::optional<SatelliteBet> satelliteFromFields(std::string_view asset, std::string_view amountWan,
                                                std::string_view stopLossPct, std::string_view note);
// The trimmed text; nothing when empty (notes, insurances and custom channels).
std::optional<std::string> noteFromText(std::string_view text);

// The message under an amount field (in 万) of the item dialogs: "金额超出范围" for an amount beyond
// what the profile keeps (kMaxProfileYuan); nothing otherwise (unreadable text is no amount).
std::optional<std::string> wanFieldMessage(std::string_view amountWan);

// The field texts of an item being edited: amounts in 万, whole numbers as digits.
std::string intText(const std::optional<int64_t>& value);

template <class T>
std::vector<T> appended(std::vector<T> list, T item) {
  list.push_back(std::move(item));
  return list;
}
template <class T>
std::vector<T> replacedAt(std::vector<T> list, std::size_t index, T item) {
  if (index < list.size()) list[index] = std::move(item);
  return list;
}
template <class T>
std::vector<T> removedAt(std::vector<T> list, std::size_t index) {
  if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return list;
}

// A multiple-choice chip changed: selecting appends the option, deselecting removes every
// occurrence of it.
std::vector<std::string> toggleChoice(const std::vector<std::string>& list, std::string_view option, bool selected);
// The entries that are none of the preset channels, in list order.
std::vector<std::string> customChannels(const std::vector<std::string>& channels);
// A new custom channel: ignored when the list already has it.
std::vector<std::string> addChannel(const std::vector<std::string>& channels, const std::string& channel);
// A renamed custom channel: ignored when unchanged or already in the list; otherwise every
// occurrence of the old text is replaced in place.
std::vector<std::string> renameChannel(const std::vector<std::string>& channels, const std::string& from,
                                       const std::string& to);
// Every occurrence of the entry removed.
std::vector<std::string> removeChannel(const std::vector<std::string>& channels, const std::string& channel);

}  // namespace vellumar
