/*
 * Tests the advice archive repository on a real ledger database: sessions, their messages, and the
 * action items taken from a reply's checklist lines. Each test gets a new AdviceRepository built
 * over the fixture's database in SetUp, and it is destroyed before the fixture's own teardown. The
 * helpers below turn actions and messages into plain strings for comparison. The tests call the
 * repository's writes and then check rows and counts: the session state table, checklist
 * extraction, rollback of a failed reply, watched-list emissions and the connection's page cache.
 * Some tests write to tables directly with SQL to set timestamps, titles or deletions that the
 * repository would not make.
 */
#include <gtest/gtest.h>

#include <functional>

#include <sqlite3.h>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "features/ai_advisor/advice_test_data.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "support/ledger_fixture.h"
#include "support/refusal.h"

namespace vellumar {
namespace {

using Texts = std::vector<std::string>;

class AdviceRepositoryTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // Built only after LedgerTest::SetUp, because it needs the fixture's database to exist.
    archive = std::make_unique<AdviceRepository>(*db);
  }
  void TearDown() override {
    // Resetting the repository first means it is destroyed while the database it was built over
    // still exists.
    archive.reset();
    LedgerTest::TearDown();
  }

  // Only the new row's id is kept. The snapshot's Markdown matters only where a test reads it back
  // from a list.
  int64_t snapshot(int64_t ledgerId, const std::string& markdown = "# 快照") {
    return testing::storeSnapshot(*db, ledgerId, markdown).id;
  }
  // A second ledger inserted directly with a name and base currency. Tests use it to show that
  // lists, items and cascades stay per ledger.
  int64_t otherLedger() {
    return db::insert(*db, db::Companion<Ledger>().set(&Ledger::name, "另一个").set(&Ledger::baseCurrency, "CNY"));
  }
  // The optional is dereferenced without a check, so call this only with the id of a session that
  // exists.
  AdviceSession sessionRow(int64_t id) { return *archive->session(id); }
  Texts actionTexts(int64_t sessionId) {
    Texts out;
    for (const auto& a : archive->actions(sessionId)) out.push_back(a.content);
    return out;
  }
  // Each message becomes "role:content", for example "assistant:再答", so that role and text are
  // compared together.
  Texts messageTexts(int64_t sessionId) {
    Texts out;
    for (const auto& m : archive->messages(sessionId)) out.push_back(m.role + ":" + m.content);
    return out;
  }

  std::unique_ptr<AdviceRepository> archive;
};

TEST_F(AdviceRepositoryTest, ANewSessionIsStreamingWatchingAndUnrated) {
  const int64_t snap = snapshot(ledger);
  // The argument order is ledger, model, provider name, then the optional snapshot id, as the
  // asserts below confirm.
  const int64_t id = archive->createSession(ledger, "deepseek-chat", "DeepSeek", snap);
  const AdviceSession s = sessionRow(id);
  EXPECT_EQ(s.ledgerId, ledger);
  EXPECT_EQ(s.snapshotId, snap);
  EXPECT_EQ(s.providerName, "DeepSeek");
  EXPECT_EQ(s.model, "deepseek-chat");
  EXPECT_EQ(s.state, AdviceState::streaming);
  EXPECT_EQ(s.decision, AdviceDecision::watching);
  EXPECT_EQ(s.title, std::nullopt);
  EXPECT_EQ(s.rating, std::nullopt);
  EXPECT_EQ(s.summary, std::nullopt);
  EXPECT_EQ(s.errorText, std::nullopt);
  // No fixed clock is set here, so the creation time is compared with the wall clock, within five
  // seconds.
  EXPECT_NEAR(static_cast<double>(s.createdAt.seconds()), static_cast<double>(std::time(nullptr)), 5.0);
}

