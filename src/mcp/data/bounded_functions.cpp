#include "mcp/data/bounded_functions.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/sqlite.h"

namespace vellumar::mcp {

namespace {

enum Kind { kPrintf, kFormat, kTrim, kLtrim, kRtrim, kReplace, kInstr };

// The functions served here, with the arity they are registered for (-1: any).
struct Served {
  const char* name;
  int arity;
  Kind kind;
};
constexpr Served kServed[] = {{"printf", -1, kPrintf}, {"format", -1, kFormat}, {"trim", 2, kTrim},
                              {"ltrim", 2, kLtrim},    {"rtrim", 2, kRtrim},    {"replace", 3, kReplace},
                              {"instr", 2, kInstr}};

std::string sizeText(int bytes) {
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " 字节";
}

void interrupted(sqlite3_context* ctx) {
  sqlite3_result_error(ctx, "interrupted", -1);
  sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
}

void tooBig(sqlite3_context* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
  sqlite3_result_error_code(ctx, SQLITE_TOOBIG);
}

// SQLite's reading of an integer argument of printf: the next argument as a 64-bit integer, cut
// to an int; 0 when the arguments have run out.
int nextIntArg(sqlite3_value** args, int count, int& used) {
  if (used >= count) return 0;
  return static_cast<int>(static_cast<uint32_t>(sqlite3_value_int64(args[used++])));
}

// One character of a set as trim reads it: a byte, and after a lead byte of 0xC0 or more the
// continuation bytes that follow it.
const unsigned char* skipUtf8(const unsigned char* z) {
  if (*(z++) >= 0xc0) {
    while ((*z & 0xc0) == 0x80) ++z;
  }
  return z;
}

}  // namespace

// The C entry points SQLite calls; each finds its object through the function's user data.
struct BoundedCalls {
  static BoundedFunctions::Entry& entry(sqlite3_context* ctx) {
    return *static_cast<BoundedFunctions::Entry*>(sqlite3_user_data(ctx));
  }

  static void printfLike(sqlite3_context* ctx, int count, sqlite3_value** args) {
    BoundedFunctions& self = *entry(ctx).self;
    if (self.timeIsUp()) return interrupted(ctx);
    const unsigned char* format = count >= 1 ? sqlite3_value_text(args[0]) : nullptr;
    if (!format) return sqlite3_result_null(ctx);
    if (BoundedFunctions::printfWork(format, args + 1, count - 1) > static_cast<uint64_t>(self.valueLimit_)) {
      return tooBig(ctx, "printf 的宽度和精度合计超过 " + sizeText(self.valueLimit_) + " 的上限，没有执行");
    }
    self.runBuiltin(ctx, "printf", count, args, /*nullIsTooBig=*/true);
  }

  static void trimLike(sqlite3_context* ctx, int, sqlite3_value** args) {
    const BoundedFunctions::Entry& e = entry(ctx);
    if (e.self->timeIsUp()) return interrupted(ctx);
    // As SQLite's trim: NULL text or NULL set gives NULL; an empty set leaves the text as it is.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) return;
    const unsigned char* in = sqlite3_value_text(args[0]);
    if (!in) return;
    size_t n = static_cast<size_t>(sqlite3_value_bytes(args[0]));
    const unsigned char* set = sqlite3_value_text(args[1]);
    if (!set) return;

    // The set's characters, each with its first position (the first listed match wins, as in
    // SQLite), found by length: a set of valid UTF-8 has at most four lengths.
    std::unordered_map<std::string_view, size_t> firstAt;
    std::vector<size_t> lengths;
    size_t index = 0;
    for (const unsigned char* z = set; *z; ++index) {
      const unsigned char* next = skipUtf8(z);
      const std::string_view ch(reinterpret_cast<const char*>(z), static_cast<size_t>(next - z));
      if (firstAt.emplace(ch, index).second) {
        bool known = false;
        for (size_t l : lengths) known = known || l == ch.size();
        if (!known) lengths.push_back(ch.size());
      }
      z = next;
    }
    if (firstAt.empty()) return sqlite3_result_text(ctx, reinterpret_cast<const char*>(in), static_cast<int>(n), SQLITE_TRANSIENT);

    size_t steps = 0;
    // The length of the set's character that matches at the front (or back) of what is left.
    auto match = [&](bool atFront) -> size_t {
      size_t best = 0, bestIndex = SIZE_MAX;
      for (size_t l : lengths) {
        if (l > n) continue;
        const char* at = reinterpret_cast<const char*>(atFront ? in : in + n - l);
        const auto found = firstAt.find(std::string_view(at, l));
        if (found != firstAt.end() && found->second < bestIndex) {
          best = l;
          bestIndex = found->second;
        }
      }
      return best;
    };
    const int flags = e.kind == kLtrim ? 1 : e.kind == kRtrim ? 2 : 3;
    if (flags & 1) {
      while (n > 0) {
        if (++steps % 4096 == 0 && e.self->timeIsUp()) return interrupted(ctx);
        const size_t l = match(true);
        if (l == 0) break;
        in += l;
        n -= l;
      }
    }
    if (flags & 2) {
      while (n > 0) {
        if (++steps % 4096 == 0 && e.self->timeIsUp()) return interrupted(ctx);
        const size_t l = match(false);
        if (l == 0) break;
        n -= l;
      }
    }
    sqlite3_result_text(ctx, reinterpret_cast<const char*>(in), static_cast<int>(n), SQLITE_TRANSIENT);
  }

