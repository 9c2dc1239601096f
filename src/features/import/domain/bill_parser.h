#pragma once
// Bills out of the rows of a WeChat Pay, Alipay or generic CSV export. Pure: no file, no database.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/enums.h"
#include "core/utils/date_time.h"
#include "features/import/domain/bill_text.h"

namespace vellumar {

enum class BillSource { wechat, alipay, generic };

// Shown in the import dialog's title.
std::string billSourceLabel(BillSource source);

struct ImportedBill {
  DateTime time;                             // local date-time
  TxType type = TxType::expense;         // only income or expense
  int64_t amountMinor = 0;                   // always above 0
  std::optional<std::string> counterparty;
  std::optional<std::string> description;
  std::optional<std::string> category;       // the file's own category or transaction-kind text
};

struct BillParseResult {
  BillSource source = BillSource::generic;
  std::vector<ImportedBill> bills;           // in file order
  int skipped = 0;                           // data rows after the header that gave no bill
};

// Finds the header row, detects the source and reads every data row after it. Throws
// BillFormatError when no row is a header row.
BillParseResult parseBills(const std::vector<std::vector<std::string>>& rows);
// The same over the rows of a CSV text as parseCsv reads them, without keeping them.
BillParseResult parseBillsOfCsv(std::string_view text);

// "2024-03-05 08:07[:09]" or a bare date (then 12:00:00), "-" or "/" between the date's parts;
// nothing for text that is not such a time or names no real day (2024-02-30).
std::optional<DateTime> parseBillTime(std::string_view text);
// The same, converting through `zone` (many rows, one read of the zone).
std::optional<DateTime> parseBillTime(std::string_view text, LocalTimeConverter& zone);

// A category name for the bill from the keyword tables; "其他收入" / "其他支出" when none fits.
std::string suggestCategoryName(const ImportedBill& bill);

}  // namespace vellumar
