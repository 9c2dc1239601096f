/*
 * Turns one SnapshotInput into the Markdown document. A Renderer appends the sections in a fixed
 * order to one string, sending amounts, names and institutions through a Masker. The Masker's
 * account aliases are registered from the account list before any section is written. At L2
 * section 3 is left out, and the other sections show ratios or buckets where lower levels show
 * full figures. Several blocks come from other renderers (key metrics, distributions, yearly
 * history, P&L history, trade log) and are spliced in. The free helpers at the end shorten a
 * review summary, strip a trailing date from the rate source, estimate the document's size and
 * name its file.
 */
#include "features/snapshot/domain/snapshot_renderer.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/model/enums.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/report/domain/chart_values.h"
#include "features/report/domain/percent_text.h"
#include "features/snapshot/domain/distributions.h"
#include "features/snapshot/domain/key_metrics.h"
#include "features/snapshot/domain/masking.h"
#include "features/snapshot/domain/snapshot_numbers.h"
#include "features/snapshot/domain/snapshot_totals.h"
#include "features/snapshot/domain/trade_log.h"
#include "features/snapshot/domain/yearly_history.h"

namespace vellumar {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Printed for every unanswered preference, empty list or absent optional answer.
constexpr const char* kNotAnswered = "未填写";
// The maturity window is inclusive at both ends: today through today + 90 calendar days.
constexpr int64_t kMaturityHorizonDays = 90;
constexpr int64_t kMsPerDay = 86'400'000;

// A full figure: grouped, two decimals, "-" for a negative amount, never hidden by privacy mode.
std::string full(int64_t minor) { return Money::format(minor, MoneyFormat{.raw = true}); }
// The same with "+" before a positive amount (none for 0).
std::string fullSigned(int64_t minor) { return Money::format(minor, MoneyFormat{.raw = true, .sign = true}); }

// Only an absent value prints the placeholder; a present empty string stays empty.
std::string choice(const std::optional<std::string>& value) { return value ? *value : kNotAnswered; }

// An empty list prints the placeholder rather than an empty text.
std::string joinedOr(const std::vector<std::string>& items, std::string_view sep) {
  return items.empty() ? std::string(kNotAnswered) : text::join(items, sep);
}

// T must offer describe() returning a string; the descriptions are joined with a full-width
// semicolon.
template <class T>
std::string describedOr(const std::vector<T>& items) {
  std::vector<std::string> parts;
  for (const T& item : items) parts.push_back(item.describe());
  return joinedOr(parts, "；");
}

// A calendar day number of the local date of dt (days since 1970-01-01), so that differences count
// calendar days whatever daylight saving does to the hours between.
int64_t localDayNumber(const DateTime& dt) {
  // Local 11:30 p.m. and 12:10 a.m. the next day give numbers one apart even though only 40
  // minutes separate them.
  const DateTime local = dt.toLocal();
  // Midnight UTC is a whole multiple of a day, so this division is exact.
  return DateTime::utcOf(local.year(), local.month(), local.day()).ms / kMsPerDay;
}

// The whitespace of the source pattern's "\s" (the ECMAScript class: Unicode spaces and U+FEFF).
bool isPatternSpace(char32_t cp) { return cp == 0xFEFF || (cp != 0x85 && text::isUnicodeSpace(cp)); }

// Only ASCII digits count, so full-width digits never form a trailing date.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Every CRLF and every lone CR becomes LF: the document's lines end with a line feed only.
std::string withLineFeeds(std::string_view s) {
  // The output is never longer than the input, because a CRLF shrinks to one character.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out.push_back(s[i]);
    } else {
      out.push_back('\n');
      // A CR followed by LF is consumed as one line feed. For example, "a\r\nb\rc" becomes
      // "a\nb\nc".
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    }
  }
  return out;
}

class Renderer {
 public:
  // Holds the input by reference, so a Renderer must not outlive it; renderSnapshot only ever uses
  // a temporary.
  explicit Renderer(const SnapshotInput& input) : in_(input), masker_(input.mask) {}