// Every row of the session's state table, each as the repository call that makes it.
TEST_F(AdviceRepositoryTest, TheStateTableTransitionByTransition) {
  const std::string reply = "建议\n- [ ] 补足应急金";
  // Each case is set up in `from` (with `errorBefore`), then `event` runs, then state, error text
  // and the full message list are checked.
  struct Case {
    const char* name;
    AdviceState from;
    std::optional<std::string> errorBefore;
    std::function<void(AdviceRepository&, int64_t)> event;
    AdviceState to;
    std::optional<std::string> error;
    Texts messages;
  };
  // When a follow-up fails, is stopped or lacks a key, the case passes AdviceState::done, so the
  // session stays done and only errorText records the problem. A reply that is empty or
  // whitespace, such as "  \n", adds no message.
  const std::vector<Case> cases = {
      {"the reply stream ends normally", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, reply, AdviceState::done); }, AdviceState::done,
       std::nullopt, {"assistant:" + reply}},
      {"the first reply fails", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "半截", AdviceState::failed, "HTTP 401：bad key"); },
       AdviceState::failed, "HTTP 401：bad key", {"assistant:半截"}},
      {"the provider has no key", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "", AdviceState::failed, missingKeyText("Kimi")); },
       AdviceState::failed, "「Kimi」还没有设置 API Key", {}},
      {"the user stops the first reply", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "", AdviceState::failed, kStoppedText); },
       AdviceState::failed, "已手动停止", {}},
      {"found streaming at the next start", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t) { a.markStaleStreaming(); }, AdviceState::failed, "生成被中断", {}},
      {"a follow-up is sent after done", AdviceState::done, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "", AdviceState::streaming); }, AdviceState::streaming,
       std::nullopt, {}},
      {"a follow-up is sent after failed (the error is cleared)", AdviceState::failed, "HTTP 500：oops",
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "", AdviceState::streaming); }, AdviceState::streaming,
       std::nullopt, {}},
      {"the follow-up reply ends normally", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "再答", AdviceState::done); }, AdviceState::done,
       std::nullopt, {"assistant:再答"}},
      {"the follow-up fails", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "部分", AdviceState::done, "网络连接失败"); },
       AdviceState::done, "网络连接失败", {"assistant:部分"}},
      {"the follow-up is stopped", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "  \n", AdviceState::done, kStoppedText); },
       AdviceState::done, "已手动停止", {}},
      {"the follow-up lacks a key", AdviceState::streaming, std::nullopt,
       [&](AdviceRepository& a, int64_t s) { a.finishReply(s, "", AdviceState::done, missingKeyText("Claude")); },
       AdviceState::done, "「Claude」还没有设置 API Key", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own new session, so no state or message carries over between cases.
    const int64_t id = archive->createSession(ledger, "m", "P");
    ASSERT_EQ(sessionRow(id).state, AdviceState::streaming);
    // The start state is reached with a blank reply. Per the blank-reply test, that sets state and
    // error but adds no message. For example, "a follow-up is sent after failed" first calls
    // finishReply(id, "", failed, "HTTP 500：oops").
    if (c.from != AdviceState::streaming || c.errorBefore) archive->finishReply(id, "", c.from, c.errorBefore);
    c.event(*archive, id);
    const AdviceSession s = sessionRow(id);
    EXPECT_EQ(s.state, c.to);
    EXPECT_EQ(s.errorText, c.error);
    // The whole message list is compared, so the setup step above must not have added a message.
    EXPECT_EQ(messageTexts(id), c.messages);
  }
}

TEST_F(AdviceRepositoryTest, PastedAndAgentArchivesAreDoneAtOnce) {
  const int64_t snap = snapshot(ledger);
  // The provider name is set by the repository to "手动粘贴" rather than taken from the arguments. The
  // checklist line "- [ ] 买入 A" becomes an item straight away.
  const int64_t pasted = archive->saveManualReply("网页版 AI", "- [ ] 买入 A\n正文", snap);
  const AdviceSession p = sessionRow(pasted);
  EXPECT_EQ(p.state, AdviceState::done);
  EXPECT_EQ(p.errorText, std::nullopt);
  EXPECT_EQ(p.providerName, "手动粘贴");
  EXPECT_EQ(p.snapshotId, snap);
  EXPECT_EQ(p.ledgerId, ledger);
  EXPECT_EQ(messageTexts(pasted), Texts{"assistant:- [ ] 买入 A\n正文"});
  EXPECT_EQ(actionTexts(pasted), Texts{"买入 A"});

  // This overload takes a title and a provider name. It has no snapshot, and "分析" has no checklist
  // line, so no items are made.
  const int64_t agent = archive->createStandalone(ledger, "claude", "分析", std::string("周报"), "AI Agent");
  const AdviceSession a = sessionRow(agent);
  EXPECT_EQ(a.state, AdviceState::done);
  EXPECT_EQ(a.providerName, "AI Agent");
  EXPECT_EQ(a.title, "周报");
  EXPECT_EQ(a.snapshotId, std::nullopt);

  // A blank pasted reply still makes a finished session, without a message.
  const int64_t blank = archive->createStandalone(ledger, "网页版 AI", " \n ", std::nullopt);
  // When no provider argument is given, the name falls back to "手动粘贴", as it does for a pasted
  // reply.
  EXPECT_EQ(sessionRow(blank).providerName, "手动粘贴");
  EXPECT_EQ(sessionRow(blank).state, AdviceState::done);
  EXPECT_TRUE(archive->messages(blank).empty());
}

