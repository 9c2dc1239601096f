#pragma once
// The advice archive: a session per piece of advice (streamed from a model service, pasted by the
// user or added by an agent), its conversation messages and the action items taken from the
// checklist lines of its replies. Every writer of these tables goes through here, except an
// action item's due date, which the agent tools set directly.
//
// Usage:
//   AdviceRepository archive(db);
//   int64_t s = archive.createSession(ledgerId, "deepseek-chat", "DeepSeek", snapshotId);   // streaming
//   archive.finishReply(s, replyText, AdviceState::done);       // message + new action items + state
//   archive.editMessage(messageId, newText, true);              // re-extraction only appends
//   auto w = archive.watchList(ledgerId);                       // again after sessions or snapshots change
//   adviceTitle(session)                                        // "DeepSeek · deepseek-chat · 2025-03-08"
// Updates and deletes of an id that does not exist change nothing and report nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/query_watcher.h"
#include "core/db/sqlite.h"
#include "core/db/tables/all.h"
#include "features/ai_advisor/data/kept_replies.h"

namespace vellumar {

// The provider name of a reply pasted for a snapshot or archived through the standalone dialog.
inline constexpr const char* kManualProviderName = "手动粘贴";
// The error text of a session that was still streaming when the program ended.
inline constexpr const char* kInterruptedText = "生成被中断";
// The error text of a reply the user stopped.
inline constexpr const char* kStoppedText = "已手动停止";

// "「" + provider name + "」还没有设置 API Key"
std::string missingKeyText(const std::string& providerName);

// One entry of the archive list: the session and the snapshot it refers to, when that still exists.
struct AdviceListItem {
  AdviceSession session;
  std::optional<FinanceSnapshot> snapshot;
  bool operator==(const AdviceListItem&) const = default;
};

// The display title: the stored title unchanged when there is one, else
// provider name + " · " + model + " · " + the creation date (YYYY-MM-DD, local time).
std::string adviceTitle(const AdviceSession& session);

// How much a session holds: its messages, its action items and those not yet done.
struct AdviceCounts {
  int64_t messages = 0;
  int64_t actions = 0;
  int64_t openActions = 0;
  bool operator==(const AdviceCounts&) const = default;
};

using AdviceListWatcher = db::QueryWatcher<std::vector<AdviceListItem>>;
using AdviceActionsWatcher = db::QueryWatcher<std::vector<AdviceAction>>;
using AdviceMessagesWatcher = db::QueryWatcher<std::vector<AdviceMessage>>;

class AdviceRepository {
 public:
  explicit AdviceRepository(db::Database& db) : db_(db) {}
  db::Database& database() { return db_; }

  // ---- queries ------------------------------------------------------------------------------
  // The ledger's sessions with their snapshots, newest first (created_at, then id, descending).
  std::vector<AdviceListItem> list(int64_t ledgerId);
  std::unique_ptr<AdviceListWatcher> watchList(int64_t ledgerId);
  // The ledger's sessions alone, in the same order; at most `limit` of them when given.
  std::vector<AdviceSession> sessions(int64_t ledgerId, std::optional<int64_t> limit = std::nullopt);
  // The counts of every session of the file that has messages or action items, by session id (a
  // session missing from the map holds none).
  std::map<int64_t, AdviceCounts> countsBySession();
  // Every action item of the ledger's sessions, by id.
  std::vector<AdviceAction> ledgerActions(int64_t ledgerId);
  std::unique_ptr<AdviceActionsWatcher> watchLedgerActions(int64_t ledgerId);
  // The session's action items, by id.
  std::vector<AdviceAction> actions(int64_t sessionId);
  // How many action items the session holds and how many are still open (`messages` stays 0).
  AdviceCounts actionCounts(int64_t sessionId);
  std::unique_ptr<AdviceActionsWatcher> watchActions(int64_t sessionId);
  // The session's messages in conversation order (id ascending). After reading a conversation of
  // kLongConversationBytes or more, the connection gives back the cache pages it read it through.
  std::vector<AdviceMessage> messages(int64_t sessionId);
  static constexpr std::size_t kLongConversationBytes = 1 << 20;
  std::unique_ptr<AdviceMessagesWatcher> watchMessages(int64_t sessionId);
  std::optional<AdviceSession> session(int64_t sessionId);
  // The ledger's newest session that is done and not dismissed (created_at, then id, descending:
  // of two sessions created in the same second the later one), or nothing.
  std::optional<AdviceSession> latestForReview(int64_t ledgerId);
  // The session's first assistant message (lowest id), or nothing.
  std::optional<AdviceMessage> firstReply(int64_t sessionId);

