#pragma once
// The one place where transactions are written and listed. Every write validates the draft first
// (ArgumentError with the rule's Chinese message, nothing touched), then stores the row and moves
// the balances of the accounts involved through AppDatabase::applyBalanceDeltas, all in one
// database transaction (a savepoint when the caller already runs one, so imports and agent writes
// can wrap several calls).
//
//   TransactionRepository repo(appDb);
//   int64_t id = repo.add(ledgerId, draft);
//   repo.update(id, changedDraft);       // reverses the stored effect, applies the new one
//   repo.saveEdit(opened, draftWhenOpened, draftNow);   // an editor: only what it changed
//   repo.remove(id);                     // "delete"; a missing id is a no-op
//   auto rows = repo.list(ledgerId, TxFilter{monthStart(now), nextMonthStart(now)});
//   auto watcher = repo.watch(ledgerId, filter);   // recomputes after every transactions write
//   auto sub = watcher->listen([](const auto& r) { if (r.ok()) show(*r.value); });
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "core/db/tables/transactions.h"
#include "features/transaction/domain/balance_effect.h"
#include "features/transaction/domain/tx_draft.h"
#include "features/transaction/domain/tx_filter.h"

namespace vellumar {

using TxListWatcher = db::QueryWatcher<std::vector<TxRecord>>;

class TransactionRepository {
 public:
  explicit TransactionRepository(AppDatabase& db) : db_(db) {}

  // Every write stores normalised(draft), read inside its transaction: what the editor would store
  // for it (see TxDraft::normalised; the accounts' currencies and, for an update, the stored row
  // decide whether an arriving amount stays). Values and references are checked as given, so an
  // arriving amount of 0 or another ledger's row is refused even where normalising would drop it,
  // and so is an arriving amount that would be dropped though it says something
  // (droppedArrivalError: kSameCurrencyArrival).
  // `arrivalNamed`: the writer named the arriving amount (TxNormalContext::arrivalNamed).
  TxDraft normalised(const TxDraft& draft, const std::optional<TxDraft>& stored = std::nullopt,
                     bool arrivalNamed = false);

  // In one transaction: the draft as given through the table's door (its values, its rows of the
  // ledger, its category's type, its account's currency: one text per rule, as every writer says
  // it), then normalised, inserted and its balance effect applied; returns the new id. A refusal,
  // or a balance the effect would take past the amount bound ("金额超出范围"), leaves the row and
  // every balance unchanged.
  int64_t add(int64_t ledgerId, const TxDraft& draft);

  // Rewrites every column of row `id` (except id, ledger and creation time) from the normalised
  // draft and applies mergeEffects(negateEffect(old effect), new effect). What the draft changes
  // is checked over the stored row (of its ledger); what it keeps stays as stored. A same-currency arriving amount an earlier build
  // stored stays while the draft keeps the row's amount, accounts and arriving amount. A missing
  // id fails with db::RowReadError (the table layer's missing-row failure); nothing changes then.
  // `arrivalNamed`: the writer named the draft's arriving amount itself (an agent's argument), so
  // one that would be dropped is refused even where it equals the row's.
  void update(int64_t id, const TxDraft& draft, bool arrivalNamed = false);

  // The transaction editor's save: the fields whose values differ between `before` and `after`
  // (the drafts of its fields when it opened and now) written over the stored row through update,
  // or nothing when none differs. When the stored row no longer equals `opened` in a column the
  // editor writes, nothing is written and RowChangedError says so.
  void saveEdit(const TxRecord& opened, const TxDraft& before, const TxDraft& after);

  // Deletes row `id` and reverses its effect; a missing id does nothing.
  void remove(int64_t id);
  // The window's delete, over the row as the person saw it when they confirmed: a row changed
  // since is not deleted (RowChangedError "流水已被其他程序修改，未删除"); a row gone is nothing to do.
  void removeShown(const TxRecord& shown);

  // The ledger's transactions matching the filter, newest first (occurred_at, then id, descending).
  std::vector<TxRecord> list(int64_t ledgerId, const TxFilter& filter);

  // The same list, recomputed after every committed change of the transactions table. The
  // watcher needs only the database, not this repository object.
  std::unique_ptr<TxListWatcher> watch(int64_t ledgerId, const TxFilter& filter);

  // The row with this id, or nothing.
  std::optional<TxRecord> byId(int64_t id);

  // ---- building blocks shared with callers that add inside their own transaction ----
  // The text of the first rule the draft breaks as a new transaction of the ledger (the door's),
  // or nothing; reads the database.
  std::optional<std::string> refusalOf(int64_t ledgerId, const TxDraft& draft);
  // Every column but id and created_at; absent draft fields are written as NULL, note and
  // counterparty trimmed and NULL when blank.
  static TransactionsCompanion companion(int64_t ledgerId, const TxDraft& draft);
  // The draft's effect with the current kinds of its accounts (an id without a row: no liability).
  BalanceEffect effectOf(const TxDraft& draft);
  static std::optional<std::string> blankToNull(const std::optional<std::string>& text);

  // SQL of list/watch and its bound values; the keyword is matched literally (LIKE with its
  // special characters escaped), ASCII letters case-folded.
  struct Query {
    std::string sql;
    std::vector<db::Value> args;
  };
  static Query query(int64_t ledgerId, const TxFilter& filter);

 private:
  AppDatabase& db_;
};

}  // namespace vellumar
