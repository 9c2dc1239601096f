#include "features/settings/domain/transactions_csv.h"

#include "core/money/money.h"
#include "core/utils/month.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeader[] = {"日期", "类型", "金额", "币种", "分类", "账户", "转入账户", "交易对象", "备注"};

void appendLine(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    out += csvCell(cells[i]);
  }
  out += kLineEnd;
}

std::string accountName(const std::map<int64_t, Account>& accounts, const std::optional<int64_t>& id) {
  if (!id) return "";
  const auto it = accounts.find(*id);
  return it == accounts.end() ? "" : it->second.name;
}

}  // namespace

std::string csvCell(std::string_view text) {
  // A U+0000 an earlier build stored (kept, never made) is left out: the file comes back through
  // the bill reader, which takes no text holding one.
  if (text.find_first_of(std::string_view("\",\r\n\0", 5)) == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '\0') continue;
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string transactionsToCsv(const std::vector<TxRecord>& transactions, const CategoryTree& categories,
                              const std::map<int64_t, Account>& accounts) {
  std::string out(kBom);
  appendLine(out, std::vector<std::string>(std::begin(kHeader), std::end(kHeader)));
  for (const TxRecord& t : transactions) {
    appendLine(out, {
                        formatDateTime(t.occurredAt.toLocal()),
                        std::string(enums::label(t.type)),
                        Money::format(t.amountMinor, MoneyFormat{.raw = true, .sign = false, .thousands = false}),
                        t.currency,
                        t.type == TxType::transfer ? "" : categories.fullName(t.categoryId),
                        accountName(accounts, t.accountId),
                        accountName(accounts, t.toAccountId),
                        t.counterparty.value_or(""),
                        t.note.value_or(""),
                    });
  }
  return out;
}

std::string csvExportFileName(const std::string& ledgerName, const DateTime& date) {
  // The ledger's name is the user's own text: a "/" in it must not make the name a path.
  return text::safeFileName(ledgerName + "-流水-" + formatDate(date.toLocal()) + ".csv");
}

}  // namespace vellumar
