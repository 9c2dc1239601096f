/*
 * Tests that fix what is sent to the model for advice: the system text, line by line and by
 * length, and the message lists for a first reply and for a follow-up. A first reply sends the
 * snapshot alone as one user message. A follow-up sends the snapshot first, or a placeholder when
 * there is none, then the stored history in its order, then the new question with a reminder about
 * action items added after a line break.
 */
#include <gtest/gtest.h>

#include "core/utils/text.h"
#include "features/ai_advisor/domain/advice_conversation.h"

namespace vellumar {
namespace {

TEST(AdviceConversation, TheSystemTextIsNineLines) {
  const std::string& text = adviceSystemText();
  // The length is counted in UTF-16 units, so each Chinese character counts as one; any change to
  // the text changes 409.
  EXPECT_EQ(text::utf16Length(text), 409u);
  const auto lines = text::split(text, "\n");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "你是一位务实的个人理财顾问，服务对象是一位有一定投资经验的个人投资者。");
  EXPECT_EQ(lines[1],
            "用户会提供一份由记账软件生成的「个人财务快照」（Markdown），包含理财偏好、资产负债、关键指标、现金流、负债、"
            "净资产趋势、预算和上次建议回顾。");
  // The empty third line separates the description of the input from the list of rules.
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "请遵守：");
  EXPECT_EQ(lines[4], "- 只依据快照数据和用户偏好给建议；数据缺失时明确指出，不要编造数字。");
  EXPECT_EQ(lines[5],
            "- 建议要具体可执行：给出具体的基金 / ETF 名称和代码、或具体资产（如 BTC），说明通过用户的哪个「可用投资渠道」买入、"
            "买多少（金额或比例）、分几次买。用户没有的渠道不要推荐。");
  EXPECT_EQ(lines[6],
            "- 整体配置匹配用户的风险等级、可承受回撤和投资期限；用户单独列出的「高风险博取仓」按其金额和止损线执行，可以积极，"
            "但必须给出止损、止盈或再平衡纪律。");
  EXPECT_EQ(lines[7], "- 先保证用户要求的可快速赎回资金（应急金）和保险等基础，再谈投资；高息负债优先处理。");
  EXPECT_EQ(lines[8], "- 用简体中文、Markdown 格式回答，结构清晰，数字给出计算依据。不要承诺收益。");
}

TEST(AdviceConversation, AFirstReplySendsTheSnapshotAlone) {
  EXPECT_EQ(firstReplyConversation("# 快照\n正文"), (std::vector<LlmMessage>{{"user", "# 快照\n正文"}}));
}

TEST(AdviceConversation, AFollowUpSendsSnapshotHistoryAndQuestion) {
  AdviceMessage reply;
  reply.role = "assistant";
  reply.content = "第一次回复（已编辑）";
  AdviceMessage question;
  question.role = "user";
  question.content = "之前的追问";
  const std::vector<LlmMessage> want = {
      {"user", "# 快照"},
      {"assistant", "第一次回复（已编辑）"},
      {"user", "之前的追问"},
      {"user", "房贷要不要提前还？\n（如有新的行动项，继续用「- [ ] 」列出）"},
  };
  // History roles and contents go through unchanged, including an assistant reply the user edited.
  EXPECT_EQ(followUpConversation(std::string("# 快照"), {reply, question}, "房贷要不要提前还？"), want);

  // With no snapshot and no history, only two messages remain: the placeholder and the question.
  const auto without = followUpConversation(std::nullopt, {}, "问");
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[0], (LlmMessage{"user", "（本存档无快照）"}));
  EXPECT_EQ(without[1], (LlmMessage{"user", "问\n（如有新的行动项，继续用「- [ ] 」列出）"}));
}

}  // namespace
}  // namespace vellumar
