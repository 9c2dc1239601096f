#include "features/preference/domain/preference.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "core/money/decimal.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kJoin = "，";

[[noreturn]] void fail(std::string_view key, std::string_view expected) {
  throw PreferenceFormatError("理财偏好无法读取：「" + std::string(key) + "」" + std::string(expected));
}

// The member's value, or nullptr when the key is missing or null (both read like null).
const Json* valueOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

bool withinCap(int64_t v) { return v >= -kMaxProfileYuan && v <= kMaxProfileYuan; }

// A JSON integer that fits int64 (the parser keeps non-negative integers as unsigned).
std::optional<int64_t> fittingInteger(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

// The tolerant integer rule: integers as they are, fractions rounded half away from zero, trimmed
// decimal text; nothing for anything else and for values beyond kMaxProfileYuan (so no conversion
// can overflow).
std::optional<int64_t> asInt(const Json* v) {
  if (!v) return std::nullopt;
  std::optional<int64_t> out;
  if (v->is_number_integer()) {
    out = fittingInteger(*v);
  } else if (v->is_number_float()) {
    const double d = v->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(kMaxProfileYuan) + 1.0) return std::nullopt;
    out = static_cast<int64_t>(std::round(d));
  } else if (v->is_string()) {
    out = parseIntText(v->get_ref<const std::string&>());
  }
  if (out && !withinCap(*out)) return std::nullopt;
  return out;
}

// A strictly read integer: null or an integer that fits int64; anything else fails decoding.
std::optional<int64_t> strictInt(const Json& object, const char* key) {
  const Json* v = valueOf(object, key);
  if (!v) return std::nullopt;
  if (!v->is_number_integer()) fail(key, "应为整数");
  const auto out = fittingInteger(*v);
  if (!out) fail(key, "超出整数范围");
  return out;
}

std::optional<std::string> strictText(const Json& object, const char* key) {
  const Json* v = valueOf(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, "应为文本");
  return v->get<std::string>();
}

std::vector<std::string> strictTextArray(const Json& object, const char* key) {
  const Json* v = valueOf(object, key);
  if (!v) return {};
  if (!v->is_array()) fail(key, "应为文本列表");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    if (!e.is_string()) fail(key, "应为文本列表");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// The text-list rule: trimmed non-empty strings of an array, or one trimmed string.
std::vector<std::string> stringList(const Json* v) {
  std::vector<std::string> out;
  if (!v) return out;
  auto take = [&out](const std::string& s) {
    std::string t = text::trim(s, true);
    if (!t.empty()) out.push_back(std::move(t));
  };
  if (v->is_string()) {
    take(v->get_ref<const std::string&>());
  } else if (v->is_array()) {
    for (const auto& e : *v)
      if (e.is_string()) take(e.get_ref<const std::string&>());
  }
  return out;
}

// The object-list rule: the object elements of an array.
std::vector<const Json*> mapList(const Json* v) {
  std::vector<const Json*> out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v)
    if (e.is_object()) out.push_back(&e);
  return out;
}

Json optional(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json textArray(const std::vector<std::string>& items) {
  Json a = Json::array();
  for (const auto& s : items) a.push_back(s);
  return a;
}

template <class T>
Json objectArray(const std::vector<T>& items) {
  Json a = Json::array();
  for (const auto& item : items) a.push_back(item.toJson());
  return a;
}

void requireObject(const Json& v, std::string_view what) {
  if (!v.is_object()) fail(what, "应为对象");
}

// A strictly read amount: null or an integer, anything else fails decoding; an integer beyond
// kMaxProfileYuan (or beyond int64) reads as missing, as it does in the tolerant amounts, so one
// stored figure can never fail every document computed from the profile.
std::optional<int64_t> strictAmount(const Json& object, const char* key) {
  const Json* v = valueOf(object, key);
  if (!v) return std::nullopt;
  if (!v->is_number_integer()) fail(key, "应为整数");
  const auto out = fittingInteger(*v);
  if (!out || !withinCap(*out)) return std::nullopt;
  return out;
}

FinancialGoal goalFromJson(const Json& v) {
  if (!v.is_object()) fail("goals", "应为对象列表");
  const Json* name = valueOf(v, "name");
  if (!name || !name->is_string()) fail("goals", "的目标名称应为文本");
  return {name->get<std::string>(), strictAmount(v, "amountYuan"), strictInt(v, "years")};
}

std::string join(const std::vector<std::string>& parts) { return text::join(parts, kJoin); }

}  // namespace

