/*
 * Drives SnapshotSession, which keeps the draft options and the generated text for one database. A
 * generation takes three calls. beginGeneration hands out a ticket, the static produce renders
 * from the ticket's ledger and options, and finishGeneration or failGeneration closes it by the
 * ticket's sequence. The tests cover the mask kept as a setting, option changes that clear the
 * text and saved id, ensureSaved storing one row per text even under concurrent calls, outdated
 * tickets being dropped, and the trimming of a pasted reply.
 */
#include "features/snapshot/data/snapshot_session.h"

#include <gtest/gtest.h>

#include <thread>

#include "features/preference/data/preference_repository.h"
#include "features/snapshot/snapshot_fixture.h"

namespace vellumar {
namespace {

class SnapshotSessionTest : public testing::SnapshotLedgerTest {
 protected:
  // A whole generation on this thread.
  void generate(SnapshotSession& session) {
    // produce runs apart from the session on the ticket's copies, so the three steps could span
    // threads; run back to back like this, the finish must succeed.
    const auto ticket = session.beginGeneration();
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(session.finishGeneration(ticket->sequence,
                                         SnapshotSession::produce(*db, ticket->ledger, ticket->options)));
  }
};

TEST_F(SnapshotSessionTest, TheChosenMaskIsRememberedForTheNextStart) {
  // With no stored setting the mask starts at l1; the upper-case value stored below is not
  // recognised and also gives l1, so stored names must match exactly.
  EXPECT_EQ(SnapshotSession(*db).draft().options.mask, MaskLevel::l1);
  SnapshotSession(*db).setMask(MaskLevel::l2);
  EXPECT_EQ(SettingsRepository(*db).get(kDefaultMaskLevelKey), "l2");
  EXPECT_EQ(SnapshotSession(*db).draft().options.mask, MaskLevel::l2);
  testing::storeSettingAsFound(*db, kDefaultMaskLevelKey, "L2");  // not a level's name
  EXPECT_EQ(SnapshotSession(*db).draft().options.mask, MaskLevel::l1);
}

TEST_F(SnapshotSessionTest, EveryOptionChangeClearsTheTextAndItsRow) {
  SnapshotSession session(*db);
  const std::function<void()> changes[] = {
      [&] { session.setTemplate("debt"); },       [&] { session.setQuestion("还贷吗"); },
      [&] { session.setMask(MaskLevel::l0); },    [&] { session.setIncludeLast(false); },
      [&] { session.setMonths(12); },
  };
  // Each round first saves a text so the change has something to clear; after the change
  // ensureSaved finds no content and returns nullopt.
  for (const auto& change : changes) {
    generate(session);
    ASSERT_TRUE(session.ensureSaved());
    change();
    const SnapshotDraft d = session.draft();
    EXPECT_EQ(d.content, std::nullopt);
    EXPECT_EQ(d.snapshotId, std::nullopt);
    EXPECT_EQ(session.ensureSaved(), std::nullopt);
  }
  // Months stays at 12 from the loop, while the template change resets the question that was just
  // set.
  session.setQuestion("问题");
  session.setTemplate("health");
  EXPECT_EQ(session.draft().options.question, std::nullopt);
  EXPECT_EQ(session.draft().options.months, 12);
}

TEST_F(SnapshotSessionTest, SavingStoresOneRowWithTheGeneratedInput) {
  SnapshotSession session(*db);
  EXPECT_EQ(session.ensureSaved(), std::nullopt);  // nothing generated
  generate(session);
  const std::string content = *session.draft().content;
  // The ledger changes after the generation: the stored row keeps what was previewed and gathered.
  addAccount("工资卡", AccountKind::cash, 100000);
  // The row keeps the content from the generation even though an account was added since, and a
  // repeated call returns the same id without inserting.
  const auto first = session.ensureSaved();
  ASSERT_TRUE(first);
  EXPECT_EQ(session.ensureSaved(), first);
  EXPECT_EQ(count("snapshots"), 1);
  const auto row = SnapshotRepository(*db).byId(*first);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->contentMd, content);
  EXPECT_EQ(row->maskLevel, MaskLevel::l1);

