// The text a streaming reply shows is kept up fragment by fragment: at every fragment, what has
// settled and the rest after it are exactly the whole text so far masked as it may be shown, and
// the part still looked at stays short however long the reply grows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "features/ai_advisor/domain/arriving_text.h"
#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {
namespace {

const std::string kKey = "sk-test-0123456789abcdef";

// Texts a model might write around a key: the key whole, cut starts of it, runs of its first
// letters, Chinese, and the key split across fragments anywhere.
std::vector<std::string> texts() {
  return {
      "你的 Key 是 " + kKey + "。\n- [ ] 立即作废 " + kKey,
      "sk-sk-test-sk-test-0123" + kKey + "sk-t",
      std::string(300, 's') + kKey + std::string(40, 's'),
      "前言 sk-test-01234 后面 " + kKey.substr(0, 10) + "。" + kKey + kKey + "sk-test-0123456789abcde",
      "没有钥匙的一段话，写得很长。" + std::string(2000, 'x') + "结尾",
  };
}

TEST(ArrivingTextTest, EveryStepShowsWhatMaskingTheWholeTextShows) {
  std::mt19937 random(7);
  for (const std::string& text : texts()) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(text.substr(0, 40) + " round " + std::to_string(round));
      ArrivingText shown(kKey);
      std::string raw, settled;
      for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::uniform_int_distribution<std::size_t>(1, 30)(random);
        n = std::min(n, text.size() - at);
        // Fragments end between characters, as decoded text does.
        while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
        raw += text.substr(at, n);
        at += n;
        const ArrivingText::Step step = shown.add(text.substr(at - n, n));
        settled += step.settled;
        ASSERT_EQ(settled + step.rest, redactArrivingText(raw, kKey));
      }
    }
  }
}

TEST(ArrivingTextTest, WhatIsLookedAtStaysShortHoweverLongTheReply) {
  ArrivingText shown(kKey);
  std::size_t settled = 0, longest = 0;
  const std::string line = "第一行建议：先留足应急金，再考虑 sk 开头的东西和 " + kKey + " 之类。\n";
  for (int i = 0; i < 20000; ++i) {
    const ArrivingText::Step step = shown.add(line);
    settled += step.settled.size();
    longest = std::max(longest, shown.windowSize());
  }
  EXPECT_LE(longest, line.size() + kKey.size());
  EXPECT_GT(settled, 20000 * (line.size() - kKey.size()));
}

TEST(ArrivingTextTest, AShortKeyIsNoKeyAndTextFlowsThrough) {
  ArrivingText shown("abc");
  const ArrivingText::Step first = shown.add("xxabc");
  const ArrivingText::Step second = shown.add("");
  EXPECT_EQ(first.settled + first.rest, "xxabc");
  EXPECT_EQ(first.settled + second.settled + second.rest, "xxabc");
}

}  // namespace
}  // namespace vellumar
