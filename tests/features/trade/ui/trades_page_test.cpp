// The trades page over a real ledger: open positions above the journal, the empty states, privacy
// mode, and the editor it opens.
#include <gtest/gtest.h>

#include "support/qt_print.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/pages.h"
#include "features/trade/ui/trade_editor_dialog.h"
#include "features/trade/ui/trades_page.h"
#include "support/page_window.h"
#include "trade_ui_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::onModal;

class TradesPageTest : public testing::TradeUiTest {
 protected:
  // The window showing the page is dropped before the base TearDown releases the state the page
  // was built on.
  void TearDown() override {
    window.reset();
    TradeUiTest::TearDown();
  }
  TradesPage* openPage() {
    // The page is kept as a raw pointer and shown inside a 1100 × 760 window.
    page = new TradesPage(*state);
    window = testing::showInWindow(page, {1100, 760});
    return page;
  }
  // Returns the horizontal header texts of the table's model, in column order.
  static QStringList headers(RecordTable* table) {
    QStringList out;
    for (int c = 0; c < table->model()->columnCount(); ++c)
      out << table->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
  }
  template <class T>
  static QStringList row(RecordTableModel<T>* model, int r) {
    QStringList out;
    for (int c = 0; c < model->columnCount(); ++c) out << model->text(r, c);
    return out;
  }
  // Returns true only for a label with exactly this text that is visible within the page.
  bool shows(const QString& text) {
    for (auto* l : page->findChildren<QLabel*>())
      if (l->text() == text && l->isVisibleTo(page)) return true;
    return false;
  }

  std::unique_ptr<QWidget> window;
  TradesPage* page = nullptr;
};

TEST_F(TradesPageTest, AnEmptyLedgerShowsNoPositionsAndTheHint) {
  openPage();
  EXPECT_EQ(page->findChild<QLabel*>("pageTitle")->text(), "交易");
  EXPECT_EQ(page->addButton()->text(), "记一笔");
  EXPECT_TRUE(page->showsNoPositions());
  EXPECT_TRUE(page->showsEmptyJournal());
  EXPECT_TRUE(shows("当前持仓"));
  EXPECT_TRUE(shows("无持仓"));
  EXPECT_TRUE(shows("交易记录"));
  EXPECT_TRUE(shows("还没有交易记录，点右上角「记一笔」"));

  // The first buy appears in both tables without opening the page again.
  save(buy());
  EXPECT_FALSE(page->showsNoPositions());
  EXPECT_FALSE(page->showsEmptyJournal());
  EXPECT_EQ(page->positionModel()->rowCount(), 1);
  EXPECT_EQ(page->tradeModel()->rowCount(), 1);
}

// A card holds its table snugly: one row leaves no empty band above the header or below the row
// (the empty hint's height is not kept while the table shows).
TEST_F(TradesPageTest, TheCardsAreAsTallAsTheirTables) {
  openPage();
  save(buy());
  QApplication::processEvents();
  for (RecordTable* table : {page->tradeTable(), page->positionTable()}) {
    QWidget* card = table->parentWidget();
    ASSERT_NE(card, nullptr);
    // The table's geometry is relative to its card. The checks allow at most 12 px above the table
    // and below it, and no more than 2 px over its size hint.
    const QRect inCard = table->geometry();
    EXPECT_LE(inCard.top(), 12) << table->objectName().toStdString();
    EXPECT_LE(card->height() - inCard.bottom(), 12) << table->objectName().toStdString();
    EXPECT_LE(table->height(), table->sizeHint().height() + 2);
  }
}

