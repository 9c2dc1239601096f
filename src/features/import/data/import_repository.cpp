#include "features/import/data/import_repository.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include <sqlite3.h>

#include "core/db/table.h"
#include "core/money/currency_code.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/resident_pages.h"
#include "core/utils/text.h"
#include "features/import/domain/bill_text.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/domain/balance_effect.h"

namespace vellumar {

namespace {

// The bytes of a file, read once into a buffer of their size that is neither zeroed first nor
// faulted in page by page.
class FileBytes {
 public:
  explicit FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("无法读取文件：" + path.string());
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("无法读取文件：" + path.string());
    size_ = static_cast<std::size_t>(size);
    bytes_ = std::make_unique_for_overwrite<char[]>(size_ + 1);
    makePagesResident(bytes_.get(), size_);
    in.seekg(0);
    if (!in.read(bytes_.get(), size)) throw std::runtime_error("无法读取文件：" + path.string());
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace

namespace {

// The local time of an instant, as the duplicate key reads it: seconds rounded down, and the
// fields of a time the C library cannot convert left at zero (the same for every such time).
std::tm localFields(int64_t ms) {
  const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// The duplicate key without its text: the same fields as ImportRepository::key, the local minute
// packed into one number (each field below the next one's step, so distinct minutes stay
// distinct) and the counterparty seen where it lies. Two keys are equal exactly when their texts
// are.
struct DuplicateKey {
  int64_t minute = 0;
  int64_t amount = 0;
  std::string_view counterparty;
  bool operator==(const DuplicateKey&) const = default;
};

int64_t localMinute(int64_t ms) {
  const std::tm t = localFields(ms);
  return ((((static_cast<int64_t>(t.tm_year) + 1900) * 13 + t.tm_mon + 1) * 32 + t.tm_mday) * 24 + t.tm_hour) * 60 +
         t.tm_min;
}

// A counterparty as the duplicate check compares it: trimmed as the bill reader trims its cells
// and every write stores it now (U+FEFF too), so a row an earlier build stored with blanks or a
// byte-order mark around it ("美团 ") meets the bill it came from.
std::string_view comparedCounterparty(std::string_view stored) {
  if (stored.empty()) return stored;
  return text::isValidUtf8(stored) ? text::trimValid(stored, /*withBom=*/true) : stored;
}

struct DuplicateKeyHash {
  std::size_t operator()(const DuplicateKey& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.counterparty);
    h ^= static_cast<std::size_t>(k.minute) * 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::size_t>(k.amount) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    return h;
  }
};

// For its lifetime, the connection reads the database file's pages where the system already
// holds them (a memory map) instead of copying each page into a cache of its own: the duplicate
// check reads most of the transactions table once, and each copied page costs a system call and a
// fresh cache slot. The setting the connection had comes back at the end. SQLite keeps the map
// consistent with its own writes and the write-ahead log; it leaves the setting alone while pages
// of the map are in use.
class MappedReads {
 public:
  explicit MappedReads(db::Database& db) : db_(db.handle()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA mmap_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      previous_ = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (previous_ < 0) return;  // the setting could not be read: left as it is
    set(kMapBytes);
  }
  ~MappedReads() {
    if (previous_ >= 0) set(previous_);
  }
  MappedReads(const MappedReads&) = delete;
  MappedReads& operator=(const MappedReads&) = delete;

