/*
 * Checks the pure preview helpers behind the import dialog: the summary sentence, row titles, the
 * ticked count and total, which accounts a bill may be booked to, and which currency it is booked
 * in. Rows come from a local helper that ticks exactly the non-duplicates, which is the dialog's
 * starting state.
 */
#include "features/import/domain/import_preview.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

// Sets only type, minor amount and optional counterparty and description; a null text pointer
// leaves that field at its default, and a duplicate starts unticked.
ImportRow row(TxType type, int64_t minor, bool duplicate, const char* cp = nullptr,
              const char* desc = nullptr) {
  ImportRow r;
  r.bill.type = type;
  r.bill.amountMinor = minor;
  if (cp) r.bill.counterparty = cp;
  if (desc) r.bill.description = desc;
  r.duplicate = duplicate;
  r.selected = !duplicate;
  return r;
}

TEST(ImportPreviewTexts, Summary) {
  ImportPreview p;
  p.skipped = 3;
  p.rows = {row(TxType::expense, 500, false), row(TxType::income, 1000, false)};
  EXPECT_EQ(importSummaryText(p),
            "识别到 2 笔收支，跳过 3 行（不计收支 / 已关闭 / 退款等）。分类为自动建议，导入后可在流水页修改。");
  // Adding a duplicate raises the recognised count to 3 and inserts the duplicate clause, which is
  // absent while no row is a duplicate.
  p.rows.push_back(row(TxType::expense, 700, true));
  EXPECT_EQ(importSummaryText(p),
            "识别到 3 笔收支，跳过 3 行（不计收支 / 已关闭 / 退款等），其中 1 笔与已有流水重复，"
            "默认不勾选。分类为自动建议，导入后可在流水页修改。");
}

TEST(ImportPreviewTexts, TitleJoinsThePartsPresent) {
  EXPECT_EQ(importRowTitle(row(TxType::expense, 1, false, "美团", "午饭").bill), "美团 · 午饭");
  EXPECT_EQ(importRowTitle(row(TxType::expense, 1, false, nullptr, "午饭").bill), "午饭");
  EXPECT_EQ(importRowTitle(row(TxType::expense, 1, false, "美团").bill), "美团");
  EXPECT_EQ(importRowTitle(row(TxType::expense, 1, false).bill), "");
}

TEST(ImportPreviewTexts, TickedTotalAddsIncomesAndExpensesAlike) {
  ImportPreview p;
  p.rows = {row(TxType::income, 1000, false), row(TxType::expense, 500, false),
            row(TxType::expense, 9900, true)};
  // The duplicate is unticked, so it neither counts nor adds: 1000 + 500 = 1500.
  EXPECT_EQ(selectedCount(p), 2);
  EXPECT_EQ(selectedTotalMinor(p), 1500);
  p.rows[0].selected = false;
  EXPECT_EQ(selectedCount(p), 1);
  EXPECT_EQ(selectedTotalMinor(p), 500);
  // A ticked duplicate is summed like any other row: 500 + 9900 = 10400.
  p.rows[2].selected = true;
  EXPECT_EQ(selectedTotalMinor(p), 10400);
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

Account acc(int64_t id, const char* currency, bool hidden = false) {
  Account a;
  a.id = id;
  a.name = "a" + std::to_string(id);
  a.currency = currency;
  a.hidden = hidden;
  return a;
}

TEST(ImportAccounts, PaymentAppBillsOfferOnlyShownCnyAccounts) {
  const std::vector<Account> all = {acc(1, "CNY"), acc(2, "USD"), acc(3, "CNY", true), acc(4, "HKD"),
                                    acc(5, "CNY")};
  auto ids = [](const std::vector<Account>& v) {
    std::vector<int64_t> out;
    for (const auto& a : v) out.push_back(a.id);
    return out;
  };
  // For both payment apps only 1 and 5 remain: 2 and 4 are not CNY and 3 is hidden. Input order is
  // kept.
  EXPECT_EQ(ids(importAccountChoices(all, BillSource::wechat)), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(ids(importAccountChoices(all, BillSource::alipay)), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(ids(importAccountChoices(all, BillSource::generic)), (std::vector<int64_t>{1, 2, 4, 5}));
}

TEST(ImportAccounts, CurrencyOfTheChosenAccountElseTheLedgers) {
  const std::vector<Account> all = {acc(1, "CNY"), acc(2, "USD")};
  EXPECT_EQ(importCurrency(all, 2, "CNY"), "USD");
  EXPECT_EQ(importCurrency(all, 1, "EUR"), "CNY");
  EXPECT_EQ(importCurrency(all, std::nullopt, "EUR"), "EUR");
  // Id 99 matches no account, so the ledger currency is used, as when no account is chosen.
  EXPECT_EQ(importCurrency(all, 99, "EUR"), "EUR");
}

TEST(ImportAccounts, PaymentAppBillsWithoutAnAccountAreCny) {
  const std::vector<Account> all = {acc(1, "CNY"), acc(2, "USD")};
  for (BillSource source : {BillSource::wechat, BillSource::alipay}) {
    EXPECT_EQ(importCurrency(all, std::nullopt, "USD", source), "CNY");
    EXPECT_EQ(importCurrency(all, 99, "USD", source), "CNY");
    // A payment-app bill gives CNY whether the account is missing, unknown or chosen, even with a
    // USD ledger.
    EXPECT_EQ(importCurrency(all, 1, "USD", source), "CNY");
  }
  EXPECT_EQ(importCurrency(all, std::nullopt, "USD", BillSource::generic), "USD");
}

}  // namespace
}  // namespace vellumar
