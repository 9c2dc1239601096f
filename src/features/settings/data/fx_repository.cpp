/*
 * Keeps the fx_rates rows and the fx_auto and fx_source settings, and refreshes rates through a
 * replaceable fetch function. refreshFromNetwork gathers foreign codes from rate rows and
 * accounts, calls fetch_ with the program's service address and the repository's time-outs, writes
 * each accepted quote through upsert under one shared time stamp, then records the source host and
 * date. isStale and autoUpdateEnabled decide whether refreshIfAutoAndStale runs a refresh. The
 * watch functions build query watchers whose recompute lambdas hold the database by reference, so
 * the database must outlive the watchers.
 */
#include "features/settings/data/fx_repository.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/db/fx_rates.h"
#include "core/db/row_edit.h"
#include "core/db/table.h"
#include "core/errors.h"
#include "core/money/currency_code.h"
#include "core/money/decimal.h"
#include "core/money/fx_rate_rule.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

constexpr const char* kBaseCurrency = "CNY";

// Shared by listAll and the watchers, so both read the rows the same way.
std::vector<FxRate> readRates(db::Database& db) { return readFxRates(db); }

}  // namespace

FxRepository::FxRepository(db::Database& db, Limits limits)
    : db_(db),
      settings_(db),
      limits_(limits),
      fetch_([](const std::vector<std::string>& codes, const FxFetchOptions& options) {
        return fetchCnyPerUnit(codes, options);
      }) {}

std::vector<FxRate> FxRepository::listAll() const { return readRates(db_); }

std::vector<FxRate> FxRepository::listAsRead() const { return db::select<FxRate>(db_, ""); }

FxTable FxRepository::loadTable() const { return toTable(listAll()); }

FxTable FxRepository::toTable(const std::vector<FxRate>& rows) { return fxTableOf(rows); }

void FxRepository::upsert(const std::string& currency, const std::string& cnyPerUnit, bool manual,
                          std::optional<DateTime> updatedAt) {
  // The door refuses a currency that is no code and a rate outside the rate rule, in its words.
  FxRatesCompanion row;
  row.set(&FxRate::currency, currency)
      .set(&FxRate::cnyPerUnit, cnyPerUnit)
      .set(&FxRate::updatedAt, updatedAt.value_or(clock::now()));
  db::upsert(db_, row);
  // A network write leaves fx_source alone; refreshFromNetwork sets it after its loop.
  if (manual) settings_.remove(kFxSourceKey);
}

int FxRepository::remove(const std::string& currency) {
  // The currency is bound as a parameter, not spliced into the SQL; the return is the count of
  // deleted rows.
  return static_cast<int>(db::deleteWhere<FxRate>(db_, "WHERE \"currency\" = ?", currency));
}

void FxRepository::removeShown(const FxRate& shown) {
  db::removeOverShown(db_, shown, "汇率", [&](const FxRate& row) { remove(row.currency); });
}

void FxRepository::setAutoUpdate(bool on) { settings_.setOn(kFxAutoKey, on); }

bool FxRepository::autoUpdateEnabled() const { return settings_.isOn(kFxAutoKey, /*defaultOn=*/true); }

std::vector<std::string> FxRepository::foreignCurrencies() const {
  std::set<std::string> codes;
  // UNION ALL keeps duplicates across both tables and all ledgers; the set below removes them.
  auto st = db_.prepare("SELECT \"currency\" FROM \"fx_rates\" UNION ALL SELECT \"currency\" FROM \"accounts\"");
  while (st.step()) {
    std::string code = st.columnText(0);
    // An account of an older version may carry a text that is no currency code: no rate is
    // asked or stored for it.
    if (code != kBaseCurrency && normalizeCurrencyCode(code)) codes.insert(std::move(code));
  }
  std::vector<std::string> out(codes.begin(), codes.end());
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return text::lessUtf16(a, b); });
  return out;
}

