#include "mcp/data/bounded_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vellumar::mcp {
namespace {

using Clock = BoundedFunctions::Clock;

// An in-memory connection; with `bounded`, the functions of BoundedFunctions stand in for SQLite's.
class Connection {
 public:
  explicit Connection(bool bounded, Clock::time_point deadline = Clock::time_point::max()) : deadline_(deadline) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, 512 * 1024);
    if (bounded) functions_.install(db_, &deadline_);
  }
  ~Connection() { sqlite3_close(db_); }

  // The one value of `sql` with the texts bound (nothing binds NULL) as text, or "error: " and the
  // message.
  std::optional<std::string> value(const std::string& sql, const std::vector<std::optional<std::string>>& texts) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i]) {
        sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i]->data(), static_cast<int>(texts[i]->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(st, static_cast<int>(i + 1));
      }
    }
    std::optional<std::string> out;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      if (sqlite3_column_type(st, 0) != SQLITE_NULL)
        out = std::string(reinterpret_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    } else {
      out = "error " + std::to_string(rc) + ": " + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  Clock::time_point deadline_;
  BoundedFunctions functions_;
  sqlite3* db_ = nullptr;
};

// The linear trim answers what SQLite's own does, for sets of one-byte and multi-byte characters,
// broken UTF-8, an empty set and NULLs.
TEST(BoundedFunctions, TrimAnswersAsSqlitesOwn) {
  Connection builtin(false), bounded(true);
  const std::string broken = "\xC3\xC3\xA9\x80zz\xC3";  // a lead byte alone, é, a lone continuation byte
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"xxabcxyx", "xy"},       {"  a b  ", " "},          {"文字文字", "文"},       {"éaé", "é"},
      {"éaé", "\xC3"},          {broken, "\xC3"},          {broken, "z\xC3"},       {broken, "\x80\xC3\xA9"},
      {"aaaa", ""},              {"", "a"},                {"abc", "cba"},          {"\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::nullopt, "a"},      {"abc", std::nullopt},     {"a\xC3\xA9", "\xC3\xA9\xC3"},
  };
  for (const char* fn : {"trim", "ltrim", "rtrim"}) {
    for (const auto& [textIn, set] : cases) {
      const std::string sql = std::string("SELECT ") + fn + "(?, ?)";
      EXPECT_EQ(bounded.value(sql, {textIn, set}), builtin.value(sql, {textIn, set}))
          << fn << " " << textIn.value_or("NULL") << " / " << set.value_or("NULL");
    }
  }
}

// Widths and precisions as SQLite's printf reads them, from the format or from the arguments
// (cut to an int, a negative width counting by its size); a string's precision costs nothing.
TEST(BoundedFunctions, PrintfWorkCountsWidthsAndPrecisions) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  auto work = [&](const std::string& format, const std::string& args) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT " + args;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    std::vector<sqlite3_value*> values;
    for (int i = 0; i < sqlite3_column_count(st); ++i) values.push_back(sqlite3_column_value(st, i));
    const uint64_t out = BoundedFunctions::printfWork(reinterpret_cast<const unsigned char*>(format.c_str()),
                                                      values.data(), static_cast<int>(values.size()));
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(work("plain %% text", "1"), 0u);
  EXPECT_EQ(work("%5d|%-7s|%.3f", "1, 'a', 2.5"), 5u + 7u + 3u);
  EXPECT_EQ(work("%.*c", "2147483647, 'a'"), 2147483647u);
  EXPECT_EQ(work("%*.*c", "-3, 4, 'a'"), 7u);
  EXPECT_EQ(work("%d%*c", "7, 9, 'x'"), 9u);                 // the * reads the argument after the %d's
  EXPECT_EQ(work("%.600000s|%.9Q", "'a', 'b'"), 0u);        // a string's precision only cuts
  EXPECT_EQ(work("%f", "1.5"), 6u);                         // the default precision of a real
  EXPECT_EQ(work("%.*c", "4294967306, 'a'"), 10u);          // an int's worth of the argument
  EXPECT_EQ(work("%2147483648d", "1"), 0u);                 // the width's digits wrap as SQLite's do
  EXPECT_EQ(work("%5d%T%9999999d", "1, 2"), 5u);            // SQLite's printf stops at %T
  EXPECT_EQ(work("%lld|%ll5d", "1, 2"), 0u);                // after "ll" comes the conversion
  sqlite3_close(db);
}

