#pragma once
// A filled-in financial profile of a family of four, every field given: what the profile's tests
// build on and what the screenshot tool shows on the profile tab and the overview.
//
//   Preference p = testing::sampleProfile();
//   p.notes.push_back("年底有奖金");   // a case's own addition
#include <optional>
#include <string>

#include "features/preference/domain/preference.h"

namespace vellumar::testing {

inline Preference sampleProfile() {
  Preference p;
  p.ageRange = "30–35 岁";
  p.family = "已婚有孩";
  p.dependents = 2;
  p.incomeStability = "稳定（固定工资为主）";
  p.monthlyIncomeYuan = 35000;
  p.annualSpendYuan = 240000;
  p.riskLevel = "R3 平衡型";
  p.maxDrawdown = "20% 以内";
  p.horizon = "5–10 年";
  p.emergencyMonths = 6;
  p.quickCashYuan = 50000;
  p.targetReturn = "5–8%";
  p.experience = "3–10 年";
  p.preferred = {"指数基金", "债券基金", "黄金"};
  p.avoided = {"个股"};
  p.channels = {"银行 App", "雪球基金"};
  p.satellites = {{"数字货币（BTC）", 20000, 30, std::nullopt}};
  p.insurances = {"百万医疗", "重疾 50 万保额"};
  p.kidsEducation = {{6, 2038, 300000, std::string("大学")}};
  p.goals = {{"应急金", 50000, 1}, {"买房首付", 1000000, 5}, {"提前退休", 8000000, 20}};
  p.notes = {"明年可能换工作", "不想频繁操作"};
  return p;
}

}  // namespace vellumar::testing
