// A recurring rule's rules live with its draft: the editor and the agents' tools share them.
#include "features/recurring/domain/recurring_draft.h"

#include <gtest/gtest.h>

#include "core/money/minor_units.h"

namespace vellumar {
namespace {

// A draft that passes every check: an expense of 300000 minor units on day 5 from 2026-01 with
// category 3 and no accounts.
RecurringDraft valid() {
  RecurringDraft d;
  d.name = "房租";
  d.type = TxType::expense;
  d.amountMinor = 300000;
  d.dayOfMonth = 5;
  d.startMonth = "2026-01";
  d.categoryId = 3;
  return d;
}

TEST(RecurringDraft, ValidationOrderAndMessages) {
  // Copies the valid draft and applies one change, so each case differs from valid() only where
  // its lambda says.
  auto with = [](auto f) {
    RecurringDraft d = valid();
    f(d);
    return d;
  };
  struct Case {
    const char* name;
    RecurringDraft d;
    std::optional<std::string> expected;
  };
  // writeError reports only the first broken rule. The blank-name case also zeroes the amount yet
  // expects the name message, so the name is checked before the amount.
  const Case cases[] = {
      {"valid expense", valid(), std::nullopt},
      {"blank name first", with([](RecurringDraft& d) { d.name = "  "; d.amountMinor = 0; }), "请输入名称"},
      {"zero amount", with([](RecurringDraft& d) { d.amountMinor = 0; }), "金额必须大于 0"},
      {"amount past the bound", with([](RecurringDraft& d) { d.amountMinor = kMaxAmountMinor + 1; }), "金额超出范围"},
      {"day 29", with([](RecurringDraft& d) { d.dayOfMonth = 29; }), "每月执行日须在 1 到 28 日之间"},
      {"no start month", with([](RecurringDraft& d) { d.startMonth = "2026"; }), "请选择开始月份"},
      {"transfer with one account", with([](RecurringDraft& d) {
         // A transfer with no target account gets the same two-accounts message as one whose
         // accounts match, not a separate missing-account message.
         d.type = TxType::transfer; d.categoryId.reset(); d.accountId = 1; }), "转账需要两个不同的账户"},
      {"transfer to the same account", with([](RecurringDraft& d) {
         d.type = TxType::transfer; d.accountId = d.toAccountId = 1; }), "转账需要两个不同的账户"},
      {"transfer between two accounts", with([](RecurringDraft& d) {
         // A transfer with two distinct accounts and no category passes.
         d.type = TxType::transfer; d.categoryId.reset(); d.accountId = 1; d.toAccountId = 2; }), std::nullopt},
      {"income without category", with([](RecurringDraft& d) { d.type = TxType::income; d.categoryId.reset(); }),
       "请选择分类"},
  };
  // An empty optional means the draft may be written.
  for (const auto& c : cases) EXPECT_EQ(c.d.writeError(), c.expected) << c.name;
}

// The editor's check names every broken field at once, in its own words.
TEST(RecurringDraft, EditorChecksNameEveryBrokenField) {
  using F = RecurringField;
  auto with = [](auto f) {
    RecurringDraft d = valid();
    f(d);
    return d;
  };
  struct Case {
    const char* name;
    RecurringDraft d;
    std::vector<RecurringFieldError> expected;
  };
  // validate, unlike writeError, gathers one error per broken field, worded for the editor. The
  // vectors are compared whole, so the order start month, account, target account is checked too.
  const Case cases[] = {
      {"valid expense", valid(), {}},
      {"blank name, negative amount, day 0", with([](RecurringDraft& d) { d.name = ""; d.amountMinor = -1; d.dayOfMonth = 0; }),
       {{F::name, "请输入名称"}, {F::amount, "不能为负数"}, {F::dayOfMonth, "每月执行日须在 1 到 28 日之间"}}},
      {"transfer without accounts", with([](RecurringDraft& d) { d.type = TxType::transfer; d.startMonth = ""; }),
       {{F::startMonth, "请选择开始月份"}, {F::account, "请选择账户"}, {F::toAccount, "请选择账户"}}},
      {"transfer to the same account", with([](RecurringDraft& d) {
         // With both accounts set to 1, only the target account is flagged.
         d.type = TxType::transfer; d.accountId = d.toAccountId = 1; }), {{F::toAccount, "转账需要两个不同的账户"}}},
      {"expense without category", with([](RecurringDraft& d) { d.categoryId.reset(); }), {{F::category, "请选择分类"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d.validate(), c.expected) << c.name;
  // A negative amount is written as one that is not above 0.
  EXPECT_EQ(with([](RecurringDraft& d) { d.amountMinor = -1; }).writeError(), "金额必须大于 0");
}

// recurringDraftFromForm trims the name, parses "1,000" with its separator into 100000 minor
// units, and takes the currency from the chosen account when it is in the list passed in. It also
// drops the category of a transfer.
TEST(RecurringDraft, FromTheEditorsFields) {
  Account usd;
  usd.id = 1;
  usd.currency = "USD";
  RecurringForm f;
  f.name = "  定投 ";
  f.type = TxType::transfer;
  f.amountText = "1,000";
  f.categoryId = 3;
  f.accountId = 1;
  f.toAccountId = 2;
  f.dayOfMonth = 20;
  f.startMonth = "2026-02";
  // Only the USD account 1 is passed, so the draft follows its currency rather than the base CNY.
  const RecurringDraft d = recurringDraftFromForm(f, {usd}, "CNY");
  EXPECT_EQ(d.name, "定投");
  EXPECT_EQ(d.amountMinor, 100000);
  EXPECT_EQ(d.currency, "USD");
  EXPECT_FALSE(d.categoryId);
  EXPECT_EQ(d.toAccountId, 2);
  EXPECT_EQ(d.dayOfMonth, 20);
  // An account that is not offered (hidden) gives the base currency; an income keeps no target.
  f.type = TxType::income;
  // Same form, now an income, with an empty account list, so account 1 is not found.
  const RecurringDraft income = recurringDraftFromForm(f, {}, "CNY");
  EXPECT_EQ(income.currency, "CNY");
  EXPECT_EQ(income.categoryId, 3);
  EXPECT_FALSE(income.toAccountId);
}

}  // namespace
}  // namespace vellumar
