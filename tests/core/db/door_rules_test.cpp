// The door every write goes through (the table layer's check of an update) and the check of a
// backup's stored rows read the same declarations: for values drawn from each column's domain and
// its edges (blanks with U+FEFF and U+0000, each bound and one past it, every name and one more,
// every row a reference may name: missing, another ledger's, of another type, itself, a
// sub-category), the door refuses a write if and only if the check refuses the row stored, in the
// same words; apart from what the declaration keeps but never makes, which only the door refuses.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/column_rules.h"
#include "core/db/row_rules.h"
#include "core/db/stored_rows.h"
#include "core/db/table.h"
#include "core/money/minor_units.h"
#include "support/crafted_ledgers.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using db::ColumnInfo;
using db::ColumnKind;
using db::TableInfo;
using db::Value;

std::string unitsOf(std::size_t n) {
  std::string out;
  if (n >= 2) {
    out += "\xF0\x9D\x84\x9E";  // one character of two UTF-16 units
    n -= 2;
  }
  for (std::size_t i = 0; i < n; ++i) out += "字";
  return out;
}

// The values a column is tried with: its kind's and its declaration's edges, whatever they mean.
std::vector<Value> domainOf(const ColumnInfo& c) {
  std::vector<Value> out = {std::monostate{}};
  std::vector<int64_t> numbers = {0,  1,    -1,   2,  5,    28,    29,    31,   32,     1000,
                                  999, 9999, 10000, 7, 35000, kMaxAmountMinor, kMaxAmountMinor + 1,
                                  -kMaxAmountMinor, -kMaxAmountMinor - 1, std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<int64_t>::min()};
  for (const auto& range : {c.within, c.keptWithin})
    if (range)
      for (int64_t edge : {range->first, range->second})
        for (int64_t d : {-1, 0, 1})
          if ((d < 0 && edge > std::numeric_limits<int64_t>::min()) || (d > 0 && edge < std::numeric_limits<int64_t>::max()) || d == 0)
            numbers.push_back(edge + d);
  const auto [earliest, latest] = db::storedTimeRange();
  for (int64_t t : {earliest - 1, earliest, latest, latest + 1, int64_t{1767225600}}) numbers.push_back(t);
  for (int64_t n : numbers) out.push_back(n);
  std::vector<std::string> texts = {"", " ", "\u3000", "\uFEFF", " \uFEFF ", "x", "12", std::string("a\0b", 3),
                                    "2026-01", "2026-13", "２０２６-01", "2026-02-28", "2026-02-30", "2026", "0999",
                                    "0", "-1", "1", "0.5", "-0.5", " 7.1", "abc", "1,5", "0.000001", "0.0000009",
                                    "9000", "9000.01", "CNY", "usd", "US D", "!!", "USDT", "EURO", "system"};
  for (std::string_view n : c.names) {
    texts.emplace_back(n);
    std::string upper(n);
    if (!upper.empty() && upper[0] >= 'a' && upper[0] <= 'z') upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    texts.push_back(upper);
  }
  for (std::string_view n : c.forbidden) texts.emplace_back(n);
  for (const auto& most : {c.maxLength, c.mostUnits})
    if (most)
      for (std::size_t n : {*most, *most + 1}) texts.push_back(unitsOf(n));
  for (std::string& t : texts) out.emplace_back(std::move(t));
  return out;
}

class DoorRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppDatabase::open(path).reset();
    testing::editByHand(path, testing::kEveryTable);
    door = AppDatabase::open(path);
  }

  static std::string firstRow(const TableInfo& t) { return "(SELECT min(rowid) FROM \"" + t.name + "\")"; }

  // The door's refusal of writing the values over the table's first row (its words without the
  // number a reference names), or nothing; nothing is written either way.
  std::optional<std::string> doorOf(const TableInfo& t, const std::map<std::size_t, Value>& values) {
    try {
      db::checkUpdate(*door, t, values, "WHERE rowid = " + firstRow(t), [](db::Statement&, int) {});
    } catch (const db::InvalidDataError& e) {
      return e.problems().back().second;
    }
    return std::nullopt;
  }

  // Whether the declaration keeps the row as stored though no writer makes it: the door's own
  // rules read in the scope of stored rows pass it.
  bool keptButNeverMade(const TableInfo& t, const std::map<std::size_t, Value>& values) {
    std::vector<std::size_t> all(t.columnCount());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const db::RowPlan stored(t, all, db::Scope::stored);
    auto st = door->prepare("SELECT * FROM \"" + t.name + "\" WHERE rowid = " + firstRow(t));
    if (!st.step()) return false;
    std::vector<Value> held(all.size());
    std::vector<db::ValueView> row(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      auto it = values.find(i);
      held[i] = it != values.end() ? it->second : st.columnValue(static_cast<int>(i));
      row[i] = db::ValueView::of(held[i]);
    }
    db::DatabaseLookup lookup(*door);
    return !stored.fault(row, lookup);
  }

  // The check's verdict on the ledger with the values stored over the first row by another
  // program (no foreign keys, no CHECKs), and the values as SQLite stored them (a number given a
  // text column is stored as text); nothing when SQLite cannot store them at all, or stores what
  // no write of ours can give (a real number, bytes).
  struct Stored {
    std::optional<std::string> fault;
    std::map<std::size_t, Value> values;
  };
  std::optional<Stored> checkOf(const TableInfo& t, const std::map<std::size_t, Value>& values) {
    db::Database raw(path);
    raw.exec("PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON; BEGIN");
    std::string sql = "UPDATE \"" + t.name + "\" SET ", read = "SELECT ";
    bool first = true;
    for (const auto& [i, v] : values) {
      sql += (first ? "\"" : ", \"") + t.columnInfo(i).name + "\" = ?";
      read += (first ? "\"" : ", \"") + t.columnInfo(i).name + "\"";
      first = false;
    }
    Stored out;
    try {
      auto st = raw.prepare(sql + " WHERE rowid = " + firstRow(t));
      int at = 1;
      for (const auto& [i, v] : values) st.bind(at++, v);
      st.run();
      auto back = raw.prepare(read + " FROM \"" + t.name + "\" WHERE rowid = " + firstRow(t));
      if (!back.step()) throw db::SqliteError(SQLITE_ERROR, "no row");
      int column = 0;
      for (const auto& [i, v] : values) {
        const int type = sqlite3_column_type(back.handle(), column);
        if (type == SQLITE_FLOAT || type == SQLITE_BLOB) throw db::SqliteError(SQLITE_ERROR, "not ours to give");
        out.values[i] = back.columnValue(column++);
      }
    } catch (const db::SqliteError&) {
      raw.exec("ROLLBACK");
      return std::nullopt;
    }
    out.fault = storedRowFault(raw.handle());
    raw.exec("ROLLBACK");
    return out;
  }

  // One write compared: the door refuses the values as they are stored iff the check refuses
  // them stored (in the door's words), or the declaration keeps them.
  void compare(const TableInfo& t, const std::map<std::size_t, Value>& given, const std::string& what) {
    const auto check = checkOf(t, given);
    if (!check) return;  // not storable as a write of ours gives it: no file holds it so
    const auto refused = doorOf(t, check->values);
    ++cases;
    if (check->fault) {
      ASSERT_TRUE(refused) << what << ": the check refuses it stored (" << *check->fault << "), the door let it in";
      EXPECT_NE(check->fault->find("（" + *refused + "）"), std::string::npos)
          << what << ": the door says " << *refused << ", the check " << *check->fault;
    } else if (refused) {
      ++kept;
      EXPECT_TRUE(keptButNeverMade(t, check->values)) << what << ": the door refuses it (" << *refused
                                                      << ") and the check keeps it, but the declaration does not";
    }
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  testing::TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  std::unique_ptr<AppDatabase> door;
  int cases = 0, kept = 0;
};

std::string shown(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  std::string out = "'";
  for (char c : std::get<std::string>(v)) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out + "'";
}

TEST_F(DoorRulesTest, EveryValueOfEveryColumnIsRefusedAtTheDoorIffTheCheckRefusesItStored) {
  for (const TableInfo* t : AppDatabase::allTables()) {
    for (std::size_t i = 0; i < t->columnCount(); ++i) {
      const ColumnInfo& c = t->columnInfo(i);
      // A row's id is not written over (other rows name it; no writer changes it).
      if (c.name == "id") continue;
      std::vector<Value> values = domainOf(c);
      // Every row a reference may name: each of the table's (of this ledger and the other, of
      // each type), the row itself, one that is not there.
      if (!c.referencedTable().empty()) {
        auto st = door->prepare("SELECT \"id\" FROM \"" + c.referencedTable() + "\"");
        while (st.step()) values.emplace_back(st.columnInt64(0));
        values.emplace_back(int64_t{99999});
      }
      for (const Value& v : values) compare(*t, {{i, v}}, t->name + "." + c.name + " = " + shown(v));
    }
  }
  EXPECT_GT(cases, 3000);
  EXPECT_GT(kept, 20) << "values kept but never made are among them";
}

// A setting is a key and its value: each key the program stores with values of every form, and a
// key it does not.
TEST_F(DoorRulesTest, EverySettingIsRefusedAtTheDoorIffTheCheckRefusesItStored) {
  const TableInfo& t = db::tableOf<AppSetting>();
  const std::size_t key = *t.columnIndex("key"), value = *t.columnIndex("value");
  std::vector<std::string> keys = {"update_api_base", "fx_service_url", "theme", ""};
  for (const db::KeyedValue& k : t.keyed->keys) keys.emplace_back(k.key);
  const std::vector<std::string> values = {"on",  "off", "On", "1",  "0",  "31", "32", "-5", "5", "99", "2026-01",
                                           "2026-13", "[]", "[\"a\"]", "{}", "{", "7,1", "7，1", "7,,1", "", "l1",
                                           "l9", "x", "http://127.0.0.1:9"};
  for (const std::string& k : keys)
    for (const std::string& v : values) compare(t, {{key, k}, {value, v}}, "app_settings " + k + " = " + v);
  EXPECT_GT(kept, 0) << "a key no writer stores is kept in a file";
}

}  // namespace
}  // namespace vellumar
