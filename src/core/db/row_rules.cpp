#include "core/db/row_rules.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "core/db/app_database.h"
#include "core/db/table.h"
#include "core/money/currency_code.h"

namespace vellumar::db {

namespace {

bool flagged(const std::vector<char>* changed, std::size_t at) { return !changed || (*changed)[at]; }

}  // namespace

const TableInfo* tableNamed(std::string_view name) {
  for (const TableInfo* t : AppDatabase::allTables())
    if (t->name == name) return t;
  return nullptr;
}

const std::vector<std::string>& referencedAttributes(const TableInfo& table) {
  static const std::map<const TableInfo*, std::vector<std::string>> all = [] {
    std::map<const TableInfo*, std::vector<std::string>> out;
    for (const TableInfo* t : AppDatabase::allTables()) out[t];
    auto add = [&](const std::string& tableName, const std::string& column) {
      const TableInfo* named = tableNamed(tableName);
      if (!named) return;
      auto& list = out[named];
      if (std::find(list.begin(), list.end(), column) == list.end()) list.push_back(column);
    };
    for (const TableInfo* t : AppDatabase::allTables()) {
      for (std::size_t i = 0; i < t->columnCount(); ++i) {
        const ColumnInfo& c = t->columnInfo(i);
        for (const Match& m : c.matches) add(c.referencedTable(), m.referencedColumn);
        if (c.topLevel) add(c.referencedTable(), c.name);
      }
    }
    return out;
  }();
  return all.at(&table);
}

Owner ownerOf(const TableInfo& table) {
  Owner out;
  for (std::size_t i = 0; i < table.columnCount(); ++i) {
    const ColumnInfo& c = table.columnInfo(i);
    if (c.refTable == "ledgers") out.ledger = i;
    else if (c.onDelete == OnDelete::Cascade && !out.owner) out.owner = i;
  }
  return out;
}

RowPlan::RowPlan(const TableInfo& table, std::vector<std::size_t> columns, Scope scope)
    : table_(&table), columns_(std::move(columns)), scope_(scope) {
  for (std::size_t index : columns_) infos_.push_back(&table.columnInfo(index));
  keyAt_ = position("id");
  const Owner owner = ownerOf(table);
  if (owner.ledger) ledgerAt_ = position(table.columnInfo(*owner.ledger).name);
  if (!ledgerAt_ && owner.owner) {
    ownerAt_ = position(table.columnInfo(*owner.owner).name);
    ownerTable_ = tableNamed(table.columnInfo(*owner.owner).referencedTable());
  }
  for (std::size_t at = 0; at < columns_.size(); ++at) {
    const ColumnInfo& c = table.columnInfo(columns_[at]);
    if (c.referencedTable().empty()) continue;
    const TableInfo* referenced = tableNamed(c.referencedTable());
    if (!referenced) continue;
    ReferenceStep step{at, &c, referenced, false, ledgerAt_ == at, {}, std::nullopt};
    const bool mendedByUpgrade = !c.upgradeEmptiesWithout.empty() && !position(c.upgradeEmptiesWithout);
    step.missingPasses = !c.refersTo.empty() || mendedByUpgrade;
    const auto& attributes = referencedAttributes(*referenced);
    auto attributeOf = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(attributes.begin(), attributes.end(), name) - attributes.begin());
    };
    for (const Match& m : c.matches) {
      MatchStep ms{&m, std::nullopt, attributeOf(m.referencedColumn), nullptr};
      if (m.equals.empty()) {
        ms.own = position(m.column);
        if (!ms.own) continue;  // a file without the column: the match does not apply
      }
      if (const ColumnInfo* other = referenced->findColumn(m.referencedColumn)) {
        if (!other->names.empty()) ms.names = &other->names;
        ms.codes = other->currency;
      }
      step.matches.push_back(ms);
    }
    if (c.topLevel) step.parentAttribute = attributeOf(c.name);
    references_.push_back(std::move(step));
  }
  for (const RowRule& r : table.rowRules) {
    RuleStep step{&r, {}};
    for (const std::string& name : r.reads())
      if (auto at = position(name)) step.at.push_back(*at);
    // A rule over a column the file's version lacks does not apply to it.
    if (step.at.size() == r.reads().size() && step.at.size() <= 8) rules_.push_back(std::move(step));
  }
  if (table.keyed) {
    const auto key = position(table.keyed->keyColumn), value = position(table.keyed->valueColumn);
    if (key && value) keyed_ = std::pair{*key, *value};
  }
}

