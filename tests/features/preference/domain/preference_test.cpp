/*
 * Tests how a Preference is written to and read from JSON, and the helpers that turn amount text
 * into whole yuan and back. encode always writes every key in a fixed order, with null or an empty
 * array for unset answers, and decode followed by encode gives back the same text. decode is
 * lenient with amounts and lists, dropping values it cannot use, but throws PreferenceFormatError
 * for counts that are not integers, for answers of the wrong type and for text that is not a JSON
 * object. parseWan reads a decimal count of ten-thousands as yuan, limited to kMaxProfileYuan, and
 * wanText and yuanText format amounts.
 */
#include "features/preference/domain/preference.h"
#include "features/preference/domain/profile_items.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/sample_profile.h"

namespace vellumar {
namespace {

using Yuan = std::optional<int64_t>;

// The default profile encoded: all 21 keys in encode's order, 13 of them null and 8 empty arrays.
constexpr const char* kDefaultDocument =
    R"({"ageRange":null,"family":null,"dependents":null,"incomeStability":null,"monthlyIncomeYuan":null,)"
    R"("annualSpendYuan":null,"riskLevel":null,"maxDrawdown":null,"horizon":null,"emergencyMonths":null,)"
    R"("quickCashYuan":null,"targetReturn":null,"experience":null,"preferred":[],"avoided":[],"channels":[],)"
    R"("satellites":[],"insurances":[],"kidsEducation":[],"goals":[],"notes":[]})";

// The sample profile with the texts and empty values a document must carry whole.
Preference fullProfile() {
  // The added entries check escaping of a quote, a backslash, a newline and a control character,
  // plus items with fields left unset.
  Preference p = testing::sampleProfile();
  p.channels.push_back("我的 \"小\" 券商\\");
  p.satellites.push_back({"BTC", std::nullopt, std::nullopt, "只放\n闲钱"});
  p.kidsEducation.push_back({std::nullopt, 2040, std::nullopt, "留学"});
  p.goals.push_back({"旅行", std::nullopt, std::nullopt});
  p.notes.push_back("年底有奖金\u0001");
  return p;
}

TEST(PreferenceJson, DefaultProfileIsTheFixedDocument) {
  const Preference p;
  EXPECT_EQ(p.encode(), kDefaultDocument);
  const auto j = p.toJson();
  ASSERT_EQ(j.size(), 21u);
  int nulls = 0, emptyArrays = 0;
  for (const auto& [key, value] : j.items()) {
    if (value.is_null()) ++nulls;
    if (value.is_array() && value.empty()) ++emptyArrays;
  }
  EXPECT_EQ(nulls, 13);
  EXPECT_EQ(emptyArrays, 8);
  EXPECT_EQ(Preference::decode(kDefaultDocument), Preference());
  // Missing keys and unknown keys both read as the default profile.
  EXPECT_EQ(Preference::decode("{}"), Preference());
  EXPECT_EQ(Preference::decode(" { \"unknown\": [1, 2] } "), Preference());
}

TEST(PreferenceJson, FullProfileEncodesInKeyOrderAndReadsBack) {
  const Preference p = fullProfile();
  const std::string text = p.encode();
  EXPECT_EQ(text,
            R"({"ageRange":"30–35 岁","family":"已婚有孩","dependents":2,"incomeStability":"稳定（固定工资为主）",)"
            R"("monthlyIncomeYuan":35000,"annualSpendYuan":240000,"riskLevel":"R3 平衡型","maxDrawdown":"20% 以内",)"
            R"("horizon":"5–10 年","emergencyMonths":6,"quickCashYuan":50000,"targetReturn":"5–8%",)"
            R"("experience":"3–10 年","preferred":["指数基金","债券基金","黄金"],"avoided":["个股"],)"
            R"("channels":["银行 App","雪球基金","我的 \"小\" 券商\\"],)"
            R"("satellites":[{"asset":"数字货币（BTC）","amountYuan":20000,"stopLossPct":30,"note":null},)"
            R"({"asset":"BTC","amountYuan":null,"stopLossPct":null,"note":"只放\n闲钱"}],)"
            R"("insurances":["百万医疗","重疾 50 万保额"],)"
            R"("kidsEducation":[{"age":6,"year":2038,"amountYuan":300000,"note":"大学"},)"
            R"({"age":null,"year":2040,"amountYuan":null,"note":"留学"}],)"
            R"("goals":[{"name":"应急金","amountYuan":50000,"years":1},{"name":"买房首付","amountYuan":1000000,"years":5},)"
            R"({"name":"提前退休","amountYuan":8000000,"years":20},{"name":"旅行","amountYuan":null,"years":null}],)"
            R"("notes":["明年可能换工作","不想频繁操作","年底有奖金\u0001"]})");
  EXPECT_EQ(Preference::decode(text), p);
  // Encoding what was decoded gives the same text again, so the key order survives a round trip.
  EXPECT_EQ(Preference::decode(text).encode(), text);
  // The items give the same objects on their own.
  EXPECT_EQ(p.goals[0].toJson().dump(), R"({"name":"应急金","amountYuan":50000,"years":1})");
  EXPECT_EQ(p.kidsEducation[1].toJson().dump(), R"({"age":null,"year":2040,"amountYuan":null,"note":"留学"})");
  EXPECT_EQ(p.satellites[0].toJson().dump(), R"({"asset":"数字货币（BTC）","amountYuan":20000,"stopLossPct":30,"note":null})");
  // Items also round-trip on their own, including one with null amount, stop loss and note.
  EXPECT_EQ(SatelliteBet::fromJson(p.satellites[1].toJson()), p.satellites[1]);
  EXPECT_EQ(KidsEducationGoal::fromJson(p.kidsEducation[0].toJson()), p.kidsEducation[0]);
}

