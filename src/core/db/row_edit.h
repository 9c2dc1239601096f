#pragma once
// Saving what an editor changed over the row it opened, without undoing anyone else's save.
//
// An editor keeps the row as it was when it opened, and the values its fields gave then. On save,
// in one transaction (BEGIN IMMEDIATE when outermost, so no other process writes between the check
// and the write) the row is read again:
//   - gone: nothing is written; RowChangedError "<noun>已被其他程序删除" (or the store's own text
//     for a missing row, where it has one);
//   - different from the kept row in a column the editor shows: nothing is written;
//     RowChangedError "<noun>已被其他程序修改，已重新载入" (the editor then shows the row as it is);
//   - else the row as it is now, with only the columns whose values the user changed replaced,
//     goes to the repository's own write (its rules apply as to any other write).
// "Another process" is anyone but this editor: an agent through the server, the recurring
// booking or an import of the same window, another window.
//
//   db::saveOverOpened(db, opened, companionOf(before), companionOf(after), db::EditMessages::of("账户"),
//                      [&](const Account& merged) { update(merged.id, AccountDraft::fromAccount(merged)); });
// `before` and `after` are the companions the repository would write for the editor's values at
// opening and now; the columns `before` gives are the ones compared with the kept row. When the
// user changed nothing, nothing is written at all.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/db/table.h"
#include "core/errors.h"

namespace vellumar {

// An editor's save refused because its row changed, or went, since the editor opened it.
class RowChangedError : public StateError {
 public:
  RowChangedError(const std::string& message, bool gone) : StateError(message), gone_(gone) {}
  // The row no longer exists (there is nothing to show instead).
  bool gone() const { return gone_; }

 private:
  bool gone_;
};

namespace db {

// "账户已被其他程序修改，已重新载入" and "账户已被其他程序删除".
inline std::string rowChangedMessage(std::string_view noun) {
  return std::string(noun) + "已被其他程序修改，已重新载入";
}
inline std::string rowGoneMessage(std::string_view noun) { return std::string(noun) + "已被其他程序删除"; }
// "流水已被其他程序修改，未删除": a delete confirmed over a row that changed since it was shown.
inline std::string rowChangedBeforeDeleteMessage(std::string_view noun) {
  return std::string(noun) + "已被其他程序修改，未删除";
}

// The texts of a refused edit: for a row changed meanwhile and for a row gone.
struct EditMessages {
  std::string changed;
  std::string gone;
  // Both built from what the row is called ("账户").
  static EditMessages of(std::string_view noun) { return {rowChangedMessage(noun), rowGoneMessage(noun)}; }
  // A store that already says how a missing row is refused ("日记不存在") keeps its text.
  static EditMessages of(std::string_view noun, std::string gone) { return {rowChangedMessage(noun), std::move(gone)}; }
};

// The columns `after` gives whose values differ from those `before` gives for them (a column only
// `after` gives counts as changed).
template <class Row>
Companion<Row> changedColumns(const Companion<Row>& before, const Companion<Row>& after) {
  Companion<Row> out;
  const auto& t = tableOf<Row>();
  for (const auto& [idx, v] : after.values()) {
    const auto it = before.values().find(idx);
    if (it == before.values().end() || it->second != v) out.setColumn(t.columns[idx].name, v);
  }
  return out;
}

// True when the rows hold the same value in every column `columns` gives (date-times compared in
// whole seconds, as they are stored).
template <class Row>
bool sameInColumns(const Row& a, const Row& b, const Companion<Row>& columns) {
  const auto& t = tableOf<Row>();
  for (const auto& [idx, unused] : columns.values())
    if (t.columns[idx].value(a) != t.columns[idx].value(b)) return false;
  return true;
}

// The row with the changes' values in their columns.
template <class Row>
Row withChanges(Row row, const Companion<Row>& changes) {
  const auto& t = tableOf<Row>();
  for (const auto& [idx, v] : changes.values()) t.columns[idx].assign(row, v);
  return row;
}

// The stored row with the same key as `row` (its id, else its table's key), or nothing.
template <class Row>
std::optional<Row> reread(Database& db, const Row& row) {
  const auto& t = tableOf<Row>();
  std::string where;
  std::vector<Value> key;
  for (const std::string& name : t.keyColumns()) {
    for (const auto& c : t.columns)
      if (c.name == name) key.push_back(c.value(row));
    where += (where.empty() ? "WHERE \"" : " AND \"") + name + "\" = ?";
  }
  auto st = db.prepare("SELECT * FROM \"" + t.name + "\" " + where);
  for (std::size_t i = 0; i < key.size(); ++i) st.bind(static_cast<int>(i + 1), key[i]);
  if (!st.step()) return std::nullopt;
  Row current = readRow<Row>(st);
  st.reset();
  return current;
}

// The one save path of every editor of a stored row (see the header comment). `write` gets the
// row as stored now with the user's changes in it, and runs inside the transaction; it is not
// called when the user changed nothing. Returns whether it was called.
template <class Row, class Write>
bool saveOverOpened(Database& db, const Row& opened, const Companion<Row>& before, const Companion<Row>& after,
                    const EditMessages& messages, Write&& write) {
  return db.transaction([&] {
    const std::optional<Row> current = reread(db, opened);
    if (!current) throw RowChangedError(messages.gone, true);
    if (!sameInColumns(opened, *current, before)) throw RowChangedError(messages.changed, false);
    const Companion<Row> changes = changedColumns(before, after);
    if (changes.empty()) return false;
    write(withChanges(*current, changes));
    return true;
  });
}

// True when the rows hold the same value in every column.
template <class Row>
bool sameRow(const Row& a, const Row& b) {
  for (const auto& c : tableOf<Row>().columns)
    if (c.value(a) != c.value(b)) return false;
  return true;
}

// A delete the person confirmed over the row as it was shown to them. In one transaction the row
// is read again: gone, nothing is done (false); different in any column, nothing is deleted and
// RowChangedError(rowChangedBeforeDeleteMessage(noun)) says so, so the screen can show it again;
// else `remove` gets the stored row and runs inside the transaction (true).
//   db::removeOverShown(db, shown, "流水", [&](const TxRecord& row) { remove(row.id); });
template <class Row, class Remove>
bool removeOverShown(Database& db, const Row& shown, std::string_view noun, Remove&& remove) {
  return db.transaction([&] {
    const std::optional<Row> current = reread(db, shown);
    if (!current) return false;
    if (!sameRow(shown, *current)) throw RowChangedError(rowChangedBeforeDeleteMessage(noun), false);
    remove(*current);
    return true;
  });
}

}  // namespace db
}  // namespace vellumar
