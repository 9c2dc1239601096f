#include "features/recurring/data/recurring_repository.h"

#include <algorithm>

#include "core/db/row_edit.h"
#include "core/db/tables/accounts.h"
#include "core/errors.h"
#include "core/money/currency_code.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/recurring/domain/due_months.h"
#include "features/settings/data/fx_repository.h"

namespace vellumar {

RecurringRepository::RecurringRepository(AppDatabase& db, TransactionRepository transactions)
    : db_(db), transactions_(transactions) {
  fxSource_ = [&db] { return FxRepository(db).loadTable(); };
}

std::optional<std::string> RecurringRepository::refusalOf(int64_t ledgerId, const RecurringDraft& draft) {
  try {
    db::checkInsert(db_, db::tableOf<RecurringRule>(), draft.toCompanion(ledgerId).values());
  } catch (const db::InvalidDataError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

int64_t RecurringRepository::add(int64_t ledgerId, const RecurringDraft& draft) {
  return db::insert(db_, draft.toCompanion(ledgerId));
}

int64_t RecurringRepository::update(int64_t id, int64_t ledgerId, const RecurringDraft& draft) {
  return db::update(db_, draft.toCompanion(ledgerId), "WHERE \"id\" = ?", id);
}

void RecurringRepository::saveEdit(const RecurringRule& opened, const RecurringDraft& before,
                                   const RecurringDraft& after) {
  db::saveOverOpened(db_, opened, before.toCompanion(opened.ledgerId), after.toCompanion(opened.ledgerId), db::EditMessages::of("周期规则"),
                     [&](const RecurringRule& merged) {
                       update(merged.id, merged.ledgerId, RecurringDraft::fromRule(merged));
                     });
}

void RecurringRepository::removeShown(const RecurringRule& shown) {
  db::removeOverShown(db_, shown, "周期规则", [&](const RecurringRule& row) { remove(row.id); });
}

int64_t RecurringRepository::remove(int64_t id) {
  return db::deleteWhere<RecurringRule>(db_, "WHERE \"id\" = ?", id);
}

void RecurringRepository::setActive(int64_t id, bool active) {
  db::update(db_, RecurringRulesCompanion().set(&RecurringRule::active, active), "WHERE \"id\" = ?", id);
}

std::optional<RecurringRule> RecurringRepository::byId(int64_t id) {
  return db::selectOne<RecurringRule>(db_, "WHERE \"id\" = ?", id);
}

std::vector<RecurringRule> RecurringRepository::listAll(int64_t ledgerId) {
  return db::select<RecurringRule>(db_, "WHERE \"ledger_id\" = ? ORDER BY \"id\"", ledgerId);
}

std::unique_ptr<RecurringRulesWatcher> RecurringRepository::watch(int64_t ledgerId) {
  return std::make_unique<RecurringRulesWatcher>(db_, std::vector<std::string>{"recurring_rules"},
                                                 [&db = db_, ledgerId] { return RecurringRepository(db).listAll(ledgerId); });
}

TxDraft RecurringRepository::draftFor(const RecurringRule& rule, const std::string& key) {
  const DateTime month = parseMonthKey(key);
  const bool transfer = rule.type == TxType::transfer;
  TxDraft d;
  d.type = rule.type;
  d.amountMinor = rule.amountMinor;
  d.occurredAt = DateTime::local(month.year(), month.month(), rule.dayOfMonth, 9, 0);
  d.currency = rule.currency;
  d.categoryId = transfer ? std::nullopt : rule.categoryId;
  d.accountId = rule.accountId;
  d.toAccountId = transfer ? rule.toAccountId : std::nullopt;
  d.note = rule.note ? *rule.note : rule.name;
  d.recurringRuleId = rule.id;
  return d;
}

RecurringRepository::Outcome RecurringRepository::bookMonth(int64_t ruleId, const std::string& key,
                                                            const DateTime& now, std::optional<FxTable>& fx,
                                                            std::vector<std::string>& missing,
                                                            std::string& refusal) {
  return db_.transaction([&] {
    // Read again under the write lock: another run may have booked this month or changed the rule.
    const auto rule = db::selectOne<RecurringRule>(db_, "WHERE \"id\" = ?", ruleId);
    if (!rule || !rule->active) return Outcome::StopRule;
    // The rule as it is now must pass the checks it passed when it was stored.
    if (auto message = refusalOf(rule->ledgerId, RecurringDraft::fromRule(*rule))) {
      refusal = *message;
      return Outcome::Refused;
    }
    const auto due = dueMonths(static_cast<int>(rule->dayOfMonth), rule->lastRunMonth, now, rule->startMonth);
    if (std::find(due.begin(), due.end(), key) == due.end()) return Outcome::NotDue;

    TxDraft draft = draftFor(*rule, key);
    if (draft.type == TxType::transfer && draft.toAccountId) {
      // The target account keeps its own currency: the arriving amount is converted.
      const auto target = db::selectOne<Account>(db_, "WHERE \"id\" = ?", *draft.toAccountId);
      if (target && target->currency != draft.currency) {
        if (!fx) fx = fxSource_();
        // Without a rate the conversion would book one to one; the month waits for the rate.
        for (const std::string& code : {draft.currency, target->currency}) {
          const auto rate = fx->rates().find(code);
          if (code != "CNY" && (rate == fx->rates().end() || rate->second.isZero())) missing.push_back(code);
        }
        if (!missing.empty()) return Outcome::MissingRate;
        draft.toAmountMinor = fx->convert(draft.amountMinor, draft.currency, target->currency);
      }
    }
    // A rule that cannot give a valid transaction (the rules of every transaction, an account or
    // category that is not the ledger's, a balance the booking would take past the amount bound)
    // books nothing and says why; the other rules go on.
    if (auto message = transactions_.refusalOf(rule->ledgerId, draft)) {
      refusal = *message;
      return Outcome::Refused;
    }
    try {
      transactions_.add(rule->ledgerId, draft);
    } catch (const ArgumentError& e) {
      refusal = e.what();
      return Outcome::Refused;
    }
    db::update(db_, RecurringRulesCompanion().set(&RecurringRule::lastRunMonth, std::optional<std::string>(key)),
               "WHERE \"id\" = ?", ruleId);
    return Outcome::Booked;
  });
}

RecurringRepository::DueRun RecurringRepository::runDueReport() {
  const DateTime now = clock::now();
  DueRun run;
  std::optional<FxTable> fx;  // loaded once per run, only when a transfer crosses currencies
  const auto rules = db::select<RecurringRule>(db_, "WHERE \"active\" = 1 ORDER BY \"id\"");
  for (const auto& rule : rules) {
    // A rule the store would refuse now (one an earlier build or another program stored: day 31,
    // which would book November's entry on 1 December; a start month "2026-13") books nothing and
    // is named, whether or not a month is due.
    if (auto message = refusalOf(rule.ledgerId, RecurringDraft::fromRule(rule))) {
      run.refused.push_back(RefusedRule{rule.id, rule.name, *message});
      continue;
    }
    for (const auto& key : dueMonths(static_cast<int>(rule.dayOfMonth), rule.lastRunMonth, now, rule.startMonth)) {
      std::vector<std::string> missing;
      std::string refusal;
      const Outcome outcome = bookMonth(rule.id, key, now, fx, missing, refusal);
      if (outcome == Outcome::Refused) {
        // Later months would be refused alike: one notice for the rule.
        run.refused.push_back(RefusedRule{rule.id, rule.name, refusal});
        break;
      }
      if (outcome == Outcome::MissingRate) {
        // Later months need the same rate: the rule waits whole, and the user learns which.
        run.held.push_back(HeldRule{rule.id, rule.name, missing});
        break;
      }
      if (outcome == Outcome::StopRule) break;
      if (outcome == Outcome::Booked) ++run.booked;
    }
  }
  return run;
}

std::string heldRuleMessage(const RecurringRepository::HeldRule& rule) {
  std::string codes;
  for (const auto& c : rule.missingCurrencies) codes += (codes.empty() ? "" : "、") + c;
  return "周期规则「" + rule.name + "」缺少 " + codes + " 的汇率，到期的月份暂未补记；补上汇率后会补记";
}

std::string refusedRuleMessage(const RecurringRepository::RefusedRule& rule) {
  return "周期规则「" + rule.name + "」未能补记：" + rule.reason;
}

std::vector<std::string> dueRunNotices(const RecurringRepository::DueRun& run) {
  std::vector<std::string> out;
  for (const auto& held : run.held) out.push_back(heldRuleMessage(held));
  for (const auto& refused : run.refused) out.push_back(refusedRuleMessage(refused));
  return out;
}

}  // namespace vellumar
