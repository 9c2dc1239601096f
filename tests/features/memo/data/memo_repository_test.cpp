/*
 * Tests MemoRepository on a fixture ledger database. Adding and updating clean the texts: they
 * trim them, turn a blank title or symbol into none and cap the title at 80 UTF-16 units. They
 * refuse a missing entry, a blank body or another ledger's account, and the refusal order is
 * checked. listMemos filters by keyword, kind, archived flag and whole local days, and lists
 * newest first; watchMemos emits again after each write. The fixture pins the time zone to
 * Asia/Shanghai and the clock to a fixed instant, so stored timestamps and day bounds can be
 * compared exactly, and it adds a second ledger so scoping by ledger can be checked.
 */
#include "features/memo/data/memo_repository.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "features/ledger/data/ledger_scoped_watcher.h"
#include "features/support/bookkeeping_fixture.h"
#include "support/ledger_fixture.h"

namespace vellumar {
namespace {

using testing::thrownText;

// n CJK characters: one UTF-16 unit each, three UTF-8 bytes each.
std::string cjk(int n) {
  std::string out;
  // Each copy of this character adds one UTF-16 unit but three UTF-8 bytes, so cjk(80) is 240
  // bytes. A limit counted in bytes would refuse it; the title tests below show the limit is
  // counted in UTF-16 units.
  for (int i = 0; i < n; ++i) out += "记";
  return out;
}

// tz and fixed are members, so they are built before SetUp runs. The zone and the clock are
// therefore already in force when the repository and the second ledger are created.
class MemoRepositoryTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first, because it provides db and ledger, which the lines below use.
    LedgerTest::SetUp();
    memos = std::make_unique<MemoRepository>(*db);
    // A second ledger, inserted directly, for checks that entries and accounts stay inside their
    // own ledger.
    other = db::insert(*db, LedgersCompanion().set(&Ledger::name, "另一个").set(&Ledger::baseCurrency, "CNY"));
  }

  // Builds the smallest valid values: a mindset entry with only a body. Title, account and symbol
  // stay none, and archived stays false.
  MemoValues note(const std::string& body, DateTime at = DateTime::local(2026, 5, 1, 12)) {
    return MemoValues{.occurredAt = at, .kind = InvestmentMemoKind::mindset, .body = body};
  }
  int64_t add(const std::string& body, DateTime at = DateTime::local(2026, 5, 1, 12)) {
    return memos->add(ledger, note(body, at));
  }
  // The bodies listed for the filter, in list order.
  std::vector<std::string> bodies(const MemoFilter& f = {}) {
    std::vector<std::string> out;
    for (const auto& m : memos->listMemos(ledger, f)) out.push_back(m.body);
    return out;
  }
  // Runs the call and returns the text of the ArgumentError it throws, so a test can compare
  // refusal messages exactly.
  std::string refusal(const std::function<void()>& call) { return thrownText<ArgumentError>(call, "accepted"); }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 5, 20, 9)};
  std::unique_ptr<MemoRepository> memos;
  int64_t other = 0;
};

TEST_F(MemoRepositoryTest, AddCleansTextsAndStoresTheRest) {
  const int64_t acct = account("券商", AccountKind::equity, 0);
  // Every field is set, and the texts carry padding (ASCII spaces, a trailing newline, ideographic
  // spaces around the title), so the assertions below show what cleaning strips and what is stored
  // unchanged.
  const int64_t id = memos->add(ledger, {.occurredAt = DateTime::local(2026, 5, 1, 21, 30),
                                         .kind = InvestmentMemoKind::decision,
                                         .body = "  减仓一半\n",
                                         .title = "　止盈　",
                                         .accountId = acct,
                                         .symbol = " 510300 ",
                                         .archived = true});
  const InvestmentMemo m = *memos->byId(id);
  EXPECT_EQ(m.ledgerId, ledger);
  EXPECT_EQ(m.occurredAt, DateTime::local(2026, 5, 1, 21, 30));
  EXPECT_EQ(m.kind, InvestmentMemoKind::decision);
  EXPECT_EQ(m.body, "减仓一半");
  EXPECT_EQ(m.title, "止盈");
  EXPECT_EQ(m.accountId, acct);
  EXPECT_EQ(m.symbol, "510300");
  EXPECT_TRUE(m.archived);
  // Both stamps equal the fixed clock, so a new entry starts with createdAt equal to updatedAt.
  EXPECT_EQ(m.createdAt, clock::now());
  EXPECT_EQ(m.updatedAt, clock::now());

  // A blank title or symbol is none.
  MemoValues v = note("只有正文");
  v.title = "   ";
  v.symbol = "\t";
  const InvestmentMemo bare = *memos->byId(memos->add(ledger, v));
  EXPECT_EQ(bare.title, std::nullopt);
  EXPECT_EQ(bare.symbol, std::nullopt);
  EXPECT_EQ(bare.accountId, std::nullopt);
  EXPECT_FALSE(bare.archived);
  // Only this second row has both columns NULL in SQL; the first row has a title and a symbol.
  // This shows that a blank value is stored as NULL, not as an empty string.
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM investment_memos WHERE title IS NULL AND symbol IS NULL"), 1);
}

