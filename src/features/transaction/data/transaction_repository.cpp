#include "features/transaction/data/transaction_repository.h"

#include <map>

#include "core/db/like_pattern.h"
#include "core/db/row_edit.h"
#include "core/db/tables/accounts.h"
#include "core/errors.h"
#include "core/money/currency_code.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// The draft as the writer gave it, its currency read as a code: what the door is asked about
// before normalising leaves anything out, so another ledger's category named on a transfer is
// refused rather than silently dropped.
TransactionsCompanion givenRow(int64_t ledgerId, const TxDraft& given) {
  TxDraft d = given;
  if (auto code = normalizeCurrencyCode(d.currency)) d.currency = std::move(*code);
  return TransactionRepository::companion(ledgerId, d);
}

}  // namespace

std::optional<std::string> TransactionRepository::refusalOf(int64_t ledgerId, const TxDraft& given) {
  try {
    db::checkInsert(db_, db::tableOf<TxRecord>(), givenRow(ledgerId, given).values());
  } catch (const db::InvalidDataError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::optional<std::string> TransactionRepository::blankToNull(const std::optional<std::string>& text) {
  return text::trimOrNone(text, /*withBom=*/true);
}

TransactionsCompanion TransactionRepository::companion(int64_t ledgerId, const TxDraft& d) {
  TransactionsCompanion c;
  c.set(&TxRecord::ledgerId, ledgerId)
      .set(&TxRecord::type, d.type)
      .set(&TxRecord::amountMinor, d.amountMinor)
      .set(&TxRecord::currency, d.currency)
      .set(&TxRecord::categoryId, d.categoryId)
      .set(&TxRecord::accountId, d.accountId)
      .set(&TxRecord::toAccountId, d.toAccountId)
      .set(&TxRecord::toAmountMinor, d.toAmountMinor)
      .set(&TxRecord::occurredAt, d.occurredAt)
      .set(&TxRecord::note, blankToNull(d.note))
      .set(&TxRecord::counterparty, blankToNull(d.counterparty))
      .set(&TxRecord::recurringRuleId, d.recurringRuleId);
  return c;
}

BalanceEffect TransactionRepository::effectOf(const TxDraft& d) {
  std::vector<int64_t> ids;
  if (d.accountId) ids.push_back(*d.accountId);
  if (d.toAccountId) ids.push_back(*d.toAccountId);
  if (ids.empty()) return {};
  std::map<int64_t, AccountKind> kinds;
  auto st = db_.prepare(ids.size() == 1 ? "SELECT \"id\", \"kind\" FROM \"accounts\" WHERE \"id\" = ?"
                                        : "SELECT \"id\", \"kind\" FROM \"accounts\" WHERE \"id\" IN (?, ?)");
  for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
  while (st.step()) kinds[st.columnInt64(0)] = enums::fromName<AccountKind>(st.columnText(1));
  return balanceEffect(d.type, d.amountMinor, d.accountId, d.toAccountId, d.toAmountMinor, kinds);
}

TxDraft TransactionRepository::normalised(const TxDraft& d, const std::optional<TxDraft>& stored, bool arrivalNamed) {
  TxNormalContext context;
  context.stored = stored;
  context.arrivalNamed = arrivalNamed;
  // Only a transfer's arriving amount depends on the accounts' currencies; a missing account is
  // refused by the reference check.
  if (d.type == TxType::transfer && d.toAmountMinor) {
    const auto currencyOf = [&](std::optional<int64_t> id) -> std::optional<std::string> {
      if (!id) return std::nullopt;
      return db_.queryText("SELECT \"currency\" FROM \"accounts\" WHERE \"id\" = ?", *id);
    };
    context.sourceCurrency = currencyOf(d.accountId);
    context.targetCurrency = currencyOf(d.toAccountId);
  }
  if (auto message = droppedArrivalError(d, context)) throw ArgumentError(*message);
  return d.normalised(context);
}

int64_t TransactionRepository::add(int64_t ledgerId, const TxDraft& given) {
  return db_.transaction([&] {
    // The values and references are checked as given (an arriving amount of 0 is refused, not
    // dropped; another ledger's row is named, not left out); normalising only leaves out what the
    // type does not use.
    db::checkInsert(db_, db::tableOf<TxRecord>(), givenRow(ledgerId, given).values());
    // The accounts as this transaction reads them decide what is stored.
    const TxDraft draft = normalised(given);
    const int64_t id = db::insert(db_, companion(ledgerId, draft));
    db_.applyBalanceDeltas(effectOf(draft));
    return id;
  });
}

void TransactionRepository::update(int64_t id, const TxDraft& given, bool arrivalNamed) {
  db_.transaction([&] {
    auto stored = db::selectOne<TxRecord>(db_, "WHERE \"id\" = ?", id);
    if (!stored) throw db::RowReadError("transactions: no row with id " + std::to_string(id));
    // As given, over the stored row: what the edit changes is checked, what it keeps stays.
    db::checkUpdate(db_, db::tableOf<TxRecord>(), givenRow(stored->ledgerId, given).values(), "WHERE \"id\" = ?",
                    [id](db::Statement& st, int first) { st.bind(first, id); });
    // An edit that leaves the money alone keeps what the row stored (an earlier build's arriving
    // amount within one currency included): only what the edit names changes.
    const TxDraft before = TxDraft::fromRecord(*stored);
    const TxDraft draft = normalised(given, before, arrivalNamed);
    TransactionsCompanion c = companion(stored->ledgerId, draft);
    db::update(db_, c, "WHERE \"id\" = ?", id);
    const BalanceEffect reversed = negateEffect(effectOf(before));
    db_.applyBalanceDeltas(mergeEffects(reversed, effectOf(draft)));
  });
}

void TransactionRepository::saveEdit(const TxRecord& opened, const TxDraft& before, const TxDraft& after) {
  db::saveOverOpened(db_, opened, companion(opened.ledgerId, before), companion(opened.ledgerId, after), db::EditMessages::of("流水"),
                     [&](const TxRecord& merged) { update(merged.id, TxDraft::fromRecord(merged)); });
}

void TransactionRepository::remove(int64_t id) {
  db_.transaction([&] {
    auto stored = db::selectOne<TxRecord>(db_, "WHERE \"id\" = ?", id);
    if (!stored) return;
    db::deleteWhere<TxRecord>(db_, "WHERE \"id\" = ?", id);
    db_.applyBalanceDeltas(negateEffect(effectOf(TxDraft::fromRecord(*stored))));
  });
}

void TransactionRepository::removeShown(const TxRecord& shown) {
  db::removeOverShown(db_, shown, "流水", [&](const TxRecord& row) { remove(row.id); });
}

std::optional<TxRecord> TransactionRepository::byId(int64_t id) {
  return db::selectOne<TxRecord>(db_, "WHERE \"id\" = ?", id);
}

TransactionRepository::Query TransactionRepository::query(int64_t ledgerId, const TxFilter& f) {
  Query q;
  q.sql =
      "SELECT * FROM \"transactions\" WHERE \"ledger_id\" = ? AND \"occurred_at\" >= ? AND "
      "\"occurred_at\" < ?";
  q.args = {ledgerId, f.from.seconds(), f.to.seconds()};
  if (f.type) {
    q.sql += " AND \"type\" = ?";
    q.args.emplace_back(std::string(enums::name(*f.type)));
  }
  if (f.keyword) {
    const std::string keyword = text::trim(*f.keyword);
    if (!keyword.empty()) {
      q.sql += " AND (\"note\" LIKE ? ESCAPE '\\' OR \"counterparty\" LIKE ? ESCAPE '\\')";
      const std::string pattern = db::likeContains(keyword);
      q.args.emplace_back(pattern);
      q.args.emplace_back(pattern);
    }
  }
  q.sql += " ORDER BY \"occurred_at\" DESC, \"id\" DESC";
  return q;
}

std::vector<TxRecord> TransactionRepository::list(int64_t ledgerId, const TxFilter& filter) {
  const Query q = query(ledgerId, filter);
  auto st = db_.prepare(q.sql);
  for (std::size_t i = 0; i < q.args.size(); ++i) st.bind(static_cast<int>(i + 1), q.args[i]);
  return db::readAll<TxRecord>(st);
}

std::unique_ptr<TxListWatcher> TransactionRepository::watch(int64_t ledgerId, const TxFilter& filter) {
  return std::make_unique<TxListWatcher>(db_, std::vector<std::string>{"transactions"},
                                         [&db = db_, ledgerId, filter] { return TransactionRepository(db).list(ledgerId, filter); });
}

}  // namespace vellumar
