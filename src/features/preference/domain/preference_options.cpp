/*
 * Holds the fixed option tables of the profile form as function-local statics, built on first call
 * and returned by reference. Callers can therefore keep the references for the program's life.
 */
#include "features/preference/domain/preference_options.h"

#include <stdexcept>

namespace vellumar {

// Entries appear in display order, and profileChoice finds each one by its exact field string.
const std::vector<ProfileChoice>& profileChoices() {
  static const std::vector<ProfileChoice> all = {
      {"ageRange", "年龄段",
       {"25 岁以下", "25–30 岁", "30–35 岁", "35–40 岁", "40–50 岁", "50–60 岁", "60 岁以上"}},
      {"family", "家庭状况",
       {"单身", "已婚无孩", "已婚有孩", "其他"}},
      {"incomeStability", "收入稳定性",
       {"非常稳定（体制内 / 大型国企）", "稳定（固定工资为主）", "波动（提成 / 自由职业）", "不稳定"}},
      {"riskLevel", "风险等级",
       {"R1 保守型", "R2 稳健型", "R3 平衡型", "R4 成长型", "R5 进取型"}},
      {"maxDrawdown", "最大可承受亏损（回撤）",
       {"5% 以内", "10% 以内", "20% 以内", "30% 以内", "30% 以上也能接受"}},
      {"horizon", "这笔钱打算投资多久",
       {"1 年以内", "1–3 年", "3–5 年", "5–10 年", "10 年以上"}},
      {"targetReturn", "期望年化收益",
       {"2–3%", "3–5%", "5–8%", "8–12%", "12% 以上"}},
      {"experience", "投资经验",
       {"没有经验", "3 年以内", "3–10 年", "10 年以上"}},
  };
  return all;
}

// Searches the eight entries in order. A field without an entry, such as dependents or
// emergencyMonths, throws instead of returning an empty choice.
const ProfileChoice& profileChoice(std::string_view field) {
  for (const auto& c : profileChoices())
    if (c.field == field) return c;
  throw std::out_of_range("no profile choice for " + std::string(field));
}

const std::vector<int64_t>& emergencyMonthOptions() {
  static const std::vector<int64_t> months = {3, 6, 12};
  return months;
}

// Any count gets a label, not only 3, 6 or 12, so a stored value of 9 still shows as "9 个月".
std::string emergencyMonthsLabel(int64_t months) { return std::to_string(months) + " 个月"; }

const std::vector<std::string_view>& assetKindOptions() {
  static const std::vector<std::string_view> all = {
      "存款 / 银行理财",
      "货币基金",
      "债券基金",
      "指数基金",
      "主动基金",
      "个股",
      "黄金",
      "海外资产",
      "数字货币",
      "房产",
      "保险"};
  return all;
}

// customChannels compares stored channels with these exact texts, so editing a label here turns
// stored copies of the old text into custom channels.
const std::vector<std::string_view>& channelOptions() {
  static const std::vector<std::string_view> all = {
      "支付宝 / 天天基金等基金平台",
      "银行 App",
      "A 股券商",
      "港美股券商（如盈透）",
      "香港银行",
      "加密货币交易所",
      "黄金积存 / 实物金"};
  return all;
}

}  // namespace vellumar
