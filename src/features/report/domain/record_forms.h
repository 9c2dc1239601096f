#pragma once
// The asset-record and investment P&L dialogs' fields as typed, their checks, and the values the
// stores save. Widgets only hold the texts; every rule is here.
//
//   AssetRecordForm f = AssetRecordForm::fromSuggestion(s);    // or fromRecord(r)
//   f.income = "1,234.5";
//   if (auto e = f.validate(); !e.any()) {
//     AssetRecordValues v = f.values();                         // income 123450
//     if (isNew && v.isEmpty()) showToast(kEmptyAssetRecordMessage);
//     else assetRecords.save(ledgerId, period, v);
//   }
//   InvestmentPnlForm p = InvestmentPnlForm::forNew(clock::now());   // or fromRecord(row)
//   if (!p.validate().any()) pnls.save(p.values(ledgerId, editedId));
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/tables/all.h"
#include "features/report/domain/asset_record_calc.h"

namespace vellumar {

// What AssetRecordRepository::save stores for a period.
struct AssetRecordValues {
  int64_t expenseMinor = 0;
  int64_t incomeMinor = 0;
  int64_t netWorthMinor = 0;
  std::optional<std::string> note = std::nullopt;  // trimmed by the store; blank becomes none
  std::optional<int64_t> surplusMinor = std::nullopt;

  // Net worth, income and expense all 0 and no surplus; the note does not count.
  bool isEmpty() const { return netWorthMinor == 0 && incomeMinor == 0 && expenseMinor == 0 && !surplusMinor; }
  bool operator==(const AssetRecordValues&) const = default;
};

// The toast of a new record without any figure.
inline constexpr const char* kEmptyAssetRecordMessage = "净资产与收支、结余都为空，不保存";

struct AssetRecordForm {
  std::string netWorth, surplus, income, expense, note;

  // Amounts as plain numbers (two decimals, no grouping, never masked); a stored surplus of 0
  // reads "0.00", no surplus reads empty.
  static AssetRecordForm fromRecord(const AssetRecord& record);
  // Net worth, income and expense when not 0 (else empty); surplus and note empty.
  static AssetRecordForm fromSuggestion(const AssetSuggestion& suggestion);

  struct Errors {
    std::optional<std::string> netWorth, surplus, income, expense;
    bool any() const { return netWorth || surplus || income || expense; }
    bool operator==(const Errors&) const = default;
  };
  // Blank passes; unreadable text "请输入金额"; a negative income or expense "不能为负数"; an amount
  // beyond the bound every draft keeps "金额超出范围".
  Errors validate() const;
  // The values of a valid form: blank amounts count 0, a blank surplus is none, the note as typed.
  AssetRecordValues values() const;
};

// The asset-record dialog's first filling: from the record when it has one; otherwise from
// suggestAssetRecord once the ledger, its accounts, its balance history and the period's
// transactions have all arrived (nothing while one of them is missing: the dialog waits).
std::optional<AssetRecordForm> assetRecordPrefill(std::string_view period, const std::optional<AssetRecord>& record,
                                                  const Ledger* ledger, const std::vector<Account>* accounts,
                                                  const std::vector<BalanceRecord>* balances,
                                                  const std::vector<TxRecord>* periodTxs, FxTable& fx,
                                                  const DateTime& now);

// What InvestmentPnlRepository::save stores; no id inserts a new record.
struct InvestmentPnlInput {
  std::string assetClass = {};
  std::string channel = {};
  std::optional<int64_t> id = std::nullopt;
  int64_t ledgerId = 0;
  std::optional<std::string> note = std::nullopt;
  int64_t pnlMinor = 0;
  std::optional<int64_t> principalMinor = std::nullopt;
  int64_t year = 0;
  bool operator==(const InvestmentPnlInput&) const = default;
};

struct InvestmentPnlForm {
  int64_t year = 0;
  std::string channel, assetClass, principal, pnl, note;

  // The current year, every field empty.
  static InvestmentPnlForm forNew(const DateTime& now);
  // The record's year and texts; amounts as plain numbers ("-300.00"), no principal empty.
  static InvestmentPnlForm fromRecord(const InvestmentPnl& record);

  struct Errors {
    std::optional<std::string> channel, assetClass, principal, pnl;
    bool any() const { return channel || assetClass || principal || pnl; }
    bool operator==(const Errors&) const = default;
  };
  // "请填写渠道" / "请填写资产类别" when blank; principal: blank passes, "请输入金额", "不能为负数";
  // P&L: "请输入盈亏" when blank, "请输入金额"; either beyond the bound "金额超出范围".
  Errors validate() const;
  // The values of a valid form for the ledger; id for an edited record.
  InvestmentPnlInput values(int64_t ledgerId, std::optional<int64_t> id = std::nullopt) const;
};

}  // namespace vellumar
