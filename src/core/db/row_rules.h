#pragma once
// The rules of one row as its table's declaration gives them (column_rules.h): each value's, each
// reference's (a row that exists, of the same ledger, matching what the declaration asks) and
// those over several columns. The door of every write (the table layer, table.cpp) and the check
// of a file's stored rows (stored_rows.cpp) run the same RowPlan: the one over the row a writer
// makes (Scope::made, and only over the values it changes), the other over the rows a file holds
// (Scope::stored). Each looks up the rows a row names its own way (RowLookup): the door asks the
// database, the check reads each named table once.
//
//   RowPlan plan(table, columnsInRowOrder, Scope::stored);
//   if (auto fault = plan.fault(values, lookup)) refuse(fault->words);   // "账户不存在"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/column_rules.h"

namespace vellumar::db {

// A row another row names, as the rules of references read it.
struct NamedRow {
  std::optional<int64_t> ledger;  // its ledger's id (through the row that owns it, where it has no ledger column)
  std::vector<std::optional<std::string>> attributes;  // referencedAttributes(its table), as texts
};

// The columns of a table that the rows naming it read (the other side of a match, the parent of a
// two-level tree), in a fixed order.
const std::vector<std::string>& referencedAttributes(const TableInfo& table);

// The column that says which ledger a row belongs to: its ledger_id, or the reference to the row
// that owns it (a balance row's account, an action item's advice session).
struct Owner {
  std::optional<std::size_t> ledger, owner;
};
Owner ownerOf(const TableInfo& table);

// The table of that name among ours, or nothing.
const TableInfo* tableNamed(std::string_view name);

class RowLookup {
 public:
  virtual ~RowLookup() = default;
  // The row of `table` whose id is `id`; nothing when there is none.
  virtual const NamedRow* find(const TableInfo& table, int64_t id) = 0;
  // Whether a row of `table` names `id` in `column` (a category's children). Only the door asks:
  // the check reads those rows themselves.
  virtual bool namedBy(const TableInfo& table, const std::string& column, int64_t id) = 0;
};

struct RowFault {
  std::string words;                   // the broken rule's text
  std::optional<std::size_t> column;   // the table's column it concerns (none for a row's rule)
  std::optional<int64_t> named;        // the number a broken reference names
};

// The checks of one table's rows, set up once for the columns its rows carry.
class RowPlan {
 public:
  // `columns`: the table's column indexes of a row's values, in their order (a file of an earlier
  // version lacks some columns: a rule over a column it lacks does not apply to it).
  RowPlan(const TableInfo& table, std::vector<std::size_t> columns, Scope scope);

  const TableInfo& table() const { return *table_; }
  const std::vector<std::size_t>& columns() const { return columns_; }
  // Where the table's column stands in a row, or nothing.
  std::optional<std::size_t> position(std::string_view column) const;

  // The first rule the row breaks, in this order: each value's in column order, the references'
  // in column order, then those over several columns; in a plan of what writers make, first those
  // every stored row keeps, then those only a new value must keep. With `changed` (one flag a position), only
  // the rules that read a changed value apply: an update checks what it writes, not the rest.
  std::optional<RowFault> fault(std::span<const ValueView> row, RowLookup& lookup,
                                const std::vector<char>* changed = nullptr) const;
  // The same without the references (the rules a row keeps on its own).
  std::optional<RowFault> faultOfRow(std::span<const ValueView> row, const std::vector<char>* changed = nullptr) const;
  // Whether any rule of the plan reads the table's column `index` besides its own value's rules
  // (a reference, a match, a rule over several columns): an update of it needs the rest of the row.
  bool readsWithOthers(std::size_t index) const;

 private:
  struct MatchStep {
    const Match* match;
    std::optional<std::size_t> own;    // this row's value's position (none for a fixed value)
    std::size_t attribute = 0;         // index into the named row's attributes
    const std::vector<std::string_view>* names = nullptr;  // the referenced column's names, if any
    bool codes = false;  // currency codes: compared as codes ("usd" an earlier build kept is USD)
  };
  struct ReferenceStep {
    std::size_t at;
    const ColumnInfo* column;
    const TableInfo* referenced;
    bool missingPasses;   // a number whose row is gone stays (no foreign key), or the upgrade empties it
    bool ledgerColumn;    // the row's own ledger: nothing to compare it with
    std::vector<MatchStep> matches;
    std::optional<std::size_t> parentAttribute;  // a tree's parent: the named row's own parent
  };
  struct RuleStep {
    const RowRule* rule;
    std::vector<std::size_t> at;
  };

  const TableInfo* table_;
  std::vector<std::size_t> columns_;
  std::vector<const ColumnInfo*> infos_;  // each position's column, found once
  Scope scope_;
  std::optional<std::size_t> keyAt_;  // the row's id, for a reference into its own table
  std::optional<std::size_t> ledgerAt_, ownerAt_;
  const TableInfo* ownerTable_ = nullptr;
  std::vector<ReferenceStep> references_;
  std::vector<RuleStep> rules_;
  std::optional<std::pair<std::size_t, std::size_t>> keyed_;  // key and value positions

  std::optional<RowFault> twice(std::span<const ValueView> row, RowLookup* lookup, const std::vector<char>* changed) const;
  std::optional<RowFault> check(std::span<const ValueView> row, RowLookup* lookup, const std::vector<char>* changed,
                                Scope scope) const;
};

}  // namespace vellumar::db
