/*
 * These tests fix the prompt template catalogue: seven keys and titles in picker order, each
 * template's numbered output requirements, and the exact question texts. templateByKey looks a key
 * up exactly, and any other key falls back to the first entry, health. outputRequirementsFor turns
 * the template found this way into newline-joined numbered lines. defaultQuestionOf takes either
 * an object with a templateKey member or a plain string view and returns that template's question.
 */
#include "features/preference/domain/prompt_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utils/text.h"

namespace vellumar {
namespace {

// Every template shares this closing requirement, and it is expected as the last numbered line.
const std::string kChecklistLine = "最后单独列出「行动清单」，每行以「- [ ] 」开头，便于我逐条跟踪";

TEST(PromptTemplates, SevenInPickerOrder) {
  std::vector<std::string> keys, titles;
  for (const auto& t : promptTemplates()) {
    keys.emplace_back(t.key);
    titles.emplace_back(t.title);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"health", "allocation", "spending", "debt", "emergency", "behavior", "custom"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"综合体检", "资产配置", "消费诊断", "负债优化", "应急金检查", "投资行为分析",
                                              "自由提问"}));
}

TEST(PromptTemplates, RequirementLinesFirstAndLast) {
  struct Case {
    std::string key;
    std::size_t lines;
    std::string first;
  };
  // Each case gives the key, the expected line count and the exact first line. behavior has the
  // most lines, 13, and emergency and custom have the fewest, 8.
  const std::vector<Case> cases = {
      {"health", 9, "1. 给出「当前占比 → 建议占比」对照表"},
      {"allocation", 9, "1. 给出「当前占比 → 建议占比」对照表"},
      {"spending", 9, "1. 按「可立即执行 / 需要习惯调整 / 长期」分组"},
      {"debt", 9, "1. 涉及提前还款时，给出与投资收益的对比思路"},
      {"emergency", 8, "1. 先用 3 句话总结我的财务健康状况"},
      {"behavior", 13, "1. 每个结论都引用具体年份和渠道的数据作为证据，数据不足时明确说明"},
      {"custom", 8, "1. 先用 3 句话总结我的财务健康状况"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string text = outputRequirementsFor(templateByKey(c.key));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    const auto lines = text::split(text, "\n");
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.front(), c.first);
    // Numbering runs without gaps, so the checklist line's number equals the count, for example
    // "9. " for health.
    EXPECT_EQ(lines.back(), std::to_string(c.lines) + ". " + kChecklistLine);
    // rfind(prefix, 0) == 0 is a starts-with test, so line i must begin with its 1-based number
    // and ". ".
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(std::to_string(i + 1) + ". ", 0), 0u);
  }
}

TEST(PromptTemplates, TextsAreExact) {
  EXPECT_EQ(outputRequirementsFor(templateByKey("health")),
            "1. 给出「当前占比 → 建议占比」对照表\n"
            "2. 先用 3 句话总结我的财务健康状况\n"
            "3. 给出 3–5 条建议，每条写清：理由、具体操作（具体基金 / ETF 名称与代码或具体资产、买入渠道、金额或比例、分批节奏）、风险提示、优先级\n"
            "4. 建议必须符合我填写的风险等级、可承受回撤和投资期限；对我的「高风险博取仓」，给出具体标的和止损 / 止盈规则，并说明用止损控制回撤后预期能提高多少收益、代价是什么\n"
            "5. 若期望年化、可承受回撤、投资期限与财务目标明显矛盾，单独用一节「目标与风险矛盾」写明矛盾点和可执行的取舍，不要只给无法同时满足的配置\n"
            "6. 若「未来 90 天到期」有资金，逐笔写明到期后的去向\n"
            "7. 调整后可快速赎回的资金不得低于我要求的金额，并写明由哪些资产构成\n"
            "8. 如果数据不足以判断，请明确指出还缺哪些信息\n"
            "9. 最后单独列出「行动清单」，每行以「- [ ] 」开头，便于我逐条跟踪");
  const auto behavior = text::split(outputRequirementsFor(templateByKey("behavior")), "\n");
  // Indices 1 to 4 are requirements 2 to 5 of behavior.
  EXPECT_EQ(std::vector<std::string>(behavior.begin() + 1, behavior.begin() + 5),
            (std::vector<std::string>{
                "2. 给出 3–5 条可执行的投资纪律（如止损线、再平衡频率、单渠道上限、定投规则），帮我克服这些偏差",
                "3. 指出我做得好的地方，以及应该坚持的做法",
                "4. 评估我已经在用的应对做法（见决策说明和补充说明，例如亏损后立即止损、买一年封闭期基金来减少操作）是否有效、代价是什么（如错过反弹、流动性受限），以及如何改进",
                "5. 结合交易日志：哪些交易没按计划执行、当时是什么情绪、结果如何；按计划和不按计划的收益差别"}));
  // The dash, arrow and corner brackets are the exact characters, not look-alikes.
  const std::string health = outputRequirementsFor(templateByKey("health"));
  EXPECT_NE(health.find("\u2192"), std::string::npos);
  EXPECT_NE(health.find("3\u20135"), std::string::npos);
  EXPECT_NE(health.find("\u300C\u884C\u52A8\u6E05\u5355\u300D"), std::string::npos);  // 「行动清单」

  EXPECT_EQ(std::string(templateByKey("spending").question),
            "请分析我的收支结构：哪些支出偏高或可以优化、储蓄率是否合理、固定支出占比如何，并给出可执行的节流和开源建议。");
  const std::string behaviorQuestion(templateByKey("behavior").question);
  EXPECT_EQ(behaviorQuestion.rfind("请根据我的历年投资盈亏、决策说明和资产记录，", 0), 0u);
  EXPECT_TRUE(behaviorQuestion.ends_with("（脱敏级别 L1 / L2），只根据盈亏数据分析，并提示我用 L0 级别重新生成以获得更完整的分析。"));
  // Only custom has an empty question. Every other question ends with the full-width period.
  for (const auto& t : promptTemplates()) {
    SCOPED_TRACE(std::string(t.key));
    EXPECT_EQ(t.question.empty(), t.key == "custom");
    if (!t.question.empty()) {
      EXPECT_TRUE(std::string(t.question).ends_with("。"));
    }
  }
}

TEST(PromptTemplates, LookupFallsBackToHealth) {
  EXPECT_EQ(templateByKey("custom").key, "custom");
  EXPECT_TRUE(templateByKey("custom").question.empty());
  EXPECT_EQ(templateByKey("behavior").key, "behavior");
  // The lookup is case-sensitive and does not trim, so each of these keys lands on health.
  for (const char* key : {"Health", "", "HEALTH", " health", "nonsense"}) EXPECT_EQ(templateByKey(key).key, "health") << key;
  // The fallback returns the catalogue's first entry itself, not a copy.
  EXPECT_EQ(&templateByKey("Health"), &promptTemplates().front());
}

// A local struct with only templateKey is enough for defaultQuestionOf. An unknown key gives
// health's question, and custom gives an empty one.
TEST(PromptTemplates, DefaultQuestionOfOptions) {
  struct Options {
    std::string templateKey;
  };
  EXPECT_EQ(defaultQuestionOf(Options{"debt"}), templateByKey("debt").question);
  EXPECT_EQ(defaultQuestionOf(Options{"custom"}), "");
  EXPECT_EQ(defaultQuestionOf(Options{"gone"}), templateByKey("health").question);
  EXPECT_TRUE(defaultQuestionOf(std::string_view("emergency")).starts_with("请检查我的应急资金是否充足"));
}

}  // namespace
}  // namespace vellumar
