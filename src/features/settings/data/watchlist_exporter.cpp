/*
 * Writes a watch-list JSON file of the current ledger's accounts and open positions into a folder,
 * by default only on Apple platforms. WatchlistExporter::run serializes requests: a call during a
 * running pass only flags another pass, and the running loop repeats once until no flag is left.
 * once checks support, the export setting, the folder and the current ledger, builds the payload,
 * skips an unchanged payload written recently, writes through a temporary file and a rename, and
 * stores the time or the error text in settings. Stores are either the exporter's own or built per
 * call over a database by runOn; hooks replace the folder, support check, clock and ledger lookup.
 */
#include "features/settings/data/watchlist_exporter.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/table.h"
#include "core/storage/atomic_file.h"
#include "core/utils/clock.h"
#include "core/utils/text.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/settings/domain/watchlist_folder.h"
#include "features/settings/domain/watchlist_payload.h"
#include "features/trade/domain/trade_position.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

// A fixed name, so each pass finds and removes the temporary file a broken earlier pass left in
// the same folder.
constexpr const char* kTemporaryFileName = "watchlist.json.tmp";

// The latest buy of every market and symbol (trade date, then the larger id).
std::map<std::pair<TradeMarket, std::string>, const TradeRecord*> latestBuys(const std::vector<TradeRecord>& trades) {
  std::map<std::pair<TradeMarket, std::string>, const TradeRecord*> out;
  for (const TradeRecord& t : trades) {
    if (t.side != TradeSide::buy) continue;
    // operator[] inserts a null pointer for a new key, which the test below replaces. Example: two
    // buys on the same date with ids 5 and 7 keep id 7.
    const TradeRecord*& slot = out[{t.market, t.symbol}];
    if (!slot || std::tie(t.tradeDate, t.id) > std::tie(slot->tradeDate, slot->id)) slot = &t;
  }
  // The pointers point into `trades`, so the map is usable only while that vector lives, as it
  // does throughout payload.
  return out;
}

}  // namespace

bool watchlistExportSupported() {
#ifdef __APPLE__
  return true;
#else
  return false;
#endif
}

std::optional<std::string> defaultWatchlistDirectory() {
  if (!watchlistExportSupported()) return std::nullopt;
  const char* home = std::getenv("HOME");
  // An unset or empty HOME gives no folder, which once records as kNoFolderError.
  if (!home || !*home) return std::nullopt;
  return watchlistDirectory(home);
}

void writeWatchlistAtomically(const fs::path& folder, const nlohmann::ordered_json& payload) {
  fs::create_directories(folder);
  const fs::path temp = folder / kTemporaryFileName;
  const fs::path target = folder / kWatchlistFileName;
  const std::string bytes = watchlistFileText(payload);
  // A stale temporary file of an interrupted pass goes first; removing a link never touches what
  // it points to, so the new file is always our own.
  std::error_code ec;
  // Removing a file that does not exist is no error, so only a real failure throws here.
  fs::remove(temp, ec);
  if (ec) throw fs::filesystem_error("cannot remove", temp, ec);
  // A false return is reported as EEXIST on the temporary path.
  if (!writeNewFile(temp, bytes))
    throw fs::filesystem_error("the file exists already", temp, std::error_code(EEXIST, std::generic_category()));
  // The rename replaces the target in one step, so a reader sees either the old file or the new
  // one.
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    // The temporary file is removed with its own error ignored, so the rename's error is the one
    // thrown.
    fs::remove(temp, ignored);
    throw fs::filesystem_error("cannot replace", target, ec);
  }
  syncPath(folder);
}

std::string watchlistErrorText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const fs::filesystem_error& e) {
    // A filesystem error with a code shows the number, for instance code 13 gives "写入清单失败（13）"; a
    // zero code gives the text without it.
    if (e.code().value() != 0) return "写入清单失败（" + std::to_string(e.code().value()) + "）";
    return "写入清单失败";
  } catch (...) {
  }
  // Any other exception, and a null pointer, end with the general text.
  return "导出失败";
}

WatchlistForm storedWatchlistForm(const SettingsRepository& settings) {
  return WatchlistForm::fromStored(settings.get(kWatchlistRemindDaysKey), settings.get(kWatchlistDailyMovePctKey),
                                   settings.get(kWatchlistMonthlyReviewDayKey));
}

void storeWatchlistForm(SettingsRepository& settings, const WatchlistForm& form) {
  settings.set(kWatchlistDailyMovePctKey, std::to_string(form.dailyMovePct));
  settings.set(kWatchlistRemindDaysKey, form.storedRemindDays());
  settings.set(kWatchlistMonthlyReviewDayKey, std::to_string(form.monthlyReviewDay));
}

WatchlistExporter::WatchlistExporter(SettingsRepository& settings, AccountRepository& accounts,
                                     TradeRepository& trades, WatchlistExporterHooks hooks)
    : WatchlistExporter(std::move(hooks)) {
  settings_ = &settings;
  accounts_ = &accounts;
  trades_ = &trades;
}

WatchlistExporter::WatchlistExporter(WatchlistExporterHooks hooks) : hooks_(std::move(hooks)) {
  // Missing hooks get defaults, so later calls invoke them without checking.
  if (!hooks_.folder) hooks_.folder = defaultWatchlistDirectory;
  if (!hooks_.isSupported) hooks_.isSupported = watchlistExportSupported;
  if (!hooks_.now) hooks_.now = [] { return clock::now(); };
}

