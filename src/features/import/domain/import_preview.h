#pragma once
// What the import dialog shows before anything is written, and the texts it shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/accounts.h"
#include "features/import/domain/bill_parser.h"

namespace vellumar {

struct ImportRow {
  ImportedBill bill;
  std::optional<int64_t> categoryId;  // the suggested category of the ledger, if it has one
  bool duplicate = false;             // a stored transaction has the same minute, amount, counterparty
  bool selected = true;               // starts as !duplicate; the dialog's check box flips it
  // Why the row cannot be booked (an amount past what one transaction may carry); such a row
  // starts unticked, cannot be ticked and shows this in place of its amount.
  std::optional<std::string> error;
};

struct ImportPreview {
  BillSource source = BillSource::generic;
  std::vector<ImportRow> rows;        // in file order
  int skipped = 0;
};

// "识别到 N 笔收支，跳过 M 行（…）[，其中 D 笔与已有流水重复，默认不勾选][，E 笔金额超出范围，不能导入]。
// 分类为自动建议，…"
std::string importSummaryText(const ImportPreview& preview);
// Counterparty and description, those present, joined by " · ".
std::string importRowTitle(const ImportedBill& bill);
int selectedCount(const ImportPreview& preview);
// The error of a bill whose amount one transaction may not carry, else nothing. The text shows the
// bound, never the amount (a clamped figure is no amount).
std::optional<std::string> billAmountError(const ImportedBill& bill);
// How a refusal names a row: "第 3 笔（2024-03-05 09:07 美团外卖 · 午饭）：" + why. `index` counts
// from 0 in the preview's order, as the list shows the rows.
std::string importRowRefusal(std::size_t index, const ImportedBill& bill, const std::string& why);
// Incomes and expenses added alike: the money that moves, not a balance. ArgumentError
// "金额超出范围" when the sum leaves int64.
int64_t selectedTotalMinor(const ImportPreview& preview);

// The accounts the bills may be booked to: those not hidden, in the given order. WeChat Pay and
// Alipay bills are in CNY, so their files offer only CNY accounts (a CNY amount must never land
// in a USD account unchanged); a generic file offers every shown account.
std::vector<Account> importAccountChoices(const std::vector<Account>& accounts, BillSource source);
// The currency of the bookings: the chosen account's when it is among the accounts; without one,
// "CNY" for WeChat Pay and Alipay bills (those apps bill in CNY, whatever the ledger keeps) and the
// ledger's base currency for a generic file.
std::string importCurrency(const std::vector<Account>& accounts, std::optional<int64_t> chosenId,
                           const std::string& baseCurrency, BillSource source = BillSource::generic);

}  // namespace vellumar
