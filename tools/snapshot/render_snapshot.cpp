// vellumar_snapshot: prints the financial snapshot of one ledger of a ledger file, exactly the text
// the snapshot tab generates, for the given range, mask level, template, question and moment.
//
//   vellumar_snapshot ledger.sqlite --months 6 --mask l1 --template health --at 2025-03-15T10:00
//
// The moment is read in local time (set TZ to choose the zone). The file is opened like the
// program opens it (an older schema is upgraded; a newer one, or one that is not ours, is only
// read, with the reason on standard error); a missing file is refused, never created.
// Exit codes: 0 printed, 1 the ledger could not be read or rendered, 2 a wrong command line.
#include <malloc.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/app_database.h"
#include "core/model/enums.h"
#include "core/utils/clock.h"
#include "features/ledger/data/ledger_repository.h"
#include "core/db/settings_repository.h"
#include "features/snapshot/data/snapshot_repository.h"
#include "features/snapshot/domain/snapshot_renderer.h"

namespace {

using namespace vellumar;

constexpr const char* kUsage =
    "usage: vellumar_snapshot LEDGER_FILE [--ledger ID] [--months N] [--mask l0|l1|l2]\n"
    "                         [--template KEY] [--question TEXT] [--no-last] [--at YYYY-MM-DDTHH:MM[:SS]]\n"
    "Prints the financial snapshot of the ledger (default: the current ledger) to standard output.\n"
    "Defaults: 6 months, l1, template health, the template's question, with the last advice's review,\n"
    "the current time. --at is local time (TZ).\n";

// Ledger pages are read through a mapping of the file's first 2 MiB instead of being copied into
// SQLite's page cache: a ledger of 10K transactions (about 1 MiB) is read without a copy, and the
// peak memory of a larger one stays about where the page cache alone kept it.
constexpr sqlite3_int64 kMappedBytes = 2 * 1024 * 1024;

// The first MiB of the heap is made present in one system call: a run at 10K transactions touches
// about that much fresh heap, page by page, and each first touch was a page fault of its own (two
// thirds of the run's faults). The block goes back to the heap's top, where the next allocations
// take it. Without the call (an older kernel), the pages fault in as before.
void prefaultHeap() {
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t kBytes = 1 << 20;
  constexpr uintptr_t kPage = 4096;
  void* block = std::malloc(kBytes);
  if (!block) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + kBytes) & ~(kPage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  std::free(block);
#endif
}

// A message on standard error, after the program's name.
void complain(const std::string& message) {
  std::fputs(("vellumar_snapshot: " + message + "\n").c_str(), stderr);
}

struct Args {
  std::string file;
  std::optional<int64_t> ledgerId;
  SnapshotOptions options;
  std::optional<DateTime> at;
};

std::optional<int64_t> integer(std::string_view s) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Nothing, with a message on standard error, for a command line that is not understood.
std::optional<Args> parse(int argc, char** argv) {
  Args args;
  auto fail = [](const std::string& message) -> std::optional<Args> {
    complain(message);
    std::fputs(kUsage, stderr);
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-last") {
      args.options.includeLast = false;
      continue;
    }
    if (!arg.starts_with("--")) {
      if (!args.file.empty()) return fail("more than one ledger file");
      args.file = arg;
      continue;
    }
    if (i + 1 >= argc) return fail(std::string(arg) + " needs a value");
    const std::string_view value = argv[++i];
    if (arg == "--ledger") {
      args.ledgerId = integer(value);
      if (!args.ledgerId) return fail("--ledger needs a ledger id");
    } else if (arg == "--months") {
      const auto months = integer(value);
      if (!months || *months < 1 || *months > 1200) return fail("--months needs a whole number from 1 to 1200");
      args.options.months = static_cast<int>(*months);
    } else if (arg == "--mask") {
      const auto level = enums::tryFromName<MaskLevel>(value);
      if (!level) return fail("--mask needs l0, l1 or l2");
      args.options.mask = *level;
    } else if (arg == "--template") {
      args.options.templateKey = value;
    } else if (arg == "--question") {
      args.options.question = std::string(value);
    } else if (arg == "--at") {
      args.at = DateTime::parseIso8601(value);
      if (!args.at) return fail("--at needs a date-time like 2025-03-15T10:00");
    } else {
      return fail("unknown option " + std::string(arg));
    }
  }
  if (args.file.empty()) return fail("no ledger file given");
  return args;
}

// The whole text to standard output in as few writes as the output takes (one, mostly).
bool writeAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The connection stays with the caller (see the end of main).
int run(const Args& args, std::unique_ptr<AppDatabase>& db) {
  if (!std::filesystem::is_regular_file(args.file)) {
    complain("no ledger file at " + args.file);
    return 1;
  }
  std::optional<clock::ScopedFixedClock> fixed;
  if (args.at) fixed.emplace(*args.at);
  db = AppDatabase::open(args.file);
  // A ledger opened for reading only (a newer version, or a schema that is not ours) is read as it
  // is; the reason goes to standard error.
  if (const auto& refusal = db->writeRefusal()) complain(*refusal);
  // Every read in one read transaction: the snapshot shows one state of the file even while the
  // window writes to it, and the file is locked once instead of once per statement.
  db->exec("BEGIN");
  std::optional<Ledger> ledger;
  if (args.ledgerId) {
    ledger = db::selectOne<Ledger>(*db, "WHERE id = ?", *args.ledgerId);
    if (!ledger) {
      complain("no ledger with id " + std::to_string(*args.ledgerId));
      return 1;
    }
  } else {
    SettingsRepository settings(*db);
    ledger = LedgerRepository(*db, settings).current();
  }
  const SnapshotInput input = SnapshotRepository(*db).buildInput(*ledger, args.options);
  db->exec("COMMIT");
  const std::string md = renderSnapshot(input);
  if (!writeAll(md)) {
    complain("could not write the snapshot");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    return std::fputs(kUsage, stdout) < 0 ? 1 : 0;
  }
  // Freed memory stays with the process for the next allocation: a large block is not mapped
  // afresh and unmapped again, nor is the heap trimmed and grown again, and it grows 1 MiB at a
  // time (each of those system calls is dear for a run this short).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 1 << 20);
  prefaultHeap();
  // Without TZ, glibc looks at /etc/localtime again at every local-time conversion (dozens per
  // snapshot); naming that same file once spares those system calls and changes no result.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
  // Before SQLite's first use: the mapping size is a setting of the library, not of a connection.
  sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, kMappedBytes, kMappedBytes);
  // One thread uses SQLite here: its mutexes and its count of allocated memory are work for no one.
  sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // Page caches take their pages one by one as they need them, instead of a first block of 20
  // pages each (every temporary table of a statement has a cache of its own).
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  const auto args = parse(argc, argv);
  if (!args) return 2;
  std::unique_ptr<AppDatabase> db;
  int rc = 1;
  try {
    rc = run(*args, db);
  } catch (const std::exception& e) {
    complain(e.what());
    rc = 1;
  }
  // The process ends here without closing the connection or freeing anything: a reader has nothing
  // to write back, and its locks and mappings end with the process, as they may for any reader at
  // any moment. The write-ahead log is left as it was found, neither folded into the file nor
  // deleted: the -wal and -shm files are ordinary state the next connection (or the window's,
  // open meanwhile) goes on with, and the next run need not create them again. Closing and
  // freeing piece by piece took a tenth of a run at 10K transactions. The document went out
  // through write(2): no stream holds any of it.
  std::_Exit(rc);
}
