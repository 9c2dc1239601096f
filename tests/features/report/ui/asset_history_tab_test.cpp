// The asset-history tab and its day dialog over a real ledger file.
#include "features/report/ui/asset_history_tab.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>

#include "features/report/ui/report_charts.h"
#include "core/utils/month.h"
#include "features/report/ui/report_ui_fixture.h"
#include "support/ui_helpers.h"

namespace vellumar {
namespace {

using testing::ReportUiTest;

// Reads the cell texts of one column, top to bottom. Every cell is expected to have an item.
QStringList column(QTableWidget* t, int c) {
  QStringList out;
  for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, c)->text();
  return out;
}
// Reads the cell texts of one row, left to right.
QStringList row(QTableWidget* t, int r) {
  QStringList out;
  for (int c = 0; c < t->columnCount(); ++c) out << t->item(r, c)->text();
  return out;
}
// Null while the view has no data view, for example while it shows its empty text.
MonthlyLine* lineOf(AssetHistoryTab& tab) {
  return tab.view()->dataView() ? tab.view()->dataView()->findChild<MonthlyLine*>() : nullptr;
}

// Each entry holds an account's stored name, kind, group, currency and balance. base_minor is the
// amount after conversion. Kind "house" is not one of the kinds the dialog names.
const std::string kTwoAccounts =
    R"([{"id":1,"name":"招行储蓄","kind":"cash","group":null,"currency":"CNY","balance_minor":100000,"base_minor":100000},)"
    R"({"id":2,"name":"美元户","kind":"equity","group":"券商","currency":"USD","balance_minor":1000,"base_minor":1000},)"
    R"({"id":3,"name":"旧房","kind":"house","group":null,"currency":"CNY","balance_minor":5,"base_minor":5}])";

TEST_F(ReportUiTest, AssetHistoryEmptyThenOneDay) {
  AssetHistoryTab tab(*state);
  EXPECT_EQ(emptyText(tab.view()), "还没有资产历史：打开软件或记账后会自动记录每天的资产");
  assetDay("2026-12-01", 100000, 20000);
  refresh();
  ASSERT_TRUE(tab.table());
  // The columns are day, assets, liabilities, net and change. 100000 minus 20000 gives 800.00 net.
  // The only day has no earlier day, so its change is "—".
  EXPECT_EQ(row(tab.table(), 0), (QStringList{"2026-12-01", "1,000.00", "200.00", "800.00", "—"}));
  ASSERT_TRUE(lineOf(tab));
  EXPECT_EQ(lineOf(tab)->pointCount(), 1);
}

TEST_F(ReportUiTest, AssetHistoryComparesEachRowWithThePreviousOne) {
  assetDay("2026-05-01", 100000, 0);
  assetDay("2026-05-03", 150000, 0);  // no 2 May: compared with 1 May
  assetDay("2026-05-04", 150000, 0);
  assetDay("2026-05-05", 120000, 0);
  refresh();
  AssetHistoryTab tab(*state);
  auto* t = tab.table();
  ASSERT_TRUE(t);
  // Rows are newest first. Each change is measured against the next older stored day, whatever the
  // gap.
  EXPECT_EQ(column(t, 0), (QStringList{"2026-05-05", "2026-05-04", "2026-05-03", "2026-05-01"}));
  // 120000 − 150000 = −300.00, 150000 − 150000 = 0.00, and 150000 − 100000 = +500.00.
  EXPECT_EQ(column(t, 4), (QStringList{"-300.00", "0.00", "+500.00", "—"}));
  // A fall and a rise each get their own colour, while a zero change keeps the default brush.
  EXPECT_EQ(t->item(0, 4)->foreground().color(), QColor::fromRgba(0xFF30A46C));
  EXPECT_EQ(t->item(2, 4)->foreground().color(), QColor::fromRgba(0xFFE5484D));
  EXPECT_EQ(t->item(1, 4)->foreground().style(), Qt::NoBrush);  // the normal colour

  privacyModeOn = true;
  AssetHistoryTab masked(*state);
  // Masked changes keep their sign, and the oldest row keeps "—".
  EXPECT_EQ(column(masked.table(), 4), (QStringList{"-***", "***", "+***", "—"}));
  EXPECT_EQ(column(masked.table(), 3), (QStringList{"***", "***", "***", "***"}));
}

TEST_F(ReportUiTest, AssetHistoryLabelsAndDotsByTheNumberOfDays) {
  struct Case {
    int days;
    bool dots;
    int labels;
  };
  // 61 days: no dots; 16 days: a label on every second point; 7: on every point.
  const Case cases[] = {{7, true, 7}, {16, true, 8}, {60, true, 9}, {61, false, 9}};
  for (const auto& c : cases) {
    // The table is emptied on each case, so the days of earlier cases do not add up.
    db->exec("DELETE FROM asset_daily");
    for (int i = 0; i < c.days; ++i) {
      // Consecutive days from 1 September 2026, with assets rising 1000 each day. The first label
      // reads "26-09-01".
      const DateTime d = DateTime::local(2026, 9, 1).addDays(i);
      assetDay(formatDate(d), 1000 * (i + 1), 0);
    }
    refresh();
    AssetHistoryTab tab(*state);
    auto* line = lineOf(tab);
    ASSERT_TRUE(line) << c.days;
    EXPECT_EQ(line->pointCount(), c.days);
    EXPECT_EQ(line->showsDots(), c.dots) << c.days;
    EXPECT_EQ(line->bottomLabels().size(), c.labels) << c.days;
    EXPECT_EQ(line->bottomLabels().front(), "26-09-01");
    EXPECT_EQ(tab.table()->rowCount(), c.days);
  }
}

TEST_F(ReportUiTest, ARowOpensItsDayWithStoredNamesKindsAndTheMissingRates) {
  assetDay("2026-12-01", 1, 0, "[]");
  // The last argument becomes the day's missing-rate currencies, as the dialog text below shows.
  assetDay("2026-12-02", 101005, 0, kTwoAccounts, "USD");
  refresh();
  AssetHistoryTab tab(*state);
  std::optional<AssetDay> opened;
  tab.openDay = [&](const AssetDay& d) { opened = d; };
  // Row 0 is the newest day, 2 December. A click in any column opens its day.
  emit tab.table()->cellClicked(0, 2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->day, "2026-12-02");

  AssetDayDialog dialog(*opened, std::nullopt);
  EXPECT_EQ(dialog.titleLabel()->text(), "2026-12-02 各账户");
  auto* t = dialog.table();
  EXPECT_EQ(t->horizontalHeaderItem(3)->text(), "折 CNY");
  // Kind names are translated where known, and the unknown "house" is shown as stored. The balance
  // column carries its currency symbol, while the converted column does not. 5 minor units show as
  // 0.05.
  EXPECT_EQ(row(t, 0), (QStringList{"招行储蓄", "流动资金", "¥1,000.00", "1,000.00"}));
  EXPECT_EQ(row(t, 1), (QStringList{"美元户", "权益投资", "US$10.00", "10.00"}));
  EXPECT_EQ(row(t, 2), (QStringList{"旧房", "house", "¥0.05", "0.05"}));
  // Names and kinds read as text, the balances as numbers.
  EXPECT_EQ(t->item(0, 1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(t->item(0, 2)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(dialog.missingRateText(), "以下币种当天缺汇率，按 1:1 计入：USD");

  AssetDay plain = *opened;
  plain.missingFx = "";
  AssetDayDialog noLine(plain, std::nullopt);
  EXPECT_EQ(noLine.missingRateText(), "");
  // With no missing currencies, the dialog builds no line for them at all.
  EXPECT_FALSE(noLine.findChild<QLabel*>(QStringLiteral("missingRateLine")));
}

TEST_F(ReportUiTest, TheDayDialogMasksNamesWhilePrivacyHidesThem) {
  // The accounts as they are now: ids 1 and 2 exist (renamed since), 3 is gone.
  const int64_t a = account("改名后的储蓄", AccountKind::cash, 0);
  const int64_t b = account("改名后的美元", AccountKind::equity, 0);
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 2);
  assetDay("2026-12-02", 101005, 0, kTwoAccounts);
  refresh();
  setPrivacyMode(*state, true);
  setPrivacyHideNames(*state, true);
  state->flushChanges();
  AssetHistoryTab tab(*state);
  QString shownName;
  // The tab's own handler opens the dialog modally. The hook reads it and then accepts, so the
  // click returns.
  testing::onModal([&](QWidget* w) {
    auto* d = qobject_cast<AssetDayDialog*>(w);
    ASSERT_TRUE(d);
    shownName = column(d->table(), 0).join(",");
    EXPECT_EQ(column(d->table(), 2), (QStringList{"¥***", "US$***", "¥***"}));
    d->accept();
  });
  emit tab.table()->cellClicked(0, 0);
  EXPECT_EQ(shownName, "账户 A,账户 B,***");
}

TEST_F(ReportUiTest, AMalformedDayShowsWhatItHas) {
  assetDay("2026-12-02", 100, 0, "{not json", "");
  // A JSON array whose middle element is not an object. It is dropped, while the object with a
  // non-text kind stays as a row with an empty kind.
  assetDay("2026-12-03", 100, 0, R"([{"name":"只有名字"}, 7, {"kind":5}])", "");
  refresh();
  AssetHistoryTab tab(*state);
  std::vector<AssetDay> days;
  tab.openDay = [&](const AssetDay& d) { days.push_back(d); };
  // Newest first: row 0 is 3 December, the array with its two rows. Row 1 is 2 December, the
  // unreadable text with none.
  emit tab.table()->cellClicked(0, 0);
  emit tab.table()->cellClicked(1, 0);
  emit tab.table()->cellClicked(7, 0);  // no such row: nothing
  ASSERT_EQ(days.size(), 2u);
  AssetDayDialog some(days[0], std::nullopt);
  EXPECT_EQ(some.table()->rowCount(), 2);
  EXPECT_EQ(row(some.table(), 0), (QStringList{"只有名字", "", "0.00", "0.00"}));
  AssetDayDialog none(days[1], std::nullopt);
  EXPECT_EQ(none.table()->rowCount(), 0);
}

// Hidden behind another tab, the tab builds nothing however often its days change; shown, it
// builds once, with the days as they are then; shown again with nothing changed, it keeps what it
// built. Shown, a change builds at once.
TEST_F(ReportUiTest, AHiddenAssetHistoryBuildsWhenShown) {
  assetDay("2026-12-01", 100000, 0);
  refresh();
  QStackedWidget stack;
  auto* other = new QWidget;
  stack.addWidget(other);
  auto* tab = new AssetHistoryTab(*state);
  stack.addWidget(tab);
  stack.show();
  for (const char* day : {"2026-12-02", "2026-12-03"}) {
    assetDay(day, 100000, 0);
    refresh();
  }
  EXPECT_EQ(tab->builds(), 0);
  // The tab builds only when first shown, from the three days it has by then.
  stack.setCurrentWidget(tab);
  EXPECT_EQ(tab->builds(), 1);
  stack.setCurrentWidget(other);
  stack.setCurrentWidget(tab);
  EXPECT_EQ(tab->builds(), 1);
  EXPECT_EQ(tab->table()->rowCount(), 3);
  // While the tab is shown, a change rebuilds at once.
  assetDay("2026-12-04", 100000, 0);
  refresh();
  EXPECT_EQ(tab->builds(), 2);
  EXPECT_EQ(tab->table()->rowCount(), 4);
}

// A row's handler is handed the provider's own day (shared with the view), not a copy of it.
TEST_F(ReportUiTest, ARowHandsOverTheSharedDay) {
  assetDay("2026-12-01", 1, 0, kTwoAccounts);
  assetDay("2026-12-02", 2, 0, kTwoAccounts);
  refresh();
  AssetHistoryTab tab(*state);
  const AssetDay* opened = nullptr;
  tab.openDay = [&](const AssetDay& d) { opened = &d; };
  // Row 1 is the older day, 1 December. It is front() of the provider's days, so the provider
  // keeps its days oldest first while the table shows them newest first.
  emit tab.table()->cellClicked(1, 0);
  const auto& table = state->get(assetHistoryTableProvider)->value();
  ASSERT_TRUE(table);
  EXPECT_EQ(opened, &table->days->front());
}

}  // namespace
}  // namespace vellumar
