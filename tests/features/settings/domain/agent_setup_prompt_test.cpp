// The agent set-up prompt with this program's path filled in.
#include <gtest/gtest.h>

#include <string>

#include "features/settings/domain/agent_setup_prompt.h"

namespace vellumar {
namespace {

// Counts non-overlapping matches: each search resumes after the end of the previous match, so "aa"
// is found twice in "aaaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The path contains spaces and non-ASCII text and must replace all five placeholders. The prompt
// must keep its fixed start and end and its exact indented lines, and contain no carriage return.
TEST(AgentSetupPrompt, FillsThePathInEveryPlaceAndKeepsTheTextsEnds) {
  const std::string exe = "/opt/Vellumar 应用/vellumar";
  const std::string prompt = agentSetupPrompt(exe);
  EXPECT_EQ(count(prompt, exe), 5u);
  EXPECT_EQ(count(prompt, "<Vellumar路径>"), 0u);
  EXPECT_EQ(prompt.rfind("请帮我把", 0), 0u);
  const std::string end = "指向那个 .sqlite 文件。";
  ASSERT_GE(prompt.size(), end.size());
  EXPECT_EQ(prompt.substr(prompt.size() - end.size()), end);
  EXPECT_EQ(prompt.find('\r'), std::string::npos);
  EXPECT_NE(prompt.find("\n   - Claude Code：当前项目根目录 .mcp.json"), std::string::npos);
  EXPECT_NE(prompt.find("\n     [mcp_servers.vellumar]\n     command = \"" + exe + "\""), std::string::npos);
  EXPECT_NE(prompt.find("%APPDATA%\\Claude\\claude_desktop_config.json"), std::string::npos);
  EXPECT_NE(prompt.find("- 可执行文件：" + exe + "\n- 启动参数：--mcp"), std::string::npos);
}

TEST(AgentSetupPrompt, PathIsInsertedAsItIs) {
  // The quotes and backslashes must appear unescaped: the path is inserted verbatim wherever the
  // placeholder stood.
  const std::string exe = R"(C:\Apps\"x"\vellumar.exe)";
  const std::string prompt = agentSetupPrompt(exe);
  EXPECT_EQ(count(prompt, exe), 5u);
}

}  // namespace
}  // namespace vellumar