TEST(PreferenceJson, EncodingNeverFails) {
  Preference p;
  // The byte 0xff is not valid UTF-8; encoding puts U+FFFD in its place instead of throwing, so
  // the note reads back with the replacement character.
  p.notes = {std::string("bad \xff byte")};
  EXPECT_EQ(Preference::decode(p.encode()).notes, std::vector<std::string>{"bad \uFFFD byte"});
}

// Each row: a stored document and what it reads as, starting from the default profile.
struct ReadCase {
  const char* what;
  std::string json;
  // Edits a default profile into the one the JSON should read as; a lambda that does nothing means
  // the value was dropped.
  std::function<void(Preference&)> expect;
};

TEST(PreferenceJson, ReadsTolerantlyWhereTheTableSays) {
  // The cap is 10000000000000 yuan: a value exactly at it is kept and one yuan above it reads as
  // missing.
  constexpr int64_t kCap = kMaxProfileYuan;
  // Amounts round half away from zero, so 12345.5 gives 12346 and -12345.5 gives -12346. Text
  // amounts are trimmed of ordinary, full-width and no-break spaces and may carry a sign; letters,
  // fractions in text, booleans, containers and values past int64 or the cap read as missing.
  // dependents and emergencyMonths keep any int64, with no cap. Channels given as one string
  // become a one-item list, and blank or non-string entries are dropped. A satellite's stop loss
  // of 15.4 is cut to 15, and its asset text is not trimmed.
  const std::vector<ReadCase> cases = {
      {"fraction rounds half away", R"({"monthlyIncomeYuan":12345.5})", [](Preference& p) { p.monthlyIncomeYuan = 12346; }},
      {"negative fraction", R"({"monthlyIncomeYuan":-12345.5})", [](Preference& p) { p.monthlyIncomeYuan = -12346; }},
      {"text with spaces", R"({"monthlyIncomeYuan":" 8000 "})", [](Preference& p) { p.monthlyIncomeYuan = 8000; }},
      {"text with wide spaces", "{\"annualSpendYuan\":\"\u3000 9000\u00a0\"}", [](Preference& p) { p.annualSpendYuan = 9000; }},
      {"signed text", R"({"quickCashYuan":"+42","annualSpendYuan":"-7"})",
       [](Preference& p) { p.quickCashYuan = 42; p.annualSpendYuan = -7; }},
      {"text with letters", R"({"monthlyIncomeYuan":"8k"})", [](Preference&) {}},
      {"text with a fraction", R"({"monthlyIncomeYuan":"1.5"})", [](Preference&) {}},
      {"empty text", R"({"monthlyIncomeYuan":""})", [](Preference&) {}},
      {"boolean", R"({"quickCashYuan":true})", [](Preference&) {}},
      {"array and object", R"({"quickCashYuan":[1],"annualSpendYuan":{}})", [](Preference&) {}},
      {"1e300", R"({"monthlyIncomeYuan":1e300,"annualSpendYuan":-1e300})", [](Preference&) {}},
      {"integer above int64", R"({"monthlyIncomeYuan":9223372036854775808,"annualSpendYuan":99999999999999999999999})",
       [](Preference&) {}},
      {"text above int64", R"({"monthlyIncomeYuan":"9223372036854775808","quickCashYuan":"-9223372036854775809"})",
       [](Preference&) {}},
      {"at the cap", R"({"monthlyIncomeYuan":10000000000000,"annualSpendYuan":-10000000000000})",
       [&](Preference& p) { p.monthlyIncomeYuan = kCap; p.annualSpendYuan = -kCap; }},
      {"beyond the cap", R"({"monthlyIncomeYuan":10000000000001,"quickCashYuan":"10000000000001"})", [](Preference&) {}},
      {"null and missing", R"({"monthlyIncomeYuan":null,"ageRange":null,"goals":null,"preferred":null})", [](Preference&) {}},
      {"text answers unchanged, also outside the options", R"({"riskLevel":"R9 超激进","family":"  单身 "})",
       [](Preference& p) { p.riskLevel = "R9 超激进"; p.family = "  单身 "; }},
      {"strict integers", R"({"dependents":-1,"emergencyMonths":9223372036854775807})",
       [](Preference& p) { p.dependents = -1; p.emergencyMonths = std::numeric_limits<int64_t>::max(); }},
      {"asset lists copied as they stand", R"({"preferred":[" 个股 ",""],"avoided":[]})",
       [](Preference& p) { p.preferred = {" 个股 ", ""}; }},
      {"channels as one string", R"({"channels":"  A 股券商  "})", [](Preference& p) { p.channels = {"A 股券商"}; }},
      {"channels array cleaned", R"({"channels":[""," ",3,"银行 App",null]})", [](Preference& p) { p.channels = {"银行 App"}; }},
      {"blank single string", R"({"notes":"   "})", [](Preference&) {}},
      {"other list values", R"({"insurances":5,"notes":{"a":"b"}})", [](Preference&) {}},
      {"notes and insurances trimmed", "{\"notes\":[\" 年底有奖金\\n\"],\"insurances\":[\"\u3000重疾险\"]}",
       [](Preference& p) { p.notes = {"年底有奖金"}; p.insurances = {"重疾险"}; }},
      {"only the last satellite survives", R"({"satellites":[{"asset":3},{"asset":""},{"asset":"BTC"}]})",
       [](Preference& p) { p.satellites = {{"BTC", std::nullopt, std::nullopt, std::nullopt}}; }},
      {"satellite fields read loosely", R"({"satellites":[1,"x",{"asset":" ETH ","amountYuan":"20000","stopLossPct":15.4}]})",
       [](Preference& p) { p.satellites = {{" ETH ", 20000, 15, std::nullopt}}; }},
      {"satellites not an array", R"({"satellites":{"asset":"BTC"}})", [](Preference&) {}},
      {"kid with only a note dropped, year as text kept", R"({"kidsEducation":[{"note":"只有备注"},{"year":"2035"},7]})",
       [](Preference& p) { p.kidsEducation = {{std::nullopt, 2035, std::nullopt, std::nullopt}}; }},
      {"kid with a huge age keeps nothing of it", R"({"kidsEducation":[{"age":1e300,"amountYuan":300000.4}]})",
       [](Preference& p) { p.kidsEducation = {{std::nullopt, std::nullopt, 300000, std::nullopt}}; }},
      {"every goal taken", R"({"goals":[{"name":"买房","amountYuan":500000,"years":null},{"name":"","years":3}]})",
       [](Preference& p) { p.goals = {{"买房", 500000, std::nullopt}, {"", std::nullopt, 3}}; }},
      // A goal's amount beyond the cap reads as missing, as every other amount of the profile:
      // one stored figure never fails the profile, nor a snapshot or the goal card computed from it.
      {"goal amounts beyond the cap", R"({"goals":[{"name":"a","amountYuan":922337203685477580,"years":10},)"
                                      R"({"name":"b","amountYuan":9223372036854775808},)"
                                      R"({"name":"c","amountYuan":-10000000000001},)"
                                      R"({"name":"d","amountYuan":10000000000000}]})",
       [&](Preference& p) {
         // 922337203685477580 is far past the cap and reads as missing, but the goal keeps its
         // name and years; d sits exactly at the cap and keeps its amount.
         p.goals = {{"a", std::nullopt, 10}, {"b", std::nullopt, std::nullopt}, {"c", std::nullopt, std::nullopt},
                    {"d", kCap, std::nullopt}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Preference want;
    c.expect(want);
    Preference got;
    // None of these cases may throw; a mismatch prints what was read, encoded.
    ASSERT_NO_THROW(got = Preference::decode(c.json));
    EXPECT_EQ(got, want) << got.encode();
  }
}

TEST(PreferenceJson, StrictKeysAndBrokenDocumentsFailDecoding) {
  // Counts must be JSON integers within int64, so 2.0, "2", 6.5, 2^63 and -1e300 fail. Text
  // answers must be strings or null, asset lists arrays of strings, and goals an array of objects
  // with a string name, an integer years and a numeric amount; unlike a satellite's, a goal's
  // amount given as text fails. The top level must be an object with nothing after it.
  const std::vector<std::string> broken = {
      R"({"dependents":2.0})",
      R"({"dependents":"2"})",
      R"({"emergencyMonths":6.5})",
      R"({"dependents":9223372036854775808})",
      R"({"emergencyMonths":-1e300})",
      R"({"ageRange":30})",
      R"({"experience":["3 年以内"]})",
      R"({"preferred":"个股"})",
      R"({"preferred":["个股",1]})",
      R"({"avoided":{}})",
      R"({"goals":[{"amountYuan":1}]})",
      R"({"goals":[{"name":1}]})",
      R"({"goals":[{"name":"a","years":1.5}]})",
      R"({"goals":[{"name":"a","amountYuan":"5"}]})",
      R"({"goals":["买房"]})",
      R"({"goals":{}})",
      R"({"goals":"买房"})",
      R"({"satellites":[{"asset":"BTC","note":5}]})",
      R"({"kidsEducation":[{"age":8,"note":true}]})",
      R"([])",
      R"(null)",
      R"("{}")",
      "not json",
      "",
      "{",
      R"({"a":1} x)",
      "{\"notes\":[\"\xff\"]}",
      // A number no double can hold is not readable JSON here.
      R"({"monthlyIncomeYuan":1e400})",
  };
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Preference::decode(text), PreferenceFormatError);
  }
  try {
    Preference::decode(R"({"dependents":2.0})");
  } catch (const PreferenceFormatError& e) {
    // The message names the key in corner brackets.
    EXPECT_STREQ(e.what(), "理财偏好无法读取：「dependents」应为整数");
  }
  // fromJson given anything other than an object throws the same error.
  EXPECT_THROW(Preference::fromJson(nlohmann::ordered_json::array()), PreferenceFormatError);
  EXPECT_THROW(SatelliteBet::fromJson(nlohmann::ordered_json("BTC")), PreferenceFormatError);
}

TEST(PreferenceAmounts, ParseWan) {
  // Each result is the text times 10000 in yuan, rounded: 1.5 gives 15000, 1.23456 gives 12345.6
  // and so 12346, 1e2 gives 1000000, 1E-4 gives 1. 1.00005 gives 10001 because the text is read
  // exactly as 10000.5. Negatives fail but -0 gives 0; 1000000000 is the cap of 10^13 yuan, and a
  // full-width digit fails.
  const std::vector<std::pair<std::string, Yuan>> cases = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1.5", 15000},
      {" 3 ", 30000},
      {"\u30002\u3000", 20000},
      {"1.23456", 12346},
      {"1e2", 1000000},
      {"1E-4", 1},
      {"+2", 20000},
      {".5", 5000},
      {"5.", 50000},
      {"0", 0},
      {"-0", 0},
      {"-0.0", 0},
      {"0.00005", 1},   // half a yuan rounds away from zero
      {"0.000049", 0},
      {"1.00005", 10001},  // read exactly: a true half
      {"1e-300", 0},
      {"1000000000", 10'000'000'000'000},  // the cap itself
      {"1000000000.0001", std::nullopt},
      {"1e300", std::nullopt},
      {"-1", std::nullopt},
      {"-0.00001", std::nullopt},
      {"abc", std::nullopt},
      {"1,5", std::nullopt},
      {"1 5", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {"0x10", std::nullopt},
      {"１", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseWan(text), want) << "parseWan(\"" << text << "\")";
}

TEST(PreferenceAmounts, AmountsBeyondTheCapAreSaidSo) {
  // Readable amounts that parseWan refuses only for their size; everything else is no message.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1000000000", false},  {"1000000000.0001", true}, {" 92233720368547.758 ", true}, {"1e300", true},
      {"", false},            {"abc", false},            {"-1e300", false},           {"-1", false},
      {"0", false},           {"1.5", false},            {"NaN", false},
  };
  for (const auto& [text, beyond] : cases) {
    EXPECT_EQ(wanBeyondCap(text), beyond) << text;
    EXPECT_EQ(wanFieldMessage(text), beyond ? std::optional<std::string>("金额超出范围") : std::nullopt) << text;
  }
}

TEST(PreferenceAmounts, ParseIntText) {
  // Any int64 is accepted, with surrounding blanks (full-width included) and leading zeros;
  // fractions, exponents and hex fail.
  const std::vector<std::pair<std::string, Yuan>> cases = {
      {"3", 3},
      {" -2 ", -2},
      {"+7", 7},
      {"\u30000012\u3000", 12},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseIntText(text), want) << "parseIntText(\"" << text << "\")";
}

TEST(PreferenceAmounts, WanTextAndYuanText) {
  // The amount divided by 10000 to four places, trailing zeros dropped: 12345 gives 1.2345 and
  // 5000 gives 0.5; even int64's minimum is written without overflow.
  const std::vector<std::pair<Yuan, std::string>> wan = {
      {std::nullopt, ""},
      {0, "0"},
      {30000, "3"},
      {12345, "1.2345"},
      {5000, "0.5"},
      {15000, "1.5"},
      {1, "0.0001"},
      {-5000, "-0.5"},
      {-20000, "-2"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
      {std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
  };
  for (const auto& [yuan, want] : wan) EXPECT_EQ(wanText(yuan), want);
  EXPECT_EQ(wanText(parseWan("1.5")), "1.5");
  // Every value from 0 up to the cap comes back unchanged through wanText and parseWan.
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{9999}, int64_t{10001}, int64_t{123456789},
                    int64_t{9'999'999'999'999}, kMaxProfileYuan})
    EXPECT_EQ(parseWan(wanText(v)), v) << v;

  // Positive whole multiples of 10000 are written in ten-thousands with 万元, so 500000 gives 50 万元;
  // 15000, zero and negatives stay in yuan.
  const std::vector<std::pair<int64_t, std::string>> yuan = {
      {0, "0 元"},
      {10000, "1 万元"},
      {-20000, "-20000 元"},
      {5000, "5000 元"},
      {9999, "9999 元"},
      {15000, "15000 元"},
      {500000, "50 万元"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808 元"},
  };
  for (const auto& [v, want] : yuan) EXPECT_EQ(yuanText(v), want) << v;
}

TEST(PreferenceItems, Describe) {
  // Parts are joined with a full-width comma and unset parts are left out; goal amounts take the
  // same form as yuanText.
  EXPECT_EQ((FinancialGoal{"买房首付", 500000, 5}).describe(), "买房首付，目标 50 万元，5 年内");
  EXPECT_EQ((FinancialGoal{"旅行", std::nullopt, std::nullopt}).describe(), "旅行");
  EXPECT_EQ((FinancialGoal{"旅行", 15000, std::nullopt}).describe(), "旅行，目标 15000 元");
  EXPECT_EQ((FinancialGoal{"换车", std::nullopt, 3}).describe(), "换车，3 年内");

  EXPECT_EQ((KidsEducationGoal{8, 2035, 300000, std::nullopt}).describe(), "孩子 8 岁，2035 年，预算 30 万元");
  // An empty note is left out like a missing one, leaving only the year.
  EXPECT_EQ((KidsEducationGoal{std::nullopt, 2035, std::nullopt, ""}).describe(), "2035 年");
  EXPECT_EQ((KidsEducationGoal{std::nullopt, std::nullopt, 50000, "大学"}).describe(), "预算 5 万元，大学");

  EXPECT_EQ((SatelliteBet{"个股", 50000, 20, std::nullopt}).describe(), "个股5 万元，止损 20%");
  EXPECT_EQ((SatelliteBet{"BTC", std::nullopt, std::nullopt, "小仓位"}).describe(), "BTC，小仓位");
  EXPECT_EQ((SatelliteBet{"ETH", 12345, std::nullopt, ""}).describe(), "ETH12345 元");
}

}  // namespace
}  // namespace vellumar
