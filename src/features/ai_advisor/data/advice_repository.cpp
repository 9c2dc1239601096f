/*
 * Reads and writes AI advice archives for a ledger: sessions, their messages, the action items
 * taken from assistant replies, and the snapshots sessions point to. Each watch method builds a
 * watcher from the tables its query reads and a lambda that runs the matching read method again.
 * Writes that add or edit an assistant reply also append newly found action items inside the same
 * transaction. Edits and deletes made against the row a user saw go through saveOverOpened and
 * removeOverShown, and the data they store is normalised the same way as rename and updateAction
 * store it.
 */
#include "features/ai_advisor/data/advice_repository.h"

#include "core/db/table.h"

#include <map>
#include <unordered_set>

#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/ai_advisor/domain/archive_texts.h"
#include "features/preference/domain/action_items.h"

namespace vellumar {

namespace {
// The shared WHERE clause for every single-row read, update and delete by id.
constexpr const char* kById = "WHERE \"id\" = ?";
}

std::string missingKeyText(const std::string& providerName) { return "「" + providerName + "」还没有设置 API Key"; }

// With no stored title, the title is built as provider · model · local creation date.
std::string adviceTitle(const AdviceSession& session) {
  if (session.title) return *session.title;
  return session.providerName + " · " + session.model + " · " + formatDate(session.createdAt.toLocal());
}

// ---- queries --------------------------------------------------------------------------------------

std::vector<AdviceSession> AdviceRepository::sessions(int64_t ledgerId, std::optional<int64_t> limit) {
  // Newest first; id breaks ties between sessions created in the same moment. The optional limit
  // is bound as a parameter.
  constexpr const char* kNewestFirst = "WHERE \"ledger_id\" = ? ORDER BY \"created_at\" DESC, \"id\" DESC";
  if (limit) return db::select<AdviceSession>(db_, std::string(kNewestFirst) + " LIMIT ?", ledgerId, *limit);
  return db::select<AdviceSession>(db_, kNewestFirst, ledgerId);
}

std::map<int64_t, AdviceCounts> AdviceRepository::countsBySession() {
  std::map<int64_t, AdviceCounts> out;
  // Each query fills one field, chosen by the member pointer, into a single map keyed by session
  // id. A session with no messages and no actions has no entry, and fields no query touched keep
  // AdviceCounts' defaults.
  const auto gather = [&](const char* sql, int64_t AdviceCounts::*field) {
    auto st = db_.prepare(sql);
    while (st.step()) out[st.columnInt64(0)].*field = st.columnInt64(1);
  };
  gather("SELECT session_id, COUNT(*) AS n FROM advice_messages GROUP BY session_id", &AdviceCounts::messages);
  gather("SELECT session_id, COUNT(*) AS n FROM advice_actions GROUP BY session_id", &AdviceCounts::actions);
  gather("SELECT session_id, COUNT(*) AS n FROM advice_actions WHERE done = 0 GROUP BY session_id",
         &AdviceCounts::openActions);
  return out;
}

std::vector<AdviceListItem> AdviceRepository::list(int64_t ledgerId) {
  const auto sessions = this->sessions(ledgerId);
  // The left join, as a second read of just the snapshots these sessions name.
  std::map<int64_t, FinanceSnapshot> snapshots;
  // The snapshots are read once with an IN subquery instead of once per session.
  for (FinanceSnapshot& s : db::select<FinanceSnapshot>(
           db_, "WHERE \"id\" IN (SELECT \"snapshot_id\" FROM \"advice_sessions\" WHERE \"ledger_id\" = ?)", ledgerId))
    snapshots.emplace(s.id, std::move(s));
  std::vector<AdviceListItem> items;
  items.reserve(sessions.size());
  for (const AdviceSession& s : sessions) {
    std::optional<FinanceSnapshot> snapshot;
    if (s.snapshotId) {
      const auto it = snapshots.find(*s.snapshotId);
      // A session whose snapshot id has no matching row gets no snapshot, as it would in a left
      // join; the items keep the sessions' newest-first order.
      if (it != snapshots.end()) snapshot = it->second;
    }
    items.push_back({s, std::move(snapshot)});
  }
  return items;
}

std::unique_ptr<AdviceListWatcher> AdviceRepository::watchList(int64_t ledgerId) {
  // The watcher lists both tables because list reads both. Its lambda captures this, so the
  // repository has to outlive the returned watcher.
  return std::make_unique<AdviceListWatcher>(db_, std::vector<std::string>{"advice_sessions", "snapshots"},
                                             [this, ledgerId] { return list(ledgerId); });
}

std::vector<AdviceAction> AdviceRepository::ledgerActions(int64_t ledgerId) {
  // The join on sessions is what limits the actions to the ledger; the actions are returned oldest
  // id first.
  return db::query<AdviceAction>(db_,
                                 "SELECT a.* FROM \"advice_actions\" a JOIN \"advice_sessions\" s ON s.\"id\" = "
                                 "a.\"session_id\" WHERE s.\"ledger_id\" = ? ORDER BY a.\"id\" ASC",
                                 ledgerId);
}

std::unique_ptr<AdviceActionsWatcher> AdviceRepository::watchLedgerActions(int64_t ledgerId) {
  // Sessions are watched too, because which actions belong to the ledger comes from the join.
  return std::make_unique<AdviceActionsWatcher>(db_, std::vector<std::string>{"advice_actions", "advice_sessions"},
                                                [this, ledgerId] { return ledgerActions(ledgerId); });
}

std::vector<AdviceAction> AdviceRepository::actions(int64_t sessionId) {
  return db::select<AdviceAction>(db_, "WHERE \"session_id\" = ? ORDER BY \"id\" ASC", sessionId);
}

AdviceCounts AdviceRepository::actionCounts(int64_t sessionId) {
  // Both counts come from one pass using FILTER. An aggregate without GROUP BY always yields one
  // row, so a session with no actions reads 0 and 0.
  auto st = db_.prepare("SELECT COUNT(*), COUNT(*) FILTER (WHERE done = 0) FROM advice_actions WHERE session_id = ?");
  st.bindAll(sessionId);
  AdviceCounts out;
  if (st.step()) {
    out.actions = st.columnInt64(0);
    out.openActions = st.columnInt64(1);
  }
  return out;
}

std::unique_ptr<AdviceActionsWatcher> AdviceRepository::watchActions(int64_t sessionId) {
  return std::make_unique<AdviceActionsWatcher>(db_, std::vector<std::string>{"advice_actions"},
                                                [this, sessionId] { return actions(sessionId); });
}

std::vector<AdviceMessage> AdviceRepository::messages(int64_t sessionId) {
  auto read = db::select<AdviceMessage>(db_, "WHERE \"session_id\" = ? ORDER BY \"id\" ASC", sessionId);
  // A long reply read whole leaves its pages in the connection's cache: a second copy of a text its
  // reader now holds, kept until the cache is full of other pages. Let them go.
  std::size_t bytes = 0;
  // For example, 40 messages of 10 kB each add up to 400 kB; the cache is released only when the
  // total reaches kLongConversationBytes.
  for (const AdviceMessage& m : read) bytes += m.content.size();
  if (bytes >= kLongConversationBytes) db_.releaseCache();
  return read;
}

std::unique_ptr<AdviceMessagesWatcher> AdviceRepository::watchMessages(int64_t sessionId) {
  return std::make_unique<AdviceMessagesWatcher>(db_, std::vector<std::string>{"advice_messages"},
                                                 [this, sessionId] { return messages(sessionId); });
}

std::optional<AdviceSession> AdviceRepository::session(int64_t sessionId) {
  return db::selectOne<AdviceSession>(db_, kById, sessionId);
}

std::optional<AdviceSession> AdviceRepository::latestForReview(int64_t ledgerId) {
  // Picks the newest finished session whose decision is not dismissed, with the same newest-first
  // tie-break on id as sessions.
  return db::selectOne<AdviceSession>(db_,
                                      "WHERE \"ledger_id\" = ? AND \"state\" = 'done' AND NOT (\"decision\" = "
                                      "'dismissed') ORDER BY \"created_at\" DESC, \"id\" DESC LIMIT 1",
                                      ledgerId);
}

std::optional<AdviceMessage> AdviceRepository::firstReply(int64_t sessionId) {
  // The earliest assistant message by id, which is the session's first reply.
  return db::selectOne<AdviceMessage>(
      db_, "WHERE \"session_id\" = ? AND \"role\" = 'assistant' ORDER BY \"id\" ASC LIMIT 1", sessionId);
}

// ---- writes ---------------------------------------------------------------------------------------

int64_t AdviceRepository::createSession(int64_t ledgerId, const std::string& model, const std::string& providerName,
                                        std::optional<int64_t> snapshotId, std::optional<std::string> title) {
  // Every new session starts as streaming until finishReply sets its final state.
  return db::insert(db_, AdviceSessionsCompanion()
                             .set(&AdviceSession::ledgerId, ledgerId)
                             .set(&AdviceSession::snapshotId, snapshotId)
                             .set(&AdviceSession::providerName, providerName)
                             .set(&AdviceSession::model, model)
                             .set(&AdviceSession::title, std::move(title))
                             .set(&AdviceSession::state, AdviceState::streaming));
}

int64_t AdviceRepository::addMessage(int64_t sessionId, const std::string& role, const std::string& content,
                                     std::optional<int64_t> tokensIn, std::optional<int64_t> tokensOut) {
  return db::insert(db_, AdviceMessagesCompanion()
                             .set(&AdviceMessage::sessionId, sessionId)
                             .set(&AdviceMessage::role, role)
                             .set(&AdviceMessage::content, content)
                             .set(&AdviceMessage::tokensIn, tokensIn)
                             .set(&AdviceMessage::tokensOut, tokensOut));
}

// Items the session has already (by exact text, ticked or edited ones too) are skipped; the set is
// not extended while walking, so two equal new lines of one text are both added, and running the
// same text again adds nothing. Runs inside the caller's transaction.
void AdviceRepository::appendNewActions(int64_t sessionId, const std::string& text) {
  std::unordered_set<std::string> existing;
  for (const AdviceAction& a : actions(sessionId)) existing.insert(a.content);
  for (const std::string& item : extractActionItems(text)) {
    if (existing.count(item)) continue;
    addAction(sessionId, item);
  }
}

void AdviceRepository::finishReply(int64_t sessionId, const std::string& text, AdviceState state,
                                   std::optional<std::string> error, std::optional<int64_t> tokensIn,
                                   std::optional<int64_t> tokensOut) {
  db_.transaction([&] {
    // A reply that is blank after trimming adds neither a message nor actions, but the session's
    // state and error are still set. All of it runs in one transaction.
    if (!text::trim(text, true).empty()) {
      addMessage(sessionId, "assistant", text, tokensIn, tokensOut);
      appendNewActions(sessionId, text);
    }
    db::update(db_, AdviceSessionsCompanion().set(&AdviceSession::state, state).set(&AdviceSession::errorText, error),
               kById, sessionId);
  });
}

bool AdviceRepository::finishKeptReply(const KeptReply& reply, bool whileStreaming) {
  return db_.transaction([&] {
    const auto s = session(reply.sessionId);
    // The creation time has to match to the second, so a kept reply is not written into a
    // different session that now has the same id. On a mismatch, nothing is written and false is
    // returned.
    if (!s || s->createdAt.seconds() != reply.sessionCreatedAt.seconds()) return false;
    // With whileStreaming set, a session that has already reached another state is left as it is.
    if (whileStreaming && s->state != AdviceState::streaming) return false;
    finishReply(reply.sessionId, reply.text, reply.state, reply.error, reply.tokensIn, reply.tokensOut);
    return true;
  });
}

int64_t AdviceRepository::appendMessage(int64_t sessionId, const std::string& role, const std::string& content) {
  return db_.transaction([&] {
    const int64_t id = addMessage(sessionId, role, content);
    // Only assistant messages add action items.
    if (role == "assistant") appendNewActions(sessionId, content);
    return id;
  });
}

void AdviceRepository::editMessage(int64_t messageId, const std::string& content, bool reextract) {
  db_.transaction([&] {
    // Every edit stamps editedAt, whether or not items are re-extracted.
    db::update(db_,
               AdviceMessagesCompanion().set(&AdviceMessage::content, content).set(&AdviceMessage::editedAt, clock::now()),
               kById, messageId);
    if (!reextract) return;
    // The message is read back only to learn its session. If the message no longer exists,
    // StateError is thrown from inside the transaction.
    const auto message = db::selectOne<AdviceMessage>(db_, kById, messageId);
    if (!message) throw StateError("消息不存在：id=" + std::to_string(messageId));
    appendNewActions(message->sessionId, content);
  });
}

int64_t AdviceRepository::addAction(int64_t sessionId, const std::string& text) {
  (void)actionText(text);  // refuses a blank item; a given one is stored as it is
  return db::insert(db_, AdviceActionsCompanion().set(&AdviceAction::sessionId, sessionId).set(&AdviceAction::content, text));
}

void AdviceRepository::updateAction(int64_t actionId, const std::string& text) {
  db::update(db_, AdviceActionsCompanion().set(&AdviceAction::content, actionText(text)), kById, actionId);
}

void AdviceRepository::setActionDone(int64_t actionId, bool done) {
  db::update(db_, AdviceActionsCompanion().set(&AdviceAction::done, done), kById, actionId);
}

void AdviceRepository::deleteAction(int64_t actionId) { db::deleteWhere<AdviceAction>(db_, kById, actionId); }

void AdviceRepository::deleteSession(int64_t sessionId) { db::deleteWhere<AdviceSession>(db_, kById, sessionId); }

void AdviceRepository::deleteShown(const AdviceSession& shown) {
  // The deletion is made against the row as it was shown, through removeOverShown; deleteAction
  // below works the same way.
  db::removeOverShown(db_, shown, "存档", [&](const AdviceSession& row) { deleteSession(row.id); });
}

void AdviceRepository::deleteShown(const AdviceAction& shown) {
  db::removeOverShown(db_, shown, "行动项", [&](const AdviceAction& row) { deleteAction(row.id); });
}

void AdviceRepository::setRating(int64_t sessionId, std::optional<int64_t> rating) {
  db::update(db_, AdviceSessionsCompanion().set(&AdviceSession::rating, rating), kById, sessionId);
}

void AdviceRepository::setDecision(int64_t sessionId, AdviceDecision decision) {
  db::update(db_, AdviceSessionsCompanion().set(&AdviceSession::decision, decision), kById, sessionId);
}

void AdviceRepository::rename(int64_t sessionId, const std::string& title) {
  // The stored title is whatever renamedTitle returns for the given text.
  db::update(db_, AdviceSessionsCompanion().set(&AdviceSession::title, std::optional(renamedTitle(title))), kById,
             sessionId);
}

void AdviceRepository::clearTitle(int64_t sessionId) {
  db::update(db_, AdviceSessionsCompanion().set(&AdviceSession::title, std::optional<std::string>()), kById, sessionId);
}

void AdviceRepository::saveEdit(const AdviceMessage& opened, const std::string& before, const std::string& after,
                                bool reextract) {
  auto shown = [](const std::string& content) { return AdviceMessagesCompanion().set(&AdviceMessage::content, content); };
  db_.transaction([&] {
    // The content before and after editing is compared as companions holding content only. The
    // merged row's content is written with a fresh editedAt, and the extraction below uses the
    // edited text.
    db::saveOverOpened(db_, opened, shown(before), shown(after), db::EditMessages::of("消息"), [&](const AdviceMessage& merged) {
      db::update(db_,
                 AdviceMessagesCompanion()
                     .set(&AdviceMessage::content, merged.content)
                     .set(&AdviceMessage::editedAt, clock::now()),
                 kById, merged.id);
    });
    if (reextract) appendNewActions(opened.sessionId, after);
  });
}

void AdviceRepository::saveEdit(const AdviceSession& opened, const std::string& titleBefore,
                                const std::string& titleAfter) {
  (void)renamedTitle(titleAfter);  // a blank title is refused, changed or not
  // As rename stores a title: trimmed (the title shown when the editor opened may be none).
  auto shown = [](const std::string& title) {
    std::string trimmed = text::trim(title, true);
    return AdviceSessionsCompanion().set(
        &AdviceSession::title, trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed)));
  };
  db::saveOverOpened(db_, opened, shown(titleBefore), shown(titleAfter), db::EditMessages::of("存档"),
                     [&](const AdviceSession& merged) {
                       // A merged title that came out empty clears the column, so the generated
                       // title shows again.
                       if (merged.title) rename(merged.id, *merged.title);
                       else clearTitle(merged.id);
                     });
}

