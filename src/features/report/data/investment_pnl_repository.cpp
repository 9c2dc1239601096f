#include "features/report/data/investment_pnl_repository.h"

#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

std::vector<InvestmentPnl> listOf(db::Database& db, int64_t ledgerId) {
  // id last only makes records that share year and channel come back in a stable order.
  return db::select<InvestmentPnl>(db, "WHERE \"ledger_id\" = ? ORDER BY \"year\" DESC, \"channel\", \"id\"",
                                   ledgerId);
}

}  // namespace

int64_t InvestmentPnlRepository::save(const InvestmentPnlInput& input) {
  InvestmentPnlsCompanion row;
  row.set(&InvestmentPnl::ledgerId, input.ledgerId)
      .set(&InvestmentPnl::year, input.year)
      .set(&InvestmentPnl::channel, text::trim(input.channel))
      .set(&InvestmentPnl::assetClass, text::trim(input.assetClass))
      .set(&InvestmentPnl::principalMinor, input.principalMinor)
      .set(&InvestmentPnl::pnlMinor, input.pnlMinor)
      .set(&InvestmentPnl::note, text::trimOrNone(input.note))
      .set(&InvestmentPnl::updatedAt, clock::now());
  if (!input.id) return db::insert(db_, row);
  // A record deleted meanwhile (in another window or by an agent) must not look saved.
  if (db::update(db_, row, "WHERE \"id\" = ?", *input.id) == 0) throw ArgumentError(kMissingMessage);
  return *input.id;
}

int64_t InvestmentPnlRepository::remove(int64_t id) {
  return db::deleteWhere<InvestmentPnl>(db_, "WHERE \"id\" = ?", id);
}

std::vector<InvestmentPnl> InvestmentPnlRepository::list(int64_t ledgerId) { return listOf(db_, ledgerId); }

std::unique_ptr<InvestmentPnlsWatcher> InvestmentPnlRepository::watch(int64_t ledgerId) {
  db::Database& db = db_;
  return std::make_unique<InvestmentPnlsWatcher>(db, std::vector<std::string>{"investment_pnls"},
                                                 [&db, ledgerId] { return listOf(db, ledgerId); });
}

}  // namespace vellumar
