#pragma once
// The rules of the archive's two short texts, a session's title and an action item, as every
// writer meets them: the window's prompts and the agents' tools refuse the same blank text in the
// same words, because both go through these.
//
//   archive.rename(id, renamedTitle(typed));    // ArgumentError(kBlankTitleText) for "  "
//   archive.addAction(id, actionText(typed));   // ArgumentError(kBlankActionText) for "  "
#include <string>
#include <string_view>

namespace vellumar {

// A rename needs a title; clearing the title (back to 「来源 · 日期」) is its own operation.
inline constexpr const char* kBlankTitleText = "标题不能为空";
inline constexpr const char* kBlankActionText = "行动项内容不能为空";

// The title trimmed; throws ArgumentError(kBlankTitleText) when nothing is left.
std::string renamedTitle(std::string_view title);
// The item's text trimmed; throws ArgumentError(kBlankActionText) when nothing is left.
std::string actionText(std::string_view text);

}  // namespace vellumar
