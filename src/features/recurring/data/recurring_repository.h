#pragma once
// Recurring rules: their writes, the watched list of a ledger, and the booking of due months.
//
//   RecurringRepository repo(db);
//   int64_t id = repo.add(ledgerId, draft);
//   repo.setActive(id, false);
//   int booked = repo.runDue();          // every active rule of every ledger, at clock::now()
//   auto w = repo.watch(ledgerId);       // recomputes after every recurring_rules write
//
// Booking a month and moving the rule's last booked month happen in one database transaction that
// first re-reads the rule, so a crash between the two, a second run in this process or a run of
// another process never books a month twice.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "core/money/fx_table.h"
#include "features/recurring/domain/recurring_draft.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/domain/tx_draft.h"

namespace vellumar {

using RecurringRulesWatcher = db::QueryWatcher<std::vector<RecurringRule>>;

class RecurringRepository {
 public:
  explicit RecurringRepository(AppDatabase& db) : RecurringRepository(db, TransactionRepository(db)) {}
  RecurringRepository(AppDatabase& db, TransactionRepository transactions);

  // The rule through the table's door, so a rule that could never book is never made: its values,
  // its ledger, its accounts and category rows of that ledger (the category of the rule's type),
  // in its account's currency. A refusal is an ArgumentError with the rule's one text; nothing is
  // written. Returns the new id.
  int64_t add(int64_t ledgerId, const RecurringDraft& draft);
  // The refusal add would give for the draft as a new rule (the booking asks it of a stored rule:
  // one an earlier build kept on day 31 books nothing), or nothing.
  std::optional<std::string> refusalOf(int64_t ledgerId, const RecurringDraft& draft);
  // Rewrites the rule's fields; keeps active and last_run_month. What the draft changes is checked
  // over the stored rule (a day 31 an earlier build kept stays while the edit leaves it). Returns
  // rows changed (0: no rule).
  int64_t update(int64_t id, int64_t ledgerId, const RecurringDraft& draft);
  // The rule editor's save: the fields that differ between `before` and `after` (the drafts of its
  // fields when it opened and now) written over the stored rule through update, or nothing when
  // none differs. When the stored rule no longer equals `opened` in a field the editor writes,
  // nothing is written and RowChangedError says so. The switch and the last booked month are no
  // field of the editor: a booking meanwhile is no change to it.
  void saveEdit(const RecurringRule& opened, const RecurringDraft& before, const RecurringDraft& after);
  // Deletes the rule ("delete"); the transactions it booked stay. Returns rows deleted.
  int64_t remove(int64_t id);
  // The window's delete over the row as the person saw it: a row changed since is not deleted
  // (RowChangedError "周期规则已被其他程序修改，未删除"); a row gone is nothing to do.
  void removeShown(const RecurringRule& shown);
  // Writes only the active column; an unknown id changes nothing.
  void setActive(int64_t id, bool active);

  std::optional<RecurringRule> byId(int64_t id);
  // All rules of the ledger, active or not, in the order of creation.
  std::vector<RecurringRule> listAll(int64_t ledgerId);
  std::unique_ptr<RecurringRulesWatcher> watch(int64_t ledgerId);

  // A rule whose due months were not booked because an exchange rate is missing.
  struct HeldRule {
    int64_t id = 0;
    std::string name;
    std::vector<std::string> missingCurrencies;  // in the order of the transfer: source, target
  };
  // A rule whose due month could not be booked because the transaction it gives is refused (a
  // category deleted since, a balance the booking would take past the amount bound, ...).
  struct RefusedRule {
    int64_t id = 0;
    std::string name;
    std::string reason;
  };
  struct DueRun {
    int booked = 0;
    std::vector<HeldRule> held;
    std::vector<RefusedRule> refused;  // once per rule and run
  };

  // Books every due month of every active rule of every ledger; returns the number booked.
  // A rule that cannot give a valid transaction stops at that month and is listed as refused with
  // the reason; the other rules go on. A database error ends the run
  // (months booked before it stay booked and marked). A transfer into an account of another
  // currency is booked only when both currencies have a rate: without one its months stay due and
  // the run lists the rule as held.
  DueRun runDueReport();
  int runDue() { return runDueReport().booked; }

  // The transaction a rule books for a month key (dated that month's day at 09:00 local time),
  // before any currency conversion of a transfer's arriving amount.
  static TxDraft draftFor(const RecurringRule& rule, const std::string& monthKey);

  // Where the exchange-rate table for cross-currency transfers comes from (default: the stored rates).
  void setFxTableSource(std::function<FxTable()> source) { fxSource_ = std::move(source); }

 private:
  enum class Outcome { Booked, NotDue, StopRule, MissingRate, Refused };
  Outcome bookMonth(int64_t ruleId, const std::string& key, const DateTime& now, std::optional<FxTable>& fx,
                    std::vector<std::string>& missing, std::string& refusal);

  AppDatabase& db_;
  TransactionRepository transactions_;  // holds only the database
  std::function<FxTable()> fxSource_;
};

// "周期规则「房租」缺少 USD 的汇率，到期的月份暂未补记；补上汇率后会补记" for the start-up message.
std::string heldRuleMessage(const RecurringRepository::HeldRule& rule);
// "周期规则「房租」未能补记：账户不属于该账本：id=5" for the start-up message and "立即检查".
std::string refusedRuleMessage(const RecurringRepository::RefusedRule& rule);
// The parts of a run's message after its count: each held rule, then each refused one.
std::vector<std::string> dueRunNotices(const RecurringRepository::DueRun& run);

}  // namespace vellumar
