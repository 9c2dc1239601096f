// Previewing and importing a 10,000-row GBK Alipay export (generated from the real sample's
// layout) into the large generated ledger (100,000 transactions). BM_ImportVsHledger compares
// whole processes: ours (tools' vellumar_import_file: open the ledger, read, decode, parse, preview
// and book every row to a card) against the peer tool reading the same bytes, `iconv -f GBK -t
// UTF-8 | hledger print` with a rules file for the layout (goal: at least 10x faster). It skips
// with a message when hledger or iconv is not installed.
//
// The export is generated from ../shared/testdata/bills/alipay-2023-gbk.csv beside the source
// tree; in a clone elsewhere, set VELLUMAR_SHARED_DIR to the folder that holds testdata/bills,
// else these benchmarks skip with that message while the others run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "features/import/data/import_repository.h"
#include "support/alipay_export.h"
#include "support/goal.h"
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
    if (csv.empty())
      state.SkipWithError(
          "the shared sample testdata/bills/alipay-2023-gbk.csv is absent: set VELLUMAR_SHARED_DIR to the "
          "folder that holds it (default: ../shared beside the source tree)");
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
// value when it did not exit with 0; `cpuMs`, when given, gets the processor time (user and system)
// the script's processes used. Spawned, not forked: a fork would leave every page of this process
// copy-on-write, and the next in-process round would pay a page fault per page it writes.
double runShellMs(const std::string& script, double* cpuMs = nullptr) {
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
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (cpuMs) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    *cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  }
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

// Ours as a whole process (preview and booking to a card on a fresh copy of the large ledger,
// copied before the clock starts) against the peer tool's pipeline on the same bytes, one after the
// other in every round.
void BM_ImportVsHledger(benchmark::State& state) {
  const auto hledger = onPath("hledger");
  const auto iconv = onPath("iconv");
  if (!hledger || !iconv) {
    state.SkipWithError(
        "hledger or iconv is not installed (scripts/setup.sh --bench installs Debian's hledger): no peer");
    return;
  }
  const ExportFiles files("vellumar-bench-import-vs");
  if (!files.ready(state)) return;
  const std::string peer = *iconv + " -f GBK -t UTF-8 '" + files.csv.string() + "' | " + *hledger +
                           " print -f csv:- --rules-file '" + files.rules.string() + "'";
  const std::string program = std::string(VELLUMAR_BUILD_DIR) + "/bench/vellumar_import_file";
  ImportRound round("vellumar-bench-import-vs-ledger");
  bench::Rounds rounds;
  std::vector<double> oursCpu, peerCpu;
  for (auto _ : state) {
    const auto ledger = bench::copyLargeLedger(round.dir);
    double cpu = 0;
    const double ours =
        runShellMs("'" + program + "' '" + ledger.string() + "' '" + files.csv.string() + "' 招行信用卡", &cpu);
    oursCpu.push_back(cpu);
    const double theirs = runShellMs(peer, &cpu);
    peerCpu.push_back(cpu);
    if (ours < 0 || theirs < 0) {
      state.SkipWithError(ours < 0 ? "the import program failed" : "the hledger pipeline failed on the export");
      return;
    }
    rounds.add(ours, theirs);
  }
  rounds.report(state, {"iconv + hledger print with a rules file (whole processes)", bench::Goal::atLeastFaster, 10},
                "10,000 GBK rows into 100K");
  // The processor time each side used, beside the wall times: under load the difference is time
  // spent waiting to run, not work.
  state.counters["ours_cpu_ms"] = bench::median(oursCpu);
  state.counters["peer_cpu_ms"] = bench::median(peerCpu);
}
BENCHMARK(BM_ImportVsHledger)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
