// The investment P&L tab and its dialog over a real ledger file.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "features/report/ui/investment_pnl_dialog.h"
#include "features/report/ui/investment_pnls_tab.h"
#include "features/report/ui/record_ui_fixture.h"
#include "shared/state/settings_providers.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/tx_amount_text.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::onModal;

// Adds to the shared record fixture a way to open the P&L tab and a log of every record the tab
// asks to open.
class InvestmentPnlsUiTest : public testing::RecordUiTest {
 protected:
  // Replaces openRecord with a recorder, so clicking add or edit logs the request instead of
  // opening a real dialog. The drain before returning lets the tab's view load, so callers see
  // cards and tiles at once.
  std::unique_ptr<InvestmentPnlsTab> openTab() {
    auto tab = std::make_unique<InvestmentPnlsTab>(*state);
    tab->openRecord = [this](std::optional<InvestmentPnl> r) { opened.push_back(std::move(r)); };
    tab->resize(1000, 800);
    tab->show();
    drain();
    return tab;
  }
  // Searches the current cards by year and returns nullptr when none matches, so callers assert
  // before use. Cards are rebuilt after a flush, so tests look a card up again rather than keep an
  // old pointer.
  static PnlYearCard* cardOf(const InvestmentPnlsTab& tab, int64_t year) {
    for (auto* c : tab.yearCards())
      if (c->year() == year) return c;
    return nullptr;
  }
  // The palette's WindowText is the colour the tests compare with kIncomeColor and kExpenseColor.
  static QColor colourOf(QWidget* w) { return w->palette().color(QPalette::WindowText); }

  // Records openRecord calls in order. An empty optional means a new record was asked for; a
  // filled one is the record to edit.
  std::vector<std::optional<InvestmentPnl>> opened;
};

// With no rows there is no total tile, and the add button asks for a new record.
TEST_F(InvestmentPnlsUiTest, NoRecordsShowTheHintAndTheAddButton) {
  auto tab = openTab();
  EXPECT_EQ(tab->view()->dataView()->findChild<QLabel*>("emptyHintText")->text(), "还没有投资盈亏记录");
  ASSERT_NE(tab->addButton(), nullptr);
  EXPECT_EQ(tab->addButton()->text(), "新增");
  EXPECT_EQ(tab->totalTile(), nullptr);
  tab->addButton()->click();
  // The write settles and queued events run before the log is checked.
  state->settleWrites();
  drain();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_FALSE(opened[0]);
}

// 2024 sums to 120000 minor, shown as "+1,200.00". 2025 sums to -30000 + 30000 = 0, shown with no
// sign and not counted as profitable, hence "1 / 2". The total 120000 takes the income colour.
TEST_F(InvestmentPnlsUiTest, AYearThatSumsToZeroIsNotProfitable) {
  pnl(2024, "银行 App", 120000, std::nullopt);
  pnl(2025, "香港银行", -30000, std::nullopt);
  pnl(2025, "A 股券商", 30000, std::nullopt);
  auto tab = openTab();
  ASSERT_NE(tab->totalTile(), nullptr);
  EXPECT_EQ(tab->totalTile()->valueText(), "+1,200.00");
  EXPECT_EQ(colourOf(tab->totalTile()->findChild<QLabel*>("statValue")), QColor::fromRgba(kIncomeColor));
  EXPECT_EQ(tab->profitableYearsTile()->valueText(), "1 / 2");
  const auto cards = tab->yearCards();
  ASSERT_EQ(cards.size(), 2u);
  // Cards run newest year first.
  EXPECT_EQ(cards[0]->year(), 2025);  // newest first
  EXPECT_EQ(cards[0]->totalLabel()->text(), "合计 0.00");
  EXPECT_EQ(cards[1]->totalLabel()->text(), "合计 +1,200.00");
  // Channels in text order within the year; the P&L coloured by its sign.
  ASSERT_EQ(cards[0]->rows().size(), 2u);
  // Rows sort by channel text, so "A 股券商" comes before "香港银行".
  EXPECT_EQ(cards[0]->rows()[0][0], "A 股券商");
  // Columns are channel, class, principal, P&L, rate and note. A missing principal, the rate that
  // depends on it and a missing note all read "—".
  EXPECT_EQ(cards[0]->rows()[1], (QStringList{"香港银行", "指数基金", "—", "-300.00", "—", "—"}));
  // A negative P&L cell takes the expense colour.
  EXPECT_EQ(colourOf(cards[0]->pnlCell(1)), QColor::fromRgba(kExpenseColor));
  EXPECT_EQ(tab->closingNote()->text(),
            "盈亏为当年该渠道的净盈亏；收益率 = 盈亏 ÷ 本金。本金缺失显示「—」；某年有记录缺本金时，年收益率显示「—」");

  // A row's edit button opens that record.
  cards[0]->editButton(1)->click();
  drain();
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(opened[0]);
  EXPECT_EQ(opened[0]->channel, "香港银行");
}

