#pragma once
// The user's financial profile: one per installation, kept as one JSON document in
// preference_profiles.answers_json (see PreferenceRepository). Every answer is optional; money is
// whole yuan (not hundredths), typed by the user in units of 万.
//
// Usage:
//   Preference p;                                   // the default profile: nothing answered
//   p.riskLevel = "R3 平衡型";
//   p.goals.push_back({"买房首付", 500000, 5});
//   std::string text = p.encode();                  // compact JSON, 21 keys in fixed order
//   Preference back = Preference::decode(text);     // throws PreferenceFormatError when unreadable
//   parseWan("1.5") == 15000;  wanText(15000) == "1.5";  yuanText(500000) == "50 万元"
//   p.goals[0].describe() == "买房首付，目标 50 万元，5 年内"
//
// Reading is tolerant where the form may have stored loose values (amounts as text, fractions,
// single strings for lists) and strict where a wrong kind means the document is not a profile.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumar {

// A stored profile that cannot be read; what() is the text shown in place of the form.
class PreferenceFormatError : public std::runtime_error {
 public:
  explicit PreferenceFormatError(const std::string& message) : std::runtime_error(message) {}
};

// The largest whole-yuan amount the profile accepts from loose input (typed text, tolerant keys).
// Amounts are later turned into hundredths and summed; 10^13 yuan leaves ample room in int64.
inline constexpr int64_t kMaxProfileYuan = 10'000'000'000'000;

struct FinancialGoal {
  std::string name;
  std::optional<int64_t> amountYuan;
  std::optional<int64_t> years;

  nlohmann::ordered_json toJson() const;
  // "买房首付，目标 50 万元，5 年内"
  std::string describe() const;
  bool operator==(const FinancialGoal&) const = default;
};

struct KidsEducationGoal {
  std::optional<int64_t> age;
  std::optional<int64_t> year;
  std::optional<int64_t> amountYuan;
  std::optional<std::string> note;

  nlohmann::ordered_json toJson() const;
  // Throws PreferenceFormatError when "note" is neither a string nor null.
  static KidsEducationGoal fromJson(const nlohmann::ordered_json& object);
  // "孩子 8 岁，2035 年，预算 30 万元"
  std::string describe() const;
  bool operator==(const KidsEducationGoal&) const = default;
};

struct SatelliteBet {
  std::string asset;
  std::optional<int64_t> amountYuan;
  std::optional<int64_t> stopLossPct;
  std::optional<std::string> note;

  nlohmann::ordered_json toJson() const;
  // Throws PreferenceFormatError when "note" is neither a string nor null.
  static SatelliteBet fromJson(const nlohmann::ordered_json& object);
  // "个股5 万元，止损 20%"
  std::string describe() const;
  bool operator==(const SatelliteBet&) const = default;
};

struct Preference {
  std::optional<std::string> ageRange;
  std::optional<std::string> family;
  std::optional<int64_t> dependents;
  std::optional<std::string> incomeStability;
  std::optional<int64_t> monthlyIncomeYuan;
  std::optional<int64_t> annualSpendYuan;
  std::optional<std::string> riskLevel;
  std::optional<std::string> maxDrawdown;
  std::optional<std::string> horizon;
  std::optional<int64_t> emergencyMonths;
  std::optional<int64_t> quickCashYuan;
  std::optional<std::string> targetReturn;
  std::optional<std::string> experience;
  std::vector<std::string> preferred;
  std::vector<std::string> avoided;
  std::vector<std::string> channels;
  std::vector<SatelliteBet> satellites;
  std::vector<std::string> insurances;
  std::vector<KidsEducationGoal> kidsEducation;
  std::vector<FinancialGoal> goals;
  std::vector<std::string> notes;

  // All 21 keys in field order; an empty answer is null, never left out.
  nlohmann::ordered_json toJson() const;
  // Compact JSON, non-ASCII as UTF-8; deterministic, so two encodings compare as "changed or not".
  std::string encode() const;
  // Both throw PreferenceFormatError when the text is not JSON, not an object, or a strictly read
  // key holds the wrong kind of value.
  static Preference decode(std::string_view text);
  static Preference fromJson(const nlohmann::ordered_json& object);

  bool operator==(const Preference&) const = default;
};

// A trimmed decimal integer with an optional sign ("3", " -2 ", "+7"); nothing for anything else,
// including a value outside int64.
std::optional<int64_t> parseIntText(std::string_view text);

// Whole yuan from text in 万 ("1.5" → 15000; exponents allowed). Nothing for empty or unreadable
// text, a negative value or one beyond kMaxProfileYuan. The value is read exactly and rounded half
// away from zero.
std::optional<int64_t> parseWan(std::string_view text);
// True when the text reads as an amount in 万 that parseWan refuses only for its size (beyond
// kMaxProfileYuan): the item dialogs refuse it with a message instead of dropping the amount.
bool wanBeyondCap(std::string_view text);
// The input-field text in 万: "" for nothing, "3" for 30000, "1.2345" for 12345, "0.5" for 5000.
std::string wanText(std::optional<int64_t> yuan);
// "5000 元", "15000 元", "50 万元": 万 only for positive whole multiples of 10,000.
std::string yuanText(int64_t yuan);

}  // namespace vellumar