 private:
  static constexpr int64_t kMapBytes = int64_t{1} << 30;  // SQLite maps at most the file's size
  void set(int64_t bytes) {
    // A refusal leaves the reads as they were: slower, never different.
    sqlite3_exec(db_, ("PRAGMA mmap_size = " + std::to_string(bytes)).c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3* db_;
  int64_t previous_ = -1;
};

}  // namespace

std::string ImportRepository::key(const DateTime& time, int64_t amountMinor,
                                  const std::optional<std::string>& counterparty) {
  const std::tm local = localFields(time.ms);
  std::string k;
  k.reserve(48);
  k += std::to_string(local.tm_year + 1900);
  k += '-';
  k += std::to_string(local.tm_mon + 1);
  k += '-';
  k += std::to_string(local.tm_mday);
  k += ' ';
  k += std::to_string(local.tm_hour);
  k += ':';
  k += std::to_string(local.tm_min);
  k += '|';
  k += std::to_string(amountMinor);
  k += '|';
  if (counterparty) k += comparedCounterparty(*counterparty);
  return k;
}

namespace {

// The choice over a pick list already made for the bill's type, for the name suggested for the bill.
std::optional<int64_t> chooseCategoryNamed(const std::vector<LedgerCategory>& candidates, const std::string& name,
                                           TxType type) {
  for (const auto& c : candidates) {
    if (c.parentId && c.name == name) return c.id;
  }
  for (const auto& c : candidates) {
    if (c.name == name) return c.id;
  }
  const std::string fallback = type == TxType::income ? "其他收入" : "其他支出";
  for (const auto& c : candidates) {
    if (c.name == fallback) return c.id;
  }
  if (!candidates.empty()) return candidates.front().id;
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> ImportRepository::categoryId(const CategoryTree& tree, const ImportedBill& bill) {
  return chooseCategoryNamed(
      tree.pickList(bill.type == TxType::income ? CategoryType::income : CategoryType::expense),
      suggestCategoryName(bill), bill.type);
}

ImportPreview ImportRepository::previewOf(db::Database& db, int64_t ledgerId, BillParseResult parsed) {
  const CategoryTree tree(db::select<LedgerCategory>(db, "WHERE ledger_id = ?", ledgerId));
  const auto incomeCandidates = tree.pickList(CategoryType::income);
  const auto expenseCandidates = tree.pickList(CategoryType::expense);

  // The bills' keys, each leading to the bills that have it (bills of one file are not compared
  // with each other, so a stored row marks every bill of its key). The stored rows are then read
  // once, only near the bills' times (two days either side cover any clock change between a
  // stored instant and a bill's local minute); only rows whose amount occurs among the bills pay
  // for the local-time conversion, and none is copied.
  const std::size_t n = parsed.bills.size();
  std::vector<int64_t> amounts;
  amounts.reserve(n);
  std::unordered_map<DuplicateKey, std::size_t, DuplicateKeyHash> firstOfKey;
  firstOfKey.reserve(n);
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> nextOfKey(n, kNone);
  std::vector<char> duplicate(n, 0);
  int64_t firstMs = std::numeric_limits<int64_t>::max(), lastMs = std::numeric_limits<int64_t>::min();
  for (std::size_t i = n; i-- > 0;) {
    const ImportedBill& bill = parsed.bills[i];
    amounts.push_back(bill.amountMinor);
    firstMs = std::min(firstMs, bill.time.ms);
    lastMs = std::max(lastMs, bill.time.ms);
    const DuplicateKey k{localMinute(bill.time.ms), bill.amountMinor,
                         bill.counterparty ? comparedCounterparty(*bill.counterparty) : std::string_view()};
    auto [at, added] = firstOfKey.try_emplace(k, i);
    if (!added) {
      nextOfKey[i] = at->second;
      at->second = i;
    }
  }
  std::sort(amounts.begin(), amounts.end());
  amounts.erase(std::unique(amounts.begin(), amounts.end()), amounts.end());
  if (n > 0) {
    constexpr int64_t kMargin = 2 * 86400;
    const MappedReads mapped(db);
    // The time first: most rows of a long-kept ledger fail it, and they fail it on one column.
    auto st = db.prepare(
        "SELECT \"amount_minor\", \"occurred_at\", \"counterparty\" FROM \"transactions\" "
        "WHERE \"occurred_at\" BETWEEN ? AND ? AND \"ledger_id\" = ?");
    st.bind(1, firstMs / 1000 - kMargin);
    st.bind(2, lastMs / 1000 + kMargin);
    st.bind(3, ledgerId);
    sqlite3_stmt* raw = st.handle();
    while (st.step()) {
      const int64_t amount = sqlite3_column_int64(raw, 0);
      if (!std::binary_search(amounts.begin(), amounts.end(), amount)) continue;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 2));
      const std::string_view counterparty = comparedCounterparty(
          text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, 2))) : std::string_view());
      const auto hit = firstOfKey.find({localMinute(sqlite3_column_int64(raw, 1) * 1000), amount, counterparty});
      if (hit == firstOfKey.end()) continue;
      for (std::size_t i = hit->second; i != kNone; i = nextOfKey[i]) duplicate[i] = 1;
    }
  }

  // The choice depends only on the suggested name and the bill's type: made once per pair.
  std::unordered_map<std::string, std::optional<int64_t>> choiceOfName[2];
  const auto chosen = [&](const ImportedBill& bill) {
    const bool income = bill.type == TxType::income;
    auto& choices = choiceOfName[income ? 1 : 0];
    std::string name = suggestCategoryName(bill);
    if (auto known = choices.find(name); known != choices.end()) return known->second;
    const auto id = chooseCategoryNamed(income ? incomeCandidates : expenseCandidates, name, bill.type);
    choices.emplace(std::move(name), id);
    return id;
  };