// Both rows are 2025. The year rate is (100000 - 40000) / (1000000 + 4000000) = 1.2%, a
// principal-weighted rate and not the mean of +10% and -1%. The note's padding is trimmed.
TEST_F(InvestmentPnlsUiTest, TheYearRateIsWeightedByPrincipalAndNeedsEveryPrincipal) {
  pnl(2025, "A 股券商", 100000, 1000000);
  pnl(2025, "香港银行", -40000, 4000000, "存款 / 银行理财", "  到期转存  ");
  auto tab = openTab();
  auto* card = cardOf(*tab, 2025);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->rateLabel()->text(), "收益率 +1.2%");
  EXPECT_EQ(card->rateLabel()->toolTip(), "");
  EXPECT_EQ(card->rows()[0][4], "+10.0%");
  EXPECT_EQ(card->rows()[1][4], "-1.0%");
  EXPECT_EQ(card->rows()[1][5], "到期转存");

  // A row without a principal is written after the tab is open. flush commits it, so the tab
  // rebuilds and the card is fetched again. By channel order the new row sits at index 1, between
  // the other two.
  pnl(2025, "银行 App", 5000, std::nullopt);
  flush();
  card = cardOf(*tab, 2025);
  EXPECT_EQ(card->rateLabel()->text(), "收益率 —");
  EXPECT_EQ(card->rateLabel()->toolTip(), "部分记录缺本金");
  EXPECT_EQ(card->rows()[0][4], "+10.0%");  // the other rows keep their own rates
  EXPECT_EQ(card->rows()[1][4], "—");
  EXPECT_EQ(card->rows()[2][4], "-1.0%");
}

// With privacy on, amounts become "***" and keep their sign; the principal has no sign. Rates and
// the profitable-year count stay visible.
TEST_F(InvestmentPnlsUiTest, PrivacyMasksTheAmountsButNotTheRatesNorTheDialog) {
  const int64_t id = pnl(2025, "A 股券商", 150000, 1000000);
  pnl(2024, "银行 App", -2000, 100000);
  state->get(privacyModeProvider);
  setPrivacyMode(*state, true);
  flush();
  auto tab = openTab();
  EXPECT_EQ(tab->totalTile()->valueText(), "+***");
  auto* card = cardOf(*tab, 2025);
  EXPECT_EQ(card->totalLabel()->text(), "合计 +***");
  EXPECT_EQ(card->rows()[0], (QStringList{"A 股券商", "指数基金", "***", "+***", "+15.0%", "—"}));
  EXPECT_EQ(card->rateLabel()->text(), "收益率 +15.0%");
  EXPECT_EQ(cardOf(*tab, 2024)->totalLabel()->text(), "合计 -***");
  EXPECT_EQ(tab->profitableYearsTile()->valueText(), "1 / 2");
  EXPECT_FALSE(tab->closingNote()->text().isEmpty());

  // The list puts the 2025 record first, as the id check confirms. The dialog shows its real
  // amounts without grouping: 1000000 minor reads "10000.00".
  InvestmentPnlDialog dlg(*state, pnls().front());
  EXPECT_EQ(pnls().front().id, id);
  EXPECT_EQ(dlg.principalField()->text(), "10000.00");
  EXPECT_EQ(dlg.pnlField()->text(), "1500.00");
}

