// The asset-records tab, its dialog and the year chooser over a real ledger file.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "features/report/providers/asset_record_providers.h"
#include "features/report/ui/asset_record_dialog.h"
#include "features/report/ui/asset_record_year_picker.h"
#include "features/report/ui/asset_records_tab.h"
#include "shared/state/settings_providers.h"
#include "features/report/ui/record_ui_fixture.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/segmented_buttons.h"
#include "support/ledger_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::onModal;

class AssetRecordsUiTest : public testing::RecordUiTest {
 protected:
  // The tab with hooks in place of its modal dialogs.
  std::unique_ptr<AssetRecordsTab> openTab() {
    auto tab = std::make_unique<AssetRecordsTab>(*state);
    tab->openRecord = [this](const std::string& period, std::optional<AssetRecord> r) {
      opened.push_back({period, std::move(r)});
    };
    tab->pickYear = [this](int initial) {
      pickedFrom.push_back(initial);
      return yearToPick;
    };
    tab->resize(900, 700);
    tab->show();
    drain();
    return tab;
  }
  static std::vector<QString> values(const AssetRecordsTab& tab) {
    std::vector<QString> out;
    for (auto* t : tab.tiles()) out.push_back(t->valueText());
    return out;
  }
  static AssetPeriodTile* tileOf(const AssetRecordsTab& tab, const std::string& period) {
    for (auto* t : tab.tiles())
      if (t->period() == period) return t;
    return nullptr;
  }
  static void retype(FormTextField* field, const QString& text) {
    field->edit()->clear();
    testing::typeKeys(field->edit(), text);
  }

  std::vector<std::pair<std::string, std::optional<AssetRecord>>> opened;
  std::vector<int> pickedFrom;
  std::optional<int> yearToPick;
};

TEST_F(AssetRecordsUiTest, AYearWithoutMonthRecordsShowsTwelveUnrecordedTilesAndNoDetail) {
  record("2026", 500000);       // a year record never shows among the months
  record("2025-12", 100000);    // nor a month of another year
  auto tab = openTab();
  EXPECT_EQ(tab->modeButtons()->selected(), 0);
  ASSERT_NE(tab->shownYearButton(), nullptr);
  EXPECT_EQ(tab->shownYearButton()->text(), "2026 年");
  const auto tiles = tab->tiles();
  ASSERT_EQ(tiles.size(), 12u);
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(tiles[m]->labelText(), QString::number(m + 1) + " 月");
    EXPECT_EQ(tiles[m]->valueText(), "未记录");
    EXPECT_EQ(tiles[m]->compareText(), "");
  }
  EXPECT_EQ(tiles[2]->period(), "2026-03");
  EXPECT_EQ(tab->detail(), nullptr);
  EXPECT_EQ(tab->findChild<QLabel*>("assetNote")->text(), "净资产只算金融资产（不含房产）；大额买房、装修请写在备注里");
}

TEST_F(AssetRecordsUiTest, MonthTilesCompareWithThePreviousMonthAcrossTheYear) {
  record("2025-12", 100000);
  record("2026-01", 150000, 20000, 5000);
  record("2026-03", 90000);
  auto tab = openTab();
  auto* jan = tileOf(*tab, "2026-01");
  ASSERT_NE(jan, nullptr);
  EXPECT_EQ(jan->valueText(), "1,500.00");
  EXPECT_EQ(jan->compareText(), "较上月 +500.00");  // against December of the year before
  EXPECT_EQ(tileOf(*tab, "2026-03")->compareText(), "较上月 —");  // no February record
  EXPECT_EQ(tileOf(*tab, "2026-02")->valueText(), "未记录");
  ASSERT_NE(tab->detail(), nullptr);
  const auto rows = tab->detail()->rows();
  ASSERT_EQ(rows.size(), 2u);  // the shown year's months, newest first
  EXPECT_EQ(rows[0], (QStringList{"2026-03", "900.00", "0.00", "0.00", "0.00"}));
  EXPECT_EQ(rows[1], (QStringList{"2026-01", "1,500.00", "200.00", "50.00", "150.00"}));

  // A tile opens its period with its record, after the click has returned.
  QTest::mouseClick(jan, Qt::LeftButton);
  drain();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "2026-01");
  ASSERT_TRUE(opened[0].second);
  EXPECT_EQ(opened[0].second->netWorthMinor, 150000);
  QTest::mouseClick(tileOf(*tab, "2026-02"), Qt::LeftButton);
  drain();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_FALSE(opened[1].second);
}

TEST_F(AssetRecordsUiTest, PrivacyMasksTheTilesAndTheTableButNotTheDialog) {
  record("2025-12", 100000);
  record("2026-01", 150000, 20000);
  state->get(privacyModeProvider);
  setPrivacyMode(*state, true);
  flush();
  auto tab = openTab();
  auto* jan = tileOf(*tab, "2026-01");
  EXPECT_EQ(jan->valueText(), "***");
  EXPECT_EQ(jan->compareText(), "较上月 +***");
  EXPECT_EQ(tab->detail()->rows()[0], (QStringList{"2026-01", "***", "***", "***", "***"}));
  // Enter on a focused tile opens it too.
  jan->setFocus();
  QTest::keyClick(jan, Qt::Key_Return);
  state->settleWrites();
  drain();
  ASSERT_EQ(opened.size(), 1u);
  AssetRecordDialog dlg(*state, "2026-01", opened[0].second);
  EXPECT_EQ(dlg.netWorthField()->text(), "1500.00");
  EXPECT_EQ(dlg.incomeField()->text(), "200.00");
}

TEST_F(AssetRecordsUiTest, TheShownYearStaysWithinFiftyYearsEitherWay) {
  auto tab = openTab();
  auto* year = state->get(assetYearProvider);
  tab->previousYearButton()->click();
  state->settleWrites();
  drain();
  EXPECT_EQ(year->value(), 2025);
  EXPECT_EQ(tab->shownYearButton()->text(), "2025 年");
  EXPECT_EQ(tab->tiles().front()->period(), "2025-01");

  year->set(1977);
  drain();
  EXPECT_TRUE(tab->previousYearButton()->isEnabled());
  year->set(1976);
  drain();
  EXPECT_FALSE(tab->previousYearButton()->isEnabled());
  EXPECT_TRUE(tab->nextYearButton()->isEnabled());
  year->set(2076);
  drain();
  EXPECT_FALSE(tab->nextYearButton()->isEnabled());
  EXPECT_TRUE(tab->previousYearButton()->isEnabled());

  // The year button opens the chooser at the shown year and shows the chosen one.
  yearToPick = 2030;
  tab->shownYearButton()->click();
  state->settleWrites();
  drain();
  EXPECT_EQ(pickedFrom, std::vector<int>{2076});
  EXPECT_EQ(year->value(), 2030);
  yearToPick.reset();  // dismissed: the year stays
  tab->shownYearButton()->click();
  state->settleWrites();
  drain();
  EXPECT_EQ(year->value(), 2030);
}