std::optional<std::size_t> RowPlan::position(std::string_view column) const {
  for (std::size_t at = 0; at < columns_.size(); ++at)
    if (table_->columnInfo(columns_[at]).name == column) return at;
  return std::nullopt;
}

bool RowPlan::readsWithOthers(std::size_t index) const {
  const auto at = std::find(columns_.begin(), columns_.end(), index);
  if (at == columns_.end()) return false;
  const std::size_t pos = static_cast<std::size_t>(at - columns_.begin());
  if (ledgerAt_ == pos || ownerAt_ == pos || keyAt_ == pos) return true;
  for (const ReferenceStep& r : references_) {
    if (r.at == pos) return true;
    for (const MatchStep& m : r.matches)
      if (m.own == pos) return true;
  }
  for (const RuleStep& r : rules_)
    if (std::find(r.at.begin(), r.at.end(), pos) != r.at.end()) return true;
  return keyed_ && (keyed_->first == pos || keyed_->second == pos);
}

std::optional<RowFault> RowPlan::fault(std::span<const ValueView> row, RowLookup& lookup,
                                       const std::vector<char>* changed) const {
  return twice(row, &lookup, changed);
}

std::optional<RowFault> RowPlan::faultOfRow(std::span<const ValueView> row, const std::vector<char>* changed) const {
  return twice(row, nullptr, changed);
}

std::optional<RowFault> RowPlan::twice(std::span<const ValueView> row, RowLookup* lookup,
                                       const std::vector<char>* changed) const {
  // What no row may hold is said before what only a new one may not (a quantity of -10^15 at a
  // price breaks the market value's bound, which every file keeps, before the sign a writer
  // keeps): the door and the check of stored rows name the same rule.
  if (scope_ == Scope::made)
    if (auto fault = check(row, lookup, changed, Scope::stored)) return fault;
  return check(row, lookup, changed, scope_);
}

