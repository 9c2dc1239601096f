#pragma once
// Rows the advisor's tests start from.
#include <string>

#include "core/db/table.h"
#include "core/db/tables/all.h"

namespace vellumar::testing {

// A stored financial snapshot of the ledger with this Markdown; returned with its new id.
inline FinanceSnapshot storeSnapshot(db::Database& db, int64_t ledgerId, const std::string& markdown = "# 快照") {
  FinanceSnapshot s;
  s.ledgerId = ledgerId;
  s.formatVersion = 1;
  s.templateKey = "general";
  s.contentMd = markdown;
  s.sha256 = "abc";
  s.id = db::insert(db, SnapshotsCompanion::fromRow(s));
  return s;
}

}  // namespace vellumar::testing
