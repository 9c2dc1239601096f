// Cold start of the server as an agent client sees it: spawn `vellumar --mcp`, initialize,
// tools/list, one query over a ledger of 100,000 transactions, close the input, wait for the exit.
// Every round runs a peer's cold process beside ours, and the median of the rounds' ratios is
// held to its goal:
// - BM_McpColdStartVsReferenceServer: a session with a trivial query against the same session
//   (initialize, tools/list, its read_graph call) of the reference Node server
//   @modelcontextprotocol/server-memory (bench/peers; goal: at least 25x faster).
// - BM_McpColdStartVsSqlite3Shell: a session whose query scans transactions (0) or reads the
//   latest 20 (1) against a one-shot sqlite3 shell running the same SQL on the same file (goal:
//   at most 1.2x); the server's peak resident memory after the scan stays under 10 MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "support/goal.h"

namespace {

// A generated ledger: 50 accounts and 100,000 transactions over ten years, written with plain SQL.
const std::string& benchLedger() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/vellumar-mcp-bench.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    static const std::string folder = tmpl;
    std::atexit([] { std::filesystem::remove_all(folder); });
    const std::string file = folder + "/ledger.sqlite";
    auto db = vellumar::AppDatabase::open(file);
    db->exec(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
        "INSERT INTO accounts(ledger_id, kind, name, balance_minor, sort_order) "
        "SELECT 1, CASE WHEN i % 10 = 0 THEN 'liability' ELSE 'cash' END, '账户' || i, i * 100000, i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO transactions(ledger_id, type, amount_minor, category_id, account_id, occurred_at, note) "
        "SELECT 1, CASE i % 7 WHEN 0 THEN 'income' ELSE 'expense' END, 100 + (i * 7919) % 500000, "
        "(SELECT min(id) FROM categories), 1 + i % 50, 1420070400 + i * 3153, '备注 ' || i FROM n;"
        "COMMIT;");
    return file;
  }();
  return path;
}

void writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) throw std::runtime_error("write");
    done += static_cast<size_t>(n);
  }
}

// Reads until `lines` line ends have arrived; gives the bytes read.
std::string readLines(int fd, int lines) {
  std::string out;
  char buf[65536];
  int seen = 0;
  while (seen < lines) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("server ended early");
    for (ssize_t i = 0; i < n; ++i) seen += buf[i] == '\n';
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The query of the session: 0 sums all 100,000 transactions by type (a full scan), 1 reads the
// latest 20 transactions (what an agent asks first), 2 counts the ledgers (a trivial query).
const char* const kQueries[] = {
    R"("SELECT type, count(*) AS n, sum(amount_minor) AS total_minor FROM transactions WHERE ledger_id = ? GROUP BY type")",
    R"("SELECT id, type, amount_minor AS total_minor, occurred_at, note FROM transactions WHERE ledger_id = ? ORDER BY occurred_at DESC LIMIT 20")",
    R"("SELECT count(*) AS total_minor FROM ledgers WHERE id = ?")",
};

struct Run {
  double ms = 0;
  long peakKib = 0;
  bool ok = false;
  std::string output;
};

// The peak resident memory of a live process's own image (VmHWM), 0 when unreadable.
long highWaterKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Spawns argv with `env` added, writes `input`, reads until `lines` lines came back (all of the
// output when 0), closes the input and waits: the wall time of the whole, and the peak memory.
// Spawned, not forked, for both sides alike (as an agent client starts its servers): a fork of this
// process would charge each round the copy-on-write of the benchmark's own pages.
Run runProcess(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& input, int lines) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const auto& kv) {
      return entry.size() > kv.first.size() && entry.compare(0, kv.first.size(), kv.first) == 0 &&
             entry[kv.first.size()] == '=';
    });
    if (!replaced) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const auto t0 = Clock::now();
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  ::close(in[0]);
  ::close(out[1]);
  Run run;
  try {
    writeAll(in[1], input);
    if (lines > 0) {
      run.output = readLines(out[0], lines);
      run.peakKib = highWaterKib(pid);
    }
  } catch (const std::exception&) {
  }
  ::close(in[1]);
  char buf[65536];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<size_t>(n));
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ::close(out[0]);
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  // The child's ru_maxrss may count pages it shared with this process before its exec, so it
  // serves only when the live figure could not be read.
  if (run.peakKib == 0) run.peakKib = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string session(const std::string& sql) {
  return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
         "\n"
         R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
         "\n"
         R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
         "\n"
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"query","arguments":{"sql":)" +
         sql + R"(,"params":[1]}}})" "\n";
}

