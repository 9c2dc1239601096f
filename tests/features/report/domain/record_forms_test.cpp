/*
 * Tests for the form models behind the asset-record and investment P&L dialogs. They cover field
 * checks with their messages, turning typed text into minor-unit values, and filling a form from a
 * stored record or a suggestion. Amount text may carry commas and surrounding spaces. A blank
 * amount has special handling: it is accepted, counts as 0 where a value is required and as none
 * where the field is optional.
 */
#include "features/report/domain/record_forms.h"

#include <gtest/gtest.h>

#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using Msg = std::optional<std::string>;

TEST(AssetRecordForm, FieldChecks) {
  struct Case {
    const char* text;
    Msg signedField;    // net worth, surplus
    Msg unsignedField;  // income, expense
  };
  // Blank and whitespace-only text pass. A negative value passes only in the signed fields. A
  // value too large for the minor units gives "金额超出范围".
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {"1,234.5", std::nullopt, std::nullopt},
      {"0", std::nullopt, std::nullopt},
      {"-5", std::nullopt, "不能为负数"},
      {"abc", "请输入金额", "请输入金额"},
      {"99999999999999999999", "金额超出范围", "金额超出范围"},
  };
  for (const auto& c : cases) {
    AssetRecordForm f;
    // The same text goes into all four amounts. Errors is compared in the order net worth,
    // surplus, income, expense.
    f.netWorth = f.surplus = f.income = f.expense = c.text;
    EXPECT_EQ(f.validate(), (AssetRecordForm::Errors{c.signedField, c.signedField, c.unsignedField, c.unsignedField}))
        << c.text;
  }
}

TEST(AssetRecordForm, ValuesBlankAmountsCountZeroAndABlankSurplusIsNone) {
  AssetRecordForm f;
  f.netWorth = "1,234.5";
  f.income = "";
  f.expense = " 20 ";
  f.note = "  首付 ";
  // The values are listed as expense, income, net worth, note, surplus. " 20 " is trimmed to 2000,
  // the blank income counts 0, and "1,234.5" becomes 123450. The note keeps its spaces, and the
  // blank surplus is none.
  EXPECT_EQ(f.values(), (AssetRecordValues{2000, 0, 123450, std::string("  首付 "), std::nullopt}));
  EXPECT_FALSE(f.values().isEmpty());

  AssetRecordForm empty;
  empty.note = "只有备注";
  // A note alone does not make the values non-empty.
  EXPECT_TRUE(empty.values().isEmpty());
  empty.surplus = "0";
  // A surplus typed as "0" is kept as 0 and makes the values count.
  EXPECT_EQ(empty.values().surplusMinor, 0);
  EXPECT_FALSE(empty.values().isEmpty());
}

TEST(AssetRecordForm, FillsFromARecordAndFromASuggestion) {
  const bool was = privacyModeOn.exchange(true);  // the dialog shows real amounts even then
  AssetRecord r;
  r.period = "2024";
  r.netWorthMinor = 123456789;
  r.incomeMinor = 0;
  r.expenseMinor = -50;
  r.surplusMinor = 0;
  r.note = "装修";
  const AssetRecordForm f = AssetRecordForm::fromRecord(r);
  // The minor units show with two decimals, so 123456789 becomes "1234567.89".
  EXPECT_EQ(f.netWorth, "1234567.89");
  // A zero income shows blank, a negative expense shows with its sign, and a stored zero surplus
  // still shows "0.00".
  EXPECT_EQ(f.income, "");
  EXPECT_EQ(f.expense, "-0.50");
  EXPECT_EQ(f.surplus, "0.00");
  EXPECT_EQ(f.note, "装修");
  r.surplusMinor = std::nullopt;
  r.note = std::nullopt;
  EXPECT_EQ(AssetRecordForm::fromRecord(r).surplus, "");
  EXPECT_EQ(AssetRecordForm::fromRecord(r).note, "");

  // In a suggestion zeros show blank and the surplus is always blank, while a negative net worth
  // keeps its sign.
  const AssetRecordForm s = AssetRecordForm::fromSuggestion({/*expense=*/0, /*income=*/700000, /*netWorth=*/-100});
  EXPECT_EQ(s.expense, "");
  EXPECT_EQ(s.income, "7000.00");
  EXPECT_EQ(s.netWorth, "-1.00");
  EXPECT_EQ(s.surplus, "");
  // The saved privacy mode is restored.
  privacyModeOn = was;
}

TEST(InvestmentPnlForm, FieldChecks) {
  struct Case {
    const char* channel;
    const char* assetClass;
    const char* principal;
    const char* pnl;
    InvestmentPnlForm::Errors errors;
  };
  // Checks: a whitespace-only channel counts as blank. A blank principal is allowed, but a blank
  // P&L is not. A negative principal is refused while a negative P&L is fine. "100000000000000000"
  // in major units exceeds int64 once scaled to minor units.
  const Case cases[] = {
      {"银行 App", "指数基金", "", "-3000", {}},
      {"银行 App", "指数基金", "1,234.5", "0", {}},
      {"  ", "", "", "", {"请填写渠道", "请填写资产类别", std::nullopt, "请输入盈亏"}},
      {"a", "b", "-10", "x", {std::nullopt, std::nullopt, "不能为负数", "请输入金额"}},
      {"a", "b", "abc", "100000000000000000", {std::nullopt, std::nullopt, "请输入金额", "金额超出范围"}},
  };
  for (const auto& c : cases) {
    InvestmentPnlForm f = InvestmentPnlForm::forNew(DateTime::local(2026, 5, 1));
    f.channel = c.channel;
    f.assetClass = c.assetClass;
    f.principal = c.principal;
    f.pnl = c.pnl;
    // Errors is compared in the order channel, asset class, principal, P&L.
    EXPECT_EQ(f.validate(), c.errors) << c.channel << "|" << c.principal << "|" << c.pnl;
  }
}

TEST(InvestmentPnlForm, NewEditedAndSaved) {
  testing::ScopedTz tz("Asia/Shanghai");
  const InvestmentPnlForm fresh = InvestmentPnlForm::forNew(DateTime::local(2026, 5, 1));
  // forNew takes the year from the given date and leaves every text field empty.
  EXPECT_EQ(fresh.year, 2026);
  EXPECT_EQ(fresh.channel + fresh.assetClass + fresh.principal + fresh.pnl + fresh.note, "");

  InvestmentPnl r;
  r.id = 9;
  r.year = 2024;
  r.channel = "A 股券商";
  r.assetClass = "个股";
  r.pnlMinor = -30000;
  r.note = "害怕卖出";
  InvestmentPnlForm f = InvestmentPnlForm::fromRecord(r);
  EXPECT_EQ(f.year, 2024);
  // A record without a principal shows it blank, and −30000 shows as "-300.00".
  EXPECT_EQ(f.principal, "");
  EXPECT_EQ(f.pnl, "-300.00");
  EXPECT_EQ(f.note, "害怕卖出");
  f.principal = "1,234.5";
  // The first argument becomes the ledger id and the second the record id. The fields are listed
  // as asset class, channel, id, ledger id, note, P&L, principal, year.
  EXPECT_EQ(f.values(3, r.id),
            (InvestmentPnlInput{"个股", "A 股券商", 9, 3, std::string("害怕卖出"), -30000, 123450, 2024}));
  f.principal = "   ";
  // A whitespace-only principal gives none, and leaving the id out gives none too.
  EXPECT_EQ(f.values(3).principalMinor, std::nullopt);
  EXPECT_EQ(f.values(3).id, std::nullopt);
}

}  // namespace
}  // namespace vellumar