  generate(session);  // a new text needs a new row
  EXPECT_NE(session.ensureSaved(), first);
  EXPECT_EQ(count("snapshots"), 2);
}

TEST_F(SnapshotSessionTest, ConcurrentActionsStoreOneRow) {
  SnapshotSession session(*db);
  generate(session);
  std::optional<int64_t> ids[4];
  std::vector<std::thread> actions;
  // Four threads save the same text at once; they must all get one id and leave a single row.
  for (auto& id : ids) actions.emplace_back([&session, &id] { id = session.ensureSaved(); });
  for (auto& t : actions) t.join();
  for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(count("snapshots"), 1);
}

TEST_F(SnapshotSessionTest, AGenerationOvertakenByAnOptionChangeIsDiscarded) {
  SnapshotSession session(*db);
  session.setMask(MaskLevel::l0);
  const auto ticket = session.beginGeneration();
  ASSERT_TRUE(ticket);
  EXPECT_TRUE(session.draft().busy);
  GeneratedSnapshot l0Text = SnapshotSession::produce(*db, ticket->ledger, ticket->options);
  session.setMask(MaskLevel::l2);  // chosen while the l0 text was being written
  // setMask after beginGeneration outdates the ticket's sequence, so the l0 text is refused and
  // nothing becomes saveable.
  EXPECT_FALSE(session.finishGeneration(ticket->sequence, std::move(l0Text)));
  EXPECT_EQ(session.draft().content, std::nullopt);
  EXPECT_EQ(session.ensureSaved(), std::nullopt);
  EXPECT_EQ(count("snapshots"), 0);

  // Of two generations only the newer one is shown.
  const auto older = session.beginGeneration();
  const auto newer = session.beginGeneration();
  // A newer ticket outdates the older one: the older finish is refused and busy holds until the
  // newer ticket finishes.
  EXPECT_FALSE(session.finishGeneration(older->sequence, SnapshotSession::produce(*db, older->ledger, older->options)));
  EXPECT_TRUE(session.draft().busy);
  EXPECT_TRUE(session.finishGeneration(newer->sequence, SnapshotSession::produce(*db, newer->ledger, newer->options)));
  EXPECT_FALSE(session.draft().busy);
  // The text shows the l2 mask, so the newer ticket carried the options that were current when it
  // began.
  EXPECT_NE(session.draft().content->find("脱敏级别：L2"), std::string::npos);
}

TEST_F(SnapshotSessionTest, AFailedGenerationKeepsThePreviousTextAndClearsBusy) {
  SnapshotSession session(*db);
  generate(session);
  const auto previous = session.draft().content;
  PreferenceRepository(*db).save(Preference{});
  // An array where an object is expected makes produce throw; failGeneration turns the message
  // into the text to show and leaves the earlier content in place.
  db->run("UPDATE preference_profiles SET answers_json = '[1]' WHERE id = 1");  // not an object
  const auto ticket = session.beginGeneration();
  ASSERT_TRUE(ticket);
  std::string shown;
  try {
    SnapshotSession::produce(*db, ticket->ledger, ticket->options);
    FAIL() << "a damaged profile must not be rendered";
  } catch (const std::exception& e) {
    shown = session.failGeneration(ticket->sequence, e.what());
  }
  EXPECT_TRUE(shown.starts_with("生成失败：")) << shown;
  const SnapshotDraft d = session.draft();
  EXPECT_FALSE(d.busy);
  EXPECT_EQ(d.content, previous);
  db->run("UPDATE preference_profiles SET answers_json = '{}' WHERE id = 1");
  generate(session);  // the button works again
}

TEST_F(SnapshotSessionTest, APastedReplyNeedsText) {
  using Reply = std::optional<std::pair<std::string, std::string>>;
  // manualReply trims both the name and the text and returns nullopt when the text is blank after
  // trimming; a blank name becomes empty but is still accepted.
  EXPECT_EQ(manualReply("网页版 AI", "  \n\t"), Reply());
  EXPECT_EQ(manualReply("网页版 AI", ""), Reply());
  EXPECT_EQ(manualReply(" 豆包网页版 ", "\n回复\n- [ ] 存钱\n"), Reply({"豆包网页版", "回复\n- [ ] 存钱"}));
  EXPECT_EQ(manualReply("  ", "回复"), Reply({"", "回复"}));
}

}  // namespace
}  // namespace vellumar