TEST_F(MemoRepositoryTest, CleaningRefusesABlankBodyAndTitlesOverEightyUnits) {
  EXPECT_EQ(refusal([&] { add("    "); }), "正文不能为空");
  // Ideographic space, newline and tab count as blank too, not just ASCII spaces.
  EXPECT_EQ(refusal([&] { add("　\n\t"); }), "正文不能为空");

  MemoValues v = note("正文");
  v.title = "  " + cjk(80) + "  ";  // 80 after trimming: accepted
  EXPECT_EQ(memos->byId(memos->add(ledger, v))->title, cjk(80));
  v.title = cjk(81);
  EXPECT_EQ(refusal([&] { memos->add(ledger, v); }), "标题不能超过 80 字");
  // 79 one-unit characters plus a surrogate pair is 79 + 2 = 81 units, one over the limit, even
  // though it is only 80 characters.
  v.title = cjk(79) + "😀";  // a character outside the BMP counts two units: 81
  EXPECT_EQ(refusal([&] { memos->add(ledger, v); }), "标题不能超过 80 字");
  // 78 + 2 = 80 units, exactly at the limit, so it is accepted.
  v.title = cjk(78) + "😀";
  EXPECT_NO_THROW(memos->add(ledger, v));
  // Trimming happens before the length check, so 81 spaces become none and are never measured.
  v.title = std::string(81, ' ');  // blank: none, not too long
  EXPECT_NO_THROW(memos->add(ledger, v));

  // The body is checked first.
  v.body = " ";
  // With both texts bad at once, only the body's message is reported, which shows the body is
  // checked before the title.
  v.title = cjk(81);
  EXPECT_EQ(refusal([&] { memos->add(ledger, v); }), "正文不能为空");
  // The rows from the accepted adds above: the 80-unit title, the 78-plus-pair title and the blank
  // title.
  EXPECT_EQ(count("investment_memos"), 3);
}