bool FxRepository::isStale() const {
  // Example: at now = 1,000,000,000 ms the cutoff is 913,600,000; a rate stamped exactly then is
  // not stale, one a millisecond older is.
  const int64_t cutoff = clock::nowMs() - kFxStaleAfterMs;
  bool sawRate = false;
  for (const FxRate& row : listAll()) {
    if (row.currency == kBaseCurrency) continue;
    // The first old foreign rate settles it without reading further rows.
    if (row.updatedAt.ms < cutoff) return true;
    sawRate = true;
  }
  if (sawRate) return false;
  // No foreign rate rows at all: stale only when some account uses a foreign currency, so a first
  // fetch still happens.
  return !foreignCurrencies().empty();
}

std::string FxRepository::serviceUrl() const { return fxServiceUrl(); }

int FxRepository::refreshFromNetwork(const net::CancelToken& cancel, std::vector<std::string>* refused) {
  const std::vector<std::string> codes = foreignCurrencies();
  // Nothing to ask for: no request, and fx_source is left as it was.
  if (codes.empty()) return 0;
  // One time stamp serves every written row and the fx_source text.
  const DateTime now = clock::now();

  FxFetchOptions options;
  options.baseUrl = serviceUrl();
  options.connectTimeout = limits_.connectTimeout;
  options.receiveTimeout = limits_.receiveTimeout;
  options.cancel = cancel;
  // Nothing has been written before this call, so a throwing fetch leaves rows and fx_source
  // untouched.
  const std::map<std::string, std::string> priced = fetch_(codes, options);

  int written = 0;
  // Walking the asked codes, not the priced map, keeps only currencies this repository requested;
  // an unpriced code keeps its old rate.
  for (const std::string& code : codes) {
    const auto it = priced.find(code);
    if (it == priced.end()) continue;
    // A quote the rate rule refuses (a service gone wrong) keeps the rate held so far; the caller
    // names it rather than let one odd quote cost every other currency its refresh.
    if (const auto rate = Decimal::parse(it->second); !rate || fxRateProblem(*rate)) {
      if (refused) refused->push_back(code);
      continue;
    }
    upsert(code, it->second, /*manual=*/false, now);
    ++written;
  }
  // Set even when nothing was written, for instance when every quote was refused; the text is the
  // host, a space and the date.
  settings_.set(kFxSourceKey, fxServiceHost(options.baseUrl) + " " + formatDate(now));
  return written;
}

void FxRepository::refreshIfAutoAndStale(const net::CancelToken& cancel) {
  if (!autoUpdateEnabled() || !isStale()) return;
  std::vector<std::string> refused;
  // Failures of the fetch propagate to the caller; refused quotes are only reported on stderr.
  refreshFromNetwork(cancel, &refused);
  if (!refused.empty())
    std::fprintf(stderr, "vellumar: 汇率服务给出的汇率超出范围，未更新：%s\n", text::join(refused, "、").c_str());
}

std::unique_ptr<FxRatesWatcher> watchFxRates(db::Database& db) {
  return std::make_unique<FxRatesWatcher>(db, std::vector<std::string>{"fx_rates"}, [&db] { return readRates(db); });
}

std::unique_ptr<FxTableWatcher> watchFxTable(db::Database& db) {
  return std::make_unique<FxTableWatcher>(db, std::vector<std::string>{"fx_rates"}, [&db] {
    // Each recompute makes a new table, so its shared `missing` set starts empty after every
    // change of fx_rates.
    return std::make_shared<FxTable>(FxRepository::toTable(readRates(db)));
  });
}

std::unique_ptr<FxSourceWatcher> watchFxSource(db::Database& db) {
  return std::make_unique<FxSourceWatcher>(db, std::vector<std::string>{"app_settings"},
                                           [&db] { return SettingsRepository(db).get(kFxSourceKey); });
}

std::unique_ptr<FxAutoWatcher> watchFxAuto(db::Database& db) {
  return std::make_unique<FxAutoWatcher>(db, std::vector<std::string>{"app_settings"},
                                         [&db] { return SettingsRepository(db).isOn(kFxAutoKey, true); });
}

}  // namespace vellumar