  static void builtinOnTime(sqlite3_context* ctx, int count, sqlite3_value** args) {
    const BoundedFunctions::Entry& e = entry(ctx);
    if (e.self->timeIsUp()) return interrupted(ctx);
    e.self->runBuiltin(ctx, e.kind == kReplace ? "replace" : "instr", count, args, /*nullIsTooBig=*/false);
  }
};

BoundedFunctions::~BoundedFunctions() {
  for (auto& [key, statement] : statements_) sqlite3_finalize(statement);
  if (builtins_) sqlite3_close_v2(builtins_);
}

void BoundedFunctions::install(sqlite3* db, const Clock::time_point* deadline) {
  deadline_ = deadline;
  static_assert(std::size(kServed) == std::size(decltype(entries_){}));
  for (size_t i = 0; i < std::size(kServed); ++i) {
    const Served& s = kServed[i];
    entries_[i] = Entry{this, s.kind};
    void (*call)(sqlite3_context*, int, sqlite3_value**) = s.kind <= kFormat  ? &BoundedCalls::printfLike
                                                           : s.kind <= kRtrim ? &BoundedCalls::trimLike
                                                                              : &BoundedCalls::builtinOnTime;
    // Deterministic and harmless as the built-ins they stand for.
    const int rc = sqlite3_create_function_v2(db, s.name, s.arity, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                              &entries_[i], call, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw db::SqliteError(rc, sqlite3_errmsg(db));
  }
}

void BoundedFunctions::setValueLimit(int bytes) {
  valueLimit_ = bytes;
  if (builtins_) sqlite3_limit(builtins_, SQLITE_LIMIT_LENGTH, bytes);
}

bool BoundedFunctions::timeIsUp() const { return deadline_ && Clock::now() >= *deadline_; }

sqlite3_stmt* BoundedFunctions::statementFor(const char* name, int count) {
  const auto key = std::make_pair(std::string(name), count);
  if (auto found = statements_.find(key); found != statements_.end()) return found->second;
  if (!builtins_) {
    const int rc = sqlite3_open_v2(":memory:", &builtins_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(builtins_);
      builtins_ = nullptr;
      return nullptr;
    }
    sqlite3_limit(builtins_, SQLITE_LIMIT_LENGTH, valueLimit_);
  }
  std::string sql = std::string("SELECT ") + name + "(";
  for (int i = 1; i <= count; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
  sql += ")";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(builtins_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return nullptr;
  statements_.emplace(key, statement);
  return statement;
}

void BoundedFunctions::runBuiltin(sqlite3_context* ctx, const char* name, int count, sqlite3_value** args,
                                  bool nullIsTooBig) {
  sqlite3_stmt* statement = statementFor(name, count);
  if (!statement) {
    sqlite3_result_error(ctx, builtins_ ? sqlite3_errmsg(builtins_) : "out of memory", -1);
    return;
  }
  struct Clear {
    sqlite3_stmt* s;
    ~Clear() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);  // lets go of the copied arguments now, not at the next call
    }
  } clear{statement};
  for (int i = 0; i < count; ++i) {
    const int rc = sqlite3_bind_value(statement, i + 1, args[i]);
    if (rc != SQLITE_OK) {
      sqlite3_result_error(ctx, sqlite3_errstr(rc), -1);
      sqlite3_result_error_code(ctx, rc);
      return;
    }
  }
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) {
    sqlite3_result_error(ctx, sqlite3_errmsg(builtins_), -1);
    sqlite3_result_error_code(ctx, sqlite3_extended_errcode(builtins_));
    return;
  }
  sqlite3_value* value = sqlite3_column_value(statement, 0);
  // SQLite's printf answers NULL when its text passed the limit (or memory ran out): that is no
  // value but a failure, and the agent is told so.
  if (nullIsTooBig && sqlite3_value_type(value) == SQLITE_NULL)
    return tooBig(ctx, std::string(name) + " 的结果超过 " + sizeText(valueLimit_) + " 的上限，没有返回");
  sqlite3_result_value(ctx, value);
}

uint64_t BoundedFunctions::printfWork(const unsigned char* fmt, sqlite3_value** args, int count) {
  // The reading below follows SQLite's printf step by step, so that the widths and precisions
  // counted, and the arguments they are taken from, are the ones it will use.
  uint64_t work = 0;
  int used = 0;
  for (; *fmt; ++fmt) {
    if (*fmt != '%') continue;
    unsigned c = *++fmt;
    if (c == 0) break;
    int64_t width = 0;
    int64_t precision = -1;
    bool done = false;
    do {
      switch (c) {
        case '-': case '+': case ' ': case '#': case '!': case '0': case ',':
          break;
        case 'l':
          c = *++fmt;
          if (c == 'l') c = *++fmt;
          done = true;
          break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
          uint32_t wx = c - '0';
          while ((c = *++fmt) >= '0' && c <= '9') wx = wx * 10 + (c - '0');
          width = wx & 0x7fffffff;
          if (c != '.' && c != 'l') {
            done = true;
          } else {
            --fmt;
          }
          break;
        }
        case '*': {
          int w = nextIntArg(args, count, used);
          if (w < 0) w = w >= -INT_MAX ? -w : 0;
          width = w;
          if ((c = fmt[1]) != '.' && c != 'l') {
            c = *++fmt;
            done = true;
          }
          break;
        }
        case '.': {
          c = *++fmt;
          if (c == '*') {
            int p = nextIntArg(args, count, used);
            if (p < 0) p = p >= -INT_MAX ? -p : -1;
            precision = p;
            c = *++fmt;
          } else {
            uint32_t px = 0;
            while (c >= '0' && c <= '9') {
              px = px * 10 + (c - '0');
              c = *++fmt;
            }
            precision = px & 0x7fffffff;
          }
          if (c == 'l') {
            --fmt;
          } else {
            done = true;
          }
          break;
        }
        default:
          done = true;
          break;
      }
    } while (!done && (c = *++fmt) != 0);

    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t p = precision > 0 ? static_cast<uint64_t>(precision) : 0;
    switch (c) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'p': case 'r':
        if (used < count) ++used;
        work += w + p;  // zero padding up to the precision
        break;
      case 'f': case 'e': case 'E': case 'g': case 'G':
        if (used < count) ++used;
        work += w + std::min<uint64_t>(precision < 0 ? 6 : p, 100000000);  // digits up to the precision
        break;
      case 'c':
        if (used < count) ++used;
        work += w + p;  // the character repeated precision times
        break;
      case 's': case 'z': case 'q': case 'Q': case 'w':
        if (used < count) ++used;
        work += w;  // the precision only cuts the text
        break;
      case '%':
        work += w;
        break;
      case 'n':
        break;
      default:
        return work;  // SQLite's printf stops at a conversion it does not know (and at %T, %S)
    }
  }
  return work;
}

}  // namespace vellumar::mcp
