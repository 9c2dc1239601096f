// The transaction editor's fields become a draft by one domain function.
#include "features/transaction/domain/tx_form.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

// Fills only the fields txDraftFromForm and the currency checks read.
Account account(int64_t id, const std::string& currency, bool hidden = false) {
  Account a;
  a.id = id;
  a.currency = currency;
  a.hidden = hidden;
  return a;
}

TEST(TxForm, DraftFromTheFieldsAsTheEditorSavesIt) {
  // Account 3 is hidden yet still supplies its currency, HKD, to the first case.
  const std::vector<Account> accounts = {account(1, "USD"), account(2, "CNY"), account(3, "HKD", true)};
  const DateTime at = DateTime::fromSeconds(1700000000);
  struct Case {
    const char* name;
    TxForm form;
    TxDraft expected;
  };
  // From the cases, the draft's order is: type, amount, time, currency, category, account, target,
  // arriving amount, note, counterparty, rule id. Worked examples: "1,234.5" becomes 123450 and
  // the note is trimmed. With no account the base currency is used. A same-currency transfer
  // ignores "9". "712.50" becomes 71250 across currencies. "abc" becomes 0 and is left for
  // validation.
  const Case cases[] = {
      {"expense in the account's currency, texts as typed",
       {.type = TxType::expense, .amountText = "1,234.5", .occurredAt = at, .categoryId = 7, .accountId = 3,
        .note = " 午饭 ", .counterparty = "沙县"},
       {TxType::expense, 123450, at, "HKD", 7, 3, std::nullopt, std::nullopt, "午饭", "沙县", std::nullopt}},
      {"expense without account in the base currency",
       {.type = TxType::expense, .amountText = "8", .occurredAt = at, .categoryId = 7},
       {TxType::expense, 800, at, "CNY", 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"a transfer drops the category; the same currency carries no arriving amount",
       {.type = TxType::transfer, .amountText = "5", .occurredAt = at, .categoryId = 7, .accountId = 2,
        .toAccountId = 2, .toAmountText = "9"},
       {TxType::transfer, 500, at, "CNY", std::nullopt, 2, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"across currencies the arriving amount is read",
       {.type = TxType::transfer, .amountText = "100", .occurredAt = at, .accountId = 1, .toAccountId = 2,
        .toAmountText = "712.50"},
       {TxType::transfer, 10000, at, "USD", std::nullopt, 1, 2, 71250, std::nullopt, std::nullopt, std::nullopt}},
      {"an income keeps no target chosen while it was a transfer; the rule of a booked row stays",
       {.type = TxType::income, .amountText = "abc", .occurredAt = at, .categoryId = 9, .accountId = 2,
        .toAccountId = 1, .toAmountText = "3", .recurringRuleId = 4},
       {TxType::income, 0, at, "CNY", 9, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 4}},
  };
  // "CNY" is the base currency used when no account gives one.
  for (const auto& c : cases) EXPECT_EQ(txDraftFromForm(c.form, accounts, "CNY"), c.expected) << c.name;
}

// An edited transfer within one currency whose row an earlier build stored with an arriving amount
// of its own shows it as stored and keeps it, until the amount or an account is changed.
TEST(TxForm, AStoredArrivingAmountIsShownAndKeptWhileTheMoneyStaysAsStored) {
  // Accounts 1 to 3 share CNY and account 4 is USD, so only a switch to 4 makes the transfer cross
  // currencies.
  const std::vector<Account> accounts = {account(1, "CNY"), account(2, "CNY"), account(3, "CNY"), account(4, "USD")};
  const DateTime at = DateTime::fromSeconds(1700000000);
  // The row as read from storage: 20000 sent and 19900 arriving, in one currency.
  TxDraft stored{TxType::transfer, 20000, at, "CNY", std::nullopt, 1, 2, 19900, std::nullopt, std::nullopt, std::nullopt};
  // stored rides along in the form, so the field rule can compare the current texts and accounts
  // against it.
  const TxForm opened{.type = TxType::transfer, .amountText = "200.00", .occurredAt = at, .accountId = 1,
                      .toAccountId = 2, .toAmountText = "199.00", .stored = stored};
  auto edited = [&](auto change) {
    TxForm f = opened;
    change(f);
    return f;
  };
  struct Case {
    const char* name;
    TxForm form;
    ArrivingAmountField field;
    std::optional<int64_t> arriving;
  };
  // The amount text is compared by value, so "200" equals 20000 and the stored 19900 stays shown.
  // Changing the amount or the target within CNY, switching the type, or dropping stored hides it.
  // A USD target makes the field editable, and "199.00" is then read as 19900.
  const Case cases[] = {
      {"as opened", opened, ArrivingAmountField::storedOnly, 19900},
      {"a note typed", edited([](TxForm& f) { f.note = "房租"; }), ArrivingAmountField::storedOnly, 19900},
      {"the amount typed again in another form", edited([](TxForm& f) { f.amountText = "200"; }),
       ArrivingAmountField::storedOnly, 19900},
      {"another amount", edited([](TxForm& f) { f.amountText = "250"; }), ArrivingAmountField::hidden, std::nullopt},
      {"another target", edited([](TxForm& f) { f.toAccountId = 3; }), ArrivingAmountField::hidden, std::nullopt},
      {"a target in another currency", edited([](TxForm& f) { f.toAccountId = 4; }), ArrivingAmountField::editable, 19900},
      {"an expense", edited([](TxForm& f) { f.type = TxType::expense; f.categoryId = 7; }), ArrivingAmountField::hidden,
       std::nullopt},
      {"a new transfer", edited([](TxForm& f) { f.stored.reset(); }), ArrivingAmountField::hidden, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arrivingAmountField(c.form, accounts), c.field) << c.name;
    EXPECT_EQ(txDraftFromForm(c.form, accounts, "CNY").toAmountMinor, c.arriving) << c.name;
  }
  // One equal to its amount is no arriving amount of its own.
  stored.toAmountMinor = 20000;
  // An arriving amount equal to the sent amount carries no information of its own, so the field
  // stays hidden.
  EXPECT_EQ(arrivingAmountField(edited([&](TxForm& f) { f.stored = stored; }), accounts), ArrivingAmountField::hidden);
}

// A cross-currency transfer needs the transfer type and both accounts found in the list. The
// unknown id 99 makes it false. findAccount returns nullptr for an empty id.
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
