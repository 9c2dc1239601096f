#include "mcp/data/bounded_functions.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/sqlite.h"

namespace vellumar::mcp {

namespace {

enum Kind { kPrintf, kFormat, kTrim, kLtrim, kRtrim, kReplace, kInstr, kLike, kGlob };

// The functions served here, with the arity they are registered for (-1: any).
struct Served {
  const char* name;
  int arity;
  Kind kind;
};
constexpr Served kServed[] = {{"printf", -1, kPrintf}, {"format", -1, kFormat}, {"trim", 2, kTrim},
                              {"ltrim", 2, kLtrim},    {"rtrim", 2, kRtrim},    {"replace", 3, kReplace},
                              {"instr", 2, kInstr},    {"like", 2, kLike},      {"like", 3, kLike},
                              {"glob", 2, kGlob}};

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

// One character as SQLite's LIKE and GLOB read it: an ASCII byte as it is; a lead byte of 0xC0 or
// more with the continuation bytes after it, where an overlong form, a surrogate or U+FFFE/FFFF
// reads as U+FFFD; any other byte (a stray continuation byte) as its own value. The NUL that ends
// the text reads as 0 (and is passed, so nothing may be read after a 0).
uint32_t readChar(const unsigned char*& z) {
  uint32_t c = *z++;
  if (c < 0xC0) return c;
  // The payload bits of the lead byte: five, four, three, two, one or none.
  c = c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c < 0xF8 ? c & 0x07 : c < 0xFC ? c & 0x03 : c < 0xFE ? c & 0x01 : 0;
  while ((*z & 0xC0) == 0x80) c = (c << 6) + (*z++ & 0x3F);
  if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  return c;
}

uint32_t asciiLower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
uint32_t asciiUpper(uint32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// The number of characters of a text as SQLite counts them for ESCAPE.
size_t charCount(const unsigned char* z) {
  size_t n = 0;
  while (*z) {
    z = skipUtf8(z);
    ++n;
  }
  return n;
}

// LIKE and GLOB answering exactly as SQLite's own (the same reading of characters, sets, escapes
// and ASCII-only case folding), with the time check inside the comparison: SQLite's takes time
// that grows with the pattern times the text, up to a second a call at the value limit, and
// cannot be stopped while it runs.
class PatternMatch {
 public:
  struct Rules {
    uint32_t many = 0;    // '%' or '*'; 0 when the escape took its place
    uint32_t one = 0;     // '_' or '?'; 0 when the escape took its place
    uint32_t other = 0;   // LIKE: the escape (0 for none); GLOB: '['
    bool sets = false;    // GLOB: `other` opens a set
    bool noCase = false;  // LIKE: ASCII letters match either case
  };
  enum class Outcome { match, noMatch, noMatchFurther, stopped };

  PatternMatch(const Rules& rules, const std::function<bool()>& timeIsUp) : rules_(rules), timeIsUp_(timeIsUp) {}

  Outcome run(const unsigned char* pattern, const unsigned char* text) { return from(pattern, text); }

 private:
  // True once the time is up; the clock is asked every few thousand steps.
  bool stop() {
    if (stopped_) return true;
    if (++steps_ % 4096 == 0 && timeIsUp_()) stopped_ = true;
    return stopped_;
  }

  Outcome from(const unsigned char* p, const unsigned char* s) {
    const unsigned char* escapedUpTo = nullptr;  // the pattern just after an escaped character
    for (;;) {
      if (stop()) return Outcome::stopped;
      uint32_t c = readChar(p);
      if (c == 0) return *s == 0 ? Outcome::match : Outcome::noMatch;
      if (c == rules_.many) return afterMany(p, s);
      if (c == rules_.other) {
        if (rules_.sets) {
          if (!oneOfSet(p, s)) return Outcome::noMatch;
          continue;
        }
        c = readChar(p);  // the escaped character, taken as it is
        if (c == 0) return Outcome::noMatch;
        escapedUpTo = p;
      }
      const uint32_t t = readChar(s);
      if (c == t) continue;
      if (rules_.noCase && c < 0x80 && t < 0x80 && asciiLower(c) == asciiLower(t)) continue;
      if (c == rules_.one && p != escapedUpTo && t != 0) continue;
      return Outcome::noMatch;
    }
  }

  // After a '*' (or '%'): more of them and any '?' (each taking one character), then the first
  // character that must match, tried at every place of the text where it occurs. A miss there
  // is a miss for every earlier '*' too, which keeps the work from growing past pattern × text.
  Outcome afterMany(const unsigned char* p, const unsigned char* s) {
    uint32_t c;
    for (;;) {
      if (stop()) return Outcome::stopped;
      c = readChar(p);
      if (c == rules_.many) continue;
      if (c != 0 && c == rules_.one) {
        if (readChar(s) == 0) return Outcome::noMatchFurther;
        continue;
      }
      break;
    }
    if (c == 0) return Outcome::match;
    if (c == rules_.other) {
      if (rules_.sets) {
        // A set right after the '*': tried at every character of the text.
        const unsigned char* set = p - 1;
        while (*s) {
          const Outcome o = from(set, s);
          if (o != Outcome::noMatch) return o;
          s = skipUtf8(s);
        }
        return Outcome::noMatchFurther;
      }
      c = readChar(p);
      if (c == 0) return Outcome::noMatchFurther;
    }
    if (c < 0x80) {
      const unsigned char a = static_cast<unsigned char>(rules_.noCase ? asciiUpper(c) : c);
      const unsigned char b = static_cast<unsigned char>(rules_.noCase ? asciiLower(c) : c);
      for (;;) {
        while (*s && *s != a && *s != b) {
          if (stop()) return Outcome::stopped;
          ++s;
        }
        if (!*s) break;
        ++s;
        const Outcome o = from(p, s);
        if (o != Outcome::noMatch) return o;
      }
    } else {
      for (uint32_t t; (t = readChar(s)) != 0;) {
        if (stop()) return Outcome::stopped;
        if (t != c) continue;
        const Outcome o = from(p, s);
        if (o != Outcome::noMatch) return o;
      }
    }
    return Outcome::noMatchFurther;
  }

  // A GLOB set ("[abc]", "[^a-z]", "[]x]"; p just after the "["): whether the next character of
  // the text is in it. Both texts move past what was read.
  static bool oneOfSet(const unsigned char*& p, const unsigned char*& s) {
    const uint32_t t = readChar(s);
    if (t == 0) return false;
    bool invert = false, seen = false;
    uint32_t prior = 0;
    uint32_t c = readChar(p);
    if (c == '^') {
      invert = true;
      c = readChar(p);
    }
    if (c == ']') {
      seen = t == ']';
      c = readChar(p);
    }
    while (c != 0 && c != ']') {
      if (c == '-' && *p != ']' && *p != 0 && prior > 0) {
        c = readChar(p);
        if (t >= prior && t <= c) seen = true;
        prior = 0;
      } else {
        if (t == c) seen = true;
        prior = c;
      }
      c = readChar(p);
    }
    return c != 0 && seen != invert;
  }

  Rules rules_;
  const std::function<bool()>& timeIsUp_;
  uint64_t steps_ = 0;
  bool stopped_ = false;
};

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

  // like(pattern, text[, escape]) and glob(pattern, text), as SQLite answers them.
  static void likeLike(sqlite3_context* ctx, int count, sqlite3_value** args) {
    const BoundedFunctions::Entry& e = entry(ctx);
    if (e.self->timeIsUp()) return interrupted(ctx);
    // A build that never matches blobs answers 0 for them before anything else, as SQLite does.
    static const bool blobsNeverMatch = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
    if (blobsNeverMatch &&
        (sqlite3_value_type(args[0]) == SQLITE_BLOB || sqlite3_value_type(args[1]) == SQLITE_BLOB))
      return sqlite3_result_int(ctx, 0);
    const char* op = e.kind == kGlob ? "GLOB" : "LIKE";
    const int patternBytes = sqlite3_value_bytes(args[0]);
    const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (patternBytes > limit) {
      const std::string message = std::string(op) + " 的模式长 " + std::to_string(patternBytes) + " 字节，超过 " +
                                  std::to_string(limit) + " 字节的上限，没有执行";
      return sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
    }
    PatternMatch::Rules rules;
    if (e.kind == kGlob) {
      rules = {'*', '?', '[', true, false};
    } else {
      rules = {'%', '_', 0, false, true};
      if (count == 3) {
        const unsigned char* escape = sqlite3_value_text(args[2]);
        if (!escape) return;  // NULL
        if (charCount(escape) != 1) return sqlite3_result_error(ctx, "ESCAPE 必须是一个字符", -1);
        rules.other = readChar(escape);
        // An escape that is itself a wildcard only escapes.
        if (rules.other == rules.many) rules.many = 0;
        if (rules.other == rules.one) rules.one = 0;
      }
    }
    const unsigned char* pattern = sqlite3_value_text(args[0]);
    const unsigned char* text = sqlite3_value_text(args[1]);
    if (!pattern || !text) return;  // NULL
    const std::function<bool()> late = [self = e.self] { return self->timeIsUp(); };
    const auto outcome = PatternMatch(rules, late).run(pattern, text);
    if (outcome == PatternMatch::Outcome::stopped) return interrupted(ctx);
    sqlite3_result_int(ctx, outcome == PatternMatch::Outcome::match ? 1 : 0);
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
    void (*call)(sqlite3_context*, int, sqlite3_value**) = s.kind <= kFormat   ? &BoundedCalls::printfLike
                                                           : s.kind <= kRtrim  ? &BoundedCalls::trimLike
                                                           : s.kind <= kInstr  ? &BoundedCalls::builtinOnTime
                                                                               : &BoundedCalls::likeLike;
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