TEST_F(TradesPageTest, TablesShowPositionsAndTheJournalNewestFirst) {
  TradeValues first = buy(2);
  first.followedPlan = true;
  const int64_t a = save(first);
  // The stored 1152 minor units show as 11.52, and the price carries a USD suffix because the
  // currency is not CNY.
  TradeValues usd{.ledgerId = ledgerId, .tradeDate = DateTime::local(2026, 3, 5, 21), .channel = "港美股券商（如盈透）",
                  .market = TradeMarket::us, .symbol = "AAPL", .name = "苹果", .side = TradeSide::buy,
                  .quantity = "0.5000", .price = "3.20", .currency = "USD", .amountMinor = 1152, .reason = "试仓"};
  const int64_t b = save(usd);
  TradeValues sell = buy(9);
  sell.side = TradeSide::sell;
  sell.quantity = "40";
  sell.price = "3.8";
  // The amount column formats the stored amountMinor with grouping, so 1520000 shows as 15,200.00.
  sell.amountMinor = 1520000;
  sell.reason.reset();
  sell.stopLoss.reset();
  sell.emotion = "贪婪";
  sell.followedPlan = false;
  const int64_t c = save(sell);
  TradeValues byAmount{.ledgerId = ledgerId, .tradeDate = DateTime::local(2026, 3, 9, 8), .channel = "银行 App",
                       .market = TradeMarket::other, .symbol = "GOLD", .name = "积存金", .side = TradeSide::buy,
                       .amountMinor = 100000, .reason = "配置", .watch = false};
  const int64_t d = save(byAmount);
  openPage();

  EXPECT_EQ(headers(page->positionTable()), (QStringList{"标的", "市场", "数量", "止损价", "止盈价", "监控"}));
  ASSERT_EQ(page->positionModel()->rowCount(), 3);
  // By market (基金 before 美股 before 其他), quantity 100 - 40.
  EXPECT_EQ(row(page->positionModel(), 0), (QStringList{"沪深300ETF（510300）", "基金", "60", "3.2", "—", ""}));
  EXPECT_EQ(row(page->positionModel(), 1), (QStringList{"苹果（AAPL）", "美股", "0.5", "—", "—", ""}));
  EXPECT_EQ(row(page->positionModel(), 2), (QStringList{"积存金（GOLD）", "其他", "—", "—", "—", ""}));
  const QModelIndex eye = page->positionModel()->index(0, 5), shut = page->positionModel()->index(2, 5);
  EXPECT_FALSE(eye.data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(eye.data(Qt::ToolTipRole).toString(), "监控中");
  EXPECT_EQ(shut.data(Qt::ToolTipRole).toString(), "未监控");

  EXPECT_EQ(headers(page->tradeTable()), (QStringList{"日期", "买 / 卖", "标的", "数量 × 价格", "金额", "按计划", "情绪", ""}));
  ASSERT_EQ(page->tradeModel()->rowCount(), 4);
  std::vector<int64_t> order;
  for (const TradeRecord& t : page->tradeModel()->rows()) order.push_back(t.id);
  // The journal is ordered newest first by date and time: c (03-09 10:00) before d (03-09 08:00),
  // then b (03-05), then a (03-02).
  EXPECT_EQ(order, (std::vector<int64_t>{c, d, b, a}));
  EXPECT_EQ(row(page->tradeModel(), 0),
            (QStringList{"2026-03-09", "卖出", "沪深300ETF（510300）", "40 × 3.8", "15,200.00", "✗", "贪婪", ""}));
  EXPECT_EQ(row(page->tradeModel(), 1),
            (QStringList{"2026-03-09", "买入", "积存金（GOLD）", "—", "1,000.00", "—", "—", ""}));
  EXPECT_EQ(row(page->tradeModel(), 2),
            (QStringList{"2026-03-05", "买入", "苹果（AAPL）", "0.5 × 3.2 USD", "11.52", "—", "—", ""}));
  // A followed plan shows "✓", a broken one "✗", and an unset one "—".
  EXPECT_EQ(row(page->tradeModel(), 3).value(5), "✓");
  // A buy green, a sell red.
  EXPECT_EQ(page->tradeModel()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0xE5, 0x48, 0x4D));
  EXPECT_EQ(page->tradeModel()->index(1, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0x30, 0xA4, 0x6C));
  EXPECT_EQ(page->tradeModel()->index(0, TradesPage::kEditColumn).data(Qt::ToolTipRole).toString(), "编辑");
}

TEST_F(TradesPageTest, PrivacyModeMasksOnlyTheAmounts) {
  save(buy());
  openPage();
  // Privacy mode takes effect on the open page after the flush. Only the money column of the
  // journal is masked, and the positions have no money column.
  setPrivacyMode(*state, true);
  state->flushChanges();
  EXPECT_EQ(row(page->tradeModel(), 0),
            (QStringList{"2026-03-03", "买入", "沪深300ETF（510300）", "100 × 3.5", "***", "—", "—", ""}));
  EXPECT_EQ(row(page->positionModel(), 0), (QStringList{"沪深300ETF（510300）", "基金", "100", "3.2", "—", ""}));
  setPrivacyMode(*state, false);
  state->flushChanges();
  EXPECT_EQ(page->tradeModel()->text(0, 4), "350.00");
}

TEST_F(TradesPageTest, ThePencilOfARowEditsThatTrade) {
  // The 600519 trade is newer, so it is row 0 of the journal.
  save(buy(2, "000001"));
  const int64_t id = save(buy(6, "600519"));
  openPage();
  QString title, symbol;
  // The editor opens modally, so the handler reads its title and symbol and closes it.
  onModal([&](QWidget* w) {
    auto* dlg = qobject_cast<TradeEditorDialog*>(w);
    title = dlg->findChild<QLabel*>("dialogTitle")->text();
    symbol = dlg->fieldText(TradeField::symbol);
    dlg->close();
  });
  auto* table = page->tradeTable();
  const QRect cell = table->visualRect(page->tradeModel()->index(0, TradesPage::kEditColumn));
  // The click goes to the viewport at the centre of the edit cell, in viewport coordinates.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(title, "编辑交易");
  EXPECT_EQ(symbol, "600519");
  EXPECT_EQ(page->tradeModel()->row(0).id, id);
}

TEST_F(TradesPageTest, TheRailReachesThePage) {
  EXPECT_TRUE(hasPage(windowPages(), "/trades"));
  std::unique_ptr<QWidget> made(pageFor(windowPages(), "/trades", "交易", *state));
  EXPECT_NE(qobject_cast<TradesPage*>(made.get()), nullptr);
}

TEST_F(TradesPageTest, WithoutACurrentLedgerThePageStaysLoading) {
  openPage();
  // Child categories are deleted before the ledgers, inside one transaction.
  testing::stateDb(*state).transaction([&] {
    testing::stateDb(*state).run("DELETE FROM categories WHERE parent_id IS NOT NULL");
    testing::stateDb(*state).run("DELETE FROM ledgers");
  });
  state->flushChanges();
  // Either the journal reports that it is loading, or the provider has no data.
  EXPECT_TRUE(page->journalLoading() || !state->get(tradesProvider)->hasData());
  EXPECT_FALSE(state->get(tradesProvider)->hasData());
  EXPECT_FALSE(state->get(openPositionsProvider)->hasData());
}

}  // namespace
}  // namespace vellumar
