#include "features/memo/data/memo_repository.h"

#include "core/db/like_pattern.h"
#include "core/db/row_edit.h"
#include "core/db/tables/accounts.h"
#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// The values that add and update both write, texts cleaned.
InvestmentMemosCompanion companionOf(const MemoValues& v, const MemoRepository::Cleaned& c) {
  InvestmentMemosCompanion out;
  out.set(&InvestmentMemo::occurredAt, v.occurredAt)
      .set(&InvestmentMemo::kind, v.kind)
      .set(&InvestmentMemo::title, c.title)
      .set(&InvestmentMemo::body, c.body)
      .set(&InvestmentMemo::accountId, v.accountId)
      .set(&InvestmentMemo::symbol, c.symbol)
      .set(&InvestmentMemo::archived, v.archived);
  return out;
}

}  // namespace

MemoRepository::Cleaned MemoRepository::clean(const MemoValues& v) {
  Cleaned out;
  out.body = text::trim(v.body);
  // The body is what an entry is: its rule is said first, in the declaration's words.
  if (auto why = db::columnFault<InvestmentMemo>("body", out.body)) throw ArgumentError(*why);
  out.title = text::trimOrNone(v.title);
  out.symbol = text::trimOrNone(v.symbol);
  return out;
}

int64_t MemoRepository::add(int64_t ledgerId, const MemoValues& values) {
  const Cleaned c = clean(values);
  return db_.transaction([&] {
    // The door refuses a blank body, a title past 80 and another ledger's account, in the
    // declaration's words.
    // The clock, not the column default, so that both times follow the one clock of the core.
    const DateTime now = clock::now();
    return db::insert(db_, companionOf(values, c)
                               .set(&InvestmentMemo::ledgerId, ledgerId)
                               .set(&InvestmentMemo::createdAt, now)
                               .set(&InvestmentMemo::updatedAt, now));
  });
}

void MemoRepository::update(int64_t id, const MemoValues& values) {
  db_.transaction([&] {
    const auto stored = byId(id);
    if (!stored) throw ArgumentError(kMissing);
    const Cleaned c = clean(values);
    // An entry never moves to another ledger: the door asks its account to be one of its own.
    const int64_t changed = db::update(
        db_, companionOf(values, c).set(&InvestmentMemo::updatedAt, clock::now()), "WHERE \"id\" = ?", id);
    if (changed == 0) throw ArgumentError(kMissing);
  });
}

MemoValues MemoRepository::valuesOf(const InvestmentMemo& m) {
  return {.occurredAt = m.occurredAt,
          .kind = m.kind,
          .body = m.body,
          .title = m.title,
          .accountId = m.accountId,
          .symbol = m.symbol,
          .archived = m.archived};
}

void MemoRepository::saveEdit(const InvestmentMemo& opened, const MemoValues& before, const MemoValues& after) {
  // The values as they would be stored; the door checks what the save changes.
  const InvestmentMemosCompanion was = companionOf(before, clean(before));
  const InvestmentMemosCompanion now = companionOf(after, clean(after));
  db::saveOverOpened(db_, opened, was, now, db::EditMessages::of("日记", kMissing),
                     [&](const InvestmentMemo& merged) { update(merged.id, valuesOf(merged)); });
}

void MemoRepository::removeShown(const InvestmentMemo& shown) {
  db::removeOverShown(db_, shown, "日记", [&](const InvestmentMemo& row) { remove(row.id); });
}

int64_t MemoRepository::remove(int64_t id) { return db::deleteWhere<InvestmentMemo>(db_, "WHERE \"id\" = ?", id); }

std::optional<InvestmentMemo> MemoRepository::byId(int64_t id) {
  return db::selectOne<InvestmentMemo>(db_, "WHERE \"id\" = ?", id);
}

std::vector<InvestmentMemo> MemoRepository::listMemos(int64_t ledgerId, const MemoFilter& f) {
  std::string sql = "SELECT * FROM \"investment_memos\" WHERE \"ledger_id\" = ?";
  std::vector<db::Value> args{ledgerId};
  if (!f.includeArchived) sql += " AND \"archived\" = 0";
  if (f.kind) {
    sql += " AND \"kind\" = ?";
    args.emplace_back(std::string(enums::name(*f.kind)));
  }
  if (const auto from = f.fromBound()) {
    sql += " AND \"occurred_at\" >= ?";
    args.emplace_back(from->seconds());
  }
  if (const auto to = f.toBound()) {
    sql += " AND \"occurred_at\" < ?";
    args.emplace_back(to->seconds());
  }
  if (const std::string keyword = text::trim(f.q); !keyword.empty()) {
    sql += " AND (\"title\" LIKE ? ESCAPE '\\' OR \"body\" LIKE ? ESCAPE '\\')";
    const std::string pattern = db::likeContains(keyword);
    args.emplace_back(pattern);
    args.emplace_back(pattern);
  }
  sql += " ORDER BY \"occurred_at\" DESC, \"id\" DESC";
  auto st = db_.prepare(sql);
  for (std::size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
  return db::readAll<InvestmentMemo>(st);
}

std::unique_ptr<MemoListWatcher> MemoRepository::watchMemos(int64_t ledgerId, const MemoFilter& filter) {
  return std::make_unique<MemoListWatcher>(db_, std::vector<std::string>{"investment_memos"},
                                           [&db = db_, ledgerId, filter] { return MemoRepository(db).listMemos(ledgerId, filter); });
}

}  // namespace vellumar
