/*
 * Derives what the import dialog shows from an ImportPreview and its bills: a summary that counts
 * duplicate and out-of-range rows, a row title and the label a refusal uses, the ticked count and
 * total, and the accounts and currency a booking may use. Each function reads only its arguments
 * and writes nothing.
 */
#include "features/import/domain/import_preview.h"

#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/month.h"

namespace vellumar {

std::string importSummaryText(const ImportPreview& preview) {
  int duplicates = 0, unbookable = 0;
  for (const auto& row : preview.rows) {
    duplicates += row.duplicate ? 1 : 0;
    unbookable += row.error ? 1 : 0;
  }
  // rows.size() counts every recognised row, duplicates and unbookable rows included; skipped
  // counts lines that gave no row. With 10 rows, 2 of them duplicates and 1 out of range, and 4
  // skipped, the text reads "识别到 10 笔收支，跳过 4 行（…），其中 2 笔…，1 笔金额超出范围，不能导入。分类为…".
  std::string s = "识别到 " + std::to_string(preview.rows.size()) + " 笔收支，跳过 " +
                  std::to_string(preview.skipped) + " 行（不计收支 / 已关闭 / 退款等）";
  if (duplicates > 0) {
    s += "，其中 " + std::to_string(duplicates) + " 笔与已有流水重复，默认不勾选";
  }
  if (unbookable > 0) s += "，" + std::to_string(unbookable) + " 笔金额超出范围，不能导入";
  s += "。分类为自动建议，导入后可在流水页修改。";
  return s;
}

std::string importRowTitle(const ImportedBill& bill) {
  std::string title;
  // Counterparty comes first, then description. An absent or empty part adds neither text nor
  // separator, so a bill with only a description gives the description alone, and one with neither
  // gives "".
  for (const auto* part : {&bill.counterparty, &bill.description}) {
    if (!part->has_value() || (*part)->empty()) continue;
    if (!title.empty()) title += " · ";
    title += **part;
  }
  return title;
}

int selectedCount(const ImportPreview& preview) {
  int n = 0;
  for (const auto& row : preview.rows) n += row.selected ? 1 : 0;
  return n;
}

std::optional<std::string> billAmountError(const ImportedBill& bill) {
  if (amountWithinBound(bill.amountMinor)) return std::nullopt;
  // The text shows kMaxAmountMinor in raw format, not the bill's amount.
  return std::string(kAmountOutOfRange) + "（单笔最多 " + Money::format(kMaxAmountMinor, MoneyFormat{.raw = true}) + "）";
}

std::string importRowRefusal(std::size_t index, const ImportedBill& bill, const std::string& why) {
  // index + 1 so the first row of the list reads "第 1 笔".
  std::string label = "第 " + std::to_string(index + 1) + " 笔（" + formatDateTime(bill.time);
  const std::string title = importRowTitle(bill);
  if (!title.empty()) label += " " + title;
  return label + "）：" + why;
}

int64_t selectedTotalMinor(const ImportPreview& preview) {
  // Only ticked rows count, and incomes and expenses both add; nothing is subtracted.
  MinorSum sum;
  for (const auto& row : preview.rows) {
    if (row.selected) sum += row.bill.amountMinor;
  }
  return sum.value();
}

std::vector<Account> importAccountChoices(const std::vector<Account>& accounts, BillSource source) {
  const bool cnyOnly = source == BillSource::wechat || source == BillSource::alipay;
  std::vector<Account> out;
  for (const auto& a : accounts) {
    if (a.hidden) continue;
    // Only an exact "CNY" currency string passes for WeChat Pay and Alipay files.
    if (cnyOnly && a.currency != "CNY") continue;
    out.push_back(a);
  }
  return out;
}

std::string importCurrency(const std::vector<Account>& accounts, std::optional<int64_t> chosenId,
                           const std::string& baseCurrency, BillSource source) {
  // An id that matches none of the accounts falls through to the source rule, just as no id does.
  if (chosenId) {
    for (const auto& a : accounts) {
      if (a.id == *chosenId) return a.currency;
    }
  }
  // ¥500 of a payment app is never 500.00 of a USD ledger.
  if (source == BillSource::wechat || source == BillSource::alipay) return "CNY";
  return baseCurrency;
}

}  // namespace vellumar