// printf and format answer as SQLite's own under the limit; past it they fail with TOOBIG and a
// message, and once the statement's time is up no call starts.
TEST(BoundedFunctions, PrintfWithinTheLimitAnswersAsSqlitesOwnAndFailsPastIt) {
  Connection builtin(false), bounded(true);
  for (const std::string format : {"%d-%5.2f-%s-%q-%Q-%w", "%,d|%x|%o|%c|%.3c|%-6s|%!.2s|%%|%n", "%lld %llu %p %r"}) {
    const std::string sql = "SELECT printf(?, 1234567, 3.14159, 'a''b', 'it''s', NULL, 'x\"y')";
    EXPECT_EQ(bounded.value(sql, {format}), builtin.value(sql, {format})) << format;
    const std::string alias = "SELECT format(?, 1234567, 3.14159, 'a''b', 'it''s', NULL, 'x\"y')";
    EXPECT_EQ(bounded.value(alias, {format}), builtin.value(sql, {format})) << format;
  }
  EXPECT_EQ(bounded.value("SELECT printf(NULL, 1)", {}), std::nullopt);
  EXPECT_EQ(bounded.value("SELECT printf()", {}), std::nullopt);
  EXPECT_EQ(bounded.value("SELECT printf('%.*c', 600000, 'a')", {}),
            "error 18: printf 的宽度和精度合计超过 512 KiB 的上限，没有执行");
  EXPECT_EQ(bounded.value("SELECT printf('%s%s', ?, ?)", {std::string(300000, 'a'), std::string(300000, 'b')}),
            "error 18: printf 的结果超过 512 KiB 的上限，没有返回");
  // SQLite's own answer to the same: a NULL, as if it had succeeded.
  EXPECT_EQ(builtin.value("SELECT printf('%s%s', ?, ?)", {std::string(300000, 'a'), std::string(300000, 'b')}),
            std::nullopt);

  Connection late(true, Clock::now());
  for (const std::string sql : {"SELECT printf('%d', 1)", "SELECT replace('a', 'a', 'b')", "SELECT instr('ab', 'b')",
                                "SELECT trim('xax', 'x')"})
    EXPECT_EQ(late.value(sql, {}), "error 9: interrupted") << sql;
}


// LIKE (with and without ESCAPE) and GLOB answer what SQLite's own answer, over texts and patterns
// drawn from the characters that matter: wildcards, sets and ranges, escapes, letters of both
// cases, multi-byte characters and broken UTF-8. A fixed seed, so a difference shows again.
TEST(BoundedFunctions, LikeAndGlobAnswerAsSqlitesOwn) {
  Connection builtin(false), bounded(true);
  const std::vector<std::string> pieces = {"a", "A", "b", "%", "_", "*", "?", "[", "]", "^", "-", "!", "\\",
                                           "é", "字", "\xC3", "\x80", "z"};
  std::mt19937 random(20240101);
  auto draw = [&](size_t most) {
    std::string out;
    for (size_t n = random() % (most + 1); n > 0; --n) out += pieces[random() % pieces.size()];
    return out;
  };
  const std::vector<std::string> fixed = {"", "a", "%", "_", "*", "?", "[a-c]", "[^a]", "[]a]", "[a-]", "*[ab]*",
                                          "a%b", "%a%a%b", "!%", "a!", "字%", "%é_", "[z-a]", "[", "\xC3%"};
  int compared = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string pattern = round < static_cast<int>(fixed.size()) ? fixed[round] : draw(6);
    const std::string text = draw(8);
    for (const std::string sql : {"SELECT like(?, ?)", "SELECT glob(?, ?)", "SELECT like(?, ?, '!')",
                                  "SELECT like(?, ?, '%')", "SELECT like(?, ?, '_')", "SELECT like(?, ?, '字')"}) {
      EXPECT_EQ(bounded.value(sql, {pattern, text}), builtin.value(sql, {pattern, text}))
          << sql << " pattern " << pattern << " text " << text;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 24000);
  // NULLs, an escape of more or fewer than one character, blobs and numbers.
  for (const std::string sql : {"SELECT like(NULL, 'a')", "SELECT glob('a', NULL)", "SELECT like('a', 'a', NULL)",
                                "SELECT like('a', 'a', '')", "SELECT like('a', 'a', 'ab')", "SELECT like(x'61', 'a')",
                                "SELECT glob('1*', 12)", "SELECT 12 LIKE 1.2e1", "SELECT 'aB' LIKE 'Ab'"}) {
    const auto ours = bounded.value(sql, {});
    const auto theirs = builtin.value(sql, {});
    if (theirs && theirs->rfind("error", 0) == 0) {
      EXPECT_TRUE(ours && ours->rfind("error 1: ", 0) == 0) << sql << ": " << ours.value_or("NULL");
    } else {
      EXPECT_EQ(ours, theirs) << sql;
    }
  }
}

// The time check reaches inside one comparison: a pattern SQLite takes most of a second to refuse
// over a long text stops once the statement's time is up, and a pattern past the length limit is
// refused in words.
TEST(BoundedFunctions, LikeAndGlobStopInsideOneComparison) {
  const std::string text(500000, 'a');
  const std::string pattern = std::string(998, 'a') + "b";
  for (const std::string sql : {"SELECT glob('*' || ?, ?)", "SELECT like('%' || ?, ?)"}) {
    Connection late(true, Clock::now() + std::chrono::milliseconds(30));
    const auto began = Clock::now();
    EXPECT_EQ(late.value(sql, {pattern, text}), "error 9: interrupted") << sql;
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(1)) << sql;
  }
  Connection bounded(true);
  EXPECT_EQ(bounded.value("SELECT like(?, 'a')", {std::string(50001, '%')}),
            "error 1: LIKE 的模式长 50001 字节，超过 50000 字节的上限，没有执行");
  EXPECT_EQ(bounded.value("SELECT glob('*a', ?)", {text}), "1");
}
}  // namespace
}  // namespace vellumar::mcp