// A new record takes its year from the fixed clock, 2026, and has no delete button.
TEST_F(InvestmentPnlsUiTest, TheDialogOffersPresetsForChannelAndClass) {
  InvestmentPnlDialog dlg(*state, std::nullopt);
  EXPECT_EQ(dlg.windowTitle(), "新增投资盈亏");
  EXPECT_EQ(dlg.year(), 2026);
  EXPECT_EQ(dlg.yearButton()->text(), "2026 年");
  EXPECT_EQ(dlg.deleteButton(), nullptr);
  QMenu* channels = dlg.presetMenu(dlg.channelField());
  ASSERT_NE(channels, nullptr);
  QStringList texts;
  for (QAction* a : channels->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"支付宝 / 天天基金等基金平台", "银行 App", "A 股券商", "港美股券商（如盈透）",
                                "香港银行", "加密货币交易所", "黄金积存 / 实物金"}));
  dlg.channelField()->setText("随便");
  // Triggering the fifth preset replaces the typed text rather than appending to it.
  channels->actions()[4]->trigger();
  EXPECT_EQ(dlg.channelField()->text(), "香港银行");
  QMenu* classes = dlg.presetMenu(dlg.assetClassField());
  EXPECT_EQ(classes->actions().size(), 11);
  EXPECT_EQ(classes->actions()[0]->text(), "存款 / 银行理财");
  EXPECT_EQ(classes->actions()[10]->text(), "保险");
  // The field's drop-down button carries its tooltip.
  bool tooltip = false;
  // The drop-down is found among the line edit's actions by its tooltip.
  for (QAction* a : dlg.channelField()->edit()->actions()) tooltip = tooltip || a->toolTip() == "选择预设";
  EXPECT_TRUE(tooltip);
}

// An empty save keeps the dialog open and flags channel, class and P&L; the principal is optional.
// A negative principal and a non-numeric P&L are then rejected, and nothing is saved.
TEST_F(InvestmentPnlsUiTest, TheDialogChecksItsFieldsAndSavesWhatWasTyped) {
  InvestmentPnlDialog dlg(*state, std::nullopt);
  dlg.show();
  dlg.save();
  state->settleWrites();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.channelField()->errorText().value_or(""), "请填写渠道");
  EXPECT_EQ(dlg.assetClassField()->errorText().value_or(""), "请填写资产类别");
  EXPECT_EQ(dlg.pnlField()->errorText().value_or(""), "请输入盈亏");
  EXPECT_EQ(dlg.principalField()->errorText(), std::nullopt);  // may stay empty
  dlg.principalField()->setText("-10");
  dlg.pnlField()->setText("三千");
  dlg.save();
  state->settleWrites();
  EXPECT_EQ(dlg.principalField()->errorText().value_or(""), "不能为负数");
  EXPECT_EQ(dlg.pnlField()->errorText().value_or(""), "请输入金额");
  EXPECT_TRUE(pnls().empty());

  // The stubbed picker returns initial - 3, so 2026 becomes 2023.
  dlg.pickYear = [](int initial) -> std::optional<int> { return initial - 3; };
  dlg.yearButton()->click();
  EXPECT_EQ(dlg.yearButton()->text(), "2023 年");
  // On save the channel is trimmed and "1,234.5" is read with its grouping as 123450 minor. "-0"
  // becomes 0, and a note of only spaces is stored as nullopt.
  dlg.channelField()->setText("  银行 App ");
  dlg.assetClassField()->setText("货币基金");
  dlg.principalField()->setText("1,234.5");
  dlg.pnlField()->setText("-0");
  dlg.noteEdit()->setPlainText("   ");
  dlg.save();
  state->settleWrites();
  EXPECT_FALSE(dlg.isVisible());
  const auto rows = pnls();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].year, 2023);
  EXPECT_EQ(rows[0].channel, "银行 App");
  EXPECT_EQ(rows[0].principalMinor, 123450);
  EXPECT_EQ(rows[0].pnlMinor, 0);
  EXPECT_EQ(rows[0].note, std::nullopt);

  // The note of spaces reads "—" in the table.
  auto tab = openTab();
  EXPECT_EQ(cardOf(*tab, 2023)->rows()[0][5], "—");
  EXPECT_EQ(cardOf(*tab, 2023)->rows()[0][2], "1,234.50");
}