TEST_F(AdviceRepositoryTest, APastedReplyForAMissingSnapshotWritesNothing) {
  // No snapshot has id 404. The refusal must leave neither a session nor a message behind.
  EXPECT_THROW(archive->saveManualReply("网页版 AI", "回复", 404), StateError);
  EXPECT_EQ(count("advice_sessions"), 0);
  EXPECT_EQ(count("advice_messages"), 0);
}

TEST_F(AdviceRepositoryTest, ABlankReplySetsTheStateButAddsNothing) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  // Tabs, newlines and the ideographic space U+3000 all count as blank. The token counts 10 and 20
  // are dropped along with the message.
  archive->finishReply(id, " \t\n\u3000", AdviceState::failed, std::string("出错"), 10, 20);
  EXPECT_TRUE(archive->messages(id).empty());
  EXPECT_TRUE(archive->actions(id).empty());
  EXPECT_EQ(sessionRow(id).state, AdviceState::failed);
  EXPECT_EQ(sessionRow(id).errorText, "出错");
}

TEST_F(AdviceRepositoryTest, AReplyIsStoredUnchangedWithItsTokenCounts) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  // The reply is stored untrimmed. tokensIn is set to 120 and tokensOut stays null, because the
  // token counts are passed separately.
  archive->finishReply(id, "\n  回复正文  \n", AdviceState::done, std::nullopt, 120, std::nullopt);
  const auto messages = archive->messages(id);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].role, "assistant");
  EXPECT_EQ(messages[0].content, "\n  回复正文  \n");
  EXPECT_EQ(messages[0].tokensIn, 120);
  EXPECT_EQ(messages[0].tokensOut, std::nullopt);
  EXPECT_EQ(messages[0].editedAt, std::nullopt);
}

TEST_F(AdviceRepositoryTest, ChecklistItemsAreAddedOncePerText) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  // An open item A, a ticked item B, and A again written with an asterisk.
  const std::string reply = "计划：\n- [ ] A\n- [x] B\n  * [ ] A\n";
  // Three items are made: the repeated A inside one reply is kept, and the ticked B is imported as
  // not done.
  archive->finishReply(id, reply, AdviceState::done);
  EXPECT_EQ(actionTexts(id), (Texts{"A", "B", "A"}));
  for (const auto& a : archive->actions(id)) {
    EXPECT_FALSE(a.done);
    EXPECT_EQ(a.dueDate, std::nullopt);
  }
  // The same reply again adds a second message but no items, because every text it lists is
  // already one of the session's items.
  archive->finishReply(id, reply, AdviceState::done);
  EXPECT_EQ(actionTexts(id).size(), 3u);
  EXPECT_EQ(archive->messages(id).size(), 2u);
}

TEST_F(AdviceRepositoryTest, OnlyChecklistLinesBecomeItems) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  // Traced line by line: a numbered "1." prefix, empty "[]", a "+" bullet and a blank item text
  // are all rejected. "-[X]紧凑" has no spaces and a capital X and is accepted, so only "紧凑"
  // remains.
  archive->finishReply(id, "1. [ ] 编号的\n- [] 空括号\n-[X]紧凑\n+ [ ] 加号\n- [ ]   \n", AdviceState::done);
  EXPECT_EQ(actionTexts(id), Texts{"紧凑"});
}

TEST_F(AdviceRepositoryTest, ItemsTheUserChangedAreNotAddedAgain) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  archive->finishReply(id, "- [ ] A\n- [ ] B", AdviceState::done);
  const auto items = archive->actions(id);
  archive->setActionDone(items[0].id, true);
  // The new text is stored trimmed as "B2". The next reply's "B2" therefore matches it, A matches
  // the ticked item, and only C is appended.
  archive->updateAction(items[1].id, "  B2 ");
  archive->appendMessage(id, "assistant", "- [ ] A\n- [ ] B2\n- [ ] C");
  EXPECT_EQ(actionTexts(id), (Texts{"A", "B2", "C"}));
  EXPECT_TRUE(archive->actions(id)[0].done);
  // A question never adds items.
  archive->appendMessage(id, "user", "- [ ] D");
  EXPECT_EQ(actionTexts(id).size(), 3u);
  EXPECT_EQ(messageTexts(id).back(), "user:- [ ] D");
}

