#include "features/asset_history/data/net_worth_reads.h"

#include <map>
#include <string_view>

#include "core/db/read_transaction.h"
#include "core/db/table.h"
#include "core/model/enums.h"
#include "core/money/decimal.h"
#include "features/asset_history/domain/net_worth_tally.h"

namespace vellumar {

namespace {

// A text column's bytes where SQLite keeps them, valid until the statement steps again: a name is
// copied once, into the line that is written, not first into a string of its own.
std::string_view textAt(const db::Statement& st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), i));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), i))) : std::string_view();
}

}  // namespace

NetWorth readNetWorth(db::Database& db, int64_t ledgerId, const std::string& baseCurrency,
                      const std::function<FxTable()>& fxSource, const NetWorthLineSink& line) {
  const db::ReadTransaction read(db);
  // Only what the result needs: an agent asks for this often. The rates of currencies no counted
  // account holds are neither read nor parsed, and a whole account row (every column read and
  // converted) would cost several times these few columns.
  std::optional<FxTable> fx;
  if (fxSource) {
    fx = fxSource();
  } else {
    auto rates = db.prepare(NetWorthStatements::rates);
    rates.bind(1, baseCurrency).bind(2, ledgerId);
    std::map<std::string, Decimal> parsed;
    // A rate text that is no decimal number counts as no rate, as everywhere rates are read.
    while (rates.step())
      if (auto rate = Decimal::parse(textAt(rates, 1))) parsed[rates.columnText(0)] = std::move(*rate);
    fx.emplace(std::move(parsed));
  }
  std::map<int64_t, std::string> groups;
  auto groupRows = db.prepare(NetWorthStatements::groups);
  groupRows.bind(1, ledgerId);
  while (groupRows.step()) groups[groupRows.columnInt64(0)] = groupRows.columnText(1);

  NetWorthTally tally(baseCurrency, groups, *fx);
  auto rows = db.prepare(NetWorthStatements::accounts);
  rows.bind(1, ledgerId);
  // One line for all rows, read in place: its strings keep their room, so a row costs no
  // allocation once the longest name has been seen.
  NetWorthLine written;
  while (rows.step()) {
    // A kind this build does not know fails the read, in the words of reading the whole account.
    AccountKind kind;
    if (const auto known = enums::tryFromName<AccountKind>(textAt(rows, 2))) kind = *known;
    else kind = db::ValueTraits<AccountKind>::read(rows, 2);
    written.id = rows.columnInt64(0);
    written.name.assign(textAt(rows, 1));
    written.kind.assign(enums::name(kind));
    written.currency.assign(textAt(rows, 4));
    written.balanceMinor = rows.columnInt64(5);
    tally.add(written, rows.columnOptInt64(3));
    line(written);
  }
  return tally.totals();
}

std::optional<NetWorth> readNetWorth(db::Database& db, int64_t ledgerId, const NetWorthLineSink& line) {
  const db::ReadTransaction read(db);
  std::string baseCurrency;
  {
    auto ledger = db.prepare(NetWorthStatements::ledger);
    ledger.bind(1, ledgerId);
    if (!ledger.step()) return std::nullopt;
    baseCurrency = ledger.columnText(0);
  }
  return readNetWorth(db, ledgerId, baseCurrency, nullptr, line);
}

}  // namespace vellumar