TEST_F(MemoRepositoryTest, TheAccountMustBelongToTheLedger) {
  const int64_t mine = account("我的", AccountKind::cash, 0);
  const int64_t theirs = account("别人的", AccountKind::cash, 0, "CNY", other);
  MemoValues v = note("正文");
  v.accountId = theirs;
  EXPECT_EQ(refusal([&] { memos->add(ledger, v); }), "账户不存在或不属于该账本：id=" + std::to_string(theirs));
  v.accountId = 9999;
  // An id with no row gets the same message as another ledger's account, so the two cases cannot
  // be told apart.
  EXPECT_EQ(refusal([&] { memos->add(ledger, v); }), "账户不存在或不属于该账本：id=9999");
  // Texts are cleaned before the account is looked at.
  v.body = "";
  // An empty body together with a foreign account reports the body. Nothing is written in any of
  // these cases, which the count confirms.
  EXPECT_EQ(refusal([&] { memos->add(ledger, v); }), "正文不能为空");
  EXPECT_EQ(count("investment_memos"), 0);

  v = note("正文");
  v.accountId = mine;
  const int64_t id = memos->add(ledger, v);
  const InvestmentMemo before = *memos->byId(id);
  // Moves the clock forward so that a partial update would show up as a changed updatedAt.
  fixed.advance(60'000);
  v.body = "改过";
  v.accountId = theirs;
  EXPECT_EQ(refusal([&] { memos->update(id, v); }), "账户不存在或不属于该账本：id=" + std::to_string(theirs));
  // The refused update leaves the whole row unchanged, updatedAt included, even though the clock
  // has moved.
  EXPECT_EQ(*memos->byId(id), before);
}

TEST_F(MemoRepositoryTest, UpdateRewritesEveryValueAndKeepsLedgerAndCreation) {
  const int64_t acct = account("券商", AccountKind::equity, 0);
  const int64_t id = memos->add(ledger, {.occurredAt = DateTime::local(2026, 5, 1, 12),
                                         .kind = InvestmentMemoKind::decision,
                                         .body = "旧",
                                         .title = "标题",
                                         .accountId = acct,
                                         .symbol = "AAPL"});
  const DateTime created = clock::now();
  fixed.advance(3'600'000);
  // Title, accountId and symbol are left out, so they are none. Update writes every value, so
  // leaving a field out clears it rather than keeping it.
  memos->update(id, {.occurredAt = DateTime::local(2026, 5, 2, 8),
                     .kind = InvestmentMemoKind::mindset,
                     .body = " 新 ",
                     .archived = true});
  const InvestmentMemo m = *memos->byId(id);
  EXPECT_EQ(m.ledgerId, ledger);
  EXPECT_EQ(m.occurredAt, DateTime::local(2026, 5, 2, 8));
  EXPECT_EQ(m.kind, InvestmentMemoKind::mindset);
  EXPECT_EQ(m.body, "新");
  EXPECT_EQ(m.title, std::nullopt);  // none clears
  EXPECT_EQ(m.accountId, std::nullopt);
  EXPECT_EQ(m.symbol, std::nullopt);
  EXPECT_TRUE(m.archived);
  // The creation stamp keeps the time of the add; only updatedAt takes the advanced clock.
  EXPECT_EQ(m.createdAt, created);
  EXPECT_EQ(m.updatedAt, clock::now());
}

TEST_F(MemoRepositoryTest, AMissingEntryIsReportedBeforeItsTexts) {
  const int64_t id = add("在");
  EXPECT_EQ(memos->remove(id), 1);
  // Removing returns the number of rows deleted, so a second remove of the same id gives 0 and
  // does not throw.
  EXPECT_EQ(memos->remove(id), 0);  // no error
  EXPECT_EQ(refusal([&] { memos->update(id, note("正文")); }), "日记不存在");
  MemoValues bad = note("");
  bad.title = cjk(81);
  bad.accountId = 9999;
  // Body, title and account are all invalid here, but the missing entry is what gets reported, so
  // existence is checked before any text.
  EXPECT_EQ(refusal([&] { memos->update(id, bad); }), "日记不存在");
  EXPECT_EQ(count("investment_memos"), 0);
}

TEST_F(MemoRepositoryTest, KeywordsMatchLiterally) {
  add("仓位到了 50% 了");
  add("指数涨了 500 点");
  add("变量名 a_b");
  add("变量名 axb");
  add(R"(路径 C:\temp)");
  add("路径 C:temp");
  add("ETF 定投");
  MemoValues titled = note("正文里没有");
  titled.title = "止盈计划";
  memos->add(ledger, titled);

  struct Case {
    std::string q;
    std::vector<std::string> found;
  };
  // Percent, underscore and backslash are matched as plain characters. That is why "50%" does not
  // find the "500" entry, "a_b" does not find "axb", and the backslash path does not find
  // "C:temp".
  const std::vector<Case> cases = {
      {"50%", {"仓位到了 50% 了"}},
      {"a_b", {"变量名 a_b"}},
      {R"(C:\t)", {R"(路径 C:\temp)"}},
      {"\\", {R"(路径 C:\temp)"}},
      {"etf", {"ETF 定投"}},           // ASCII letters in either case
      {" 止盈 ", {"正文里没有"}},       // trimmed; the title alone matches
      {"%", {"仓位到了 50% 了"}},
      {"_", {"变量名 a_b"}},
      {"无此词", {}},
  };
  for (const Case& c : cases) {
    auto got = bodies({.q = c.q});
    // Sorted so the comparison does not depend on list order; only which entries match is checked
    // here.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.found) << c.q;
  }
  // Seven bodies plus the titled entry make 8. A keyword of ASCII and ideographic spaces trims to
  // nothing and filters nothing.
  EXPECT_EQ(bodies({.q = " 　 "}).size(), 8u);  // a blank keyword filters nothing
}

TEST_F(MemoRepositoryTest, FromAndToCoverWholeLocalDays) {
  add("前一天最后一秒", DateTime::local(2026, 5, 9, 23, 59, 59));
  add("零点", DateTime::local(2026, 5, 10, 0, 0, 0));
  add("中午", DateTime::local(2026, 5, 10, 12));
  add("最后一秒", DateTime::local(2026, 5, 10, 23, 59, 59));
  add("次日零点", DateTime::local(2026, 5, 11, 0, 0, 0));

  // The time of day of either date is ignored.
  const MemoFilter day{.from = DateTime::local(2026, 5, 10, 18), .to = DateTime::local(2026, 5, 10, 6)};
  // The listing covers 00:00:00 through 23:59:59 of that day, newest first. The day before's
  // 23:59:59 and the next day's 00:00:00 fall outside, so the end bound is exclusive at the next
  // midnight.
  EXPECT_EQ(bodies(day), (std::vector<std::string>{"最后一秒", "中午", "零点"}));
  EXPECT_EQ(bodies({.from = DateTime::local(2026, 5, 11)}), (std::vector<std::string>{"次日零点"}));
  EXPECT_EQ(bodies({.to = DateTime::local(2026, 5, 9)}), (std::vector<std::string>{"前一天最后一秒"}));
}

TEST_F(MemoRepositoryTest, ToOnTheLastDayOfTheYearReachesItsEnd) {
  add("除夕夜", DateTime::local(2026, 12, 31, 23, 59, 59));
  add("元旦", DateTime::local(2027, 1, 1, 0, 0, 0));
  // The bound for the last day of a year must roll into the next year's first midnight, taking
  // both month and year with it. That midnight itself is excluded, so the New Year's entry stays
  // out.
  EXPECT_EQ(bodies({.to = DateTime::local(2026, 12, 31)}), (std::vector<std::string>{"除夕夜"}));
}

TEST_F(MemoRepositoryTest, ListsNewestFirstTiesByIdOtherLedgersApart) {
  const DateTime t = DateTime::local(2026, 5, 3, 10);
  add("较早", DateTime::local(2026, 5, 1, 10));
  const int64_t a = add("同时甲", t);
  const int64_t b = add("同时乙", t);
  memos->add(other, note("别的账本", t));
  // a and b have the same occurredAt; the higher id comes first, so b, the later insert, is listed
  // before a.
  const auto rows = memos->listMemos(ledger);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, b);
  EXPECT_EQ(rows[1].id, a);
  EXPECT_EQ(rows[2].body, "较早");
  EXPECT_EQ(memos->listMemos(other).size(), 1u);
  // An unknown ledger id gives an empty list, not an error.
  EXPECT_TRUE(memos->listMemos(12345).empty());
}