  ImportPreview preview;
  preview.source = parsed.source;
  preview.skipped = parsed.skipped;
  preview.rows.reserve(parsed.bills.size());
  makePagesResident(preview.rows.data(), parsed.bills.size() * sizeof(ImportRow));
  for (auto& bill : parsed.bills) {
    ImportRow row;
    row.categoryId = chosen(bill);
    row.duplicate = duplicate[preview.rows.size()] != 0;
    row.error = billAmountError(bill);
    row.selected = !row.duplicate && !row.error;
    row.bill = std::move(bill);
    preview.rows.push_back(std::move(row));
  }
  return preview;
}

ImportPreview ImportRepository::previewOn(db::Database& db, int64_t ledgerId, const std::filesystem::path& path) {
  // Rows are read into bills as they come, none kept; the file's bytes and text go before the
  // preview is built, so the import touches as little fresh memory as it can.
  BillParseResult parsed;
  {
    const std::string text = decodeBillBytes(FileBytes(path).view());
    parsed = parseBillsOfCsv(text);
  }
  return previewOf(db, ledgerId, std::move(parsed));
}

ImportPreview ImportRepository::preview(int64_t ledgerId, const std::filesystem::path& path) {
  return previewOn(db_, ledgerId, path);
}

namespace {

// The sum of |amount_minor| over the ledger's transactions (those written so far in this
// transaction included), exactly: SQLite's own SUM stops with an overflow error past int64, so
// quotient and remainder by a billion are summed apart (neither sum can overflow).
__int128 storedMagnitude(db::Database& db, int64_t ledgerId) {
  auto st = db.prepare(
      "SELECT COALESCE(SUM(ABS(\"amount_minor\" / 1000000000)), 0), "
      "COALESCE(SUM(ABS(\"amount_minor\" % 1000000000)), 0) "
      "FROM \"transactions\" WHERE \"ledger_id\" = ?");
  st.bind(1, ledgerId);
  if (!st.step()) return 0;
  return static_cast<__int128>(st.columnInt64(0)) * 1000000000 + st.columnInt64(1);
}

std::string largestSum() { return Money::format(std::numeric_limits<int64_t>::max(), MoneyFormat{.raw = true}); }

// The rows' INSERTs, each row checked as every insert is checked, written many rows to a
// statement (each statement prepared once for the import) in the order they are given: the
// per-statement work of SQLite is paid once per batch instead of once per row. Rows given before
// flush() are in the table after it.
class TxInserts {
 public:
  explicit TxInserts(db::Database& db) : db_(db), lookup_(db) { pending_.reserve(kBatch); }
  // The row through the table's door first (its values, its account and category read once for
  // the whole import); its refusal is the rule's one text.
  void check(const TransactionsCompanion& c) { db::checkInsert(db_, db::tableOf<TxRecord>(), c.values(), &lookup_); }
  void insert(TransactionsCompanion c) {
    if (!pending_.empty() && !sameColumns(pending_.front().values(), c.values())) flush();
    pending_.push_back(std::move(c));
    if (pending_.size() == kBatch) flush();
  }
  void flush() {
    if (pending_.empty()) return;
    db::Statement& st = statementFor(pending_.size());
    // The rows' texts outlive the statement's step: bound in place, not copied.
    int i = 1;
    for (const auto& row : pending_) {
      for (const auto& [idx, v] : row.values()) {
        if (const auto* text = std::get_if<std::string>(&v);
            !text || sqlite3_bind_text64(st.handle(), i, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8) !=
                         SQLITE_OK) {
          st.bind(i, v);  // and a refusal of the text is reported as any binding's is
        }
        ++i;
      }
    }
    st.run();
    st.clearBindings();  // nothing left pointing at the rows about to go
    pending_.clear();
  }

 private:
  static constexpr std::size_t kBatch = 32;  // 32 rows of 12 values: far below SQLite's 999 parameters

  static bool sameColumns(const std::map<std::size_t, db::Value>& a, const std::map<std::size_t, db::Value>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i->first != j->first) return false;
    }
    return true;
  }

  // The statement for `rows` rows of the pending rows' columns: a full batch's is kept while the
  // columns stay the same; any other is made when needed (the last, shorter batch).
  db::Statement& statementFor(std::size_t rows) {
    const auto& values = pending_.front().values();
    const bool full = rows == kBatch;
    if (full && full_ && sameColumns(fullColumns_, values)) return full_->reset();
    std::string sql = db::insertSql(db::tableOf<TxRecord>(), values, db::InsertMode::Plain);
    const std::size_t at = sql.rfind(" VALUES (");
    const std::string one = sql.substr(at + 8);  // "(?, ?, …)"
    for (std::size_t k = 1; k < rows; ++k) sql += ", " + one;
    if (!full) return other_.emplace(db_.prepare(sql));
    fullColumns_ = values;
    return full_.emplace(db_.prepare(sql));
  }

  db::Database& db_;
  db::DatabaseLookup lookup_;
  std::vector<TransactionsCompanion> pending_;
  std::optional<db::Statement> full_;
  std::map<std::size_t, db::Value> fullColumns_;
  std::optional<db::Statement> other_;
};

}  // namespace

