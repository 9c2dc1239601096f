// The whole snapshot document of two fixed ledgers (a furnished one and an empty one) at every mask
// level, compared byte for byte with the documents kept beside this test. Run with
// VELLUMAR_UPDATE_GOLDEN=1 to rewrite them after a deliberate change, then read the difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/db/schema_check.h"
#include "features/budget/data/budget_repository.h"
#include "features/preference/data/preference_repository.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/settings/data/fx_repository.h"
#include "features/snapshot/domain/snapshot_renderer.h"
#include "features/snapshot/snapshot_fixture.h"
#include "support/crafted_ledgers.h"
#include "support/process.h"

namespace vellumar {
namespace {

const std::filesystem::path kGoldenDir = std::filesystem::path(VELLUMAR_SOURCE_DIR) / "tests/features/snapshot/golden";

std::string toolPath() { return std::string(VELLUMAR_BUILD_DIR) + "/tools/snapshot/vellumar_snapshot"; }

// Compares with the kept document, or rewrites it when asked to.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::filesystem::path file = kGoldenDir / name;
  const char* update = std::getenv("VELLUMAR_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(kGoldenDir);
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing; run with VELLUMAR_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, testing::readFile(file)) << name;
}

// The section headings ("## …") in document order.
std::vector<std::string> headings(const std::string& md) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < md.size()) {
    const std::size_t end = md.find('\n', start);
    const std::string line = md.substr(start, end - start);
    if (line.starts_with("## ")) out.push_back(line.substr(3));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

class SnapshotGoldenTest : public testing::SnapshotLedgerTest {
 protected:
  // A household with every kind of record the document shows, the balances entered over the last
  // months so that the net-worth trend moves.
  void furnish() {
    Preference p;
    p.ageRange = "30-39";
    p.family = "已婚有娃";
    p.dependents = 2;
    p.incomeStability = "稳定";
    p.monthlyIncomeYuan = 30000;
    p.riskLevel = "R3 平衡型";
    p.maxDrawdown = "-20%";
    p.horizon = "3-5 年";
    p.experience = "3 年以上";
    p.emergencyMonths = 6;
    p.quickCashYuan = 50000;
    p.preferred = {"指数基金", "债券基金"};
    p.channels = {"银行", "券商"};
    p.satellites = {{"个股", 50000, 20, std::nullopt}};
    p.insurances = {"重疾险"};
    p.kidsEducation = {{8, 2035, 300000, std::nullopt}};
    p.goals = {{"买房首付", 500000, 5}};
    p.notes = {"房贷还剩 20 年"};
    PreferenceRepository(*db).save(p);

    FxRepository(*db).upsert("USD", "7.2", false, DateTime::local(2025, 3, 14, 8, 0));
    SettingsRepository(*db).set(kFxSourceKey, "open.er-api.com 2025-03-14");

    // Opening balances at the start of December, changed in February and March.
    fixed.set(DateTime::local(2024, 12, 1, 9, 0).ms);
    AccountGroupRepository groups(*db);
    const int64_t home = groups.add(AccountKind::other, ledger, "房产");
    const int64_t salary = addAccount("工资卡", AccountKind::cash, 6500000, std::nullopt, true, false, "储蓄卡", "招商银行");
    addAccount("余额宝", AccountKind::cash, 2000000, std::nullopt, true, false, std::nullopt, "蚂蚁财富");
    AccountDraft deposit = testing::accountDraft("三年定期", AccountKind::fixedIncome, 10000000);
    deposit.institution = "招商银行";
    deposit.rate = "2.15";
    deposit.maturityDate = DateTime::local(2025, 4, 20);
    AccountRepository accounts(*db);
    accounts.add(ledger, deposit);
    AccountDraft bond = testing::accountDraft("储蓄国债", AccountKind::fixedIncome, 5000000);
    bond.institution = "工商银行";
    bond.rate = "2.5";
    bond.maturityDate = DateTime::local(2025, 3, 15);  // matures today
    accounts.add(ledger, bond);
    AccountDraft certificate = testing::accountDraft("大额存单", AccountKind::fixedIncome, 20000000);
    certificate.institution = "工商银行";
    certificate.maturityDate = DateTime::local(2025, 6, 14);  // 91 days ahead
    accounts.add(ledger, certificate);
    AccountDraft stocks = testing::accountDraft("美股账户", AccountKind::equity, 1000000, "USD");
    stocks.institution = "盈透证券";
    stocks.quantity = "100";
    stocks.costPrice = "90";
    stocks.latestPrice = "100";
    accounts.add(ledger, stocks);
    addAccount("自住房", AccountKind::other, 300000000, home);
    AccountDraft card = testing::accountDraft("信用卡", AccountKind::liability, 500000);
    card.institution = "招商银行";
    card.billDay = 5;
    card.repayDay = 23;
    card.maturityDate = DateTime::local(2025, 3, 20);  // a liability is never listed as maturing
    accounts.add(ledger, card);
    AccountDraft mortgage = testing::accountDraft("房贷", AccountKind::liability, 120000000);
    mortgage.institution = "工商银行";
    mortgage.rate = "3.85";
    accounts.add(ledger, mortgage);
    addAccount("代管账户", AccountKind::cash, 900000, std::nullopt, /*includeInStats=*/false);

    fixed.set(DateTime::local(2025, 2, 10, 9, 0).ms);
    accounts.setBalance(salary, 8650000);
    fixed.set(DateTime::local(2025, 3, 10, 9, 0).ms);
    accounts.setBalance(salary, 9123456);
    fixed.set(DateTime::local(2025, 3, 15, 10, 0).ms);

    // December without flows, two full months, and this month's spending so far.
    for (int month : {1, 2}) {
      addTx(TxType::income, 3000000, DateTime::local(2025, month, 10, 9, 0), "工资");
      addTx(TxType::expense, 350000, DateTime::local(2025, month, 5, 9, 0), "居住");
      addTx(TxType::expense, 180000 + month * 2345, DateTime::local(2025, month, 12, 19, 0), "餐饮");
    }
    addTx(TxType::expense, 6400, DateTime::local(2025, 3, 3, 8, 0), "交通");
    addTx(TxType::expense, 120050, DateTime::local(2025, 3, 8, 12, 0), "餐饮");

    BudgetRepository budgets(*db);
    budgets.upsert(ledger, std::nullopt, 1000000);
    // A budget of 0, as an older version stored it (the repository refuses one now).
    testing::insertAsFound(*db, BudgetsCompanion()
                        .set(&Budget::ledgerId, ledger)
                        .set(&Budget::categoryId, std::optional<int64_t>(categoryId("餐饮")))
                        .set(&Budget::amountMinor, int64_t{0}));

    TransactionRepository txs(*db);
    RecurringRepository rules(*db, txs);
    RecurringDraft rent;
    rent.name = "房租";
    rent.amountMinor = 350000;
    rent.dayOfMonth = 5;
    rent.startMonth = "2025-04";
    rent.categoryId = categoryId("居住");
    rules.add(ledger, rent);
    RecurringDraft pay = rent;
    pay.name = "工资";
    pay.type = TxType::income;
    pay.amountMinor = 3000000;
    pay.dayOfMonth = 10;
    pay.categoryId = categoryId("工资");
    rules.add(ledger, pay);

    AssetRecordRepository(*db).save(ledger, "2024", {.expenseMinor = 42000000, .incomeMinor = 60000000,
                                                     .netWorthMinor = 220000000});
    InvestmentPnlRepository(*db).save({.assetClass = "指数基金", .channel = "银行", .ledgerId = ledger,
                                       .note = "继续定投", .pnlMinor = 1234500, .year = 2024});
    addTrade(TradeSide::buy, DateTime::local(2025, 1, 6), "510300", "3.9", "3.5", true, "平静");
    addTrade(TradeSide::sell, DateTime::local(2025, 2, 20), "510300", "4.1", std::nullopt, false, "焦虑", 20000);

    const int64_t session = adviceSession(DateTime::local(2025, 2, 1, 20, 30), AdviceState::done,
                                          "整体稳健，应急金略少。\n建议：\n- [ ] 提高应急金\n- [ ] 开始指数定投");
    AdviceRepository archive(*db);
    archive.setActionDone(archive.actions(session).at(0).id, true);
  }

  std::string render(MaskLevel level) {
    SnapshotOptions o;
    o.mask = level;
    return renderSnapshot(gather(o));
  }
};

TEST_F(SnapshotGoldenTest, FurnishedLedgerAtEveryLevel) {
  furnish();
  const std::pair<MaskLevel, const char*> levels[] = {
      {MaskLevel::l0, "furnished-l0.md"}, {MaskLevel::l1, "furnished-l1.md"}, {MaskLevel::l2, "furnished-l2.md"}};
  for (const auto& [level, file] : levels) {
    const std::string md = render(level);
    expectGolden(file, md);
    EXPECT_EQ(md.find('\r'), std::string::npos) << file;
    ASSERT_FALSE(md.empty());
    EXPECT_EQ(md.back(), '\n') << file;
    EXPECT_NE(md.substr(md.size() - 2), "\n\n") << file;
    EXPECT_EQ(md, render(level)) << "two renders differ: " << file;
  }
}

TEST_F(SnapshotGoldenTest, EmptyLedgerAtEveryLevel) {
  const std::pair<MaskLevel, const char*> levels[] = {
      {MaskLevel::l0, "empty-l0.md"}, {MaskLevel::l1, "empty-l1.md"}, {MaskLevel::l2, "empty-l2.md"}};
  for (const auto& [level, file] : levels) {
    const std::string md = render(level);
    expectGolden(file, md);
    EXPECT_NE(md.find("## 2. 资产负债总览\n\n无数据（尚未录入账户）\n\n## "), std::string::npos) << file;
    EXPECT_EQ(md.find("**关键指标**"), std::string::npos) << file;
    EXPECT_EQ(md.find("**未来 90 天到期**"), std::string::npos) << file;
    EXPECT_NE(md.find("## 5. 负债明细\n\n无负债\n"), std::string::npos) << file;
    if (level != MaskLevel::l2) {
      EXPECT_NE(md.find("## 3. 资产明细\n\n无数据\n"), std::string::npos) << file;
    }
  }
}

TEST_F(SnapshotGoldenTest, HeadingsInOrderWithoutAssetDetailsAtL2) {
  furnish();
  const std::vector<std::string> all = {"1. 理财偏好", "2. 资产负债总览", "3. 资产明细", "4. 现金流",
                                        "5. 负债明细", "6. 净资产趋势（月末）", "7. 本月预算执行",
                                        "8. 上次建议回顾", "9. 本次问题", "10. 输出要求"};
  std::vector<std::string> withoutDetails = all;
  withoutDetails.erase(withoutDetails.begin() + 2);
  EXPECT_EQ(headings(render(MaskLevel::l0)), all);
  EXPECT_EQ(headings(render(MaskLevel::l1)), all);
  EXPECT_EQ(headings(render(MaskLevel::l2)), withoutDetails);
}

TEST_F(SnapshotGoldenTest, MaturitiesOfTheFurnishedLedger) {
  furnish();
  const std::string md = render(MaskLevel::l0);
  // Today's bond with 0 days, the deposit in 36; the certificate 91 days ahead and the credit card
  // (a liability with a date) are not listed.
  EXPECT_NE(md.find("| 2025-03-15 | 储蓄国债 | 固定收益 | 50,000.00 | 0 |\n| 2025-04-20 | 三年定期 | 固定收益 | 100,000.00 | 36 |\n"
                    "\n**"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("来源 open.er-api.com）"), std::string::npos);
}

TEST_F(SnapshotGoldenTest, TheToolPrintsTheSameDocument) {
  furnish();
  const std::string expected = render(MaskLevel::l2);
  db.reset();  // the tool reads the file on its own connection
  testing::ProcessOptions zone;
  zone.env["TZ"] = "Asia/Shanghai";
  const auto result = testing::runProcess(toolPath(), {path(), "--mask", "l2", "--at", "2025-03-15T10:00"}, zone);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}

// The tool closes its reading connection without folding the write-ahead log into the file: the
// window that has the ledger open at the same time keeps writing, the tool reads what it last
// committed, and whoever opens the file next (the tool again, or the program) finds every row.
TEST_F(SnapshotGoldenTest, TheToolLeavesAnOpenLedgerAsItFoundIt) {
  furnish();
  testing::ProcessOptions zone;
  zone.env["TZ"] = "Asia/Shanghai";
  const std::vector<std::string> args = {path(), "--mask", "l0", "--at", "2025-03-15T10:00"};
  // Written while the tool is not running, still only in the log of the open connection.
  addTx(TxType::expense, 4321, DateTime::local(2025, 3, 14, 9, 0), "餐饮");
  auto first = testing::runProcess(toolPath(), args, zone);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, render(MaskLevel::l0));
  // The open connection writes on after the tool has gone, and the tool sees that write.
  addTx(TxType::expense, 8765, DateTime::local(2025, 3, 14, 10, 0), "餐饮");
  auto second = testing::runProcess(toolPath(), args, zone);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, render(MaskLevel::l0));
  EXPECT_NE(second.out, first.out);
  const std::string expected = render(MaskLevel::l0);
  const int64_t rows = db::count<TxRecord>(*db);
  // Alone with the file: the log the tool leaves behind is read by the next opening.
  db.reset();
  auto alone = testing::runProcess(toolPath(), args, zone);
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(alone.out, expected);
  auto again = AppDatabase::open(path());
  EXPECT_EQ(again->queryText("PRAGMA integrity_check").value_or(""), "ok");
  EXPECT_EQ(db::count<TxRecord>(*again), rows);
  // And the program writes to it as before.
  TxDraft d;
  d.type = TxType::income;
  d.amountMinor = 100;
  d.occurredAt = DateTime::local(2025, 3, 14, 11, 0);
  d.categoryId = testing::categoryIdByName(*again, ledger, "工资");
  TransactionRepository(*again).add(ledger, d);
  EXPECT_EQ(db::count<TxRecord>(*again), rows + 1);
}