TEST_F(AdviceRepositoryTest, ReExtractionAfterAnEditOnlyAppends) {
  // A fixed clock, so editedAt can be compared with an exact local time.
  clock::ScopedFixedClock fixed(DateTime::local(2025, 3, 8, 10, 30));
  const int64_t id = archive->createSession(ledger, "m", "P");
  archive->finishReply(id, "- [ ] A\n- [ ] B", AdviceState::done);
  const int64_t message = archive->messages(id)[0].id;

  // The third argument asks for extraction again. "A2" is new and is appended, "B" exists and is
  // skipped, and the old "A" is not removed.
  archive->editMessage(message, "- [ ] A2\n- [ ] B", true);
  EXPECT_EQ(actionTexts(id), (Texts{"A", "B", "A2"}));
  const AdviceMessage edited = archive->messages(id)[0];
  EXPECT_EQ(edited.content, "- [ ] A2\n- [ ] B");
  EXPECT_EQ(edited.editedAt, DateTime::local(2025, 3, 8, 10, 30));
  EXPECT_EQ(edited.role, "assistant");

  // Without the flag the text changes and the items stay.
  archive->editMessage(message, "- [ ] Z", false);
  // Still three items: "Z" is not extracted because the flag is false.
  EXPECT_EQ(actionTexts(id).size(), 3u);
  // A question's text is re-extracted too when asked.
  const int64_t question = archive->appendMessage(id, "user", "问题");
  // Extraction from a user message happens only through this explicit request. appendMessage with
  // the "user" role adds none.
  archive->editMessage(question, "- [ ] Q", true);
  EXPECT_EQ(actionTexts(id).back(), "Q");
}

TEST_F(AdviceRepositoryTest, EditingAMissingMessage) {
  // Without extraction, a missing message is ignored. With extraction, the call throws StateError
  // and adds no item.
  EXPECT_NO_THROW(archive->editMessage(404, "x", false));
  EXPECT_THROW(archive->editMessage(404, "- [ ] x", true), StateError);
  EXPECT_EQ(count("advice_actions"), 0);
}

TEST_F(AdviceRepositoryTest, MarkStaleStreamingTouchesOnlyStreamingSessions) {
  const int64_t streaming = archive->createSession(ledger, "m", "P");
  const int64_t done = archive->createSession(ledger, "m", "P");
  archive->finishReply(done, "好", AdviceState::done);
  const int64_t failed = archive->createSession(ledger, "m", "P");
  archive->finishReply(failed, "", AdviceState::failed, std::string("旧错误"));
  // The rating is set on the streaming session to show that markStaleStreaming changes only state
  // and error text.
  archive->setRating(streaming, 4);

  archive->markStaleStreaming();
  EXPECT_EQ(sessionRow(streaming).state, AdviceState::failed);
  EXPECT_EQ(sessionRow(streaming).errorText, "生成被中断");
  EXPECT_EQ(sessionRow(streaming).rating, 4);
  EXPECT_EQ(sessionRow(done).state, AdviceState::done);
  EXPECT_EQ(sessionRow(done).errorText, std::nullopt);
  EXPECT_EQ(sessionRow(failed).errorText, "旧错误");
  // The one message is the done session's "好". The failed session's blank reply added none.
  EXPECT_EQ(count("advice_messages"), 1);
}

TEST_F(AdviceRepositoryTest, SessionsWhoseReplyIsKeptAreNotMarkedInterrupted) {
  const int64_t kept = archive->createSession(ledger, "m", "P");
  const int64_t cut = archive->createSession(ledger, "m", "P");
  const int64_t alsoKept = archive->createSession(ledger, "m", "P");
  // The ids passed are left streaming. Only `cut`, which is not listed, is marked interrupted.
  archive->markStaleStreaming({kept, alsoKept});
  EXPECT_EQ(sessionRow(kept).state, AdviceState::streaming);
  EXPECT_EQ(sessionRow(alsoKept).state, AdviceState::streaming);
  EXPECT_EQ(sessionRow(cut).errorText, "生成被中断");
}