void AdviceRepository::saveEdit(const AdviceAction& opened, const std::string& before, const std::string& after) {
  (void)actionText(after);  // a blank item is refused, changed or not
  // As updateAction stores a text: trimmed.
  auto shown = [](const std::string& text) {
    return AdviceActionsCompanion().set(&AdviceAction::content, text::trim(text, true));
  };
  db::saveOverOpened(db_, opened, shown(before), shown(after), db::EditMessages::of("行动项"),
                     [&](const AdviceAction& merged) { updateAction(merged.id, merged.content); });
}

std::optional<AdviceMessage> AdviceRepository::message(int64_t messageId) {
  return db::selectOne<AdviceMessage>(db_, kById, messageId);
}

std::optional<AdviceAction> AdviceRepository::action(int64_t actionId) {
  return db::selectOne<AdviceAction>(db_, kById, actionId);
}

int64_t AdviceRepository::createStandalone(int64_t ledgerId, const std::string& model, const std::string& reply,
                                           std::optional<std::string> title, const std::string& providerName) {
  // A standalone session has no snapshot and is finished at once with the given reply.
  const int64_t id = createSession(ledgerId, model, providerName, std::nullopt, std::move(title));
  finishReply(id, reply, AdviceState::done);
  return id;
}

int64_t AdviceRepository::saveManualReply(const std::string& model, const std::string& reply, int64_t snapshotId) {
  // The session's ledger is taken from the snapshot; a missing snapshot throws before anything is
  // written.
  const auto ledgerId = db_.queryInt("SELECT \"ledger_id\" FROM \"snapshots\" WHERE \"id\" = ?", snapshotId);
  if (!ledgerId) throw StateError("快照不存在：id=" + std::to_string(snapshotId));
  const int64_t id = createSession(*ledgerId, model, kManualProviderName, snapshotId);
  finishReply(id, reply, AdviceState::done);
  return id;
}

void AdviceRepository::markStaleStreaming(const std::vector<int64_t>& waiting) {
  std::string where = "WHERE \"state\" = ?";
  // For waiting ids {4, 9} this builds WHERE "state" = ? AND "id" <> 4 AND "id" <> 9, so every
  // other streaming session is marked failed with the interrupted text. With no waiting ids, every
  // streaming session is marked.
  for (const int64_t id : waiting) where += " AND \"id\" <> " + std::to_string(id);
  db::update(db_,
             AdviceSessionsCompanion()
                 .set(&AdviceSession::state, AdviceState::failed)
                 .set(&AdviceSession::errorText, std::optional<std::string>(kInterruptedText)),
             where, std::string(enums::name(AdviceState::streaming)));
}

}  // namespace vellumar
