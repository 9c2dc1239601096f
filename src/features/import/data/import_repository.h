#pragma once
// Bill import: the preview of a bill file against a ledger (suggested categories, likely
// duplicates) and the booking of the ticked rows, all or nothing, in one database transaction.
//
//   ImportRepository imports(db);
//   ImportPreview p = imports.preview(ledgerId, "/home/me/alipay.csv");  // BillFormatError: not a bill
//   p.rows[3].selected = false;
//   int n = imports.importRows(ledgerId, p.rows, accountId, "CNY");      // ArgumentError: nothing booked
//
// previewOn works on any connection, so a worker thread can build the preview of a large file on
// a read-only connection of its own while the window stays responsive.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "features/category/domain/category_tree.h"
#include "features/import/domain/bill_parser.h"
#include "features/import/domain/import_preview.h"

namespace vellumar {

class ImportRepository {
 public:
  explicit ImportRepository(AppDatabase& db) : db_(db) {}

  // Reads, decodes and parses the file, then compares it with the ledger. Throws BillFormatError
  // for a file that is not a bill file, std::runtime_error when the file cannot be read.
  ImportPreview preview(int64_t ledgerId, const std::filesystem::path& path);
  static ImportPreview previewOn(db::Database& db, int64_t ledgerId, const std::filesystem::path& path);
  // The comparison step alone, for bills already parsed.
  static ImportPreview previewOf(db::Database& db, int64_t ledgerId, BillParseResult parsed);

  // Books every selected row in order as a transaction of the ledger (the transaction
  // repository's rules and balance effect), inside one database transaction: the first failure
  // rolls back every row and every balance change. Returns the number booked.
  int importRows(int64_t ledgerId, const std::vector<ImportRow>& rows, std::optional<int64_t> accountId,
                 const std::string& currency);

  // The suggested category of the bill: a child named as suggested, else any category of that
  // name, else "其他收入"/"其他支出", else the first of the pick list; nothing when the ledger has no
  // active category of the bill's type.
  static std::optional<int64_t> categoryId(const CategoryTree& tree, const ImportedBill& bill);

  // "2024-3-5 9:7|1250|美团": local minute (seconds left out), amount, counterparty (trimmed, so
  // a row stored untrimmed by an earlier build has its bill's key). Type and currency are not part
  // of it.
  static std::string key(const DateTime& time, int64_t amountMinor, const std::optional<std::string>& counterparty);

 private:
  AppDatabase& db_;
};

}  // namespace vellumar