TEST_F(AssetRecordsUiTest, TheYearViewListsYearRecordsNewestFirstWithTheirDetail) {
  auto tab = openTab();
  tab->modeButtons()->button(1)->click();
  drain();
  EXPECT_EQ(state->get(assetModeProvider)->value(), AssetMode::year);
  // No year record yet (a month record does not count).
  record("2025-06", 1);
  flush();
  EXPECT_TRUE(tab->tiles().empty());
  ASSERT_NE(tab->view()->dataView()->findChild<EmptyHint*>(), nullptr);
  EXPECT_EQ(tab->view()->dataView()->findChild<QLabel*>("emptyHintText")->text(), "还没有资产记录");
  ASSERT_NE(tab->recordYearButton(), nullptr);
  EXPECT_EQ(tab->recordYearButton()->text(), "记录某一年");

  record("2024", 8000000, 2000000, 1500000);
  record("2025", 9000000, 0, 0, 300000);  // only a surplus
  flush();
  const auto tiles = tab->tiles();
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0]->labelText(), "2025 年");
  EXPECT_EQ(tiles[0]->compareText(), "较上年 +10,000.00");
  EXPECT_EQ(tiles[1]->labelText(), "2024 年");
  EXPECT_EQ(tiles[1]->compareText(), "较上年 —");  // the earliest year
  ASSERT_NE(tab->detail(), nullptr);
  const auto rows = tab->detail()->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (QStringList{"2025", "90,000.00", "—", "—", "3,000.00"}));
  EXPECT_EQ(rows[1], (QStringList{"2024", "80,000.00", "20,000.00", "15,000.00", "5,000.00"}));

  // The chosen view survives a new tab (leaving the page and coming back).
  auto again = std::make_unique<AssetRecordsTab>(*state);
  EXPECT_EQ(again->modeButtons()->selected(), 1);
}

// Mended: a year that already has its record opens that record, so its figures are edited rather
// than overwritten unseen by a proposal.
TEST_F(AssetRecordsUiTest, RecordingAYearThatHasARecordOpensThatRecord) {
  record("2025", 2000000, 0, 0, std::nullopt, "首付");
  auto tab = openTab();
  tab->modeButtons()->button(1)->click();
  drain();
  yearToPick = 2025;
  tab->recordYearButton()->click();
  state->settleWrites();
  drain();
  EXPECT_EQ(pickedFrom, std::vector<int>{2026});  // the chooser starts at the current year
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "2025");
  ASSERT_TRUE(opened[0].second);
  EXPECT_EQ(opened[0].second->netWorthMinor, 2000000);
  yearToPick = 2023;
  tab->recordYearButton()->click();
  state->settleWrites();
  drain();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].first, "2023");
  EXPECT_FALSE(opened[1].second);
  yearToPick.reset();
  tab->recordYearButton()->click();
  state->settleWrites();
  drain();
  EXPECT_EQ(opened.size(), 2u);

  // The real dialog then edits the stored figures, with its delete button.
  AssetRecordDialog dlg(*state, "2025", opened[0].second);
  EXPECT_EQ(dlg.windowTitle(), "2025 年资产记录");
  ASSERT_NE(dlg.deleteButton(), nullptr);
  EXPECT_EQ(dlg.netWorthField()->text(), "20000.00");
  EXPECT_EQ(dlg.noteField()->text(), "首付");
}

TEST_F(AssetRecordsUiTest, AmountsAreReadAndCheckedAsTyped) {
  AssetRecordDialog dlg(*state, "2026-04", std::nullopt);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "2026 年 4 月资产记录");
  EXPECT_EQ(dlg.deleteButton(), nullptr);
  EXPECT_EQ(dlg.incomeField()->edit()->placeholderText(), "0");
  retype(dlg.incomeField(), "-5");
  retype(dlg.expenseField(), "abc");
  retype(dlg.netWorthField(), "-3");  // net worth may be negative
  dlg.save();
  state->settleWrites();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.incomeField()->errorText().value_or(""), "不能为负数");
  EXPECT_EQ(dlg.expenseField()->errorText().value_or(""), "请输入金额");
  EXPECT_EQ(dlg.netWorthField()->errorText(), std::nullopt);
  EXPECT_FALSE(stored("2026-04"));

  retype(dlg.incomeField(), "1,234.5");
  dlg.expenseField()->edit()->clear();
  retype(dlg.netWorthField(), "-1,000");
  retype(dlg.surplusField(), "0");
  dlg.noteField()->setText("  装修  ");
  dlg.save();
  state->settleWrites();
  EXPECT_FALSE(dlg.isVisible());
  const auto r = stored("2026-04");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->incomeMinor, 123450);
  EXPECT_EQ(r->expenseMinor, 0);
  EXPECT_EQ(r->netWorthMinor, -100000);
  EXPECT_EQ(r->surplusMinor, 0);
  EXPECT_EQ(r->note, "装修");
}