// A kept reply lands only in the session it was made for: not in one that was deleted, not in a
// different session that has the same id now (another file, a restored backup), and, kept over a
// restart, not twice (its session no longer streams once the reply is in).
TEST_F(AdviceRepositoryTest, AKeptReplyLandsOnlyInItsOwnSession) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  // A reply is matched to a session by both its id and its creation time, and carries its text,
  // state, error and two token counts.
  const KeptReply reply{id, sessionRow(id).createdAt, "- [ ] 存下来", AdviceState::done, std::nullopt, 5, 6};

  KeptReply otherSession = reply;
  // The same id with a creation time one day earlier (86,400,000 ms) stands for a different
  // session that reuses the id, so the reply is refused.
  otherSession.sessionCreatedAt = sessionRow(id).createdAt.addMs(-86400000);
  EXPECT_FALSE(archive->finishKeptReply(otherSession, true));
  KeptReply missing = reply;
  // 100 past the only session's id, so no session has it.
  missing.sessionId = id + 100;
  EXPECT_FALSE(archive->finishKeptReply(missing, false));
  EXPECT_EQ(count("advice_messages"), 0);
  EXPECT_EQ(sessionRow(id).state, AdviceState::streaming);

  EXPECT_TRUE(archive->finishKeptReply(reply, true));
  EXPECT_EQ(messageTexts(id), (Texts{"assistant:- [ ] 存下来"}));
  EXPECT_EQ(archive->messages(id)[0].tokensIn, 5);
  EXPECT_EQ(actionTexts(id), (Texts{"存下来"}));
  EXPECT_EQ(sessionRow(id).state, AdviceState::done);
  // Refused the second time because the session is done now, not streaming.
  EXPECT_FALSE(archive->finishKeptReply(reply, true)) << "kept over a restart: already in";
  EXPECT_EQ(count("advice_messages"), 1);
}

TEST_F(AdviceRepositoryTest, RenameAndTheDefaultTitle) {
  testing::ScopedTz tz("Asia/Shanghai");
  const int64_t id = archive->createStandalone(ledger, "网页版 AI", "回复", std::nullopt);
  // 00:30 on 8 March in Asia/Shanghai is 16:30 on 7 March in UTC. The expected date 2025-03-08
  // shows that the default title uses the local date.
  db->run("UPDATE advice_sessions SET created_at = ? WHERE id = ?", DateTime::local(2025, 3, 8, 0, 30).seconds(), id);
  // The default title joins the provider, model and local creation date with " · ".
  EXPECT_EQ(adviceTitle(sessionRow(id)), "手动粘贴 · 网页版 AI · 2025-03-08");

  // Stored trimmed, as the next assert shows.
  archive->rename(id, "  三月复盘 ");
  EXPECT_EQ(sessionRow(id).title, "三月复盘");
  EXPECT_EQ(adviceTitle(sessionRow(id)), "三月复盘");
  // A blank title is refused (the window's prompt and the agents' tool say so alike); clearing the
  // title is its own operation.
  EXPECT_EQ(testing::refusalOf([&] { archive->rename(id, " \u3000 "); }), "标题不能为空");
  EXPECT_EQ(sessionRow(id).title, "三月复盘");
  archive->clearTitle(id);
  EXPECT_EQ(sessionRow(id).title, std::nullopt);
  EXPECT_EQ(adviceTitle(sessionRow(id)), "手动粘贴 · 网页版 AI · 2025-03-08");

  // A title stored by someone else is shown as stored, blanks and all.
  db->run("UPDATE advice_sessions SET title = ' 原样 ' WHERE id = ?", id);
  // adviceTitle does not trim a title that was stored directly.
  EXPECT_EQ(adviceTitle(sessionRow(id)), " 原样 ");
}

TEST_F(AdviceRepositoryTest, ActionItemEdits) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  // addAction keeps the text untrimmed, while updateAction stores " 新文 " trimmed to "新文".
  const int64_t item = archive->addAction(id, " 原文 ");
  EXPECT_EQ(archive->actions(id)[0].content, " 原文 ");
  // A blank update is refused with a message and leaves the stored text as it was.
  EXPECT_EQ(testing::refusalOf([&] { archive->updateAction(item, "  \n"); }), "行动项内容不能为空");
  EXPECT_EQ(archive->actions(id)[0].content, " 原文 ");
  EXPECT_EQ(testing::refusalOf([&] { archive->addAction(id, "\u3000"); }), "行动项内容不能为空");
  EXPECT_EQ(archive->actions(id).size(), 1u);
  archive->updateAction(item, " 新文 ");
  EXPECT_EQ(archive->actions(id)[0].content, "新文");
  archive->setActionDone(item, true);
  EXPECT_TRUE(archive->actions(id)[0].done);
  archive->deleteAction(item);
  EXPECT_TRUE(archive->actions(id).empty());
  // Unknown ids change nothing and report nothing.
  EXPECT_NO_THROW(archive->updateAction(404, "x"));
  EXPECT_NO_THROW(archive->setActionDone(404, true));
  EXPECT_NO_THROW(archive->deleteAction(404));
  EXPECT_NO_THROW(archive->setRating(404, 3));
  EXPECT_NO_THROW(archive->rename(404, "x"));
  EXPECT_NO_THROW(archive->deleteSession(404));
}

