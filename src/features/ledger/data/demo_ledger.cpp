/*
 * Fills a new ledger with sample data in one database transaction: default categories, seven
 * accounts with kind-specific fields, monthly balance history, and generated incomes and expenses
 * from five months back up to today. DemoWriter.run() does these steps in that order. It first
 * fills the category-name map and the account ids by DemoAccountIndex, because every transaction
 * reads both. A fixed random seed makes the generated amounts repeat for the same clock time.
 */
#include "features/ledger/data/demo_ledger.h"

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/utils/clock.h"
#include "core/utils/month.h"

namespace vellumar {

namespace {

// Whole yuan to minor units: yuan(52000) = 5200000.
constexpr int64_t yuan(int64_t v) { return v * 100; }

struct DemoAccount {
  const char* name;
  AccountKind kind;
  const char* institution;  // nullptr: none
  int64_t balanceMinor;
};

// In creation order; the further fields are set below by position.
constexpr DemoAccount kAccounts[] = {
    {"工资卡", AccountKind::cash, "示例银行", yuan(52000)},
    {"余额宝", AccountKind::cash, "示例支付", yuan(18000)},
    {"沪深300ETF", AccountKind::equity, "示例证券", yuan(41200)},
    {"三年定期", AccountKind::fixedIncome, "示例银行", yuan(100000)},
    {"自住房产", AccountKind::other, nullptr, yuan(3000000)},
    {"信用卡", AccountKind::liability, "示例银行", yuan(6800)},
    {"房贷", AccountKind::liability, "示例银行", yuan(820000)},
};
// The order must match kAccounts; kAccountCount sizes accounts_ and each month's balance values.
enum DemoAccountIndex { kSalary, kYuebao, kEtf, kDeposit, kHome, kCard, kMortgage, kAccountCount };

class DemoWriter {
 public:
  // The fixed seed 42 gives the same random sequence on every run.
  DemoWriter(AppDatabase& db, const DateTime& now) : db_(db), now_(now), gen_(42) {}

  int64_t run() {
    ledger_ = db::insert(db_, LedgersCompanion().set(&Ledger::name, std::string(kDemoLedgerName)));
    seedDefaultCategories(db_, ledger_);
    // Where two categories share a name the later one wins ("工资" is the income sub-category).
    for (const auto& c : db::select<LedgerCategory>(db_, "WHERE ledger_id = ? ORDER BY id", ledger_))
      categories_[c.name] = c.id;
    insertAccounts();
    const auto months = monthKeysBetween(addMonths(now_, -5), now_);
    writeBalanceHistory(months);
    for (std::size_t i = 0; i < months.size(); ++i) writeMonth(parseMonthKey(months[i]), i + 1 == months.size());
    return ledger_;
  }

 private:
  // A uniform whole number in 0 .. n − 1.
  int64_t r(uint32_t n) { return static_cast<int64_t>(gen_() % n); }

  void insertAccounts() {
    for (int i = 0; i < kAccountCount; ++i) {
      const DemoAccount& a = kAccounts[i];
      AccountsCompanion c;
      c.set(&Account::kind, a.kind)
          .set(&Account::ledgerId, ledger_)
          .set(&Account::name, std::string(a.name))
          .set(&Account::institution, a.institution ? std::optional<std::string>(a.institution) : std::nullopt)
          .set(&Account::balanceMinor, a.balanceMinor);
      // Only these four accounts get extra fields, picked by their position in kAccounts.
      if (i == kEtf) {
        c.set(&Account::quantity, std::optional<std::string>("10000"))
            .set(&Account::costPrice, std::optional<std::string>("3.85"))
            .set(&Account::latestPrice, std::optional<std::string>("4.12"));
      } else if (i == kDeposit) {
        c.set(&Account::rate, std::optional<std::string>("2.1"))
            .set(&Account::maturityDate, std::optional<DateTime>(DateTime::local(now_.year() + 2, 6, 1)));
      } else if (i == kCard) {
        c.set(&Account::billDay, std::optional<int64_t>(5)).set(&Account::repayDay, std::optional<int64_t>(23));
      } else if (i == kMortgage) {
        c.set(&Account::rate, std::optional<std::string>("3.1"));
      }
      // The new ids are kept by position for the balance history and the transactions.
      accounts_[i] = db::insert(db_, c);
    }
  }

