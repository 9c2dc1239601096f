/*
 * Declares the row structs of three history tables, with fields in column order and std::optional
 * for nullable columns, and the tableOf specializations that tables.cpp defines for them. AssetDay
 * is keyed by ledger and day rather than by an id, so a ledger holds at most one row per day;
 * memos and snapshots carry an autoIncrement id. The defaulted operator== compares every field.
 */
#pragma once
// Rows of asset_daily, investment_memos and snapshots.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/table_fwd.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

// Table asset_daily; PRIMARY KEY (ledger_id, day).
struct AssetDay {
  int64_t ledgerId = 0;
  std::string day;  // "YYYY-MM-DD", exactly 10
  std::string baseCurrency;
  // The three day totals carry no amount rule in tables.cpp, since each sums many accounts.
  int64_t assetsMinor = 0;
  int64_t liabilitiesMinor = 0;
  int64_t netMinor = 0;
  std::string accountsJson;
  // Defaults to an empty text when a row gives none.
  std::string missingFx;
  DateTime updatedAt;
  bool operator==(const AssetDay&) const = default;
};

// Table investment_memos.
struct InvestmentMemo {
  int64_t id = 0;
  int64_t ledgerId = 0;
  DateTime occurredAt;
  InvestmentMemoKind kind = InvestmentMemoKind::mindset;
  std::optional<std::string> title;
  std::string body;
  std::optional<int64_t> accountId;
  std::optional<std::string> symbol;
  bool archived = false;
  DateTime createdAt;
  DateTime updatedAt;
  bool operator==(const InvestmentMemo&) const = default;
};

// Table snapshots (ledger_id refers to nothing: snapshots outlive their ledger).
struct FinanceSnapshot {
  int64_t id = 0;
  int64_t ledgerId = 0;
  int64_t formatVersion = 0;
  MaskLevel maskLevel = MaskLevel::l0;
  DateTime rangeStart;
  DateTime rangeEnd;
  std::string templateKey;
  std::string question;
  std::string contentMd;
  std::string sha256;
  DateTime createdAt;
  bool operator==(const FinanceSnapshot&) const = default;
};

namespace db {
template <> const Table<AssetDay>& tableOf<AssetDay>();
template <> const Table<InvestmentMemo>& tableOf<InvestmentMemo>();
template <> const Table<FinanceSnapshot>& tableOf<FinanceSnapshot>();
}  // namespace db

using AssetDailyCompanion = db::Companion<AssetDay>;
using InvestmentMemosCompanion = db::Companion<InvestmentMemo>;
using SnapshotsCompanion = db::Companion<FinanceSnapshot>;

}  // namespace vellumar
