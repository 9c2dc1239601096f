// The window's deletes go only over the row as the person saw it: another program's change since
// (through its own connection, as an agent does) keeps the row and says so in words; the row as
// stored now goes; a row gone already is no error. The screens' side is in
// tests/app/editor_conflicts_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "core/db/row_edit.h"
#include "core/db/table.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/budget/data/budget_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/settings/data/fx_repository.h"
#include "support/ledger_fixture.h"

namespace vellumar {
namespace {

class DeleteOverShown;

// A stored row and its delete through the repository, over a row a screen showed.
struct Shown {
  std::string where;                        // finds the row in its table
  std::function<void()> removeAsShown;      // over the row as it was when seeded
  std::function<void()> removeAsStoredNow;  // over the row read again now
};

struct DeleteCase {
  const char* name;
  const char* table;
  const char* refused;
  std::function<Shown(DeleteOverShown&)> seed;
  // Another program's change, run on its own connection; `where` finds the row.
  std::function<std::string(const std::string& where)> otherChange;
};
void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }

class DeleteOverShown : public testing::LedgerTest, public ::testing::WithParamInterface<DeleteCase> {
 public:
  using LedgerTest::account;
  using LedgerTest::db;
  using LedgerTest::ledger;

  int64_t rows(const char* table, const std::string& where) {
    return db->queryInt(std::string("SELECT count(*) FROM \"") + table + "\" WHERE " + where).value_or(-1);
  }
  // What a screen holds: the row as it showed it, and its delete through the repository. `reread`
  // gives the row as stored now.
  template <class Row, class Remove, class Reread>
  Shown shownOver(std::string where, const Row& row, Remove remove, Reread reread) {
    AppDatabase* d = db.get();
    return {std::move(where), [d, row, remove] { remove(*d, row); },
            [d, row, remove, reread] { remove(*d, *reread(*d, row)); }};
  }
  template <class Row, class Remove>
  Shown shownOver(std::string where, const Row& row, Remove remove) {
    return shownOver(std::move(where), row, remove, [](AppDatabase& d, const Row& r) { return db::reread(d, r); });
  }
};

const DeleteCase kCases[] = {
    {.name = "Account",
     .table = "accounts",
     .refused = "账户已被其他程序修改，未删除",
     .seed = [](DeleteOverShown& t) {
       const int64_t id = t.account("旧钱包", AccountKind::cash, 5000);
       return t.shownOver("id = " + std::to_string(id), *AccountRepository(*t.db).byId(id),
                          [](AppDatabase& db, const Account& a) { AccountRepository(db).removeShown(a); });
     },
     .otherChange = [](const std::string& where) { return "UPDATE accounts SET name = '代理人改的名' WHERE " + where; }},
    {.name = "Ledger",
     .table = "ledgers",
     .refused = "账本已被其他程序修改，未删除",
     .seed = [](DeleteOverShown& t) {
       const int64_t id = LedgerRepository(*t.db).create("旅行", "CNY");
       return t.shownOver("id = " + std::to_string(id), *db::selectOne<Ledger>(*t.db, "WHERE id = ?", id),
                          [](AppDatabase& db, const Ledger& l) { LedgerRepository(db).removeShown(l); });
     },
     .otherChange = [](const std::string& where) { return "UPDATE ledgers SET base_currency = 'USD' WHERE " + where; }},
    {.name = "AccountGroup",
     .table = "account_groups",
     .refused = "归类已被其他程序修改，未删除",
     .seed = [](DeleteOverShown& t) {
       const int64_t id = AccountGroupRepository(*t.db).add(AccountKind::cash, t.ledger, "银行卡");
       return t.shownOver("id = " + std::to_string(id), *AccountGroupRepository(*t.db).deletion(id),
                          [](AppDatabase& db, const AccountGroupDeletion& d) {
                            AccountGroupRepository(db).removeShown(d);
                          },
                          [](AppDatabase& db, const AccountGroupDeletion& d) {
                            return AccountGroupRepository(db).deletion(d.group.id);
                          });
     },
     .otherChange = [](const std::string& where) { return "UPDATE account_groups SET name = '储蓄卡' WHERE " + where; }},
    // The question said how many accounts go back to the built-in kind: one more is another delete.
    {.name = "AccountGroupCount",
     .table = "account_groups",
     .refused = "归类已被其他程序修改，未删除",
     .seed = [](DeleteOverShown& t) {
       const int64_t id = AccountGroupRepository(*t.db).add(AccountKind::cash, t.ledger, "银行卡");
       t.account("备用金", AccountKind::cash, 0);
       return t.shownOver("id = " + std::to_string(id), *AccountGroupRepository(*t.db).deletion(id),
                          [](AppDatabase& db, const AccountGroupDeletion& d) {
                            AccountGroupRepository(db).removeShown(d);
                          },
                          [](AppDatabase& db, const AccountGroupDeletion& d) {
                            return AccountGroupRepository(db).deletion(d.group.id);
                          });
     },
     .otherChange =
         [](const std::string& where) {
           return "UPDATE accounts SET group_id = (SELECT id FROM account_groups WHERE " + where +
                  ") WHERE name = '备用金'";
         }},
    {.name = "Budget",
     .table = "budgets",
     .refused = "预算已被其他程序修改，未删除",
     .seed = [](DeleteOverShown& t) {
       BudgetRepository(*t.db).upsert(t.ledger, std::nullopt, 300000);
       const Budget b = BudgetRepository(*t.db).list(t.ledger).at(0);
       return t.shownOver("id = " + std::to_string(b.id), b,
                          [](AppDatabase& db, const Budget& row) { BudgetRepository(db).removeShown(row); });
     },
     .otherChange = [](const std::string& where) { return "UPDATE budgets SET amount_minor = 500000 WHERE " + where; }},
    {.name = "FxRate",
     .table = "fx_rates",
     .refused = "汇率已被其他程序修改，未删除",
     .seed = [](DeleteOverShown& t) {
       FxRepository(*t.db).upsert("USD", "7.1", true);
       return t.shownOver("currency = 'USD'", *db::selectOne<FxRate>(*t.db, "WHERE currency = 'USD'"),
                          [](AppDatabase& db, const FxRate& r) { FxRepository(db).removeShown(r); });
     },
     .otherChange = [](const std::string& where) { return "UPDATE fx_rates SET cny_per_unit = '7.3' WHERE " + where; }},
};

TEST_P(DeleteOverShown, ARowChangedSinceItWasShownIsKeptAndSaidSo) {
  const DeleteCase& c = GetParam();
  const Shown shown = c.seed(*this);
  ASSERT_EQ(rows(c.table, shown.where), 1);
  testing::visitLedger(path(), c.otherChange(shown.where));
  try {
    shown.removeAsShown();
    ADD_FAILURE() << "deleted a row changed since it was shown";
  } catch (const RowChangedError& e) {
    EXPECT_STREQ(e.what(), c.refused);
    EXPECT_FALSE(e.gone());
  }
  EXPECT_EQ(rows(c.table, shown.where), 1);
  // Shown as it is now, it goes; gone already, nothing happens.
  shown.removeAsStoredNow();
  EXPECT_EQ(rows(c.table, shown.where), 0);
  EXPECT_NO_THROW(shown.removeAsShown());
}

TEST_P(DeleteOverShown, ARowNobodyChangedGoes) {
  const DeleteCase& c = GetParam();
  const Shown shown = c.seed(*this);
  shown.removeAsShown();
  EXPECT_EQ(rows(c.table, shown.where), 0);
}

INSTANTIATE_TEST_SUITE_P(Repositories, DeleteOverShown, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellumar
