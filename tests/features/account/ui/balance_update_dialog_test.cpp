// The stock-take dialog on a real ledger: price times quantity, the stored balance and history,
// and a price that is no number.
#include "features/account/ui/balance_update_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "core/utils/clock.h"
#include "features/account/ui/account_ui_fixture.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::AccountUiTest;

class BalanceUpdateTest : public AccountUiTest {
 protected:
  std::vector<BalanceRecord> history(int64_t id) {
    return db::select<BalanceRecord>(testing::stateDb(*state), "WHERE account_id = ? ORDER BY month", id);
  }
  // A fund of 10 units at 5, worth 50.00.
  int64_t addFund() {
    AccountDraft d = draft("基金", AccountKind::equity, 5000);
    d.quantity = "10";
    d.latestPrice = "5";
    return add(d);
  }
};

TEST_F(BalanceUpdateTest, PriceTimesQuantityIsStoredWithItsHistory) {
  testing::ScopedTz tz("Asia/Shanghai");
  AccountDraft d = draft("黄金", AccountKind::equity, 10000);  // a gold fund: a kind with holdings
  d.quantity = "200";
  d.latestPrice = "0.5";
  const int64_t id = add(d);
  clock::ScopedFixedClock later(DateTime::local(2031, 3, 15, 10, 0, 0));

  BalanceUpdateDialog dlg(*state, row(id));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("盘点：黄金"));
  ASSERT_NE(dlg.priceField(), nullptr);
  EXPECT_EQ(dlg.priceField()->text(), QStringLiteral("0.5"));
  EXPECT_EQ(dlg.valueField()->text(), QStringLiteral("100.00"));
  dlg.priceField()->edit()->selectAll();
  dlg.priceField()->edit()->del();
  testing::typeKeys(dlg.priceField()->edit(), QStringLiteral("1.25"));
  EXPECT_EQ(dlg.valueField()->text(), QStringLiteral("250.00"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  const Account after = row(id);
  EXPECT_EQ(after.balanceMinor, 25000);
  EXPECT_EQ(after.latestPrice, std::optional<std::string>("1.25"));
  const auto rows = history(id);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), (BalanceRecord{id, "2031-03", 25000}));
}

TEST_F(BalanceUpdateTest, APriceThatIsNoNumberIsRefused) {
  const int64_t id = addFund();
  BalanceUpdateDialog dlg(*state, row(id));
  dlg.priceField()->setText(QStringLiteral("about 6"));
  EXPECT_EQ(dlg.valueField()->text(), QStringLiteral("50.00"));  // left alone
  EXPECT_FALSE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(dlg.priceField()->errorText().value_or(""), QStringLiteral("请输入数字"));
  EXPECT_EQ(row(id).latestPrice, std::optional<std::string>("5"));
  // An emptied price keeps the stored one.
  dlg.priceField()->setText(QStringLiteral("  "));
  dlg.valueField()->setText(QStringLiteral("-12.30"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(row(id).latestPrice, std::optional<std::string>("5"));
  EXPECT_EQ(row(id).balanceMinor, -1230);
}

// A price below 0 is refused under the field in the editor's words, and nothing is written.
TEST_F(BalanceUpdateTest, APriceBelowZeroIsRefused) {
  const int64_t id = addFund();
  BalanceUpdateDialog dlg(*state, row(id));
  dlg.priceField()->setText(QStringLiteral(" -3 "));
  EXPECT_FALSE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(dlg.priceField()->errorText().value_or(""), QStringLiteral("单价不能为负"));
  EXPECT_EQ(row(id).latestPrice, std::optional<std::string>("5"));
  EXPECT_EQ(row(id).balanceMinor, 5000);
}

// A value typed within the bound with a price whose market value is past it: refused with
// "金额超出范围", nothing written (before, the price was stored and the market value clamped).
TEST_F(BalanceUpdateTest, AMarketValuePastTheBoundIsRefused) {
  AccountDraft d = draft("基金", AccountKind::equity, 5000);
  d.quantity = "1000000000000";
  d.latestPrice = "0.000001";
  const int64_t id = add(d);
  const Account before = row(id);
  BalanceUpdateDialog dlg(*state, row(id));
  dlg.show();  // the toast shows on a window that is shown
  dlg.priceField()->setText(QStringLiteral("100000"));
  dlg.valueField()->setText(QStringLiteral("50"));
  dlg.save();
  state->settleWrites();  // the refusal comes from the worker's write
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(visibleToastText(&dlg).value_or(""), QStringLiteral("市值超出金额范围"));
  EXPECT_EQ(row(id), before);
  EXPECT_EQ(history(id).size(), 1u);
}

TEST_F(BalanceUpdateTest, WithoutQuantityOnlyTheValue) {
  const int64_t id = add(draft("信用卡", AccountKind::liability, 30000));
  BalanceUpdateDialog dlg(*state, row(id));
  EXPECT_EQ(dlg.priceField(), nullptr);
  EXPECT_EQ(dlg.valueField()->findChild<QLabel*>()->text(), QStringLiteral("实际欠款"));
  EXPECT_EQ(dlg.valueField()->text(), QStringLiteral("300.00"));
  dlg.valueField()->setText(QStringLiteral("abc"));
  EXPECT_FALSE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(dlg.valueField()->errorText().value_or(""), QStringLiteral("请输入有效金额"));
  dlg.valueField()->setText(QStringLiteral("0"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(row(id).balanceMinor, 0);
  EXPECT_FALSE(row(id).latestPrice.has_value());
}

TEST_F(BalanceUpdateTest, PrivacyMasksTheRecordButNotTheField) {
  const int64_t id = add(draft("现金", AccountKind::cash, 123450));
  state->get(privacyModeProvider);  // the provider sets the process-wide flag, as the shell's does
  setPrivacyMode(*state, true);
  state->flushChanges();
  BalanceUpdateDialog dlg(*state, row(id));
  EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("currentRecord"))->text(), QStringLiteral("当前记录：¥***"));
  EXPECT_EQ(dlg.valueField()->text(), QStringLiteral("1234.50"));
}

}  // namespace
}  // namespace vellumar
