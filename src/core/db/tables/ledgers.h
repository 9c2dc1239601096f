#pragma once
// Rows of ledgers, categories and app_settings. Fields in column order, named as the columns in
// lower camel case; std::optional for nullable columns. See core/db/table.h for reading and writing.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/table_fwd.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

// Table ledgers.
struct Ledger {
  int64_t id = 0;
  std::string name;                 // 1..50
  std::string baseCurrency = "CNY";
  bool isDefault = false;
  DateTime createdAt;
  bool operator==(const Ledger&) const = default;
};

// Table categories: a two-level tree per ledger and type.
struct LedgerCategory {
  int64_t id = 0;
  int64_t ledgerId = 0;
  CategoryType type = CategoryType::expense;
  std::optional<int64_t> parentId;
  std::string name;  // 1..30
  int64_t sortOrder = 0;
  bool archived = false;
  bool operator==(const LedgerCategory&) const = default;
};

// Table app_settings: key/value texts (use SettingsRepository).
struct AppSetting {
  std::string key;
  std::string value;
  bool operator==(const AppSetting&) const = default;
};

namespace db {
template <> const Table<Ledger>& tableOf<Ledger>();
template <> const Table<LedgerCategory>& tableOf<LedgerCategory>();
template <> const Table<AppSetting>& tableOf<AppSetting>();
}  // namespace db

using LedgersCompanion = db::Companion<Ledger>;
using CategoriesCompanion = db::Companion<LedgerCategory>;
using AppSettingsCompanion = db::Companion<AppSetting>;

}  // namespace vellumar
