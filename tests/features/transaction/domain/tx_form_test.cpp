// The transaction editor's fields become a draft by one domain function.
#include "features/transaction/domain/tx_form.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

Account account(int64_t id, const std::string& currency, bool hidden = false) {
  Account a;
  a.id = id;
  a.currency = currency;
  a.hidden = hidden;
  return a;
}

TEST(TxForm, DraftFromTheFieldsAsTheEditorSavesIt) {
  const std::vector<Account> accounts = {account(1, "USD"), account(2, "CNY"), account(3, "HKD", true)};
  const DateTime at = DateTime::fromSeconds(1700000000);
  struct Case {
    const char* name;
    TxForm form;
    TxDraft expected;
  };
  const Case cases[] = {
      {"expense in the account's currency, texts as typed",
       {.type = TxType::expense, .amountText = "1,234.5", .occurredAt = at, .categoryId = 7, .accountId = 3,
        .note = " 午饭 ", .counterparty = "沙县"},
       {TxType::expense, 123450, at, "HKD", 7, 3, std::nullopt, std::nullopt, " 午饭 ", "沙县", std::nullopt}},
      {"expense without account in the base currency",
       {.type = TxType::expense, .amountText = "8", .occurredAt = at, .categoryId = 7},
       {TxType::expense, 800, at, "CNY", 7, std::nullopt, std::nullopt, std::nullopt, "", "", std::nullopt}},
      {"a transfer drops the category; the same currency carries no arriving amount",
       {.type = TxType::transfer, .amountText = "5", .occurredAt = at, .categoryId = 7, .accountId = 2,
        .toAccountId = 2, .toAmountText = "9"},
       {TxType::transfer, 500, at, "CNY", std::nullopt, 2, 2, std::nullopt, "", "", std::nullopt}},
      {"across currencies the arriving amount is read",
       {.type = TxType::transfer, .amountText = "100", .occurredAt = at, .accountId = 1, .toAccountId = 2,
        .toAmountText = "712.50"},
       {TxType::transfer, 10000, at, "USD", std::nullopt, 1, 2, 71250, "", "", std::nullopt}},
      {"an income keeps no target chosen while it was a transfer; the rule of a booked row stays",
       {.type = TxType::income, .amountText = "abc", .occurredAt = at, .categoryId = 9, .accountId = 2,
        .toAccountId = 1, .toAmountText = "3", .recurringRuleId = 4},
       {TxType::income, 0, at, "CNY", 9, 2, std::nullopt, std::nullopt, "", "", 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(txDraftFromForm(c.form, accounts, "CNY"), c.expected) << c.name;
}

TEST(TxForm, CrossCurrencyOnlyForATransferBetweenKnownAccounts) {
  const std::vector<Account> accounts = {account(1, "USD"), account(2, "CNY")};
  EXPECT_TRUE(isCrossCurrencyTransfer({.type = TxType::transfer, .accountId = 1, .toAccountId = 2}, accounts));
  EXPECT_FALSE(isCrossCurrencyTransfer({.type = TxType::expense, .accountId = 1, .toAccountId = 2}, accounts));
  EXPECT_FALSE(isCrossCurrencyTransfer({.type = TxType::transfer, .accountId = 1, .toAccountId = 99}, accounts));
  EXPECT_EQ(findAccount(accounts, 2)->currency, "CNY");
  EXPECT_EQ(findAccount(accounts, std::nullopt), nullptr);
}

}  // namespace
}  // namespace vellumar
