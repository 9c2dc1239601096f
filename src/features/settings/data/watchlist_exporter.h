#pragma once
// The watch-list export: writes watchlist.json (see watchlist_payload.h) for a companion monitor
// that runs on a Mac and sends reminders by e-mail. The file goes into the user's iCloud Drive, so
// the export exists only where that folder does: everywhere else isSupported() is false and every
// pass ends at once, writing nothing and touching no setting.
//
// Usage:
//   WatchlistExporter exporter(settings, accounts, trades);            // this platform's defaults
//   exporter.exportIfEnabled();   // only when "watchlist_export" is "on"; an unchanged list is
//                                 // rewritten at most every 12 hours
//   exporter.exportNow();         // forced: ignores the switch and the unchanged-list rule
//
//   // Tests (and other platforms) replace what the platform decides:
//   WatchlistExporter e(settings, accounts, trades,
//                       {.folder = [&] { return dir.string(); }, .isSupported = [] { return true; }});
//
// Passes never overlap: a request while one runs returns at once and is carried out by the running
// loop as one more pass (forced when any of the requests was). A pass never throws: its failure is
// stored in "watchlist_last_export_error" (see watchlistErrorText); a success stores
// "watchlist_last_export_at" and removes the error. Requests may come from any thread; the pass
// runs on the thread that found no pass running and uses the repositories' connection (or, through
// the *On calls, the one given), so in the window every request comes from a worker of the
// background service with the worker's connection.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/utils/date_time.h"
#include "features/account/data/account_repository.h"
#include "core/db/settings_repository.h"
#include "features/settings/domain/watchlist_form.h"
#include "features/trade/data/trade_repository.h"

namespace vellumar {

// Whether this platform offers the export: only macOS, where iCloud Drive lives.
bool watchlistExportSupported();

// The export folder of this platform: watchlistDirectory of HOME where the export is supported and
// HOME is set and not empty; nothing otherwise.
std::optional<std::string> defaultWatchlistDirectory();

// Creates folder (with its parents), writes "watchlist.json.tmp" there (synced before it is closed)
// and renames it onto "watchlist.json", so a reader sees the old list or the whole new one. A stale
// temporary file of an interrupted pass is replaced; on failure none is left behind. Failures throw
// std::filesystem::filesystem_error.
void writeWatchlistAtomically(const std::filesystem::path& folder, const nlohmann::ordered_json& payload);

// The stored text of a pass's failure: "写入清单失败（" + OS error code + "）" for a file-system error
// that carries one, "写入清单失败" for one without, "导出失败" for anything else.
std::string watchlistErrorText(const std::exception_ptr& error);

// The reminder form as stored (WatchlistForm::fromStored of the three settings), and storing one.
WatchlistForm storedWatchlistForm(const SettingsRepository& settings);
void storeWatchlistForm(SettingsRepository& settings, const WatchlistForm& form);

// What the platform and the window decide; an empty function takes the default named.
struct WatchlistExporterHooks {
  // The current ledger's id, nothing when there is none. Default: the current ledger of the
  // database the pass runs on (the "current_ledger_id" setting, else the default, else the lowest).
  std::function<std::optional<int64_t>()> currentLedgerId = nullptr;
  // The export folder. Default: defaultWatchlistDirectory.
  std::function<std::optional<std::string>()> folder = nullptr;
  // Default: watchlistExportSupported.
  std::function<bool()> isSupported = nullptr;
  // Default: the core clock.
  std::function<DateTime()> now = nullptr;
};

class WatchlistExporter {
 public:
  static constexpr const char* kNoFolderError = "找不到家目录";
  static constexpr const char* kNoLedgerError = "没有账本";
  // An unchanged list is written again only when the last write is this old.
  static constexpr int64_t kUnchangedRewriteMs = 12LL * 60 * 60 * 1000;

  WatchlistExporter(SettingsRepository& settings, AccountRepository& accounts, TradeRepository& trades,
                    WatchlistExporterHooks hooks = {});
  // Over no stores of its own (the window's): every pass is given its connection (the *On calls).
  explicit WatchlistExporter(WatchlistExporterHooks hooks);
  WatchlistExporter(const WatchlistExporter&) = delete;
  WatchlistExporter& operator=(const WatchlistExporter&) = delete;

  // On the exporter's own stores.
  void exportIfEnabled() { run(false, own()); }
  void exportNow() { run(true, own()); }
  // exportIfEnabled and exportNow with the stores over `db` for this pass and the passes it carries
  // out (a worker's own connection): the switch, the list and the status are read and written there.
  void exportIfEnabledOn(AppDatabase& db) { runOn(false, db); }
  void exportNowOn(AppDatabase& db) { runOn(true, db); }
  bool isSupported() const;

  // The file's object for the ledger at `now`: all its accounts (hidden ones too), its watched open
  // positions with the currency of each position's latest buy ("CNY" when blank), the stored form.
  nlohmann::ordered_json payload(int64_t ledgerId, const DateTime& now);

  // Passes run and files written by this object so far (diagnostics and tests).
  int passes() const;
  int writes() const;

 private:
  // The stores a pass reads and writes.
  struct Stores {
    SettingsRepository& settings;
    AccountRepository& accounts;
    TradeRepository& trades;
  };
  Stores own();
  void runOn(bool force, AppDatabase& db);
  void run(bool force, const Stores& stores);
  void once(bool force, const Stores& stores);
  nlohmann::ordered_json payload(const Stores& stores, int64_t ledgerId, const DateTime& now);
  std::optional<int64_t> currentLedgerId(const Stores& stores) const;
  void rememberError(const Stores& stores, const std::string& text);
  DateTime now() const;

  // None for the window's exporter.
  SettingsRepository* settings_ = nullptr;
  AccountRepository* accounts_ = nullptr;
  TradeRepository* trades_ = nullptr;
  WatchlistExporterHooks hooks_;

  // Touched only by the pass that runs (one at a time).
  std::optional<std::string> lastContentKey_;
  std::optional<DateTime> lastWriteAt_;

  mutable std::mutex mutex_;  // guards the flags and counters below
  bool running_ = false;
  bool againRequested_ = false;
  bool forceRequested_ = false;
  int passes_ = 0;
  int writes_ = 0;
};

}  // namespace vellumar
