#pragma once
// A row in the form the file stores it, as agents read rows: SQL column names to stored values,
// in column order (date-times as whole seconds, booleans as 0/1, enumerations by name, NULL as
// null). db::toJson gives the row struct's form instead (field names, milliseconds, true/false).
//
//   nlohmann::ordered_json j = db::toStoredJson(tradeRecord);   // {"id":7,"ledger_id":1,"trade_date":1704420000,...}
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <variant>

#include "core/db/table.h"

namespace vellumar::db {

template <class Row>
nlohmann::ordered_json toStoredJson(const Row& row) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& c : tableOf<Row>().columns) {
    const Value v = c.value(row);
    if (const auto* i = std::get_if<int64_t>(&v)) j[c.name] = *i;
    else if (const auto* t = std::get_if<std::string>(&v)) j[c.name] = *t;
    else j[c.name] = nullptr;
  }
  return j;
}

}  // namespace vellumar::db