WatchlistExporter::Stores WatchlistExporter::own() {
  if (!settings_) throw std::logic_error("this watch-list exporter has no stores of its own");
  // Only settings_ is checked; the store constructor sets all three together.
  return {*settings_, *accounts_, *trades_};
}

bool WatchlistExporter::isSupported() const { return hooks_.isSupported(); }

DateTime WatchlistExporter::now() const { return hooks_.now(); }

int WatchlistExporter::passes() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

int WatchlistExporter::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

nlohmann::ordered_json WatchlistExporter::payload(int64_t ledgerId, const DateTime& at) {
  return payload(own(), ledgerId, at);
}

void WatchlistExporter::runOn(bool force, AppDatabase& db) {
  SettingsRepository settings(db);
  AccountRepository accounts(db);
  TradeRepository trades(db);
  // The stores are locals of this call and live only until run returns.
  run(force, {settings, accounts, trades});
}

std::optional<int64_t> WatchlistExporter::currentLedgerId(const Stores& stores) const {
  // A hook wins; otherwise the ledger named by the current-ledger setting is read, and none gives
  // no id.
  if (hooks_.currentLedgerId) return hooks_.currentLedgerId();
  const auto ledger = db::queryOne<Ledger>(stores.settings.database(), LedgerRepository::kCurrentLedgerSql,
                                           LedgerRepository::kCurrentLedgerKey);
  if (!ledger) return std::nullopt;
  return ledger->id;
}

nlohmann::ordered_json WatchlistExporter::payload(const Stores& stores, int64_t ledgerId, const DateTime& at) {
  std::vector<WatchAccountInput> accounts;
  for (const Account& a : stores.accounts.listAll(ledgerId))
    accounts.push_back({a.name, a.kind == AccountKind::liability, a.institution, a.maturityDate});

  const std::vector<TradeRecord> trades = stores.trades.listAll(ledgerId);
  const auto buys = latestBuys(trades);
  std::vector<WatchPositionInput> positions;
  for (const TradePosition& p : positionsOf(trades)) {
    // A position's currency comes from the latest buy of its market and symbol, trimmed; with no
    // buy, or a blank text, it stays CNY.
    std::string currency = "CNY";
    if (const auto it = buys.find({p.market, p.symbol}); it != buys.end()) {
      std::string trimmed = text::trim(it->second->currency, true);
      if (!trimmed.empty()) currency = std::move(trimmed);
    }
    positions.push_back({std::string(watchMarketCode(p.market)), p.symbol, p.name, std::move(currency), p.watch,
                         p.stopLoss, p.takeProfit});
  }
  return buildWatchlist(accounts, at, positions, storedWatchlistForm(stores.settings), at);
}

void WatchlistExporter::run(bool force, const Stores& stores) {
  {
    std::lock_guard lock(mutex_);
    // A second caller returns at once without waiting; its force flag, if set, is carried into the
    // extra pass.
    if (running_) {
      // The running loop carries this request out as one more pass.
      againRequested_ = true;
      if (force) forceRequested_ = true;
      return;
    }
    running_ = true;
  }
  bool passForce = force;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      // Flags are cleared before each pass, so any number of requests arriving during the pass
      // lead to exactly one more pass.
      againRequested_ = false;
      forceRequested_ = false;
    }
    once(passForce, stores);
    std::lock_guard lock(mutex_);
    // The next pass is forced only when some request during this pass asked for it.
    passForce = forceRequested_;
    if (!againRequested_) {
      running_ = false;
      return;
    }
  }
}

void WatchlistExporter::once(bool force, const Stores& stores) {
  {
    std::lock_guard lock(mutex_);
    ++passes_;
  }
  try {
    if (!isSupported()) return;
    // Without force, the export runs only when the setting is exactly "on".
    if (!force && stores.settings.get(kWatchlistExportKey) != std::optional<std::string>("on")) return;

    const std::optional<std::string> folder = hooks_.folder();
    if (!folder || folder->empty()) {
      rememberError(stores, kNoFolderError);
      return;
    }
    const std::optional<int64_t> ledgerId = currentLedgerId(stores);
    if (!ledgerId) {
      rememberError(stores, kNoLedgerError);
      return;
    }

    const nlohmann::ordered_json doc = payload(stores, *ledgerId, now());
    std::string key = watchlistContentKey(doc);
    const DateTime at = now();
    // lastContentKey_ and lastWriteAt_ are touched only inside the single running loop, so they
    // need no lock. An unchanged payload is rewritten once kUnchangedRewriteMs has passed since
    // the last write.
    if (!force && lastContentKey_ == key && lastWriteAt_ && at.ms - lastWriteAt_->ms < kUnchangedRewriteMs) return;

    writeWatchlistAtomically(*folder, doc);
    // Updated only after a successful write, so a failed write never suppresses the next attempt.
    lastContentKey_ = std::move(key);
    lastWriteAt_ = at;
    {
      std::lock_guard lock(mutex_);
      ++writes_;
    }
    // A failure in these settings writes reaches the catch below and is stored as an error, even
    // though the file has been written.
    stores.settings.set(kWatchlistLastExportAtKey, formatWatchTime(now()));
    stores.settings.remove(kWatchlistLastExportErrorKey);
  } catch (...) {
    // rememberError swallows its own failure, so a pass ends without throwing from here.
    rememberError(stores, watchlistErrorText(std::current_exception()));
  }
}

void WatchlistExporter::rememberError(const Stores& stores, const std::string& text) {
  try {
    stores.settings.set(kWatchlistLastExportErrorKey, text);
  } catch (...) {
    // The status cannot be stored either; the next pass tries again.
  }
}

}  // namespace vellumar