// Editing a record with no principal leaves that field empty, and -30000 minor shows as "-300.00".
TEST_F(InvestmentPnlsUiTest, EditingShowsTheStoredTextsAndDeletesAfterAsking) {
  const int64_t id = pnl(2025, "香港银行", -30000, std::nullopt, "存款 / 银行理财", "换汇");
  InvestmentPnlDialog dlg(*state, pnls().front());
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "编辑投资盈亏");
  EXPECT_EQ(dlg.yearButton()->text(), "2025 年");
  EXPECT_EQ(dlg.channelField()->text(), "香港银行");
  EXPECT_EQ(dlg.principalField()->text(), "");
  EXPECT_EQ(dlg.pnlField()->text(), "-300.00");
  EXPECT_EQ(dlg.noteEdit()->toPlainText(), "换汇");
  ASSERT_NE(dlg.deleteButton(), nullptr);

  dlg.pnlField()->setText("-1,000");
  dlg.save();
  state->settleWrites();
  EXPECT_FALSE(dlg.isVisible());
  // The same id after saving shows that the record was updated, not duplicated.
  EXPECT_EQ(pnls().front().pnlMinor, -100000);
  EXPECT_EQ(pnls().front().id, id);

  InvestmentPnlDialog again(*state, pnls().front());
  again.show();
  QString asked;
  // The handler is registered before the click because the confirmation is modal. Closing it
  // without confirming keeps both the record and the dialog.
  onModal([&](QWidget* w) {
    asked = w->findChild<QLabel*>("confirmMessage")->text();
    w->close();
  });
  again.deleteButton()->click();
  state->settleWrites();
  EXPECT_EQ(asked, "删除 2025 年「香港银行」的盈亏记录？");
  EXPECT_TRUE(again.isVisible());
  EXPECT_EQ(pnls().size(), 1u);
  // Only the confirm button deletes the record and closes the dialog.
  onModal([](QWidget* w) { testing::buttonNamed(w, "confirmButton")->click(); });
  again.deleteButton()->click();
  state->settleWrites();
  EXPECT_FALSE(again.isVisible());
  EXPECT_TRUE(pnls().empty());
}

// The whole way: "新增" opens the real dialog, the saved record comes back in its year's card.
TEST_F(InvestmentPnlsUiTest, AddingThroughTheTabShowsTheRecordInItsYear) {
  // The tab is built directly, not through openTab, so add opens the real dialog. Preset 1 in each
  // menu gives "银行 App" and "货币基金", and 3000 / 20000 gives +15.0%.
  InvestmentPnlsTab tab(*state);
  tab.resize(1000, 800);
  tab.show();
  drain();
  onModal([](QWidget* w) {
    auto* dlg = qobject_cast<InvestmentPnlDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->presetMenu(dlg->channelField())->actions()[1]->trigger();
    dlg->presetMenu(dlg->assetClassField())->actions()[1]->trigger();
    dlg->principalField()->setText("20000");
    dlg->pnlField()->setText("3000");
    testing::buttonNamed(dlg, "saveButton")->click();
  });
  tab.addButton()->click();
  // The write settles, the dialog's events run, then flush commits the change so the tab shows the
  // new card.
  state->settleWrites();
  drain();
  flush();
  ASSERT_EQ(tab.yearCards().size(), 1u);
  auto* card = tab.yearCards()[0];
  EXPECT_EQ(card->year(), 2026);
  EXPECT_EQ(card->rows()[0], (QStringList{"银行 App", "货币基金", "20,000.00", "+3,000.00", "+15.0%", "—"}));
  EXPECT_EQ(card->rateLabel()->text(), "收益率 +15.0%");
}

// Mended: a record deleted meanwhile (by an agent) is not reported saved; the dialog stays open
// with what was typed.
TEST_F(InvestmentPnlsUiTest, SavingARecordThatIsGoneKeepsTheDialogOpen) {
  pnl(2025, "A 股券商", 100, std::nullopt);
  const InvestmentPnl row = pnls().front();
  // The row is removed through the repository before the dialog saves. The save then fails with a
  // toast, keeps the typed text, and does not create the row again.
  InvestmentPnlRepository(testing::stateDb(*state)).remove(row.id);
  InvestmentPnlDialog dlg(*state, row);
  dlg.show();
  dlg.pnlField()->setText("200");
  dlg.save();
  state->settleWrites();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(visibleToastText(&dlg).value_or(""), "投资盈亏记录不存在");
  EXPECT_EQ(dlg.pnlField()->text(), "200");
  EXPECT_TRUE(pnls().empty());
}

}  // namespace
}  // namespace vellumar