  // ---- writes -------------------------------------------------------------------------------
  // A new session in state streaming, decision watching, unrated, without error; returns its id.
  int64_t createSession(int64_t ledgerId, const std::string& model, const std::string& providerName,
                        std::optional<int64_t> snapshotId = std::nullopt,
                        std::optional<std::string> title = std::nullopt);
  int64_t addMessage(int64_t sessionId, const std::string& role, const std::string& content,
                     std::optional<int64_t> tokensIn = std::nullopt, std::optional<int64_t> tokensOut = std::nullopt);
  // Ends a reply in one transaction: a text that is not blank becomes an "assistant" message
  // (unchanged, with the token counts) and its new checklist items become action items; then the
  // session takes the state and the error (none clears an earlier one).
  void finishReply(int64_t sessionId, const std::string& text, AdviceState state,
                   std::optional<std::string> error = std::nullopt, std::optional<int64_t> tokensIn = std::nullopt,
                   std::optional<int64_t> tokensOut = std::nullopt);
  // Ends the reply of a kept file (finishReply with its fields), in one transaction, only when its
  // session still exists as it was created and, with whileStreaming, still streams (a reply kept
  // over a restart whose write had landed after all is not stored twice). False, writing nothing,
  // when the session is not that one any more.
  bool finishKeptReply(const KeptReply& reply, bool whileStreaming);
  // One transaction: the message, and for the role "assistant" the new action items of its content.
  int64_t appendMessage(int64_t sessionId, const std::string& role, const std::string& content);
  // One transaction: the content unchanged and edited_at = now; with reextract, the new action
  // items of the new content are appended to the message's session (throws StateError when the
  // message does not exist; nothing is changed then).
  void editMessage(int64_t messageId, const std::string& content, bool reextract);

  // The text as given; a blank one is refused (ArgumentError kBlankActionText).
  int64_t addAction(int64_t sessionId, const std::string& text);
  // Stores the trimmed text; a blank one is refused (ArgumentError kBlankActionText).
  void updateAction(int64_t actionId, const std::string& text);
  void setActionDone(int64_t actionId, bool done);
  void deleteAction(int64_t actionId);
  // Its messages and action items go with it; the snapshot stays.
  void deleteSession(int64_t sessionId);
  // The window's deletes over the row as it was shown (db::removeOverShown): a row changed since
  // is kept and RowChangedError says so ("存档已被其他程序修改，未删除",
  // "行动项已被其他程序修改，未删除"); a row gone already is left so.
  void deleteShown(const AdviceSession& shown);
  void deleteShown(const AdviceAction& shown);
  void setRating(int64_t sessionId, std::optional<int64_t> rating);
  void setDecision(int64_t sessionId, AdviceDecision decision);
  // The trimmed text as title; a blank one is refused (ArgumentError kBlankTitleText).
  void rename(int64_t sessionId, const std::string& title);
  // No title: adviceTitle then builds the default one.
  void clearTitle(int64_t sessionId);

  // The editors of the archive, over the row each opened: what the user changed between `before`
  // and `after` (the text stored when it opened and the text now) is written as editMessage,
  // rename and updateAction write it, and nothing when it is unchanged. A blank title or item is
  // refused as rename and updateAction refuse it. When the stored row no longer
  // equals `opened` in what the editor shows, nothing is written and RowChangedError says so
  // (action items are then not extracted either).
  void saveEdit(const AdviceMessage& opened, const std::string& before, const std::string& after, bool reextract);
  void saveEdit(const AdviceSession& opened, const std::string& titleBefore, const std::string& titleAfter);
  void saveEdit(const AdviceAction& opened, const std::string& before, const std::string& after);
  std::optional<AdviceMessage> message(int64_t messageId);
  std::optional<AdviceAction> action(int64_t actionId);

  // Archives a reply obtained elsewhere: a session (no snapshot), then the reply finished as done.
  // Two separate writes: a failure between them leaves a streaming session for the next start.
  int64_t createStandalone(int64_t ledgerId, const std::string& model, const std::string& reply,
                           std::optional<std::string> title,
                           const std::string& providerName = kManualProviderName);
  // Archives a reply pasted for a stored snapshot, in the snapshot's ledger (throws StateError
  // when the snapshot does not exist; nothing is written then).
  int64_t saveManualReply(const std::string& model, const std::string& reply, int64_t snapshotId);
  // Every streaming session becomes failed with "生成被中断" (once per windowed start), except the
  // sessions named in `waiting` (their reply is kept, waiting to be stored).
  void markStaleStreaming(const std::vector<int64_t>& waiting = {});

 private:
  void appendNewActions(int64_t sessionId, const std::string& text);

  db::Database& db_;
};

}  // namespace vellumar