// The reference server's entry script, installed on first use; nothing without node and npm.
std::optional<std::string> referenceServer() {
  static const std::optional<std::string> script = []() -> std::optional<std::string> {
    const std::string command = "bash '" + std::string(VELLUMAR_SOURCE_DIR) + "/bench/peers/install_peers.sh' '" +
                                VELLUMAR_BUILD_DIR + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    char line[4096] = {};
    const bool got = fgets(line, sizeof line, p) != nullptr;
    if (pclose(p) != 0 || !got) return std::nullopt;
    std::string entry = line;
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    return entry;
  }();
  return script;
}

// The reference server's session: the same three requests, its one read tool as the query.
std::string referenceSession() {
  return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
         "\n"
         R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
         "\n"
         R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
         "\n"
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"read_graph","arguments":{}}})"
         "\n";
}

// The query as plain SQL text for the sqlite3 shell (its one placeholder is the ledger id 1).
std::string plainSql(std::string quoted) {
  quoted = quoted.substr(1, quoted.size() - 2);
  const auto at = quoted.find('?');
  if (at != std::string::npos) quoted.replace(at, 1, "1");
  return quoted;
}

const std::string& serverProgram() {
  static const std::string program = std::string(VELLUMAR_BUILD_DIR) + "/vellumar";
  return program;
}

void BM_McpColdStartVsReferenceServer(benchmark::State& state) {
  const auto node = referenceServer();
  if (!node) {
    state.SkipWithError("node and npm are not installed (scripts/setup.sh --bench installs them): no reference server");
    return;
  }
  const std::string ledger = benchLedger();
  const std::string input = session(kQueries[2]);
  const std::string theirs = referenceSession();
  const std::string memory = std::filesystem::path(ledger).parent_path() / "memory.jsonl";
  vellumar::bench::Rounds rounds;
  for (auto _ : state) {
    const Run ours = runProcess({serverProgram(), "--mcp"}, {{"LEDGER_DB", ledger}}, input, 3);
    if (!ours.ok || ours.output.find("total_minor") == std::string::npos) state.SkipWithError("our session failed");
    const Run ref = runProcess({"node", *node}, {{"MEMORY_FILE_PATH", memory}}, theirs, 3);
    if (ref.output.find("entities") == std::string::npos) state.SkipWithError("the reference server gave no reply");
    rounds.add(ours.ms, ref.ms);
  }
  rounds.report(state, {"@modelcontextprotocol/server-memory on node (a whole process)", vellumar::bench::Goal::atLeastFaster, 25},
                "trivial query");
}
BENCHMARK(BM_McpColdStartVsReferenceServer)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_McpColdStartVsSqlite3Shell(benchmark::State& state) {
  const std::string ledger = benchLedger();
  const std::string sql = kQueries[state.range(0)];
  const std::string input = session(sql);
  size_t replyBytes = 0;
  long peakKib = 0;
  vellumar::bench::Rounds rounds;
  for (auto _ : state) {
    const Run ours = runProcess({serverProgram(), "--mcp"}, {{"LEDGER_DB", ledger}}, input, 3);
    if (!ours.ok) state.SkipWithError("server did not exit with 0");
    if (ours.output.find("total_minor") == std::string::npos) state.SkipWithError("query gave no rows");
    replyBytes = ours.output.size();
    peakKib = std::max(peakKib, ours.peakKib);
    const Run cli = runProcess({"sqlite3", "-readonly", "-json", ledger, plainSql(sql)}, {}, "", 0);
    if (!cli.ok) state.SkipWithError("sqlite3 shell failed (is the Debian package sqlite3 installed?)");
    rounds.add(ours.ms, cli.ms);
  }
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
  state.counters["peak_kib"] = static_cast<double>(peakKib);
  const double peakMib = static_cast<double>(peakKib) / 1024;
  char peak[96];
  std::snprintf(peak, sizeof peak, "server peak %.1f MiB (goal < 10 MiB) %s", peakMib, peakMib < 10 ? "met" : "MISSED");
  rounds.report(state, {"sqlite3 shell running the same SQL (a whole process)", vellumar::bench::Goal::atMostTimes, 1.2},
                std::string(state.range(0) == 0 ? "full scan; " : "latest 20; ") + peak);
}
BENCHMARK(BM_McpColdStartVsSqlite3Shell)->Arg(0)->Arg(1)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
