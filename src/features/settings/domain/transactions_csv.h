#pragma once
// The text of the ledger's CSV export, an outside interface: UTF-8 with a byte-order mark, CR LF
// after every line, the header 日期,类型,金额,币种,分类,账户,转入账户,交易对象,备注 and one line per
// transaction in the order given. Amounts are always the real ones, whatever privacy mode shows.
//
//   std::string text = transactionsToCsv(rows, categoryTree, accountsById);
//   std::string name = csvExportFileName("日常", clock::now());   // "日常-流水-2026-03-01.csv"
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/tables/all.h"
#include "features/category/domain/category_tree.h"

namespace vellumar {

// A cell as written: enclosed in double quotes, inner ones doubled, when the text holds a double
// quote, a comma, a CR or an LF; anything else unchanged (blanks at the ends and ";" included).
std::string csvCell(std::string_view text);

// The whole file text. Category: empty for a transfer, else CategoryTree::fullName ("未分类" when
// missing, "父 / 子" for a child). Accounts not in the map give empty cells. Dates are local
// "YYYY-MM-DD HH:MM".
std::string transactionsToCsv(const std::vector<TxRecord>& transactions, const CategoryTree& categories,
                              const std::map<int64_t, Account>& accounts);

// The suggested file name: ledger name + "-流水-" + formatDate(date) + ".csv".
std::string csvExportFileName(const std::string& ledgerName, const DateTime& date);

}  // namespace vellumar