TEST_F(AdviceRepositoryTest, RatingAndDecision) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  archive->setRating(id, 5);
  archive->setDecision(id, AdviceDecision::adopted);
  EXPECT_EQ(sessionRow(id).rating, 5);
  EXPECT_EQ(sessionRow(id).decision, AdviceDecision::adopted);
  archive->setRating(id, std::nullopt);
  EXPECT_EQ(sessionRow(id).rating, std::nullopt);
  // Neither the rating nor the decision changes the session's state.
  EXPECT_EQ(sessionRow(id).state, AdviceState::streaming);
}

TEST_F(AdviceRepositoryTest, DeletingSnapshotsAndSessions) {
  const int64_t snap = snapshot(ledger);
  const int64_t id = archive->createSession(ledger, "m", "P", snap);
  archive->finishReply(id, "- [ ] A", AdviceState::done);

  // Deleting the snapshot with SQL clears the session's link instead of deleting the session, so
  // the list entry has no snapshot.
  db->run("DELETE FROM snapshots WHERE id = ?", snap);
  const auto list = archive->list(ledger);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].session.snapshotId, std::nullopt);
  EXPECT_EQ(list[0].snapshot, std::nullopt);
  EXPECT_EQ(list[0].session.ledgerId, ledger);

  const int64_t snap2 = snapshot(ledger);
  const int64_t other = archive->createSession(ledger, "m", "P", snap2);
  archive->finishReply(other, "- [ ] B", AdviceState::done);
  // The session's messages and items go, but its snapshot stays. The first session's "A" is the
  // one item left.
  archive->deleteSession(other);
  EXPECT_EQ(count("snapshots"), 1);
  EXPECT_TRUE(archive->messages(other).empty());
  EXPECT_TRUE(archive->actions(other).empty());
  EXPECT_EQ(count("advice_actions"), 1);
}

TEST_F(AdviceRepositoryTest, ListsAreNewestFirstAndPerLedger) {
  const int64_t snap = snapshot(ledger, "# 一");
  const int64_t first = archive->createSession(ledger, "m", "P", snap);
  const int64_t second = archive->createSession(ledger, "m", "P");
  const int64_t older = archive->createSession(ledger, "m", "P");
  // older gets timestamp 1000, while first and second share 5000 and are separated only by id.
  db->run("UPDATE advice_sessions SET created_at = 1000 WHERE id = ?", older);
  db->run("UPDATE advice_sessions SET created_at = 5000 WHERE id IN (?, ?)", first, second);
  const int64_t elsewhere = otherLedger();
  const int64_t foreign = archive->createSession(elsewhere, "m", "P");
  archive->addAction(foreign, "别的账本");
  archive->addAction(first, "一");
  archive->addAction(older, "旧");

  const auto list = archive->list(ledger);
  ASSERT_EQ(list.size(), 3u);
  // Same second: the higher id first.
  EXPECT_EQ(list[0].session.id, second);
  EXPECT_EQ(list[1].session.id, first);
  EXPECT_EQ(list[2].session.id, older);
  ASSERT_TRUE(list[1].snapshot);
  EXPECT_EQ(list[1].snapshot->contentMd, "# 一");
  // second was created without a snapshot.
  EXPECT_EQ(list[0].snapshot, std::nullopt);

  Texts ledgerItems;
  for (const auto& a : archive->ledgerActions(ledger)) ledgerItems.push_back(a.content);
  // The newest session's items come first: "一" from first (5000), then "旧" from older (1000). The
  // other ledger's item is left out.
  EXPECT_EQ(ledgerItems, (Texts{"一", "旧"}));
  EXPECT_EQ(archive->list(elsewhere).size(), 1u);
}