// ---- items ---------------------------------------------------------------------------------------

Json FinancialGoal::toJson() const {
  Json j = Json::object();
  j["name"] = name;
  j["amountYuan"] = optional(amountYuan);
  j["years"] = optional(years);
  return j;
}

std::string FinancialGoal::describe() const {
  std::vector<std::string> parts{name};
  if (amountYuan) parts.push_back("目标 " + yuanText(*amountYuan));
  if (years) parts.push_back(std::to_string(*years) + " 年内");
  return join(parts);
}

Json KidsEducationGoal::toJson() const {
  Json j = Json::object();
  j["age"] = optional(age);
  j["year"] = optional(year);
  j["amountYuan"] = optional(amountYuan);
  j["note"] = optional(note);
  return j;
}

KidsEducationGoal KidsEducationGoal::fromJson(const Json& object) {
  requireObject(object, "kidsEducation");
  return {asInt(valueOf(object, "age")), asInt(valueOf(object, "year")), asInt(valueOf(object, "amountYuan")),
          strictText(object, "note")};
}

std::string KidsEducationGoal::describe() const {
  std::vector<std::string> parts;
  if (age) parts.push_back("孩子 " + std::to_string(*age) + " 岁");
  if (year) parts.push_back(std::to_string(*year) + " 年");
  if (amountYuan) parts.push_back("预算 " + yuanText(*amountYuan));
  if (note && !note->empty()) parts.push_back(*note);
  return join(parts);
}

Json SatelliteBet::toJson() const {
  Json j = Json::object();
  j["asset"] = asset;
  j["amountYuan"] = optional(amountYuan);
  j["stopLossPct"] = optional(stopLossPct);
  j["note"] = optional(note);
  return j;
}

SatelliteBet SatelliteBet::fromJson(const Json& object) {
  requireObject(object, "satellites");
  const Json* a = valueOf(object, "asset");
  return {a && a->is_string() ? a->get<std::string>() : std::string(), asInt(valueOf(object, "amountYuan")),
          asInt(valueOf(object, "stopLossPct")), strictText(object, "note")};
}

std::string SatelliteBet::describe() const {
  std::vector<std::string> parts{asset + (amountYuan ? yuanText(*amountYuan) : std::string())};
  if (stopLossPct) parts.push_back("止损 " + std::to_string(*stopLossPct) + "%");
  if (note && !note->empty()) parts.push_back(*note);
  return join(parts);
}

// ---- the profile -----------------------------------------------------------------------------------

Json Preference::toJson() const {
  Json j = Json::object();
  j["ageRange"] = optional(ageRange);
  j["family"] = optional(family);
  j["dependents"] = optional(dependents);
  j["incomeStability"] = optional(incomeStability);
  j["monthlyIncomeYuan"] = optional(monthlyIncomeYuan);
  j["annualSpendYuan"] = optional(annualSpendYuan);
  j["riskLevel"] = optional(riskLevel);
  j["maxDrawdown"] = optional(maxDrawdown);
  j["horizon"] = optional(horizon);
  j["emergencyMonths"] = optional(emergencyMonths);
  j["quickCashYuan"] = optional(quickCashYuan);
  j["targetReturn"] = optional(targetReturn);
  j["experience"] = optional(experience);
  j["preferred"] = textArray(preferred);
  j["avoided"] = textArray(avoided);
  j["channels"] = textArray(channels);
  j["satellites"] = objectArray(satellites);
  j["insurances"] = textArray(insurances);
  j["kidsEducation"] = objectArray(kidsEducation);
  j["goals"] = objectArray(goals);
  j["notes"] = textArray(notes);
  return j;
}

std::string Preference::encode() const {
  // Text from the form is valid UTF-8; anything else is replaced rather than failing the save.
  return toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
}

Preference Preference::decode(std::string_view text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception&) {
    throw PreferenceFormatError("理财偏好无法读取：不是有效的 JSON 文本");
  }
  return fromJson(j);
}

