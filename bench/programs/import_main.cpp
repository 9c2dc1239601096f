// vellumar_import_file LEDGER_FILE BILL_CSV [ACCOUNT_NAME]: a bill import as one whole process, for
// the import benchmark's like-for-like comparison with a peer tool's process: opens the ledger,
// reads the bill file, previews it against the first ledger's transactions and books every ticked
// row (to the named account, or to none), as the import dialog does; prints how many were booked.
// The import's own commit is synced as always; the write-ahead log is left to the next opening
// instead of being folded into the file at exit, as in the window, which stays open after an import.
#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "core/db/app_database.h"
#include "features/import/data/import_repository.h"

int main(int argc, char** argv) {
  using namespace vellumar;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: vellumar_import_file LEDGER_FILE BILL_CSV [ACCOUNT_NAME]\n");
    return 2;
  }
  try {
    auto db = AppDatabase::open(argv[1]);
    sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const int64_t ledger = db->queryInt("SELECT min(id) FROM ledgers").value();
    std::optional<int64_t> account;
    std::string currency = db->queryText("SELECT base_currency FROM ledgers WHERE id = ?", ledger).value_or("CNY");
    if (argc == 4) {
      account = db->queryInt("SELECT id FROM accounts WHERE ledger_id = ? AND name = ?", ledger, std::string(argv[3]));
      if (!account) {
        std::fprintf(stderr, "vellumar_import_file: no account named %s\n", argv[3]);
        return 1;
      }
      currency = db->queryText("SELECT currency FROM accounts WHERE id = ?", *account).value();
    }
    ImportRepository imports(*db);
    const ImportPreview preview = imports.preview(ledger, argv[2]);
    const int booked = imports.importRows(ledger, preview.rows, account, currency);
    std::printf("%d\n", booked);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar_import_file: %s\n", e.what());
    return 1;
  }
}