  void writeBalanceHistory(const std::vector<std::string>& months) {
    for (std::size_t i = 0; i < months.size(); ++i) {
      // k counts months back from the latest. With 6 months, i = 0 gives k = 5 and the last month
      // gives k = 0, so the salary card goes from 52000 − 45000 = 7000 yuan up to its current
      // 52000.
      const int64_t k = static_cast<int64_t>(months.size() - 1 - i);
      const int64_t values[kAccountCount] = {
          yuan(52000) - k * yuan(9000),
          yuan(18000) - k * yuan(1500),
          yuan(41200) - k * yuan(600) + (k % 2 == 1 ? yuan(800) : -yuan(500)),
          yuan(100000),
          yuan(3000000),
          yuan(4000) + r(400000),
          yuan(820000) + k * yuan(4500),
      };
      for (int a = 0; a < kAccountCount; ++a) {
        db::upsert(db_, BalanceHistoryCompanion()
                            .set(&BalanceRecord::accountId, accounts_[a])
                            .set(&BalanceRecord::month, months[i])
                            .set(&BalanceRecord::valueMinor, values[a]));
      }
    }
  }

  void writeMonth(const DateTime& first, bool current) {
    const int y = first.year(), m = first.month();
    // The current month runs only to today. A past month runs to the day DateTime::local gives for
    // day 0 of the next month.
    const int days = current ? now_.day() : DateTime::local(y, m + 1, 0).day();
    auto at = [&](int day, int hour) { return DateTime::local(y, m, day, hour); };
    // The salary is booked on the 10th, and only if the month has reached the 10th, so a current
    // month before then has none.
    if (days >= 10) add(TxType::income, yuan(25000), "工资", kSalary, at(10, 9), "月薪");
    if (days >= 15) add(TxType::expense, yuan(2400), "房贷利息", kSalary, at(15, 9));
    add(TxType::expense, yuan(180) + r(4000), "物业水电", kYuebao, at(1, 10));
    // One meal every day (25 to 59.99 yuan); transport every third day, daily goods every seventh,
    // leisure every eleventh.
    for (int j = 1; j <= days; ++j) {
      const int64_t meal = yuan(25) + r(3500);
      add(TxType::expense, meal, r(2) == 1 ? "外卖" : "三餐", kCard, at(j, 12));
      if (j % 3 == 0) add(TxType::expense, yuan(4) + r(3000), "公共交通", kYuebao, at(j, 12));
      if (j % 7 == 0) add(TxType::expense, yuan(80) + r(40000), "日用品", kCard, at(j, 12));
      if (j % 11 == 0) add(TxType::expense, yuan(150) + r(60000), "休闲娱乐", kCard, at(j, 12));
    }
    // Interest is booked on the 20th, only if the month has reached it.
    if (days >= 20) add(TxType::income, yuan(12) + r(800), "利息", kYuebao, at(20, 9));
  }

  void add(TxType type, int64_t amountMinor, const std::string& category, int account, const DateTime& at,
           std::optional<std::string> note = std::nullopt) {
    // A category name not in the map books the transaction with no category.
    const auto found = categories_.find(category);
    db::insert(db_, TransactionsCompanion()
                        .set(&TxRecord::type, type)
                        .set(&TxRecord::amountMinor, amountMinor)
                        .set(&TxRecord::categoryId, found == categories_.end() ? std::nullopt
                                                                               : std::optional<int64_t>(found->second))
                        .set(&TxRecord::accountId, std::optional<int64_t>(accounts_[account]))
                        .set(&TxRecord::ledgerId, ledger_)
                        .set(&TxRecord::occurredAt, at)
                        .set(&TxRecord::note, std::move(note)));
  }

  AppDatabase& db_;
  const DateTime now_;
  std::mt19937 gen_;
  int64_t ledger_ = 0;
  std::map<std::string, int64_t> categories_;
  int64_t accounts_[kAccountCount] = {};
};

}  // namespace

// The clock is read once, so every date comes from one instant. All writes run inside
// db.transaction, which returns the new ledger's id.
int64_t createDemoLedger(AppDatabase& db) {
  const DateTime now = clock::now();
  return db.transaction([&] { return DemoWriter(db, now).run(); });
}

}  // namespace vellumar
