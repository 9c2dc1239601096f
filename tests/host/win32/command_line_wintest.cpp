// The host's command line: UTF-16 to UTF-8, the platform's splitting rules, the program path left
// out, and the server flag matched exactly.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/win32/command_line.h"

namespace vellumar::host {
namespace {

using Args = std::vector<std::string>;

TEST(WideToUtf8Test, ConvertsEveryPlaneAndGivesEmptyForNullEmptyOrBrokenText) {
  struct Case {
    const wchar_t* input;
    std::string expected;
  };
  const wchar_t loneHigh[] = {L'a', 0xD83D, L'b', 0};
  const wchar_t loneLow[] = {0xDC30, 0};
  const Case cases[] = {
      {nullptr, ""},
      {L"", ""},
      {L"--mcp", "--mcp"},
      {L"账本 与 空格", "账本 与 空格"},
      {L"\U0001F4B0", "\xF0\x9F\x92\xB0"},  // a pair of surrogates: one character of four bytes
      {L"caf\u00e9", "caf\xC3\xA9"},
      {loneHigh, ""},
      {loneLow, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideToUtf8(c.input), c.expected) << (c.input ? "case with text" : "null");
  }
}

TEST(CommandLineToUtf8Test, SplitsByThePlatformRulesAndDropsTheProgramPath) {
  struct Case {
    const wchar_t* commandLine;
    Args expected;
  };
  const Case cases[] = {
      {LR"("C:\Program Files\Vellumar\vellumar.exe")", {}},
      {LR"(vellumar.exe --mcp)", {"--mcp"}},
      {LR"("C:\a b\vellumar.exe" first --mcp "b c" "")", {"first", "--mcp", "b c", ""}},
      {LR"(vellumar.exe "say \"hi\"" back\slash "tail\\" a\\\"b)", {"say \"hi\"", "back\\slash", "tail\\", "a\\\"b"}},
      {L"vellumar.exe 账本 \"空格 与 中文\" \U0001F4B0", {"账本", "空格 与 中文", "\xF0\x9F\x92\xB0"}},
      {L"vellumar.exe   spaced\tout  ", {"spaced", "out"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLineToUtf8(c.commandLine), c.expected);
}

TEST(CommandLineToUtf8Test, ABrokenArgumentArrivesEmptyInItsPlace) {
  const wchar_t line[] = {L'v', L' ', L'a', L' ', 0xD800, L'x', L' ', L'c', 0};
  EXPECT_EQ(SplitCommandLineToUtf8(line), (Args{"a", "", "c"}));
}

TEST(CommandLineToUtf8Test, ReadsThisProcesssOwnCommandLine) {
  // The run-time library's own reading of the same command line, program path included; the test
  // run passes only plain ASCII arguments (a test filter).
  const Args own = CommandLineToUtf8();
  ASSERT_EQ(own.size() + 1, static_cast<size_t>(__argc));
  for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(own[i], __argv[i + 1]);
}

TEST(IsServerModeTest, OnlyAnExactArgumentCounts) {
  struct Case {
    Args arguments;
    bool server;
  };
  const Case cases[] = {
      {{"--mcp"}, true},
      {{"first", "--mcp"}, true},
      {{"--mcp", "--mcp"}, true},
      {{}, false},
      {{"--MCP"}, false},
      {{"-mcp"}, false},
      {{"---mcp"}, false},
      {{"mcp"}, false},
      {{"--mcp=1"}, false},
      {{"--mcp "}, false},
      {{" --mcp"}, false},
      {{"--mcp --other"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsServerMode(c.arguments), c.server) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace vellumar::host