TEST_F(MemoRepositoryTest, ArchivedHiddenByDefaultAndKindFilters) {
  MemoValues v = note("已归档");
  v.archived = true;
  v.kind = InvestmentMemoKind::decision;
  memos->add(ledger, v);
  add("心态", DateTime::local(2026, 5, 2));
  v = note("决策", DateTime::local(2026, 5, 3));
  v.kind = InvestmentMemoKind::decision;
  memos->add(ledger, v);

  // With the default filter, archived entries are left out; the rest are listed newest first.
  EXPECT_EQ(bodies(), (std::vector<std::string>{"决策", "心态"}));
  EXPECT_EQ(bodies({.includeArchived = true}), (std::vector<std::string>{"决策", "心态", "已归档"}));
  EXPECT_EQ(bodies({.kind = InvestmentMemoKind::decision}), (std::vector<std::string>{"决策"}));
  EXPECT_EQ(bodies({.kind = InvestmentMemoKind::decision, .includeArchived = true}),
            (std::vector<std::string>{"决策", "已归档"}));
  EXPECT_EQ(bodies({.kind = InvestmentMemoKind::mindset}), (std::vector<std::string>{"心态"}));
}

TEST_F(MemoRepositoryTest, WatchFollowsEveryWriteWithItsFilter) {
  auto w = memos->watchMemos(ledger, {.q = "仓"});
  std::vector<std::size_t> sizes;
  // The callback fails the test on an error result and otherwise records the size of each emitted
  // list.
  auto sub = w->listen([&](const MemoListWatcher::Result& r) {
    ASSERT_TRUE(r.ok());
    sizes.push_back(r.value->size());
  });
  const int64_t id = add("加仓");
  add("观望");
  memos->update(id, note("减仓"));
  memos->remove(id);
  // The first 0 is the emission on listen. "加仓" matches the keyword, so the count is 1. Adding
  // "观望" does not match but still emits 1, so every write emits whether or not it touches the
  // filtered rows. The update to "减仓" still matches, giving 1, and the remove gives 0.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 1, 1, 0}));
  EXPECT_EQ(w->current().value->size(), 0u);
  // A refused write notifies nobody.
  EXPECT_EQ(refusal([&] { add(" "); }), "正文不能为空");
  // Still five emissions, so the refused add triggered no notification.
  EXPECT_EQ(sizes.size(), 5u);
}

