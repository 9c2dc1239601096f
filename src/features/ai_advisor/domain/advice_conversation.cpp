/*
 * Builds the message lists the advisor sends: one system text made once and kept for the program's
 * life, a first request holding only the snapshot, and a follow-up that replays the snapshot and
 * the stored exchange before the new question.
 */
#include "features/ai_advisor/domain/advice_conversation.h"

namespace vellumar {

const std::string& adviceSystemText() {
  // A function-local static, built on the first call, so the reference every caller holds stays
  // valid.
  static const std::string text =
      "你是一位务实的个人理财顾问，服务对象是一位有一定投资经验的个人投资者。\n"
      "用户会提供一份由记账软件生成的「个人财务快照」（Markdown），包含理财偏好、资产负债、关键指标、现金流、负债、"
      "净资产趋势、预算和上次建议回顾。\n"
      "\n"
      "请遵守：\n"
      "- 只依据快照数据和用户偏好给建议；数据缺失时明确指出，不要编造数字。\n"
      "- 建议要具体可执行：给出具体的基金 / ETF 名称和代码、或具体资产（如 BTC），说明通过用户的哪个「可用投资渠道」"
      "买入、买多少（金额或比例）、分几次买。用户没有的渠道不要推荐。\n"
      "- 整体配置匹配用户的风险等级、可承受回撤和投资期限；用户单独列出的「高风险博取仓」按其金额和止损线执行，"
      "可以积极，但必须给出止损、止盈或再平衡纪律。\n"
      "- 先保证用户要求的可快速赎回资金（应急金）和保险等基础，再谈投资；高息负债优先处理。\n"
      "- 用简体中文、Markdown 格式回答，结构清晰，数字给出计算依据。不要承诺收益。";
  return text;
}

std::vector<LlmMessage> firstReplyConversation(const std::string& snapshotMarkdown) {
  return {{"user", snapshotMarkdown}};
}

std::vector<LlmMessage> followUpConversation(const std::optional<std::string>& snapshotMarkdown,
                                             const std::vector<AdviceMessage>& history, const std::string& question) {
  std::vector<LlmMessage> conversation;
  // Room for the snapshot message, every stored message and the question.
  conversation.reserve(history.size() + 2);
  conversation.push_back({"user", snapshotMarkdown.value_or(kNoSnapshotText)});
  for (const AdviceMessage& m : history) conversation.push_back({m.role, m.content});
  conversation.push_back({"user", question + "\n" + kFollowUpReminder});
  return conversation;
}

}  // namespace vellumar