  // The call order below fixes the section numbering. render moves out_ away, so each Renderer
  // renders once.
  std::string render() {
    // Aliases follow the account list, not the order in which the sections mention accounts.
    masker_.registerAccounts(in_.accounts);
    meta();
    preference();
    overview();
    // At L2 the whole section 3 is skipped, so section 4 follows section 2 directly.
    if (in_.mask != MaskLevel::l2) assetDetails();
    cashFlow();
    liabilities();
    netWorth();
    budgets();
    lastAdvice();
    section("9. 本次问题");
    // Trimming makes a question of only whitespace count as unanswered.
    const std::string question = text::trim(in_.question);
    line(question.empty() ? "（未填写问题，请先给出综合体检）" : question);
    section("10. 输出要求");
    line(text::trim(in_.outputRequirements));
    // User texts (a question, a summary, names) may carry CR or CRLF; the document has none.
    if (out_.find('\r') != std::string::npos) return withLineFeeds(out_);
    return std::move(out_);
  }

 private:
  bool l2() const { return in_.mask == MaskLevel::l2; }

  // Called with no argument it writes an empty line.
  void line(std::string_view s = {}) {
    out_ += s;
    out_ += '\n';
  }
  // Everything before ends with a line feed, so the leading "\n" leaves exactly one empty line
  // before the heading.
  void section(std::string_view title) {
    out_ += "\n## ";
    out_ += title;
    out_ += "\n\n";
  }
  void table(const std::vector<std::string>& headers, const Rows& rows, const std::set<std::size_t>& right) {
    out_ += markdownTable(headers, rows, right);
  }
  // A bold block title between empty lines, as the sub-blocks of sections 2 and 4 start.
  void blockTitle(std::string_view title) {
    line();
    line("**" + std::string(title) + "**");
    line();
  }

  void meta() {
    line("# 个人财务快照");
    line();
    line("- 格式版本：" + std::to_string(kSnapshotFormatVersion));
    line("- 生成时间：" + formatDateTime(in_.generatedAt));
    // months is never empty by contract; the guards only keep front() and back() from running on
    // an empty vector.
    const std::string first = in_.months.empty() ? std::string() : in_.months.front();
    const std::string last = in_.months.empty() ? std::string() : in_.months.back();
    line("- 统计区间：" + first + " 至 " + last + "（" + std::to_string(in_.months.size()) + " 个月，当月数据截至 " +
         formatDate(in_.generatedAt) + "）");
    line("- 本位币：" + in_.baseCurrency + " ｜ 脱敏级别：" + maskLevelTag(in_.mask));
    line(fxRateLine());
    line(l2() ? "- 说明：本快照只给金额区间与比例；负债以正数表示欠款。"
              : "- 说明：金额单位为元，已折算为本位币；负债以正数表示欠款。");
  }

  // With no stored rate the line is a fixed text. Otherwise entries keep their stored order, for
  // example "USD=7.1". The update date appears only when fxUpdatedAt is set, and an empty source
  // name is shown as manual upkeep.
  std::string fxRateLine() const {
    if (in_.fxRates.empty()) return "- 汇率（1 单位折合人民币）：无外币";
    std::vector<std::string> entries;
    for (const auto& [currency, rate] : in_.fxRates) entries.push_back(currency + "=" + rate);
    const std::string name = fxSourceName(in_.fxSource);
    const std::string source = name.empty() ? std::string("手动维护") : "来源 " + name;
    const std::string updated = in_.fxUpdatedAt ? "更新于 " + formatDate(*in_.fxUpdatedAt) + "，" : std::string();
    return "- 汇率（1 单位折合人民币，" + updated + source + "）：" + text::join(entries, "，");
  }

  void preference() {
    section("1. 理财偏好");
    const Preference& p = in_.preference;
    line("- 年龄段：" + choice(p.ageRange) + "；家庭：" + choice(p.family) + "；需抚养 / 赡养：" +
         (p.dependents ? std::to_string(*p.dependents) + " 人" : std::string(kNotAnswered)));
    line("- 收入稳定性：" + choice(p.incomeStability));
    // Whole yuan go through yuanToMinor, so an out-of-range amount throws instead of wrapping. For
    // example, 12000 becomes 1200000 minor units and is printed grouped with two decimals.
    auto yuan = [](const std::optional<int64_t>& v) {
      return v ? full(yuanToMinor(*v)) : std::string(kNotAnswered);
    };
    line("- 月收入：" + yuan(p.monthlyIncomeYuan) + "；年支出（无记账时参考量级）：" + yuan(p.annualSpendYuan));
    line("- 风险等级：" + choice(p.riskLevel) + "；最大可承受回撤：" + choice(p.maxDrawdown));
    line("- 投资期限：" + choice(p.horizon) + "；期望年化：" + choice(p.targetReturn) + "；投资经验：" +
         choice(p.experience));
    std::vector<std::string> emergency;
    if (p.emergencyMonths) emergency.push_back("希望保留 " + std::to_string(*p.emergencyMonths) + " 个月支出");
    // The quick-cash amount uses yuanText, not the full() form used above.
    if (p.quickCashYuan) emergency.push_back("要求可快速赎回 " + yuanText(*p.quickCashYuan));
    line("- 应急金：" + joinedOr(emergency, "；"));
    line("- 愿意考虑：" + joinedOr(p.preferred, "、") + "；不想碰：" + joinedOr(p.avoided, "、"));
    line("- 可用投资渠道：" + joinedOr(p.channels, "、"));
    line("- 高风险博取仓（愿意用小额博更高收益）：" + describedOr(p.satellites));
    line("- 保险：" + joinedOr(p.insurances, "、"));
    line("- 子女教育：" + describedOr(p.kidsEducation));
    line("- 财务目标：" + describedOr(p.goals));
    // Unlike the other lines, the notes line is written only when some note exists.
    if (!p.notes.empty()) line("- 补充：" + text::join(p.notes, "；"));
  }