TEST_F(AdviceRepositoryTest, SessionsUpToALimitAndTheCountsOfEverySession) {
  // One session with a reply message and two items, "一" and "二". The ticked "二" starts out not
  // done.
  const int64_t a = archive->createStandalone(ledger, "m", "- [ ] 一\n- [x] 二\n", std::nullopt);
  archive->appendMessage(a, "user", "还有呢？");
  archive->setActionDone(archive->actions(a)[0].id, true);
  const int64_t b = archive->createSession(ledger, "m", "P");
  const int64_t c = archive->createSession(otherLedger(), "m", "P");
  archive->addAction(c, "别的账本");

  std::vector<int64_t> ids;
  for (const auto& s : archive->sessions(ledger)) ids.push_back(s.id);
  // Newest first: b was created after a.
  EXPECT_EQ(ids, (std::vector<int64_t>{b, a}));
  // The second argument caps how many sessions are returned.
  ASSERT_EQ(archive->sessions(ledger, 1).size(), 1u);
  EXPECT_EQ(archive->sessions(ledger, 1)[0].id, b);

  // Across ledgers; a session without messages or items is missing from the map.
  const auto counts = archive->countsBySession();
  EXPECT_EQ(counts.size(), 2u);
  // The fields are read here as messages, items, open items. For a: two messages (reply and
  // question), two items, and one open item, because "一" is done. For c: no message, one item, one
  // open item.
  EXPECT_EQ(counts.at(a), (AdviceCounts{2, 2, 1}));
  EXPECT_EQ(counts.at(c), (AdviceCounts{0, 1, 1}));
  EXPECT_FALSE(counts.count(b));
  // One session's own, as its header shows them.
  EXPECT_EQ(archive->actionCounts(a), (AdviceCounts{0, 2, 1}));
  EXPECT_EQ(archive->actionCounts(b), (AdviceCounts{}));
  EXPECT_EQ(archive->actionCounts(c), (AdviceCounts{0, 1, 1}));
}

// A long conversation's text is held by whoever read it; the connection it was read on keeps no
// second copy of it in its cache. A short one leaves the cache as it is.
TEST_F(AdviceRepositoryTest, ReadingALongConversationLeavesNoCopyInTheCache) {
  // 3 << 20 is 3,145,728 bytes of 'x', larger than the 256 KiB bound below.
  const int64_t longOne = archive->createStandalone(ledger, "m", std::string(3 << 20, 'x'), std::nullopt);
  const int64_t shortOne = archive->createStandalone(ledger, "m", "短的回复", std::nullopt);
  const auto cacheUsed = [&] {
    int used = 0, highest = 0;
    // SQLITE_DBSTATUS_CACHE_USED reports how many bytes of page cache the connection is using.
    sqlite3_db_status(db->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
  };
  // A negative cache_size is read in KiB, so -4000 allows about 4,000 KiB, enough to hold a cached
  // copy of the 3 MiB reply.
  db->exec("PRAGMA cache_size = -4000");  // room for the whole long reply, as a connection keeps 2 MB
  ASSERT_EQ(archive->messages(longOne).at(0).content.size(), std::size_t(3 << 20));
  // Under 256 KiB after reading 3 MiB shows that the reply's pages were not kept in the cache.
  EXPECT_LT(cacheUsed(), 256 * 1024);
  const int before = cacheUsed();
  (void)archive->list(ledger);
  const int afterList = cacheUsed();
  ASSERT_EQ(archive->messages(shortOne).at(0).content, "短的回复");
  // Reading a short reply must not shrink the cache below either of the earlier readings.
  EXPECT_GE(cacheUsed(), std::max(before, afterList));
}

TEST_F(AdviceRepositoryTest, WatchedListsFollowTheirTables) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  auto list = archive->watchList(ledger);
  auto ledgerActions = archive->watchLedgerActions(ledger);
  auto actions = archive->watchActions(id);
  auto messages = archive->watchMessages(id);
  std::vector<std::size_t> lists, ledgerItems, items, texts;
  // Each listener records the size of every list it is sent. The number of entries counts
  // emissions, and the last entry is the latest size.
  auto s1 = list->listen([&](const auto& r) { lists.push_back(r.value->size()); });
  auto s2 = ledgerActions->listen([&](const auto& r) { ledgerItems.push_back(r.value->size()); });
  auto s3 = actions->listen([&](const auto& r) { items.push_back(r.value->size()); });
  auto s4 = messages->listen([&](const auto& r) { texts.push_back(r.value->size()); });

  // After each write: (emissions of the list, of the ledger's items, of the session's items, of
  // its messages) and their latest sizes.
  // grew: 1 must emit, 0 must not, 2 may (the database's notification is allowed to over-report).
  auto step = [&](const char* what, std::function<void()> write, std::vector<std::size_t> grew,
                  std::vector<std::size_t> sizes) {
    SCOPED_TRACE(what);
    // Emission counts taken before and after the write. A flag of 2 skips the check for that
    // stream.
    const std::vector<std::size_t> before = {lists.size(), ledgerItems.size(), items.size(), texts.size()};
    write();
    const std::vector<std::size_t> after = {lists.size(), ledgerItems.size(), items.size(), texts.size()};
    for (std::size_t i = 0; i < 4; ++i) {
      if (grew[i] != 2) {
        EXPECT_EQ(after[i] - before[i] > 0, grew[i] == 1) << i;
      }
    }
    EXPECT_EQ((std::vector<std::size_t>{lists.back(), ledgerItems.back(), items.back(), texts.back()}), sizes);
  };
  // One finishReply writes the message, the item and the session state, so all four streams emit.
  step("a reply: its message, items and session at once",
       [&] { archive->finishReply(id, "- [ ] A", AdviceState::done); }, {1, 1, 1, 1}, {1, 1, 1, 1});
  int64_t snap = 0;
  step("a snapshot alone: only the list", [&] { snap = snapshot(ledger); }, {1, 0, 0, 0}, {1, 1, 1, 1});
  // The SQL delete clears the session's snapshot link, so the list and the ledger's items must
  // emit. The session's own items and messages may emit.
  step("deleting a snapshot clears links: the list", [&] { db->run("DELETE FROM snapshots WHERE id = ?", snap); },
       {1, 1, 2, 2}, {1, 1, 1, 1});
  step("deleting the session reaches its messages and items", [&] { archive->deleteSession(id); }, {1, 1, 1, 1},
       {0, 0, 0, 0});
}

