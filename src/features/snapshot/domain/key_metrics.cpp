/*
 * Builds the key-metric lines: quick money against the wanted quick cash, the months the cash
 * lasts at the estimated monthly expense, and for each goal the annual return it needs. goalCagrs
 * takes one financial base for all goals, and goalCagr checks each goal before computing anything.
 * It gets the return from the base alone from AnnualRate::root, then adds a return that includes
 * the yearly surplus via surplusCagr. surplusCagr subtracts the education money of the horizon,
 * spread per year, and hands the rest to solveRequiredRate. That solver scans a grid of rates and
 * then halves a bracket, calling growthEndValue exactly. Amounts travel in minor units and are
 * divided by 100 into yuan Decimals before solving.
 */
#include "features/snapshot/domain/key_metrics.h"

#include <stdexcept>

#include "core/money/minor_units.h"
#include "core/utils/text.h"
#include "features/snapshot/domain/snapshot_totals.h"
#include "features/snapshot/domain/yearly_history.h"

namespace vellumar {

namespace {

// Made at first use, not when the library loads: a process that loads this code and never gets
// here (most server sessions) then never touches the decimal library.
const Decimal& hundred() {
  static const Decimal value = Decimal::fromInt(100);
  return value;
}

// {"月收入", "年支出"} gives "缺月收入、年支出".
std::string missingReason(const std::vector<std::string>& missing) { return "缺" + text::join(missing, "、"); }

std::string quickMoneyLine(const SnapshotInput& input, Masker& masker) {
  const int64_t high = highLiquidityMinor(input.accounts);
  std::string line = "可快速赎回资金（流动性高）：" + masker.amount(high);
  const auto& quick = input.preference.quickCashYuan;
  // The coverage ratio is only written for a wanted amount of at least 1 yuan, so it never divides
  // by zero.
  if (quick && *quick >= 1) {
    const int64_t required = yuanToMinor(*quick);
    line += "；要求 " + masker.amount(required) + " → 覆盖 " +
            fixed1(Decimal::fromInt(high) / Decimal::fromInt(required)) + " 倍";
  }
  return line;
}

// An average expense that rounds to 0 (a few hundredths spread over several months) counts as no
// expense data: dividing by it would fail.
std::string monthsLine(const SnapshotInput& input, Masker& masker) {
  const auto expense = monthlyExpenseMinor(input);
  if (!expense || *expense == 0) return "流动资金可支撑月数：无法计算：无支出数据（无有效流水且未填年支出）";
  const int64_t cash = cashMinor(input.accounts);
  std::string keep;
  // emergencyMonths is only echoed in the text; it does not change the computed months.
  if (input.preference.emergencyMonths)
    keep = "；希望保留 " + std::to_string(*input.preference.emergencyMonths) + " 个月";
  return "流动资金可支撑月数：" + fixed1(Decimal::fromInt(cash) / Decimal::fromInt(*expense)) + " 个月（流动资金 " +
         masker.amount(cash) + " ÷ 月支出 " + masker.amount(*expense) + keep + "）";
}

SurplusCagr surplusCagr(const SnapshotInput& input, int64_t base, int64_t years, int64_t target) {
  SurplusCagr out;
  const YearlySurplus yearly = yearlySurplus(input.preference, input.assetRecords, input.monthlyFlows);
  // Without a surplus, only the reason is passed on; rate stays empty and surplusYuan stays 0.
  if (!yearly.yuan) {
    out.reason = yearly.reason;
    return out;
  }
  Decimal surplus = *yearly.yuan;
  out.source = yearly.source;
  const int64_t education =
      educationYuanWithin(input.preference.kidsEducation, input.generatedAt.year(), years);
  // The horizon's education money is spread evenly over its years. Example: 60,000 yuan within 5
  // years lowers the yearly surplus by 12,000. years is at least 1 here because goalCagr checks it
  // first.
  surplus -= Decimal::fromInt(education) / Decimal::fromInt(years);
  // base and target arrive in minor units and are turned into yuan here, to match the surplus.
  const SolvedRate solved = solveRequiredRate(years, Decimal::fromInt(base) / hundred(), surplus,
                                              Decimal::fromInt(target) / hundred());
  out.rate = solved.rate;
  out.reason = solved.reason;
  out.surplusYuan = surplus.toInt64Clamped(Rounding::HalfAwayFromZero);
  out.educationYuan = education;
  return out;
}

GoalCagr goalCagr(const SnapshotInput& input, const FinancialGoal& goal, int64_t base) {
  GoalCagr out;
  out.name = goal.name;
  out.years = goal.years;
  std::vector<std::string> missing;
  if (!goal.amountYuan || *goal.amountYuan < 1) missing.push_back("目标金额");
  if (!goal.years || *goal.years < 1) missing.push_back("年限");
  // With a missing or non-positive amount, value_or(0) gives a target of 0. targetMinor is still
  // recorded when an amount was given, even an invalid one such as 0.
  const int64_t target = yuanToMinor(goal.amountYuan.value_or(0));
  if (!missing.empty()) {
    out.reason = missingReason(missing);
    if (goal.amountYuan) out.targetMinor = target;
    return out;
  }
  out.targetMinor = target;
  if (base <= 0) {
    out.reason = "金融资产（不含房产）减负债 ≤ 0";
    return out;
  }
  // Checked before the horizon limit, so a goal already reached reports covered even when its
  // years exceed kMaxGoalYears.
  if (base >= target) {
    out.covered = true;
    return out;
  }
  if (*goal.years > kMaxGoalYears) {
    out.reason = kYearsTooLongReason;
    return out;
  }
  out.rate = AnnualRate::root(Decimal::fromInt(target) / Decimal::fromInt(base), *goal.years);
  out.withSurplus = surplusCagr(input, base, *goal.years, target);
  return out;
}

std::string goalText(const GoalCagr& g, Masker& masker) {
  // A reason is shown first, then covered; only otherwise are the rate parts listed, joined with
  // "；".
  if (g.reason) return g.name + "：无法计算：" + *g.reason;
  if (g.covered) return g.name + "：已覆盖（目标金额 ≤ 金融资产（不含房产）减负债）";
  std::vector<std::string> parts;
  if (g.rate) parts.push_back("仅靠现有资产约 " + g.rate->percentText());
  if (g.withSurplus) {
    const SurplusCagr& s = *g.withSurplus;
    if (s.reason) {
      parts.push_back("含每年结余：无法计算：" + *s.reason);
    } else if (s.rate) {
      std::string education;
      // The education deduction is mentioned only when at least 1 yuan was deducted.
      if (s.educationYuan >= 1) education = "，已扣期内教育 " + masker.amount(yuanToMinor(s.educationYuan));
      parts.push_back("含每年结余 " + masker.amount(yuanToMinor(s.surplusYuan)) + "（" + s.source + education +
                      "）约 " + s.rate->percentText());
    }
  }
  return g.name + "（" + std::to_string(g.years.value_or(0)) + " 年内 " + masker.amount(g.targetMinor.value_or(0)) +
         "）：" + text::join(parts, "；");
}

}  // namespace

std::vector<std::string> keyMetricLines(const SnapshotInput& input, Masker& masker) {
  std::vector<std::string> lines{quickMoneyLine(input, masker), monthsLine(input, masker)};
  if (input.preference.goals.empty()) {
    lines.push_back("目标所需年化：无");
    return lines;
  }
  for (const GoalCagr& g : goalCagrs(input)) lines.push_back("目标所需年化：" + goalText(g, masker));
  return lines;
}

YearlySurplus yearlySurplus(const Preference& profile, const std::vector<SnapshotAssetRecord>& assetRecords,
                            const std::vector<MonthFlow>& flows) {
  YearlySurplus out;
  const auto avg = recentAvgSurplus(assetRecords);
  // The asset-record average is used only when it spans at least two years; otherwise the surplus
  // comes from income and expense.
  if (avg && avg->years >= 2) {
    out.yuan = Decimal::fromInt(avg->avgMinor) / hundred();
    out.source = "近 " + std::to_string(avg->years) + " 年资产记录平均结余";
    return out;
  }
  const auto expense = monthlyExpenseOf(flows, profile.annualSpendYuan);
  const auto& income = profile.monthlyIncomeYuan;
  std::vector<std::string> missing;
  if (!income || *income < 1) missing.push_back("月收入");
  if (!expense) missing.push_back("年支出");
  if (!missing.empty()) {
    out.reason = missingReason(missing);
    return out;
  }
  const Decimal twelve = Decimal::fromInt(12);
  // Income is in yuan and the expense in minor units, hence the ÷ 100 on the expense only.
  // Example: income 20,000 and an expense of 1,200,000 minor units give 240,000 − 144,000 = 96,000
  // yuan.
  out.yuan = Decimal::fromInt(*income) * twelve - Decimal::fromInt(*expense) * twelve / hundred();
  out.source = "月收入 × 12 − 年支出";
  return out;
}

std::vector<GoalCagr> goalCagrs(const SnapshotInput& input) {
  const int64_t base = financialBaseMinor(input.accounts);
  std::vector<GoalCagr> out;
  out.reserve(input.preference.goals.size());
  for (const FinancialGoal& goal : input.preference.goals) out.push_back(goalCagr(input, goal, base));
  return out;
}

std::optional<int64_t> monthlyExpenseMinor(const SnapshotInput& input) {
  return monthlyExpenseOf(input.monthlyFlows, input.preference.annualSpendYuan);
}

std::optional<int64_t> monthlyExpenseOf(const std::vector<MonthFlow>& flows, std::optional<int64_t> annualSpendYuan) {
  // The last flow's month may still be running, so it is left out when other active months exist.
  // Months with no income and no expense are skipped. Example: Jan 300, Feb 0/0, Mar 500 with Mar
  // last gives a mean of 300 from Jan alone; if only Mar were active, Mar would be used.
  const std::string lastKey = flows.empty() ? std::string() : flows.back().month;
  std::vector<const MonthFlow*> active;
  std::vector<const MonthFlow*> complete;
  for (const MonthFlow& f : flows) {
    if (f.incomeMinor == 0 && f.expenseMinor == 0) continue;
    active.push_back(&f);
    if (f.month != lastKey) complete.push_back(&f);
  }
  const auto& chosen = complete.empty() ? active : complete;
  if (!chosen.empty()) {
    Decimal sum;
    for (const MonthFlow* f : chosen) sum += Decimal::fromInt(f->expenseMinor);
    // A zero expense sum, such as months with income only, falls through to the annual figure
    // instead of returning 0.
    if (sum.sign() > 0)
      return (sum / Decimal::fromInt(static_cast<int64_t>(chosen.size()))).toInt64Clamped(Rounding::HalfAwayFromZero);
  }
  if (annualSpendYuan && *annualSpendYuan > 0)
    return (Decimal::fromInt(*annualSpendYuan) * hundred() / Decimal::fromInt(12))
        .toInt64Clamped(Rounding::HalfAwayFromZero);
  return std::nullopt;
}

int64_t educationYuanWithin(const std::vector<KidsEducationGoal>& kidsEducation, int64_t fromYear, int64_t years) {
  MinorSum sum;
  // Both ends are inclusive, so 2025 with 5 years counts 2025 to 2030. The 128-bit sum keeps
  // fromYear + years from overflowing.
  const __int128 last = static_cast<__int128>(fromYear) + years;
  for (const KidsEducationGoal& k : kidsEducation) {
    if (!k.amountYuan || !k.year) continue;
    if (*k.year >= fromYear && static_cast<__int128>(*k.year) <= last) sum += *k.amountYuan;
  }
  return sum.value();
}

Decimal growthEndValue(const Decimal& rate, const Decimal& base, const Decimal& surplus, int64_t years) {
  if (years < 0 || years > kMaxGoalYears) throw std::invalid_argument("growth years out of range");
  const mpq_class onePlus = mpq_class(1) + rate.rational();
  // (1 + r)^n is formed by raising numerator and denominator separately, so the result is an exact
  // rational.
  mpz_class num, den;
  const auto n = static_cast<unsigned long>(years);
  mpz_pow_ui(num.get_mpz_t(), onePlus.get_num_mpz_t(), n);
  mpz_pow_ui(den.get_mpz_t(), onePlus.get_den_mpz_t(), n);
  const Decimal g(mpq_class(num, den));
  // At r = 0 the annuity factor is n, which avoids dividing by zero.
  const Decimal factor = rate.isZero() ? Decimal::fromInt(years) : (g - Decimal::fromInt(1)) / rate;
  return base * g + surplus * factor;
}

SolvedRate solveRequiredRate(int64_t years, const Decimal& base, const Decimal& surplus, const Decimal& target) {
  if (years < 1) throw std::invalid_argument("a required rate needs at least one year");
  if (years > kMaxGoalYears) return {std::nullopt, kYearsTooLongReason};
  const Decimal half = Decimal::fromScaled(5, 1);
  // rateAt(i) = i ÷ 100 − 0.5, so i = 0 is −50 %, i = 150 is +100 % and each step is one point.
  auto rateAt = [&](int i) { return Decimal::fromScaled(i, 2) - half; };
  auto reaches = [&](const Decimal& r) { return growthEndValue(r, base, surplus, years) >= target; };
  int hit = -1;
  for (int i = 0; i <= 150; ++i) {
    if (reaches(rateAt(i))) {
      hit = i;
      break;
    }
  }
  // If no grid rate reaches the target, the need is above 100 %. If even −50 % reaches it, it is
  // below −50 %; both give a reason and no rate.
  if (hit < 0) return {std::nullopt, "所需年化高于 100%"};
  if (hit == 0) return {std::nullopt, "所需年化低于 −50%"};
  Decimal lower = rateAt(hit - 1);
  Decimal upper = rateAt(hit);
  const Decimal width = Decimal::fromScaled(5, 4);
  const Decimal two = Decimal::fromInt(2);
  // upper always reaches the target and lower never does. Starting 0.01 wide, five halvings bring
  // the bracket to 0.0003125, which is within 0.0005.
  while (upper - lower > width) {
    const Decimal mid = (lower + upper) / two;
    if (reaches(mid))
      upper = mid;
    else
      lower = mid;
  }
  return {AnnualRate::exact((lower + upper) / two), std::nullopt};
}

}  // namespace vellumar
