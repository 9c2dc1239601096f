// Cold start of the server as an agent client sees it: spawn `vellumar --mcp`, initialize,
// tools/list, one query over a ledger of 100,000 transactions, close the input, wait for the exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/db/app_database.h"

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
// latest 20 transactions (what an agent asks first), 2 counts the ledgers (the fixed cost alone).
const char* const kQueries[] = {
    R"("SELECT type, count(*) AS n, sum(amount_minor) AS total_minor FROM transactions WHERE ledger_id = ? GROUP BY type")",
    R"("SELECT id, type, amount_minor AS total_minor, occurred_at, note FROM transactions WHERE ledger_id = ? ORDER BY occurred_at DESC LIMIT 20")",
    R"("SELECT count(*) AS total_minor FROM ledgers WHERE id = ?")",
};

void BM_McpColdStartInitializeListQuery(benchmark::State& state) {
  const std::string ledger = benchLedger();
  const std::string sql = kQueries[state.range(0)];
  const std::string program = std::string(VELLUMAR_BUILD_DIR) + "/vellumar";
  const std::string session =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"query","arguments":{"sql":)" +
      sql + R"(,"params":[1]}}})" "\n";
  size_t replyBytes = 0;
  for (auto _ : state) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      setenv("LEDGER_DB", ledger.c_str(), 1);
      execl(program.c_str(), "vellumar", "--mcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    writeAll(in[1], session);
    const std::string replies = readLines(out[0], 3);
    ::close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(out[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("server did not exit with 0");
    if (replies.find("total_minor") == std::string::npos) state.SkipWithError("query gave no rows");
    replyBytes = replies.size();
  }
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}
BENCHMARK(BM_McpColdStartInitializeListQuery)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