TEST_F(SnapshotGoldenTest, TheToolRefusesWhatItCannotRead) {
  db.reset();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{path(), "--mask", "l3"}, 2},
      {{path(), "--months", "0"}, 2},
      {{path(), "--at", "tomorrow"}, 2},
      {{path(), "--colour"}, 2},
      {{}, 2},
      {{(dir / "missing.sqlite").string()}, 1},
      {{path(), "--ledger", "999"}, 1},
  };
  for (const auto& c : cases) {
    const auto result = testing::runProcess(toolPath(), c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("vellumar_snapshot: "), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
}

// A ledger whose schema is not ours is read as it is, with the reason on standard error: the
// document where the tables it reads are there, words either way, and nothing written.
TEST_F(SnapshotGoldenTest, TheToolOnlyReadsALedgerWhoseSchemaIsNotOurs) {
  furnish();
  const std::string expected = render(MaskLevel::l2);
  db.reset();
  const std::string pristine = (dir / "pristine.sqlite").string();
  std::filesystem::copy_file(path(), pristine);
  testing::ProcessOptions zone;
  zone.env["TZ"] = "Asia/Shanghai";
  for (const auto& c : testing::craftedLedgers()) {
    SCOPED_TRACE(c.name);
    const std::string crafted = (dir / "crafted.sqlite").string();
    std::filesystem::copy_file(pristine, crafted, std::filesystem::copy_options::overwrite_existing);
    testing::editByHand(crafted, c.sql);
    const std::string before = testing::wholeContent(crafted);
    const auto result = testing::runProcess(toolPath(), {crafted, "--mask", "l2", "--at", "2025-03-15T10:00"}, zone);
    EXPECT_NE(result.err.find("vellumar_snapshot: " + differentSchemaText(c.difference)), std::string::npos)
        << result.err;
    // The earlier version is not upgraded: its document may lack what it does not hold.
    if (c.sql.find("user_version") == std::string::npos) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(result.out, expected);
    }
    EXPECT_EQ(testing::wholeContent(crafted), before);
  }
}

}  // namespace
}  // namespace vellumar