TEST_F(AssetRecordsUiTest, AnEmptyNewRecordIsRefusedWithAToastAndAnEmptiedOneIsDeleted) {
  // A future month proposes nothing.
  AssetRecordDialog fresh(*state, "2026-04", std::nullopt);
  fresh.show();
  EXPECT_TRUE(fresh.filled());
  EXPECT_EQ(fresh.netWorthField()->text(), "");
  EXPECT_EQ(fresh.incomeField()->text(), "");
  fresh.noteField()->setText("只有备注");
  fresh.save();
  state->settleWrites();
  EXPECT_TRUE(fresh.isVisible());
  EXPECT_EQ(visibleToastText(&fresh).value_or(""), "净资产与收支、结余都为空，不保存");
  EXPECT_EQ(testing::rowCount(testing::stateDb(*state), "asset_records"), 0);

  record("2025-05", 100, 200, 300, 5);
  AssetRecordDialog existing(*state, "2025-05", stored("2025-05"));
  existing.show();
  EXPECT_EQ(existing.surplusField()->text(), "0.05");
  for (auto* f : {existing.netWorthField(), existing.surplusField(), existing.incomeField(), existing.expenseField()})
    f->edit()->clear();
  existing.save();
  state->settleWrites();
  EXPECT_FALSE(existing.isVisible());
  EXPECT_FALSE(stored("2025-05"));
}

TEST_F(AssetRecordsUiTest, ANewPeriodIsProposedFromTheLedgerOnceItsInputsArrive) {
  db::Database& db = testing::stateDb(*state);
  const int64_t cash = testing::insertAccount(db, ledger, {"现金", AccountKind::cash, 0, "CNY", false});
  auto tx = [&](TxType type, int64_t amount, const DateTime& at) {
    TxDraft d;
    d.type = type;
    d.amountMinor = amount;
    d.occurredAt = at;
    d.currency = "CNY";
    d.categoryId = testing::categoryIdByName(db, ledger, type == TxType::income ? "副业兼职" : "三餐");
    db::insert(db, TransactionRepository::companion(ledger, d));
  };
  tx(TxType::income, 500000, DateTime::local(2026, 1, 10));
  tx(TxType::expense, 12000, DateTime::local(2026, 3, 2));
  tx(TxType::income, 100000, DateTime::local(2025, 12, 20));  // another year
  auto balance = [&](const std::string& month, int64_t value) {
    db::upsert(db, BalanceHistoryCompanion()
                       .set(&BalanceRecord::accountId, cash)
                       .set(&BalanceRecord::month, month)
                       .set(&BalanceRecord::valueMinor, value));
  };
  balance("2025-12", 700000);
  balance("2026-02", 880000);
  flush();

  AssetRecordDialog year(*state, "2026", std::nullopt);
  drain();
  ASSERT_TRUE(year.filled());
  EXPECT_EQ(year.incomeField()->text(), "5000.00");   // January to March
  EXPECT_EQ(year.expenseField()->text(), "120.00");
  EXPECT_EQ(year.netWorthField()->text(), "8800.00");  // March carries February's value
  EXPECT_EQ(year.surplusField()->text(), "");
  AssetRecordDialog last(*state, "2025", std::nullopt);
  drain();
  EXPECT_EQ(last.incomeField()->text(), "1000.00");
  EXPECT_EQ(last.netWorthField()->text(), "7000.00");  // December
}

// Mended: a failure of the store is a toast, and the dialog stays open with what was typed.
TEST_F(AssetRecordsUiTest, AStoreFailureKeepsTheDialogOpenWithItsInput) {
  // In the file, not only on the window's connection: the save runs on a worker's, whose store
  // refuses to write to a file whose schema is not ours (a trigger more).
  testing::stateDb(*state).exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON asset_records BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
  AssetRecordDialog dlg(*state, "2026-04", std::nullopt);
  dlg.show();
  retype(dlg.netWorthField(), "100");
  dlg.save();
  state->settleWrites();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_NE(visibleToastText(&dlg).value_or("").indexOf("不能修改"), -1) << visibleToastText(&dlg).value_or("").toStdString();
  EXPECT_EQ(dlg.netWorthField()->text(), "100");
  EXPECT_FALSE(stored("2026-04"));
}

