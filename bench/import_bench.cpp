// Previewing and importing a 10,000-row GBK Alipay export (generated from the real sample's
// layout) into the large generated ledger (100,000 transactions). The reference is a peer tool
// reading the same bytes: `iconv -f GBK -t UTF-8 | hledger print` with a rules file for the layout,
// run as a process in the same round; BM_ImportVsHledger reports both times and their ratio. It
// skips with a message when hledger or iconv is not installed, or the sample export is absent.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "features/import/data/import_repository.h"
#include "support/alipay_export.h"
#include "support/large_ledger.h"

namespace {

using namespace vellumar;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBillRows = 10000;

// The export and its rules file in a folder of their own, removed at the end.
struct ExportFiles {
  fs::path dir;
  fs::path csv;
  fs::path rules;
  explicit ExportFiles(const std::string& name) : dir(fs::temp_directory_path() / name) {
    const fs::path sample = bench::alipaySamplePath();
    if (sample.empty()) return;
    fs::create_directories(dir);
    csv = dir / "alipay-10k.csv";
    rules = dir / "alipay.rules";
    std::ofstream(csv, std::ios::binary) << bench::alipayExportGbk(sample, kBillRows, clock::now().seconds() - 86400);
    std::ofstream(rules, std::ios::binary) << bench::alipayHledgerRules(sample);
  }
  ~ExportFiles() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  bool ready(benchmark::State& state) const {
    if (csv.empty()) state.SkipWithError("the shared sample alipay-2023-gbk.csv is absent: no export to import");
    return !csv.empty();
  }
};

std::optional<std::string> onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// Runs `sh -c script` with its output thrown away; its wall time in milliseconds, or a negative
// value when it did not exit with 0. Spawned, not forked: a fork would leave every page of this
// process copy-on-write, and the next in-process round would pay a page fault per page it writes.
double runShellMs(const std::string& script) {
  const auto t0 = Clock::now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// What the import dialog does: the preview, then booking every ticked row (to a card account or
// to none) on a fresh copy of the large ledger. Gives the rows booked.
struct ImportRound {
  fs::path dir;
  explicit ImportRound(const std::string& name) : dir(fs::temp_directory_path() / name) {}
  ~ImportRound() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::unique_ptr<AppDatabase> freshLedger() {
    const auto path = bench::copyLargeLedger(dir);
    return AppDatabase::open(path.string());
  }
  static int run(AppDatabase& db, const fs::path& csv, bool toCard) {
    const int64_t ledger = db.queryInt("SELECT min(id) FROM ledgers").value();
    std::optional<int64_t> card;
    if (toCard) card = db.queryInt("SELECT id FROM accounts WHERE name = '招行信用卡'");
    ImportRepository imports(db);
    auto preview = imports.preview(ledger, csv);
    return imports.importRows(ledger, preview.rows, card, "CNY");
  }
};

void BM_ImportPreview10k(benchmark::State& state) {
  const ExportFiles files("vellumar-bench-import-preview");
  if (!files.ready(state)) return;
  const auto info = bench::ensureLargeLedger();
  auto db = AppDatabase::open(info.path.string());
  ImportRepository imports(*db);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto preview = imports.preview(info.ledgerId, files.csv);
    rows = preview.rows.size();
    benchmark::DoNotOptimize(preview);
  }
  state.counters["bills"] = static_cast<double>(rows);
  state.counters["ledger_transactions"] = static_cast<double>(info.transactions);
}
BENCHMARK(BM_ImportPreview10k)->Unit(benchmark::kMillisecond);

void BM_ImportPreviewAndBook10k(benchmark::State& state) {
  const ExportFiles files("vellumar-bench-import-book");
  if (!files.ready(state)) return;
  ImportRound round("vellumar-bench-import-book-ledger");
  int booked = 0;
  for (auto _ : state) {
    // Every round starts from the untouched ledger, so every round books the whole file.
    state.PauseTiming();
    auto db = round.freshLedger();
    state.ResumeTiming();
    booked = ImportRound::run(*db, files.csv, state.range(0) != 0);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["booked"] = booked;
}
BENCHMARK(BM_ImportPreviewAndBook10k)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ours (preview and booking to a card, in process) against the peer tool on the same bytes, one
// after the other in every round.
void BM_ImportVsHledger(benchmark::State& state) {
  const auto hledger = onPath("hledger");
  const auto iconv = onPath("iconv");
  if (!hledger || !iconv) {
    state.SkipWithError("hledger (Debian package hledger) or iconv is not installed: no reference to compare with");
    return;
  }
  const ExportFiles files("vellumar-bench-import-vs");
  if (!files.ready(state)) return;
  const std::string script = *iconv + " -f GBK -t UTF-8 '" + files.csv.string() + "' | " + *hledger +
                             " print -f csv:- --rules-file '" + files.rules.string() + "'";
  ImportRound round("vellumar-bench-import-vs-ledger");
  double oursMs = 0, peerMs = 0;
  int rounds = 0, booked = 0;
  for (auto _ : state) {
    auto db = round.freshLedger();
    const auto t0 = Clock::now();
    booked = ImportRound::run(*db, files.csv, true);
    oursMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    db.reset();
    const double peer = runShellMs(script);
    if (peer < 0) {
      state.SkipWithError("the hledger pipeline failed on the export");
      return;
    }
    peerMs += peer;
    ++rounds;
  }
  state.counters["ours_ms"] = oursMs / rounds;
  state.counters["hledger_ms"] = peerMs / rounds;
  state.counters["x_faster"] = peerMs / oursMs;
  state.counters["booked"] = booked;
}
BENCHMARK(BM_ImportVsHledger)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