std::optional<RowFault> RowPlan::check(std::span<const ValueView> row, RowLookup* lookup,
                                       const std::vector<char>* changed, Scope scope) const {
  // Each value by its column's own rules, in column order.
  for (std::size_t at = 0; at < columns_.size(); ++at) {
    if (!flagged(changed, at)) continue;
    if (auto why = valueFault(*infos_[at], row[at], scope)) return RowFault{std::move(*why), columns_[at], std::nullopt};
  }
  if (keyed_ && (flagged(changed, keyed_->first) || flagged(changed, keyed_->second)))
    if (auto why = keyedValueFault(*table_->keyed, row[keyed_->first], row[keyed_->second], scope))
      return RowFault{std::move(*why), columns_[keyed_->second], std::nullopt};

  // The references: a row that exists, of the same ledger, as the declaration asks.
  if (lookup && !references_.empty()) {
    std::optional<int64_t> ledger;
    if (ledgerAt_) {
      if (row[*ledgerAt_].type == SQLITE_INTEGER) ledger = row[*ledgerAt_].integer;
    } else if (ownerAt_ && ownerTable_ && row[*ownerAt_].type == SQLITE_INTEGER) {
      if (const NamedRow* o = lookup->find(*ownerTable_, row[*ownerAt_].integer)) ledger = o->ledger;
    }
    for (const ReferenceStep& r : references_) {
      const ValueView& v = row[r.at];
      if (v.type != SQLITE_INTEGER) continue;  // none, or refused by its kind
      bool relevant = flagged(changed, r.at) || (ledgerAt_ && flagged(changed, *ledgerAt_)) ||
                      (ownerAt_ && flagged(changed, *ownerAt_));
      for (const MatchStep& m : r.matches)
        if (m.own && flagged(changed, *m.own)) relevant = true;
      if (!relevant) continue;
      const ColumnInfo& c = *r.column;
      // A tree's row that names itself names a row with a parent: itself.
      const bool self = r.referenced == table_ && keyAt_ && row[*keyAt_].type == SQLITE_INTEGER &&
                        row[*keyAt_].integer == v.integer;
      const NamedRow* named = self ? nullptr : lookup->find(*r.referenced, v.integer);
      if (self) {
        if (r.parentAttribute) return RowFault{ruleText(c, RuleId::topLevel), columns_[r.at], v.integer};
        continue;
      }
      if (!named) {
        if (r.missingPasses) continue;  // a row since deleted leaves its number
        return RowFault{ruleText(c, RuleId::missing), columns_[r.at], v.integer};
      }
      if (!r.ledgerColumn && ledger && named->ledger && *named->ledger != *ledger)
        return RowFault{ruleText(c, RuleId::otherLedger), columns_[r.at], v.integer};
      for (const MatchStep& m : r.matches) {
        if (m.match->madeOnly && scope == Scope::stored) continue;
        if (m.match->madeOnly && changed && !(*changed)[r.at] && !(m.own && (*changed)[*m.own])) continue;
        const std::optional<std::string>& theirs = named->attributes[m.attribute];
        if (!m.own) {
          if (theirs != m.match->equals) return RowFault{m.match->words, columns_[r.at], v.integer};
          continue;
        }
        const ValueView& own = row[*m.own];
        if (own.type != SQLITE_TEXT) continue;
        // A value that is none of the other side's names is no kind of it (a transfer's type).
        if (m.names && std::find(m.names->begin(), m.names->end(), own.text) == m.names->end()) continue;
        const bool same = theirs && (*theirs == own.text ||
                                     (m.codes && normalizeCurrencyCode(*theirs) &&
                                      normalizeCurrencyCode(*theirs) == normalizeCurrencyCode(own.text)));
        if (!same)
          return RowFault{matchWords(*m.match, own, theirs.value_or("")), columns_[r.at], v.integer};
      }
      if (r.parentAttribute) {
        // The row named must be a top level one; and a row that has rows of its own under it
        // cannot go under another (the door asks: the check reads those rows themselves).
        if (named->attributes[*r.parentAttribute] ||
            (scope == Scope::made && keyAt_ && row[*keyAt_].type == SQLITE_INTEGER &&
             lookup->namedBy(*table_, c.name, row[*keyAt_].integer)))
          return RowFault{ruleText(c, RuleId::topLevel), columns_[r.at], v.integer};
      }
    }
  }

  // The rules over several columns (each reads a few: no allocation per row).
  std::array<ValueView, 8> buffer;
  for (const RuleStep& s : rules_) {
    const RowRule& r = *s.rule;
    if (r.madeOnly && scope == Scope::stored) continue;
    if (changed) {
      // A rule kept but never made is refused only where a new value goes into its columns.
      bool relevant = false;
      const std::size_t reads = r.madeOnly ? r.columns.size() : s.at.size();
      for (std::size_t i = 0; i < reads; ++i) relevant = relevant || (*changed)[s.at[i]];
      if (!relevant) continue;
    }
    for (std::size_t i = 0; i < s.at.size(); ++i) buffer[i] = row[s.at[i]];
    const std::span<const ValueView> values(buffer.data(), s.at.size());
    if (!r.broken(values)) continue;
    if (r.kind == RowRule::Kind::absent) {
      for (std::size_t i = 0; i < r.columns.size(); ++i) {
        if (values[i].null() || (r.madeOnly && !flagged(changed, s.at[i]))) continue;
        const std::size_t column = columns_[s.at[i]];
        return RowFault{table_->columnInfo(column).words + r.words, column, std::nullopt};
      }
      continue;
    }
    return RowFault{r.words, std::nullopt, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace vellumar::db
