/*
 * Turns saved asset records, suggestions and investment P&L rows into the texts of their dialogs,
 * and turns those texts back into the values the stores save. The factories write amounts with
 * plainAmount. validate() runs each text through amountError, and values() reads the same texts
 * with amountOf. A form should pass validate() before values() is called, because values() maps an
 * unreadable amount to 0 or none exactly as it maps a blank one. assetRecordPrefill chooses
 * between a saved record and a fresh suggestion.
 */
#include "features/report/domain/record_forms.h"

#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

constexpr const char* kUnreadable = "请输入金额";
constexpr const char* kNegative = "不能为负数";

// Whitespace-only text counts as blank, so "   " passes amountError just as an empty field does.
bool blank(const std::string& text) { return text::trim(text).empty(); }

// The message of an amount field, or nothing; a blank field passes (callers decide if it may).
std::optional<std::string> amountError(const std::string& text, bool allowNegative) {
  if (blank(text)) return std::nullopt;
  const auto minor = Money::parse(text);
  if (!minor) return std::string(kUnreadable);
  // The sign is checked before the bound, so a negative income that is also out of range reports
  // kNegative.
  if (*minor < 0 && !allowNegative) return std::string(kNegative);
  if (!amountWithinBound(*minor)) return std::string(kAmountOutOfRange);
  return std::nullopt;
}

// A valid field's amount; blank is nothing.
std::optional<int64_t> amountOf(const std::string& text) {
  if (blank(text)) return std::nullopt;
  // This parses the text again rather than reusing amountError's result. An unreadable text yields
  // nothing here, and values() turns that into 0 or no surplus.
  return Money::parse(text);
}

// Writes the amount unmasked and without thousands separators.
std::string plainAmount(int64_t minor) { return Money::format(minor, MoneyFormat{.raw = true, .thousands = false}); }

// A 0 becomes an empty field, so a record without income opens with that field blank; values()
// reads the blank back as 0.
std::string nonZeroAmount(int64_t minor) { return minor == 0 ? std::string() : plainAmount(minor); }

}  // namespace

AssetRecordForm AssetRecordForm::fromRecord(const AssetRecord& record) {
  AssetRecordForm f;
  f.netWorth = nonZeroAmount(record.netWorthMinor);
  // Surplus keeps none apart from 0. A stored 0 goes through plainAmount rather than
  // nonZeroAmount, so it shows as a figure and is saved again as 0, not as none.
  f.surplus = record.surplusMinor ? plainAmount(*record.surplusMinor) : std::string();
  f.income = nonZeroAmount(record.incomeMinor);
  f.expense = nonZeroAmount(record.expenseMinor);
  f.note = record.note.value_or("");
  return f;
}

AssetRecordForm AssetRecordForm::fromSuggestion(const AssetSuggestion& suggestion) {
  AssetRecordForm f;
  f.netWorth = nonZeroAmount(suggestion.netWorthMinor);
  f.income = nonZeroAmount(suggestion.incomeMinor);
  f.expense = nonZeroAmount(suggestion.expenseMinor);
  return f;
}

AssetRecordForm::Errors AssetRecordForm::validate() const {
  // The initialiser follows the member order of Errors. Net worth and surplus may be negative;
  // income and expense may not.
  return {amountError(netWorth, true), amountError(surplus, true), amountError(income, false),
          amountError(expense, false)};
}

AssetRecordValues AssetRecordForm::values() const {
  AssetRecordValues v;
  v.netWorthMinor = amountOf(netWorth).value_or(0);
  v.incomeMinor = amountOf(income).value_or(0);
  v.expenseMinor = amountOf(expense).value_or(0);
  // A blank surplus stays none, which isEmpty treats as no figure; a typed 0 makes the record
  // non-empty.
  v.surplusMinor = amountOf(surplus);
  v.note = note;
  return v;
}

std::optional<AssetRecordForm> assetRecordPrefill(std::string_view period, const std::optional<AssetRecord>& record,
                                                  const Ledger* ledger, const std::vector<Account>* accounts,
                                                  const std::vector<BalanceRecord>* balances,
                                                  const std::vector<TxRecord>* periodTxs, FxTable& fx,
                                                  const DateTime& now) {
  // A saved record wins even when every input for a suggestion is present.
  if (record) return AssetRecordForm::fromRecord(*record);
  // While any of the four inputs is missing, the result is nothing. The suggestion is computed
  // only once all of them have arrived.
  if (!ledger || !accounts || !balances || !periodTxs) return std::nullopt;
  return AssetRecordForm::fromSuggestion(
      suggestAssetRecord(period, *periodTxs, *balances, *accounts, fx, ledger->baseCurrency, now));
}

InvestmentPnlForm InvestmentPnlForm::forNew(const DateTime& now) {
  InvestmentPnlForm f;
  f.year = now.year();
  return f;
}

InvestmentPnlForm InvestmentPnlForm::fromRecord(const InvestmentPnl& record) {
  InvestmentPnlForm f;
  f.year = record.year;
  f.channel = record.channel;
  f.assetClass = record.assetClass;
  f.principal = record.principalMinor ? plainAmount(*record.principalMinor) : std::string();
  f.pnl = plainAmount(record.pnlMinor);
  f.note = record.note.value_or("");
  return f;
}

InvestmentPnlForm::Errors InvestmentPnlForm::validate() const {
  Errors e;
  if (blank(channel)) e.channel = "请填写渠道";
  if (blank(assetClass)) e.assetClass = "请填写资产类别";
  e.principal = amountError(principal, false);
  // Unlike principal, a blank P&L is an error. A non-blank P&L may be negative.
  e.pnl = blank(pnl) ? std::optional<std::string>("请输入盈亏") : amountError(pnl, true);
  return e;
}

InvestmentPnlInput InvestmentPnlForm::values(int64_t ledgerId, std::optional<int64_t> id) const {
  InvestmentPnlInput in;
  in.assetClass = assetClass;
  in.channel = channel;
  in.id = id;
  in.ledgerId = ledgerId;
  in.note = note;
  // A blank or unreadable P&L becomes 0 here; validate() rejects both.
  in.pnlMinor = amountOf(pnl).value_or(0);
  in.principalMinor = amountOf(principal);
  in.year = year;
  return in;
}

}  // namespace vellumar