  void overview() {
    section("2. 资产负债总览");
    // Without accounts the whole section ends here: no key metrics, maturity table or
    // distributions.
    if (in_.accounts.empty()) {
      line("无数据（尚未录入账户）");
      return;
    }
    const SnapshotTotals totals = snapshotTotals(in_.accounts);
    Rows rows;
    for (const GroupTotal& g : totals.byGroup)
      rows.push_back({g.label, masker_.amount(g.minor), percent(g.minor, totals.assets)});
    rows.push_back({"**总资产**", "**" + masker_.amount(totals.assets) + "**", "100%"});
    rows.push_back({"负债", masker_.amount(totals.liabilities), percent(totals.liabilities, totals.assets)});
    rows.push_back({"**净资产**", "**" + masker_.amount(subMinor(totals.assets, totals.liabilities)) + "**", kDash});
    table({"归类", "金额", "占总资产"}, rows, {1, 2});

    // The split is always computed, because its financial-asset total feeds the distributions even
    // when no real estate exists.
    const RealEstateSplit split = realEstateSplit(in_.accounts);
    const bool realEstate = anyRealEstate(in_.accounts);
    if (realEstate) {
      line();
      line("- 金融资产（不含房产）：" + masker_.amount(split.financialAssets) + "（占总资产 " +
           percent(split.financialAssets, split.totalAssets) + "）");
      line("- 房产：" + masker_.amount(split.realEstate) + "（占总资产 " + percent(split.realEstate, split.totalAssets) +
           "）");
      line("- 含房产总资产：" + masker_.amount(split.totalAssets));
    }

    blockTitle("关键指标");
    for (const std::string& metric : keyMetricLines(in_, masker_)) line("- " + metric);

    maturing();
    out_ += renderDistributions(in_, masker_, split.financialAssets, realEstate);
  }

  void maturing() {
    blockTitle("未来 90 天到期");
    const int64_t today = localDayNumber(in_.generatedAt);
    std::vector<const SnapshotAccount*> due;
    for (const SnapshotAccount& a : in_.accounts) {
      // Liabilities are never listed, whatever their maturity date.
      if (a.kind == AccountKind::liability || !a.maturityDate) continue;
      const int64_t day = localDayNumber(*a.maturityDate);
      // Due today gives 0 remaining days and exactly 90 days ahead is included; 91 days ahead and
      // any past date are dropped.
      if (day >= today && day <= today + kMaturityHorizonDays) due.push_back(&a);
    }
    if (due.empty()) {
      line("无");
      return;
    }
    // The stable sort keeps the account order among equal maturity times.
    std::stable_sort(due.begin(), due.end(), [](const SnapshotAccount* x, const SnapshotAccount* y) {
      return *x->maturityDate < *y->maturityDate;
    });
    Rows rows;
    for (const SnapshotAccount* a : due) {
      const std::string label = accountLabel(*a);
      rows.push_back({formatDate(*a->maturityDate), masker_.accountName(label, a->name), label,
                      masker_.amount(a->baseMinor), std::to_string(localDayNumber(*a->maturityDate) - today)});
    }
    table({"到期日", "账户", "大类", "金额（本位币）", "剩余天数"}, rows, {3, 4});
  }

