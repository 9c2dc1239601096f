#pragma once
// The offered answers of the profile form, in display order. Stored answers are these labels
// exactly (the dashes in ranges are U+2013); a stored text outside them is kept and shown as is.
//
// Usage:
//   for (const ProfileChoice& c : profileChoices()) { c.field; c.question; c.options; }
//   profileChoice("riskLevel").options[2] == "R3 平衡型"
//   emergencyMonthsLabel(6) == "6 个月"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumar {

// A single-choice answer of the profile: the Preference field it fills, its question, its options.
struct ProfileChoice {
  std::string_view field;
  std::string_view question;
  std::vector<std::string_view> options;
};

// The eight text answers: ageRange, family, incomeStability, riskLevel, maxDrawdown, horizon,
// targetReturn, experience.
const std::vector<ProfileChoice>& profileChoices();
// The choice of that field; throws std::out_of_range for a field that is none of the eight.
const ProfileChoice& profileChoice(std::string_view field);

// The emergency fund is answered in months: 3, 6 or 12.
inline constexpr std::string_view kEmergencyMonthsQuestion = "应急金希望留几个月支出";
const std::vector<int64_t>& emergencyMonthOptions();
std::string emergencyMonthsLabel(int64_t months);

// The eleven asset kinds offered for `preferred` and `avoided`.
const std::vector<std::string_view>& assetKindOptions();
// The seven preset channels; any other text in `channels` is a custom channel.
const std::vector<std::string_view>& channelOptions();

}  // namespace vellumar
