// The account editor's rules out of the dialog: the fields of a kind, the draft of the form and
// the draft's checks.
#include "features/account/domain/account_form.h"

#include <gtest/gtest.h>

#include "core/money/minor_units.h"

namespace vellumar {
namespace {

TEST(AccountForm, FieldsByKind) {
  struct Case {
    AccountKind kind;
    bool holdings, days, maturity;
    const char* balance;
    const char* rate;
  };
  const Case cases[] = {
      {AccountKind::cash, false, false, true, "当前余额 / 市值", "预期年化 %（可选）"},
      {AccountKind::fixedIncome, true, false, true, "当前余额 / 市值", "预期年化 %（可选）"},
      {AccountKind::equity, true, false, true, "当前余额 / 市值", "预期年化 %（可选）"},
      {AccountKind::crypto, true, false, true, "当前余额 / 市值", "预期年化 %（可选）"},
      {AccountKind::other, false, false, true, "当前余额 / 市值", "预期年化 %（可选）"},
      {AccountKind::liability, false, true, false, "当前欠款", "年利率 %（可选）"},
  };
  for (const auto& c : cases) {
    const AccountFields f = accountFieldsFor(c.kind);
    EXPECT_EQ(f.holdings, c.holdings) << enums::name(c.kind);
    EXPECT_EQ(f.days, c.days) << enums::name(c.kind);
    EXPECT_EQ(f.maturity, c.maturity) << enums::name(c.kind);
    EXPECT_EQ(f.balanceLabel, c.balance);
    EXPECT_EQ(f.rateLabel, c.rate);
  }
}

// The type text decides the kind before f.kind does. "负债" is a built-in type, so the draft becomes
// a liability even though f.kind says cash, and it keeps no kindLabel.
TEST(AccountForm, TheDraftKeepsOnlyTheFieldsOfItsKind) {
  AccountForm f;
  f.typeText = "负债";
  f.kind = AccountKind::cash;
  f.name = " 花呗 ";
  f.institution = "  ";
  f.balanceText = "1,200";
  // Fields of every kind are filled in here, so that each draft below can be seen dropping the
  // ones its kind lacks.
  f.quantity = "10";
  f.billDay = 5;
  f.repayDay = 20;
  f.maturityDate = DateTime::local(2027, 1, 1);
  f.rate = " 3.5 ";
  const AccountDraft liability = accountDraftFromForm(f);
  EXPECT_EQ(liability.kind, AccountKind::liability);
  EXPECT_FALSE(liability.kindLabel);
  EXPECT_EQ(liability.name, "花呗");
  EXPECT_FALSE(liability.institution);
  // The comma-grouped "1,200" is read as 1200.00 and stored as 120000 minor units, two decimal
  // places.
  EXPECT_EQ(liability.balanceMinor, 120000);
  EXPECT_FALSE(liability.quantity);
  // A liability keeps its bill day. The quantity set above is dropped because liabilities have no
  // holdings.
  EXPECT_EQ(liability.billDay, 5);
  EXPECT_FALSE(liability.maturityDate);  // a liability never stores a maturity date
  // The rate text is stored trimmed, " 3.5 " becoming "3.5". The blank institution above ("  ")
  // becomes no value at all rather than an empty string.
  EXPECT_EQ(liability.rate, "3.5");

  // A preset is not a built-in type. The kind therefore comes from f.kind (cash), and the typed
  // text is kept as the kindLabel.
  f.typeText = "余额宝";  // a preset: a custom type that keeps the chosen kind
  const AccountDraft cash = accountDraftFromForm(f);
  EXPECT_EQ(cash.kind, AccountKind::cash);
  EXPECT_EQ(cash.kindLabel, "余额宝");
  EXPECT_FALSE(cash.quantity);  // a cash account never stores holdings or bill days
  EXPECT_FALSE(cash.billDay);
  EXPECT_EQ(cash.maturityDate, DateTime::local(2027, 1, 1));
  // The maturity date belongs to cash, so this draft passes validate() with no errors.
  EXPECT_TRUE(cash.validate().empty());
}

// Each case starts from a draft holding only a name, changes one thing, and compares the first
// message of validate(). A nullopt in a case means the draft must pass.
TEST(AccountForm, DraftRules) {
  // The draft keeps its default kind unless a case sets one. The "holdings on a cash account" and
  // "bill day on cash" cases show that this default accepts neither holdings nor bill days.
  auto with = [](auto f) {
    AccountDraft d;
    d.name = "工资卡";
    f(d);
    return d;
  };
  struct Case {
    const char* name;
    AccountDraft d;
    std::optional<std::string> expected;
  };
  // The amount bound is symmetric and inclusive: -kMaxAmountMinor passes and kMaxAmountMinor + 1
  // fails. Number texts are trimmed and may carry an exponent, so " -5 " and "-1e2" are read as
  // numbers and then refused for their sign. "-0" counts as zero, which is allowed.
  const Case cases[] = {
      {"valid", with([](AccountDraft&) {}), std::nullopt},
      {"blank name", with([](AccountDraft& d) { d.name = " "; }), "请输入名称"},
      {"a debt of the bound", with([](AccountDraft& d) { d.balanceMinor = -kMaxAmountMinor; }), std::nullopt},
      {"a balance past the bound", with([](AccountDraft& d) { d.balanceMinor = kMaxAmountMinor + 1; }), "金额超出范围"},
      {"a rate that is no number", with([](AccountDraft& d) { d.rate = "三"; }), "请输入数字"},
      {"holdings on an equity account", with([](AccountDraft& d) {
         // An equity account may carry both a quantity and a latest price; 100 × 3.5 stays well
         // inside the amount bound.
         d.kind = AccountKind::equity; d.quantity = "100"; d.latestPrice = "3.5"; }), std::nullopt},
      {"a quantity that is no number", with([](AccountDraft& d) { d.kind = AccountKind::equity; d.quantity = "x"; }),
       "请输入数字"},
      {"holdings on a cash account", with([](AccountDraft& d) { d.quantity = "1"; }), "该类型没有此项"},
      {"a quantity below 0", with([](AccountDraft& d) { d.kind = AccountKind::equity; d.quantity = " -5 "; }),
       "数量不能为负"},
      {"a cost price below 0", with([](AccountDraft& d) { d.kind = AccountKind::crypto; d.costPrice = "-0.01"; }),
       "单价不能为负"},
      {"a latest price below 0", with([](AccountDraft& d) { d.kind = AccountKind::fixedIncome; d.latestPrice = "-1e2"; }),
       "单价不能为负"},
      {"a quantity of 0", with([](AccountDraft& d) { d.kind = AccountKind::equity; d.quantity = "-0"; }), std::nullopt},
      {"day 32", with([](AccountDraft& d) { d.kind = AccountKind::liability; d.billDay = 32; }),
       "日期须在每月 1 到 31 日之间"},
      {"bill day on cash", with([](AccountDraft& d) { d.billDay = 3; }), "该类型没有此项"},
      {"maturity on a liability", with([](AccountDraft& d) {
         // A maturity date on a liability is refused with the same message as any field the kind
         // lacks.
         d.kind = AccountKind::liability; d.maturityDate = DateTime::local(2030, 1, 1); }), "该类型没有此项"},
  };
  // Only the message of the first error is kept, so each case checks which error validate() puts
  // first.
  auto first = [](const std::vector<AccountFieldError>& errors) {
    return errors.empty() ? std::nullopt : std::optional<std::string>(errors.front().message);
  };
  // The case name is streamed so that a failure names the row that broke.
  for (const auto& c : cases) EXPECT_EQ(first(c.d.validate()), c.expected) << c.name;
}

// The editor's check names every broken field at once, in the declaration's words.
TEST(AccountForm, EditorChecksNameEveryBrokenField) {
  using F = AccountField;
  // An equity draft with a blank name, a quantity that is no number and a rate that is no number.
  // All three errors are reported at once, in the order name, quantity, rate.
  AccountDraft d;
  d.kind = AccountKind::equity;
  d.name = "";
  d.quantity = "x";
  d.rate = "三";
  d.latestPrice = "1.5";
  EXPECT_EQ(d.validate(), (std::vector<AccountFieldError>{
                              {F::name, "请输入名称"}, {F::quantity, "请输入数字"}, {F::rate, "请输入数字"}}));
  d.name = "巨额持仓";
  // 1e17 units × 1.5 = 1.5e17, which is 1.5e19 minor units, past the int64 bound of about 9.22e18.
  // The error is laid on latestPrice, not on quantity.
  d.quantity = "100000000000000000";
  d.rate.reset();
  d.billDay = 3;
  // The bill day on an equity account is reported after the market-value error.
  EXPECT_EQ(d.validate(), (std::vector<AccountFieldError>{{F::latestPrice, "市值超出金额范围"}, {F::billDay, "该类型没有此项"}}));
  d.quantity = "-10";
  d.billDay.reset();
  // Only the sign is reported: -10 × 1.5 = -15.00 is within the bound, so latestPrice raises no
  // error.
  EXPECT_EQ(d.validate(), (std::vector<AccountFieldError>{{F::quantity, "数量不能为负"}}));
}

// A kind without holdings takes none the editor sets anew; what the account held when the editor
// opened stays as it is (an earlier build's quantity below 0 on a cash account can be seen and
// left), and clearing it is always allowed.
TEST(AccountForm, HoldingsBelongToTheKindsThatHaveThem) {
  using F = AccountField;
  // With the default kind, a newly set quantity is refused; once the kind is equity, the same
  // draft passes.
  AccountDraft d;
  d.name = "余额宝";
  d.quantity = "10";
  EXPECT_EQ(d.validate(), (std::vector<AccountFieldError>{{F::quantity, "该类型没有此项"}}));
  d.kind = AccountKind::equity;
  EXPECT_EQ(d.validate(), std::vector<AccountFieldError>{});
  // opened plays the account as loaded when the editor opened; validate(&opened) compares the
  // draft against it.
  AccountDraft opened;
  opened.name = "余额宝";
  opened.quantity = "-1";
  d = opened;
  // A quantity equal to the opened one is let through, even though it is below 0 on a kind without
  // holdings.
  EXPECT_EQ(d.validate(&opened), std::vector<AccountFieldError>{}) << "as an earlier build stored it";
  d.latestPrice = "1.2";
  // A latest price that the opened account did not hold is still refused on this kind.
  EXPECT_EQ(d.validate(&opened), (std::vector<AccountFieldError>{{F::latestPrice, "该类型没有此项"}}));
  d.latestPrice.reset();
  d.quantity = "-2";
  // Once the quantity differs from the opened one it is checked again; -2 fails on its sign.
  EXPECT_EQ(d.validate(&opened), (std::vector<AccountFieldError>{{F::quantity, "数量不能为负"}}));
  d.quantity.reset();
  // Removing the holding entirely is always accepted.
  EXPECT_EQ(d.validate(&opened), std::vector<AccountFieldError>{}) << "cleared";
}

}  // namespace
}  // namespace vellumar