  // Amounts here use full() and are not masked; only institution and name go through the masker.
  // The section is reached only below L2.
  void assetDetails() {
    section("3. 资产明细");
    Rows rows;
    for (const SnapshotAccount& a : in_.accounts) {
      if (a.kind == AccountKind::liability) continue;
      std::vector<std::string> remarks;
      if (a.rate) remarks.push_back("年化 " + *a.rate + "%");
      if (a.maturityDate) remarks.push_back(formatDate(*a.maturityDate) + " 到期");
      if (a.holdingProfitMinor) remarks.push_back("浮动盈亏 " + fullSigned(*a.holdingProfitMinor));
      const std::string label = accountLabel(a);
      rows.push_back({label, masker_.institution(a.institution), masker_.accountName(label, a.name), a.currency,
                      full(a.baseMinor), text::join(remarks, "；")});
    }
    // Empty when every counted account is a liability.
    if (rows.empty()) {
      line("无数据");
      return;
    }
    table({"大类", "机构", "账户", "原币种", "金额（本位币）", "备注"}, rows, {4});
  }

  // Months with neither income nor expense are left out of both the table and the averages.
  void cashFlow() {
    section("4. 现金流");
    std::vector<const MonthFlow*> active;
    for (const MonthFlow& f : in_.monthlyFlows)
      if (f.incomeMinor != 0 || f.expenseMinor != 0) active.push_back(&f);
    if (active.empty()) {
      line("无收支记录");
    } else {
      // The last flow is the current month; monthlyFlows is non-empty here because active is.
      const std::string current = in_.monthlyFlows.back().month;
      std::vector<const MonthFlow*> averaged;
      for (const MonthFlow* f : active)
        if (f->month != current) averaged.push_back(f);
      const bool leftOut = !averaged.empty();
      // The current month is averaged only when it is the sole active month, and then without the
      // suffix.
      if (!leftOut) averaged = active;
      const std::string suffix = leftOut ? "（不含当月）" : "";
      std::vector<int64_t> incomes, expenses;
      MinorSum sumIn, sumOut;
      for (const MonthFlow* f : averaged) {
        incomes.push_back(f->incomeMinor);
        expenses.push_back(f->expenseMinor);
        sumIn += f->incomeMinor;
        sumOut += f->expenseMinor;
      }
      // The rate is one of summed flows, not a mean of monthly rates. Incomes 100 and 300 with
      // expenses 100 and 0 give 75%, while the monthly rates 0% and 100% would average 50%.
      const std::string avgRate = percent(subMinor(sumIn.value(), sumOut.value()), sumIn.value());
      Rows rows;
      if (!l2()) {
        for (const MonthFlow* f : active) {
          const int64_t surplus = subMinor(f->incomeMinor, f->expenseMinor);
          rows.push_back({f->month, full(f->incomeMinor), full(f->expenseMinor), full(surplus),
                          percent(surplus, f->incomeMinor)});
        }
        table({"月份", "收入", "支出", "结余", "储蓄率"}, rows, {1, 2, 3, 4});
        line();
        // The dereferences hold because averaged is never empty in this branch.
        line("- 月均" + suffix + "：收入 " + full(*roundedMean(incomes)) + "，支出 " + full(*roundedMean(expenses)) +
             "，平均储蓄率 " + avgRate);
      } else {
        for (const MonthFlow* f : active)
          rows.push_back({f->month, percent(subMinor(f->incomeMinor, f->expenseMinor), f->incomeMinor)});
        table({"月份", "储蓄率"}, rows, {1});
        line();
        // At L2 only savings rates and a bucket for average spending appear, never a figure.
        line("- 平均储蓄率" + suffix + "：" + avgRate + "；月均支出约 " + amountBucket(*roundedMean(expenses)));
      }
    }
    // Expenses are cut to ten categories; income sources are all listed.
    const std::size_t top = std::min<std::size_t>(in_.expenseShares.size(), 10);
    shares("支出构成（Top 10，按一级分类）", in_.expenseShares, top);
    shares("收入来源", in_.incomeShares, in_.incomeShares.size());

    blockTitle("每月固定收支（周期记账）");
    if (in_.fixedItems.empty()) line("无");
    for (const SnapshotFixedItem& item : in_.fixedItems)
      line("- " + std::string(enums::label(item.type)) + "：" + item.name + " " + masker_.amount(item.amountMinor));
  }