TEST_F(AdviceRepositoryTest, AReplyItsMessageAndItsItemsAppearTogether) {
  const int64_t id = archive->createSession(ledger, "m", "P");
  // A failure inside the transaction (an item insert refused here) leaves neither message nor state.
  db->exec("CREATE TEMP TRIGGER refuse_item BEFORE INSERT ON advice_actions WHEN NEW.content = 'B' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger aborts the insert of "B" after "A" has been written in the same call, so the call
  // throws SqliteError.
  EXPECT_THROW(archive->finishReply(id, "- [ ] A\n- [ ] B", AdviceState::done), db::SqliteError);
  EXPECT_EQ(count("advice_messages"), 0);
  EXPECT_EQ(count("advice_actions"), 0);
  // The state is still streaming and "A" is gone, so message, items and state were rolled back
  // together.
  EXPECT_EQ(sessionRow(id).state, AdviceState::streaming);
}

// The window's deletes go only over the session or the action item as it was shown.
TEST_F(AdviceRepositoryTest, DeletesOverTheShownRowRefuseARowChangedSince) {
  const int64_t id = archive->createStandalone(ledger, "网页版 AI", "先存钱\n- [ ] 买入\n- [ ] 卖出", "三月建议");
  const AdviceSession session = sessionRow(id);
  const AdviceAction buy = archive->actions(id).at(0);
  const AdviceAction sell = archive->actions(id).at(1);
  // Renaming the session and ticking "buy" change both rows after the copies above were read.
  archive->rename(id, "代理人起的名");
  archive->setActionDone(buy.id, true);
  // The error type and message are checked, and both the item and the session survive.
  EXPECT_EQ(testing::refusalOf<RowChangedError>([&] { archive->deleteShown(buy); }), "行动项已被其他程序修改，未删除");
  EXPECT_EQ(actionTexts(id), (Texts{"买入", "卖出"}));
  EXPECT_EQ(testing::refusalOf<RowChangedError>([&] { archive->deleteShown(session); }), "存档已被其他程序修改，未删除");
  EXPECT_TRUE(archive->session(id).has_value());
  EXPECT_EQ(messageTexts(id).size(), 1u);

  // Unchanged since shown, they go (the session with its messages and items).
  archive->deleteShown(sell);
  EXPECT_EQ(actionTexts(id), Texts{"买入"});
  // A fresh read of the session matches the stored row, so this delete goes ahead and takes its
  // messages and items with it.
  archive->deleteShown(sessionRow(id));
  EXPECT_FALSE(archive->session(id).has_value());
  EXPECT_EQ(count("advice_messages"), 0);
  EXPECT_EQ(count("advice_actions"), 0);
  // Gone already, nothing happens.
  EXPECT_NO_THROW(archive->deleteShown(session));
  EXPECT_NO_THROW(archive->deleteShown(buy));
}

TEST_F(AdviceRepositoryTest, DeletingALedgerDeletesItsArchive) {
  const int64_t elsewhere = otherLedger();
  const int64_t id = archive->createSession(elsewhere, "m", "P");
  archive->finishReply(id, "- [ ] A", AdviceState::done);
  // Deleting the ledger with SQL removes its sessions, messages and items as well.
  db->run("DELETE FROM ledgers WHERE id = ?", elsewhere);
  EXPECT_EQ(count("advice_sessions"), 0);
  EXPECT_EQ(count("advice_messages"), 0);
  EXPECT_EQ(count("advice_actions"), 0);
}

}  // namespace
}  // namespace vellumar
