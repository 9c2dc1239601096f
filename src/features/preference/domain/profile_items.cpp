/*
 * Turns the raw texts of the profile item dialogs into goal, kids-education and satellite entries,
 * and edits the text lists of a Preference by returning changed copies while leaving the input
 * vectors untouched. Amounts go through parseWan and whole numbers through parseIntText, so
 * unreadable text becomes a missing value rather than an error. wanFieldMessage lets a dialog
 * refuse an oversized amount before it is dropped that way.
 */
#include "features/preference/domain/profile_items.h"

#include <algorithm>

#include "core/utils/text.h"
#include "features/preference/domain/preference_options.h"

namespace vellumar {

namespace {

// A blank or whitespace-only field becomes nothing, so an empty string is never stored as a name
// or note.
std::optional<std::string> trimmedOrNone(std::string_view s) {
  std::string t = text::trim(s);
  if (t.empty()) return std::nullopt;
  return t;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Only the name is required. For example, name " 买房 ", amount "50" and years "x" give {"买房",
// 500000, nothing}.
std::optional<FinancialGoal> goalFromFields(std::string_view name, std::string_view amountWan, std::string_view years) {
  auto n = trimmedOrNone(name);
  if (!n) return std::nullopt;
  return FinancialGoal{*n, parseWan(amountWan), parseIntText(years)};
}

std::optional<KidsEducationGoal> kidsFromFields(std::string_view age, std::string_view year, std::string_view amountWan,
                                                std::string_view note) {
  // Unlike a goal, this entry needs at least one of age, year or amount. A note alone is dropped,
  // just as Preference::fromJson drops it when reading.
  KidsEducationGoal k{parseIntText(age), parseIntText(year), parseWan(amountWan), trimmedOrNone(note)};
  if (!k.age && !k.year && !k.amountYuan) return std::nullopt;
  return k;
}

std::optional<SatelliteBet> satelliteFromFields(std::string_view asset, std::string_view amountWan,
                                                std::string_view stopLossPct, std::string_view note) {
  auto a = trimmedOrNone(asset);
  if (!a) return std::nullopt;
  return SatelliteBet{*a, parseWan(amountWan), parseIntText(stopLossPct), trimmedOrNone(note)};
}

std::optional<std::string> noteFromText(std::string_view text) { return trimmedOrNone(text); }

// Only text that reads as a positive number beyond kMaxProfileYuan gets a message. Unreadable or
// negative text gets none here and is later stored as a missing amount.
std::optional<std::string> wanFieldMessage(std::string_view amountWan) {
  if (wanBeyondCap(amountWan)) return std::string("金额超出范围");
  return std::nullopt;
}

std::string intText(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : std::string(); }

// Selecting appends even when the option is already present. Unselecting removes every copy, so
// one unselect clears a duplicate left by selecting twice.
std::vector<std::string> toggleChoice(const std::vector<std::string>& list, std::string_view option, bool selected) {
  std::vector<std::string> out = list;
  if (selected) {
    out.emplace_back(option);
  } else {
    std::erase(out, std::string(option));
  }
  return out;
}

// Keeps the order and duplicates of every entry that is not one of the seven presets.
std::vector<std::string> customChannels(const std::vector<std::string>& channels) {
  const auto& presets = channelOptions();
  std::vector<std::string> out;
  for (const std::string& c : channels)
    if (std::find(presets.begin(), presets.end(), c) == presets.end()) out.push_back(c);
  return out;
}

std::vector<std::string> addChannel(const std::vector<std::string>& channels, const std::string& channel) {
  // A channel already present, by exact text, leaves the list as it was.
  if (contains(channels, channel)) return channels;
  return appended(channels, channel);
}

std::vector<std::string> renameChannel(const std::vector<std::string>& channels, const std::string& from,
                                       const std::string& to) {
  // Renaming onto a name already in the list would merge two entries, so the list stays unchanged.
  // Otherwise every copy of from is replaced in place and the order is kept.
  if (to == from || contains(channels, to)) return channels;
  std::vector<std::string> out = channels;
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

std::vector<std::string> removeChannel(const std::vector<std::string>& channels, const std::string& channel) {
  // Removes every entry equal to channel by taking the unselect path of toggleChoice.
  return toggleChoice(channels, channel, false);
}

}  // namespace vellumar