  // The first `count` shares of the list; each share is of the whole list's total.
  void shares(std::string_view title, const std::vector<CategoryShare>& list, std::size_t count) {
    blockTitle(title);
    if (count == 0) {
      line("无");
      return;
    }
    MinorSum total;
    // The total covers the whole list, not just the first count entries. So with twelve expense
    // categories, the ten shown shares add up to less than 100%.
    for (const CategoryShare& s : list) total += s.amountMinor;
    Rows rows;
    for (std::size_t i = 0; i < count; ++i) {
      const CategoryShare& s = list[i];
      const std::string share = shareText(s.amountMinor, total.value());
      if (l2())
        rows.push_back({s.label, share});
      else
        rows.push_back({s.label, full(s.amountMinor), share});
    }
    if (l2())
      table({"分类", "占比"}, rows, {1});
    else
      table({"分类", "金额", "占比"}, rows, {1, 2});
  }

  void liabilities() {
    section("5. 负债明细");
    Rows rows;
    for (const SnapshotAccount& a : in_.accounts) {
      if (a.kind != AccountKind::liability) continue;
      // baseMinor is already positive for debt, so it is printed as is under the debt column.
      rows.push_back({masker_.institution(a.institution), masker_.accountName(accountLabel(a), a.name),
                      masker_.amount(a.baseMinor), a.rate ? *a.rate + "%" : kDash,
                      a.billDay ? std::to_string(*a.billDay) + " 日" : kDash,
                      a.repayDay ? std::to_string(*a.repayDay) + " 日" : kDash});
    }
    if (rows.empty()) {
      line("无负债");
      return;
    }
    table({"机构", "账户", "欠款", "年利率", "账单日", "还款日"}, rows, {2});
  }

  void netWorth() {
    section("6. 净资产趋势（月末）");
    std::vector<const NetWorthPoint*> points;
    for (const NetWorthPoint& p : in_.netWorthSeries)
      if (p.assetsMinor != 0 || p.liabilitiesMinor != 0) points.push_back(&p);
    if (points.empty()) {
      line("无数据");
    } else if (!l2()) {
      Rows rows;
      for (const NetWorthPoint* p : points)
        rows.push_back({p->month, full(p->assetsMinor), full(p->liabilitiesMinor), full(p->netMinor())});
      table({"月份", "资产", "负债", "净资产"}, rows, {1, 2, 3});
    } else {
      // L2 compares each month with the first month whose net worth is not zero. For example, base
      // −200 and a later 100 give 300 over 200.
      const NetWorthPoint* base = points.front();
      for (const NetWorthPoint* p : points)
        if (p->netMinor() != 0) {
          base = p;
          break;
        }
      // __int128 keeps both the difference of two int64 nets and the negation of the most negative
      // net from overflowing.
      const __int128 b = base->netMinor();
      Rows rows;
      for (const NetWorthPoint* p : points)
        rows.push_back({p->month, b == 0 ? std::string(kDash) : percentText(p->netMinor() - b, b < 0 ? -b : b)});
      table({"月份", "相对首月变化"}, rows, {1});
    }
    // These three blocks are appended under section 6 at every mask level; each does its own
    // masking.
    out_ += renderYearlyAssetHistory(in_, masker_);
    out_ += renderPnlHistory(in_, masker_);
    out_ += renderTradeLog(in_, masker_);
  }

  void budgets() {
    section("7. 本月预算执行");
    if (in_.budgets.empty()) {
      line("未设置预算");
      return;
    }
    Rows rows;
    for (const BudgetProgress& b : in_.budgets) {
      // Usage is spent over budget, so an overspent budget shows more than 100%.
      const std::string usage = percent(b.spentMinor, b.budgetMinor);
      if (l2())
        rows.push_back({b.label, usage});
      else
        rows.push_back({b.label, full(b.budgetMinor), full(b.spentMinor), usage});
    }
    if (l2())
      table({"预算", "使用率"}, rows, {1});
    else
      table({"预算", "预算额", "已用", "使用率"}, rows, {1, 2, 3});
  }

