/*
 * Holds the question templates and their output requirements as function-local static tables,
 * built on first call and returned by reference. templateByKey searches promptTemplates in order
 * and falls back to its first entry. outputRequirementsFor numbers a template's extras first and
 * the shared fixed requirements after them, in one running count.
 */
#include "features/preference/domain/prompt_templates.h"

namespace vellumar {

namespace {

// Function-local so that no other file's static initialisation can see them half built.
const std::vector<std::string_view>& behaviorExtras() {
  // Only the behavior template uses these five extras; promptTemplates copies them into its entry
  // when its own table is first built.
  static const std::vector<std::string_view> all = {
      "每个结论都引用具体年份和渠道的数据作为证据，数据不足时明确说明",
      "给出 3–5 条可执行的投资纪律（如止损线、再平衡频率、单渠道上限、定投规则），帮我克服这些偏差",
      "指出我做得好的地方，以及应该坚持的做法",
      "评估我已经在用的应对做法（见决策说明和补充说明，例如亏损后立即止损、买一年封闭期基金来减少操作）是否有效、代价是什么（如错过反弹、流动性受限），以及如何改进",
      "结合交易日志：哪些交易没按计划执行、当时是什么情绪、结果如何；按计划和不按计划的收益差别",
  };
  return all;
}

}  // namespace

const std::vector<std::string_view>& fixedRequirements() {
  static const std::vector<std::string_view> all = {
      "先用 3 句话总结我的财务健康状况",
      "给出 3–5 条建议，每条写清：理由、具体操作（具体基金 / ETF 名称与代码或具体资产、买入渠道、金额或比例、分批节奏）、风险提示、优先级",
      "建议必须符合我填写的风险等级、可承受回撤和投资期限；对我的「高风险博取仓」，给出具体标的和止损 / 止盈规则，并说明用止损控制回撤后预期能提高多少收益、代价是什么",
      "若期望年化、可承受回撤、投资期限与财务目标明显矛盾，单独用一节「目标与风险矛盾」写明矛盾点和可执行的取舍，不要只给无法同时满足的配置",
      "若「未来 90 天到期」有资金，逐笔写明到期后的去向",
      "调整后可快速赎回的资金不得低于我要求的金额，并写明由哪些资产构成",
      "如果数据不足以判断，请明确指出还缺哪些信息",
      "最后单独列出「行动清单」，每行以「- [ ] 」开头，便于我逐条跟踪",
  };
  return all;
}

const std::vector<PromptTemplate>& promptTemplates() {
  static const std::vector<PromptTemplate> all = {
      {"health", "综合体检",
       "请根据以上数据，对我的整体财务状况做一次体检：现金流是否健康、资产配置是否符合我的风险偏好、负债压力如何、离我的财务目标还差多少，并给出未来 12 个月的调整建议。",
       {"给出「当前占比 → 建议占比」对照表"}},
      {"allocation", "资产配置",
       "请评估我目前的资产配置（各大类占比、流动性、集中度）是否匹配我的风险等级、投资期限和目标，并给出一个目标配置比例，以及从现状调整过去的分步方案。",
       {"给出「当前占比 → 建议占比」对照表"}},
      {"spending", "消费诊断",
       "请分析我的收支结构：哪些支出偏高或可以优化、储蓄率是否合理、固定支出占比如何，并给出可执行的节流和开源建议。",
       {"按「可立即执行 / 需要习惯调整 / 长期」分组"}},
      {"debt", "负债优化",
       "请评估我的负债结构和还款压力（负债率、月供收入比、利率高低），判断是否应该提前还款、如何安排还款顺序，以及信用卡使用是否健康。",
       {"涉及提前还款时，给出与投资收益的对比思路"}},
      {"emergency", "应急金检查",
       "请检查我的应急资金是否充足（结合月均支出和我希望保留的月数），以及应急金应该放在什么类型的资产里、如何分层。",
       {}},
      {"behavior", "投资行为分析",
       "请根据我的历年投资盈亏、决策说明和资产记录，分析我的投资行为模式和心理特点：是否存在损失厌恶、追涨杀跌、处置效应（过早卖出盈利、长期持有亏损）、过度自信或过度保守、频繁调仓等偏差；这些偏差在哪些年份、哪些渠道体现，对收益造成了多大影响。若快照未包含决策说明（脱敏级别 L1 / L2），只根据盈亏数据分析，并提示我用 L0 级别重新生成以获得更完整的分析。",
       behaviorExtras()},
      {"custom", "自由提问",
       "",
       {}},
  };
  return all;
}

const PromptTemplate& templateByKey(std::string_view key) {
  for (const auto& t : promptTemplates())
    if (t.key == key) return t;
  // Any unknown key, including an empty one, falls back to the first entry, which is "health".
  return promptTemplates().front();
}

std::string outputRequirementsFor(const PromptTemplate& t) {
  std::string out;
  // n runs across both loops, so with one extra the fixed requirements are numbered 2 to 9. A line
  // feed is written only before each entry after the first, so the text ends without one.
  int n = 0;
  auto add = [&](std::string_view requirement) {
    if (n > 0) out += '\n';
    out += std::to_string(++n);
    out += ". ";
    out += requirement;
  };
  for (auto r : t.extraRequirements) add(r);
  for (auto r : fixedRequirements()) add(r);
  return out;
}

// The returned view points into the static table, so it stays valid for the rest of the program.
std::string_view defaultQuestionOf(std::string_view templateKey) { return templateByKey(templateKey).question; }

}  // namespace vellumar