TEST_F(MemoRepositoryTest, DeletingTheAccountKeepsTheEntry) {
  const int64_t acct = account("券商", AccountKind::equity, 0);
  MemoValues v = note("关于券商");
  v.accountId = acct;
  const int64_t id = memos->add(ledger, v);
  auto w = memos->watchMemos(ledger);
  // The account is deleted with raw SQL, outside the repository. The entry survives with its
  // account cleared, and the open watcher's current list already shows that.
  db->run("DELETE FROM accounts WHERE id = ?", acct);
  EXPECT_EQ(memos->byId(id)->accountId, std::nullopt);
  EXPECT_EQ(w->current().value->at(0).accountId, std::nullopt);
}

// The diary page's list: the current ledger's entries with the page's filter, scoped again when
// either changes.
TEST(MemoList, FollowsTheCurrentLedgerAndTheFilter) {
  testing::BookkeepingDb t;
  MemoRepository memos(*t.db);
  const int64_t home = t.defaultLedger();
  const int64_t side = t.ledgers.create("副业", "CNY");
  const DateTime at = DateTime::local(2026, 5, 1, 12);
  memos.add(home, {.occurredAt = at, .kind = InvestmentMemoKind::mindset, .body = "别追高"});
  memos.add(home, {.occurredAt = at, .kind = InvestmentMemoKind::decision, .body = "止损卖出"});
  memos.add(side, {.occurredAt = at, .kind = InvestmentMemoKind::decision, .body = "副业止损"});

  auto current = t.ledgers.watchCurrent();
  MemoFilter filter;
  LedgerScopedWatcher<std::vector<InvestmentMemo>> list(
      *current, [&](const Ledger& l) { return memos.watchMemos(l.id, filter); });
  auto bodiesOf = [&] {
    std::vector<std::string> out;
    for (const auto& m : *list.current().value) out.push_back(m.body);
    return out;
  };
  // Home ledger only, with the default filter. Both entries share the same time, so the later
  // insert, "止损卖出", comes first.
  EXPECT_EQ(bodiesOf(), (std::vector<std::string>{"止损卖出", "别追高"}));

  filter = filter.copy({.q = "止损"});
  // Changing filter does not update the list by itself; rescope is what builds the new watch.
  list.rescope();
  EXPECT_EQ(bodiesOf(), (std::vector<std::string>{"止损卖出"}));

  t.ledgers.switchTo(side);  // the new ledger is listed with the filter in force
  EXPECT_EQ(bodiesOf(), (std::vector<std::string>{"副业止损"}));
  memos.add(side, {.occurredAt = at, .kind = InvestmentMemoKind::mindset, .body = "无关"});
  // The new entry in side does not match the keyword, so the list stays the same. Adding it did
  // not scope the list again.
  EXPECT_EQ(bodiesOf(), (std::vector<std::string>{"副业止损"}));
  // Three scopes: the initial one, the explicit rescope and the ledger switch.
  EXPECT_EQ(list.scopeCount(), 3);
}

}  // namespace
}  // namespace vellumar