  void lastAdvice() {
    section("8. 上次建议回顾");
    if (!in_.lastAdvice) {
      line("无（这是第一次咨询）");
      return;
    }
    const LastAdviceInfo& a = *in_.lastAdvice;
    line("- 时间：" + formatDate(a.createdAt) + "（" + a.providerModel + "）");
    line("- 摘要：" + reviewSummary(a.summary));
    if (!a.actions.empty()) {
      // The heading counts done items against all items; each item then prints as a checkbox line.
      const auto done = std::count_if(a.actions.begin(), a.actions.end(), [](const auto& x) { return x.done; });
      line("- 行动项完成 " + std::to_string(done) + " / " + std::to_string(a.actions.size()) + "：");
      for (const LastAdviceAction& item : a.actions) line(std::string("  - [") + (item.done ? "x" : " ") + "] " + item.content);
    }
    if (a.netWorthMinor) {
      const int64_t before = *a.netWorthMinor;
      // "Now" is the last point of the net-worth series, the current month, and 0 when the series
      // is empty.
      const int64_t now = in_.netWorthSeries.empty() ? 0 : in_.netWorthSeries.back().netMinor();
      std::string change;
      // Below L2 the change is a signed full figure. At L2 it is a percentage of |before|, and a
      // dash when before is 0.
      if (!l2()) {
        change = fullSigned(subMinor(now, before));
      } else if (before == 0) {
        change = kDash;
      } else {
        const __int128 n1 = before;
        change = percentText(static_cast<__int128>(now) - n1, n1 < 0 ? -n1 : n1);
      }
      line("- 净资产较上次变化：" + change);
    }
    line("- 请先简要评价上次建议的执行效果，再给本次建议。");
  }

  const SnapshotInput& in_;
  Masker masker_;
  std::string out_;
};

}  // namespace

// A temporary Renderer per call, so the reference it holds never outlives the input.
std::string renderSnapshot(const SnapshotInput& input) { return Renderer(input).render(); }

// Length is counted in UTF-16 units: a code point above 0xFFFF counts 2. If only one unit is left
// when such a point comes, the kept text gets U+FFFD and then "…".
std::string reviewSummary(std::string_view summary) {
  // Line breaks first, so a CRLF counts as the one space it becomes.
  std::u32string cps;
  const std::u32string decoded = text::toCodePoints(summary);
  cps.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char32_t cp = decoded[i];
    // The CR of a CRLF is dropped here, so the LF alone becomes the single space.
    if (cp == U'\r' && i + 1 < decoded.size() && decoded[i + 1] == U'\n') continue;
    cps.push_back(cp == U'\r' || cp == U'\n' ? U' ' : cp);
  }
  std::size_t units = 0;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const std::size_t width = cps[i] > 0xFFFF ? 2 : 1;
    if (units + width > kReviewSummaryUnits) {
      // Longer than the limit: keep what fits; a pair cut in half leaves its first half, which
      // cannot stand alone in UTF-8 and is written as U+FFFD.
      std::u32string kept = cps.substr(0, i);
      // units below the limit means one unit was left and a two-unit point did not fit.
      if (units < kReviewSummaryUnits) kept.push_back(U'\uFFFD');
      return text::fromCodePoints(kept) + "…";
    }
    units += width;
  }
  return text::fromCodePoints(cps);
}

// Example: "Name 0000-00-00" gives "Name". A date not preceded by whitespace, or text of ten
// characters or fewer, is returned trimmed but otherwise unchanged.
std::string fxSourceName(const std::optional<std::string>& fxSource) {
  if (!fxSource) return {};
  const std::string trimmed = text::trim(*fxSource);
  // A trailing date: exactly "DDDD-DD-DD" at the end, after at least one whitespace character.
  constexpr std::size_t kDateLength = 10;
  if (trimmed.size() <= kDateLength) return trimmed;
  const std::string_view date = std::string_view(trimmed).substr(trimmed.size() - kDateLength);
  // Positions 4 and 7 must be "-" and every other position an ASCII digit.
  for (std::size_t i = 0; i < kDateLength; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : !isAsciiDigit(date[i])) return trimmed;
  }
  // Code points are used so that Unicode whitespace before the date, such as an ideographic space,
  // can be stripped too.
  std::u32string head = text::toCodePoints(std::string_view(trimmed).substr(0, trimmed.size() - kDateLength));
  std::size_t end = head.size();
  while (end > 0 && isPatternSpace(head[end - 1])) --end;
  if (end == head.size()) return trimmed;
  head.resize(end);
  return text::fromCodePoints(head);
}

std::string snapshotSizeLine(std::string_view content) {
  const std::size_t units = text::utf16Length(content);
  // units ÷ 1.5 = 2·units ÷ 3, whose fraction is never a half: rounding is floor(2·units/3 + 1/2).
  const std::size_t tokens = (4 * units + 3) / 6;
  return std::to_string(units) + " 字，约 " + std::to_string(tokens) + " tokens";
}

// The name depends only on formatDate of the given moment, so two snapshots of the same day get
// the same name.
std::string snapshotFileName(const DateTime& today) { return "财务快照-" + formatDate(today) + ".md"; }

}  // namespace vellumar