int ImportRepository::importRows(int64_t ledgerId, const std::vector<ImportRow>& rows,
                                 std::optional<int64_t> accountId, const std::string& currency) {
  constexpr const char* kNothingBooked = "，未导入任何流水";
  return db_.transaction([&] {
    // The ledger and the account are those the preview was made for: one that went away (another
    // window deleted it) or an account of another ledger is refused in words before any row.
    const auto ledgerName = db_.queryText("SELECT \"name\" FROM \"ledgers\" WHERE \"id\" = ?", ledgerId);
    if (!ledgerName) throw StateError("账本已不存在（id=" + std::to_string(ledgerId) + "）" + kNothingBooked);
    // The currency is the import's, not a row's.
    if (!normalizeCurrencyCode(currency)) throw ArgumentError(kCurrencyCodeMessage);
    std::optional<Account> account;
    if (accountId) {
      account = db::selectOne<Account>(db_, "WHERE \"id\" = ?", *accountId);
      if (!account) throw ArgumentError("所选账户已不存在（id=" + std::to_string(*accountId) + "）" + kNothingBooked);
      if (account->ledgerId != ledgerId)
        throw ArgumentError("账户「" + account->name + "」不属于账本「" + *ledgerName + "」" + kNothingBooked);
    }
    // Every row moves the same account, whose kind cannot change inside this transaction: add the
    // rows' effects up and write the balance once. The end state (balance, this month's history
    // row) is what booking the rows one by one would leave.
    std::map<int64_t, AccountKind> kinds;
    if (account) kinds[account->id] = account->kind;
    std::map<int64_t, __int128> sums;
    BalanceDeltas total;
    TxInserts inserts(db_);
    __int128 batch = 0;  // the rows' amounts, each within the draft bound: no list overflows this
    int count = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ImportRow& row = rows[i];
      if (!row.selected) continue;
      TxDraft draft;
      draft.type = row.bill.type;
      draft.amountMinor = row.bill.amountMinor;
      draft.occurredAt = row.bill.time;
      draft.currency = currency;
      draft.categoryId = row.categoryId;
      draft.accountId = accountId;
      draft.note = row.bill.description;
      draft.counterparty = row.bill.counterparty;
      draft = draft.normalised({});  // no target account: nothing arrives elsewhere
      TransactionsCompanion c = TransactionRepository::companion(ledgerId, draft);
      try {
        inserts.check(c);
      } catch (const ArgumentError& e) {
        throw ArgumentError(importRowRefusal(i, row.bill, e.what()));
      }
      batch += draft.amountMinor < 0 ? -static_cast<__int128>(draft.amountMinor) : draft.amountMinor;
      inserts.insert(std::move(c));
      for (const auto& [id, delta] : balanceEffect(draft.type, draft.amountMinor, draft.accountId,
                                                   draft.toAccountId, draft.toAmountMinor, kinds)) {
        if (!sums.contains(id)) total.emplace_back(id, 0);
        sums[id] += delta;
      }
      ++count;
    }
    // Every month, year and category of the ledger must stay summable after the import, or no
    // report and no snapshot could be made of it again: the batch and the ledger's stored
    // amounts, taken without their signs, must fit int64 together. A batch no larger than one
    // transaction may be adds no more than any single write does, so the ledger is read again
    // only for larger ones (no real bill file comes near): the import keeps to one pass over the
    // ledger's transactions, the preview's.
    inserts.flush();
    constexpr __int128 kLargest = std::numeric_limits<int64_t>::max();
    if (batch > kLargest) throw ArgumentError("勾选合计：金额超出范围（最多 " + largestSum() + "）" + kNothingBooked);
    if (batch > kMaxAmountMinor && storedMagnitude(db_, ledgerId) > kLargest)  // the batch's rows included
      throw ArgumentError("账本「" + *ledgerName + "」：导入后流水合计超出范围（最多 " + largestSum() + "）" +
                          kNothingBooked);
    const auto balanceRefusal = [&] {
      return ArgumentError("账户「" + account->name + "」：导入后余额超出范围（最多 " +
                          Money::format(kMaxAmountMinor, MoneyFormat{.raw = true}) + "）" + kNothingBooked);
    };
    for (auto& [id, delta] : total) {
      // Each amount is within the bound, so only thousands of them together leave int64.
      const __int128 sum = sums[id];
      if (sum > kLargest || sum < -kLargest) throw balanceRefusal();
      delta = static_cast<int64_t>(sum);
    }
    try {
      db_.applyBalanceDeltas(total);
    } catch (const ArgumentError&) {
      throw balanceRefusal();
    }
    return count;
  });
}

}  // namespace vellumar