TEST_F(AssetRecordsUiTest, DeletingAsksFirstFromTheTableAndFromTheDialog) {
  record("2026-01", 100);
  record("2026-02", 200);
  auto tab = openTab();
  ASSERT_NE(tab->detail(), nullptr);
  QString asked;
  onModal([&](QWidget* w) {
    asked = w->findChild<QLabel*>("confirmMessage")->text();
    w->close();  // declined
  });
  // The question is asked on the next turn of the event loop, and the write after it on a worker:
  // wait for each outcome, not for a fixed time a loaded machine may not keep (QTRY_* would not
  // fail a GoogleTest case: its failure only returns).
  tab->detail()->deleteButton("2026-01")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 5000));
  EXPECT_EQ(asked, "删除 2026 年 1 月资产记录？");
  state->settleWrites();
  drain();
  EXPECT_TRUE(stored("2026-01"));
  onModal([](QWidget* w) { testing::buttonNamed(w, "confirmButton")->click(); });
  tab->detail()->deleteButton("2026-01")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !stored("2026-01"); }, 5000));
  state->settleWrites();
  flush();
  EXPECT_EQ(tileOf(*tab, "2026-01")->valueText(), "未记录");

  AssetRecordDialog dlg(*state, "2026-02", stored("2026-02"));
  dlg.show();
  onModal([](QWidget* w) { testing::buttonNamed(w, "confirmButton")->click(); });
  dlg.deleteButton()->click();
  state->settleWrites();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(stored("2026-02"));
}

// The whole way: a tile opens the real dialog, the saved record comes back on its tile.
TEST_F(AssetRecordsUiTest, ATileOpensTheDialogAndTheSavedRecordShowsOnIt) {
  record("2026-01", 100000);
  AssetRecordsTab tab(*state);
  tab.resize(900, 700);
  tab.show();
  drain();
  QString title;
  onModal([&](QWidget* w) {
    auto* dlg = qobject_cast<AssetRecordDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    title = dlg->windowTitle();
    retype(dlg->netWorthField(), "1,800");
    testing::buttonNamed(dlg, "saveButton")->click();
    state->settleWrites();
  });
  QTest::mouseClick(tileOf(tab, "2026-02"), Qt::LeftButton);
  drain();
  flush();
  EXPECT_EQ(title, "2026 年 2 月资产记录");
  EXPECT_EQ(tileOf(tab, "2026-02")->valueText(), "1,800.00");
  EXPECT_EQ(tileOf(tab, "2026-02")->compareText(), "较上月 +800.00");
}

TEST_F(AssetRecordsUiTest, TheYearChooserOffersFiftyYearsEitherWay) {
  AssetYearPicker picker(1900);
  EXPECT_EQ(picker.firstYear(), 1976);
  EXPECT_EQ(picker.lastYear(), 2076);
  EXPECT_EQ(picker.selectedYear(), 1976);  // clamped
  EXPECT_EQ(picker.yearButton(1975), nullptr);
  ASSERT_NE(picker.yearButton(2076), nullptr);
  EXPECT_TRUE(picker.yearButton(1976)->isChecked());
  EXPECT_TRUE(picker.yearButton(2026)->property("current").toBool());
  EXPECT_FALSE(picker.yearButton(2025)->property("current").toBool());

  onModal([](QWidget* w) { qobject_cast<AssetYearPicker*>(w)->yearButton(2031)->click(); });
  EXPECT_EQ(pickAssetYear(nullptr, 2026), 2031);
  onModal([](QWidget* w) { w->close(); });
  EXPECT_EQ(pickAssetYear(nullptr, 2026), std::nullopt);
}

}  // namespace
}  // namespace vellumar
