#include "features/account/data/account_repository.h"

#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/money/decimal.h"
#include "core/money/minor_units.h"
#include "core/utils/text.h"
#include "features/account/domain/holdings.h"

namespace vellumar {

namespace {

// The editable columns shared by insert and update; nulls are written as nulls.
AccountsCompanion editableFields(const AccountDraft& d, const AccountRepository::KindAndGroup& kg) {
  AccountsCompanion c;
  c.set(&Account::kind, kg.kind)
      .set(&Account::groupId, kg.groupId)
      .set(&Account::kindLabel, d.kindLabel)
      .set(&Account::institution, d.institution)
      .set(&Account::name, d.name)
      .set(&Account::currency, d.currency)
      .set(&Account::quantity, d.quantity)
      .set(&Account::costPrice, d.costPrice)
      .set(&Account::latestPrice, d.latestPrice)
      .set(&Account::billDay, d.billDay)
      .set(&Account::repayDay, d.repayDay)
      .set(&Account::maturityDate, d.maturityDate)
      .set(&Account::rate, d.rate)
      .set(&Account::includeInStats, d.includeInStats)
      .set(&Account::note, d.note);
  return c;
}

}  // namespace

std::vector<Account> AccountRepository::listOrdered(int64_t ledgerId) {
  return db::select<Account>(db_, "WHERE ledger_id = ? ORDER BY sort_order ASC, id ASC", ledgerId);
}

std::unique_ptr<db::QueryWatcher<std::vector<Account>>> AccountRepository::watchAll(int64_t ledgerId) {
  return std::make_unique<db::QueryWatcher<std::vector<Account>>>(
      db_, std::vector<std::string>{"accounts"}, [&db = db_, ledgerId] { return AccountRepository(db).listOrdered(ledgerId); });
}

std::vector<Account> AccountRepository::listAll(int64_t ledgerId) {
  return db::select<Account>(db_, "WHERE ledger_id = ?", ledgerId);
}

std::optional<Account> AccountRepository::byId(int64_t id) {
  return db::selectOne<Account>(db_, "WHERE id = ?", id);
}

AccountRepository::KindAndGroup AccountRepository::resolveKindAndGroup(int64_t ledgerId, const AccountDraft& draft,
                                                                       MissingGroup missing) {
  if (!draft.groupId) return {std::nullopt, draft.kind};
  const auto group = db::selectOne<AccountGroup>(db_, "WHERE id = ?", *draft.groupId);
  const std::string refusal = db::ruleText(*db::tableOf<Account>().findColumn("group_id"), db::RuleId::missing) + "：id=" +
                              std::to_string(*draft.groupId);
  if (!group) {
    if (missing == MissingGroup::refuse) throw ArgumentError(refusal);
    return {std::nullopt, draft.kind};
  }
  // Another ledger's group is the door's to refuse, in the same words.
  return {group->id, group->ledgerId == ledgerId ? group->baseKind : draft.kind};
}

namespace {

// Read inside the write's transaction, so another process's account of the same name counts.
void checkSameName(db::Database& db, int64_t ledgerId, const AccountDraft& draft, int64_t except) {
  const int64_t clashes =
      draft.institution
          ? db::count<Account>(db, "WHERE ledger_id = ? AND name = ? AND institution = ? AND id <> ?", ledgerId,
                               draft.name, *draft.institution, except)
          : db::count<Account>(db, "WHERE ledger_id = ? AND name = ? AND institution IS NULL AND id <> ?", ledgerId,
                               draft.name, except);
  if (clashes > 0) throw ArgumentError(std::string(AccountRepository::kSameName) + "：" + draft.name);
}

}  // namespace

int64_t AccountRepository::add(int64_t ledgerId, const AccountDraft& draft, MissingGroup missing) {
  return db_.transaction([&] {
    checkSameName(db_, ledgerId, draft, 0);
    const KindAndGroup kg = resolveKindAndGroup(ledgerId, draft, missing);
    AccountsCompanion c = editableFields(draft, kg);
    c.set(&Account::ledgerId, ledgerId);
    const int64_t id = db::insert(db_, c);
    db_.setAccountBalance(id, draft.balanceMinor);
    return id;
  });
}

void AccountRepository::update(int64_t id, const AccountDraft& draft, MissingGroup missing) {
  db_.transaction([&] {
    const auto stored = byId(id);
    if (!stored) throw db::RowReadError("no row in accounts with id " + std::to_string(id));
    // An account that keeps its name and institution is not refused for a twin stored before
    // this rule was kept.
    if (stored->name != draft.name || stored->institution != draft.institution)
      checkSameName(db_, stored->ledgerId, draft, id);
    const KindAndGroup kg = resolveKindAndGroup(stored->ledgerId, draft, missing);
    // What the draft changes is checked over the stored row: a value an earlier build stored
    // (a quantity below 0, a holding on a cash account) stays while the edit leaves it.
    db::update(db_, editableFields(draft, kg), "WHERE id = ?", id);
    if (draft.balanceMinor != stored->balanceMinor) db_.setAccountBalance(id, draft.balanceMinor);
  });
}

void AccountRepository::saveEdit(const Account& opened, const AccountDraft& before, const AccountDraft& after) {
  db_.transaction([&] {
    // What the editor shows of an account: its editable fields and the balance.
    auto shown = [&](const AccountDraft& d) {
      AccountsCompanion c = editableFields(d, resolveKindAndGroup(opened.ledgerId, d));
      c.set(&Account::balanceMinor, d.balanceMinor);
      return c;
    };
    db::saveOverOpened(db_, opened, shown(before), shown(after), db::EditMessages::of("账户"),
                       [&](const Account& merged) { update(merged.id, AccountDraft::fromAccount(merged)); });
  });
}

void AccountRepository::setBalance(int64_t id, int64_t balanceMinor, const std::optional<std::string>& latestPrice) {
  // The door refuses a price below 0, a market value or a balance past the bound, in its words.
  db_.transaction([&] {
    if (latestPrice) db::update(db_, AccountsCompanion().set(&Account::latestPrice, *latestPrice), "WHERE id = ?", id);
    db_.setAccountBalance(id, balanceMinor);
  });
}

int64_t AccountRepository::setHidden(int64_t id, bool hidden) { return setPlacement(id, hidden, std::nullopt); }

int64_t AccountRepository::setPlacement(int64_t id, std::optional<bool> hidden, std::optional<int64_t> sortOrder) {
  AccountsCompanion c;
  if (hidden) c.set(&Account::hidden, *hidden);
  if (sortOrder) c.set(&Account::sortOrder, *sortOrder);
  if (!hidden && !sortOrder) return 0;
  return db::update(db_, c, "WHERE id = ?", id);
}

void AccountRepository::remove(int64_t id) {
  const bool usedByTx =
      db_.queryInt("SELECT 1 FROM transactions WHERE account_id = ? OR to_account_id = ? LIMIT 1", id, id)
          .has_value();
  const bool usedByRule =
      db_.queryInt("SELECT 1 FROM recurring_rules WHERE account_id = ? OR to_account_id = ? LIMIT 1", id, id)
          .has_value();
  if (usedByTx || usedByRule) throw StateError(kInUseMessage);
  db::deleteWhere<Account>(db_, "WHERE id = ?", id);
}

void AccountRepository::removeShown(const Account& shown) {
  db::removeOverShown(db_, shown, "账户", [&](const Account& row) { remove(row.id); });
}

}  // namespace vellumar
