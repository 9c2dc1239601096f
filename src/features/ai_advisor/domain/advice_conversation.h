#pragma once
// What the advisor sends a model service: the system text of every request and the conversations
// of a first reply and of a follow-up question.
//
// Usage:
//   client.chat(firstReplyConversation(snapshot.contentMd), model, adviceSystemText());
//   client.chat(followUpConversation(snapshotMd, storedMessages, question), model, adviceSystemText());
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {

// Sent in place of the snapshot when a session has none (pasted, or its snapshot was deleted).
inline constexpr const char* kNoSnapshotText = "（本存档无快照）";
// Appended, after a line feed, to the question sent (not to the question stored).
inline constexpr const char* kFollowUpReminder = "（如有新的行动项，继续用「- [ ] 」列出）";

// The nine lines of the advisor's instructions joined by line feeds (409 UTF-16 code units).
const std::string& adviceSystemText();

// A single "user" message holding the snapshot's Markdown.
std::vector<LlmMessage> firstReplyConversation(const std::string& snapshotMarkdown);

// The snapshot's Markdown (or kNoSnapshotText), then every stored message with its role and its
// current content, then the question with the reminder on its own line.
std::vector<LlmMessage> followUpConversation(const std::optional<std::string>& snapshotMarkdown,
                                             const std::vector<AdviceMessage>& history, const std::string& question);

}  // namespace vellumar
