#pragma once
// The exchange-rate rows (table fx_rates: CNY per unit of each currency as decimal text), the
// settings `fx_auto` and `fx_source`, the table every conversion goes through, staleness and the
// refresh from the rate service.
//
// Usage:
//   FxRepository fx(db);                       // cheap: holds the database and a settings store
//   FxTable table = fx.loadTable();
//   fx.upsert("USD", "7.1", /*manual=*/true);  // a rate typed by hand; removes fx_source
//   int written = fx.refreshFromNetwork();     // blocking network call: run it on a worker thread
//                                              // with its own connection; throws StateError
//   auto rates = watchFxRates(db);          // watchers: recompute after every change of fx_rates
//   auto sub = rates->listen([](const auto& r) { if (r.ok()) show(*r.value); });
//
// The service's base address is the program's own (fxServiceUrl), never a ledger's; the
// time-outs are parameters of the repository. A refresh run on a worker's own connection is not
// seen by the watchers of another connection: mark "fx_rates" and "app_settings" changed there
// once it is done.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "core/db/settings_repository.h"
#include "core/money/fx_table.h"
#include "core/utils/date_time.h"
#include "features/settings/data/fx_fetcher.h"

namespace vellumar {

inline constexpr const char* kFxAutoKey = "fx_auto";
inline constexpr const char* kFxSourceKey = "fx_source";
// A rate written longer ago than this (strictly) makes the table stale.
inline constexpr int64_t kFxStaleAfterMs = 24LL * 60 * 60 * 1000;

class FxRepository {
 public:
  using FetchFunction = std::function<std::map<std::string, std::string>(const std::vector<std::string>& codes,
                                                                         const FxFetchOptions& options)>;
  struct Limits {
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{10000};
  };

  explicit FxRepository(db::Database& db) : FxRepository(db, Limits{}) {}
  FxRepository(db::Database& db, Limits limits);

  // All rows, ordered by currency.
  std::vector<FxRate> listAll() const;
  // All rows in the order the table gives them (no ordering asked for): the order the snapshot
  // lists the rates in.
  std::vector<FxRate> listAsRead() const;
  FxTable loadTable() const;
  // Rows to a table; a rate text that is not a decimal number is left out (the currency then
  // counts as without rate).
  static FxTable toTable(const std::vector<FxRate>& rows);

  // Inserts or replaces the currency's row; the text is stored as given. The time stamp is
  // updatedAt, else now. A manual write removes fx_source. A currency that is no currency code
  // is refused (ArgumentError kCurrencyCodeMessage), and so is a rate the rule of
  // core/money/fx_rate_rule.h refuses (ArgumentError with its words); nothing is written then.
  void upsert(const std::string& currency, const std::string& cnyPerUnit, bool manual = false,
              std::optional<DateTime> updatedAt = std::nullopt);
  // Rows deleted (0 or 1); fx_source stays.
  int remove(const std::string& currency);
  // The delete of a rate as the list showed it: nothing when it is gone; RowChangedError
  // "汇率已被其他程序修改，未删除" when the stored rate or its time differs from `shown`; else remove.
  void removeShown(const FxRate& shown);

  void setAutoUpdate(bool on);
  // False only when fx_auto is exactly "off".
  bool autoUpdateEnabled() const;

  // Codes of every rate row and every account (all ledgers) other than CNY, in code-unit order.
  std::vector<std::string> foreignCurrencies() const;
  bool isStale() const;

  // Asks the service for every foreign currency at once and writes the rates it priced; returns
  // their number. No foreign currency: 0, and no request. A failed fetch writes nothing.
  // A set cancel token stops the request and throws net::HttpError (Cancelled); nothing is written.
  // A quote the rate rule refuses is not written: its code goes to `refused` (when given) and the
  // currency keeps the rate it had.
  int refreshFromNetwork(const net::CancelToken& cancel = net::CancelToken(),
                         std::vector<std::string>* refused = nullptr);
  void refreshIfAutoAndStale(const net::CancelToken& cancel = net::CancelToken());

  // The base address asked (fxServiceUrl).
  std::string serviceUrl() const;

  // For tests and other services: replaces the fetch (default fetchCnyPerUnit).
  void setFetchFunction(FetchFunction fetch) { fetch_ = std::move(fetch); }

 private:
  db::Database& db_;
  SettingsRepository settings_;
  Limits limits_;
  FetchFunction fetch_;
};

// Core watchers over one database; they recompute after every committed change of their table.
using FxRatesWatcher = db::QueryWatcher<std::vector<FxRate>>;
// The table is shared by everyone who reads this watcher's current value, as one "current table":
// its `missing` set collects the lookups of all of them.
using FxTableWatcher = db::QueryWatcher<std::shared_ptr<FxTable>>;
using FxSourceWatcher = db::QueryWatcher<std::optional<std::string>>;
using FxAutoWatcher = db::QueryWatcher<bool>;

std::unique_ptr<FxRatesWatcher> watchFxRates(db::Database& db);
std::unique_ptr<FxTableWatcher> watchFxTable(db::Database& db);
std::unique_ptr<FxSourceWatcher> watchFxSource(db::Database& db);
std::unique_ptr<FxAutoWatcher> watchFxAuto(db::Database& db);

}  // namespace vellumar