Preference Preference::fromJson(const Json& o) {
  if (!o.is_object()) throw PreferenceFormatError("理财偏好无法读取：内容不是 JSON 对象");
  Preference p;
  p.ageRange = strictText(o, "ageRange");
  p.family = strictText(o, "family");
  p.dependents = strictInt(o, "dependents");
  p.incomeStability = strictText(o, "incomeStability");
  p.monthlyIncomeYuan = asInt(valueOf(o, "monthlyIncomeYuan"));
  p.annualSpendYuan = asInt(valueOf(o, "annualSpendYuan"));
  p.riskLevel = strictText(o, "riskLevel");
  p.maxDrawdown = strictText(o, "maxDrawdown");
  p.horizon = strictText(o, "horizon");
  p.emergencyMonths = strictInt(o, "emergencyMonths");
  p.quickCashYuan = asInt(valueOf(o, "quickCashYuan"));
  p.targetReturn = strictText(o, "targetReturn");
  p.experience = strictText(o, "experience");
  p.preferred = strictTextArray(o, "preferred");
  p.avoided = strictTextArray(o, "avoided");
  p.channels = stringList(valueOf(o, "channels"));
  for (const Json* e : mapList(valueOf(o, "satellites"))) {
    SatelliteBet bet = SatelliteBet::fromJson(*e);
    if (!bet.asset.empty()) p.satellites.push_back(std::move(bet));
  }
  p.insurances = stringList(valueOf(o, "insurances"));
  for (const Json* e : mapList(valueOf(o, "kidsEducation"))) {
    KidsEducationGoal kid = KidsEducationGoal::fromJson(*e);
    // A note alone says nothing to plan with.
    if (kid.age || kid.year || kid.amountYuan) p.kidsEducation.push_back(std::move(kid));
  }
  if (const Json* goals = valueOf(o, "goals")) {
    if (!goals->is_array()) fail("goals", "应为对象列表");
    for (const auto& e : *goals) p.goals.push_back(goalFromJson(e));
  }
  p.notes = stringList(valueOf(o, "notes"));
  return p;
}

// ---- numbers typed or stored as text ---------------------------------------------------------------

std::optional<int64_t> parseIntText(std::string_view raw) {
  const std::string t = text::trim(raw, true);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  // Accumulate as a negative number so that the int64 minimum is reachable without overflow.
  int64_t acc = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    const int d = t[i] - '0';
    if (acc < (kMin + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (negative) return acc;
  if (acc == kMin) return std::nullopt;
  return -acc;
}

// ---- amounts in 万 -------------------------------------------------------------------------------

std::optional<int64_t> parseWan(std::string_view raw) {
  const std::string t = text::trim(raw, true);
  const auto scanned = scanDecimalText(t);
  if (!scanned) return std::nullopt;  // empty, unreadable, "NaN", "Infinity"
  const auto magnitude = scanned->magnitude();
  if (!magnitude) return 0;  // zero, also "-0"
  if (scanned->negative) return std::nullopt;
  // 10^p ≤ value < 10^(p+1), so 10^(p+4) ≤ yuan < 10^(p+5): decide far-off values without
  // building them (the text may say 1e300 or 1e-300).
  if (*magnitude + 4 > 13) return std::nullopt;
  if (*magnitude + 5 <= -1) return 0;
  const auto value = Decimal::parse(t);
  if (!value) return std::nullopt;
  const int64_t yuan = (*value * Decimal::fromInt(10000)).toInt64Clamped(Rounding::HalfAwayFromZero);
  if (!withinCap(yuan)) return std::nullopt;
  return yuan;
}

bool wanBeyondCap(std::string_view raw) {
  const std::string t = text::trim(raw, true);
  const auto scanned = scanDecimalText(t);
  if (!scanned || scanned->negative || !scanned->magnitude()) return false;
  return !parseWan(t);
}

std::string wanText(std::optional<int64_t> yuan) {
  if (!yuan) return {};
  const bool negative = *yuan < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(*yuan) : static_cast<uint64_t>(*yuan);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  uint64_t rest = magnitude % 10000;
  if (rest == 0) return out;
  // At most four decimals, written exactly; for every amount a double can hold exactly this is
  // also the shortest text that reads back to the same double.
  std::string frac = std::to_string(rest);
  frac.insert(0, 4 - frac.size(), '0');
  while (frac.back() == '0') frac.pop_back();
  return out + "." + frac;
}

std::string yuanText(int64_t yuan) {
  if (yuan < 10000 || yuan % 10000 != 0) return std::to_string(yuan) + " 元";
  return std::to_string(yuan / 10000) + " 万元";
}

}  // namespace vellumar
