// Sample trades, advice items and diary entries, and the shots of the trade editor, the diary
// editor, their menus and pickers, and of the two pages in states worth a picture.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/utils/clock.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/memo/data/memo_repository.h"
#include "features/memo/providers/memo_providers.h"
#include "features/memo/ui/memo_edit_dialog.h"
#include "features/trade/data/trade_repository.h"
#include "features/trade/ui/trade_editor_dialog.h"
#include "shared/widgets/choice_fields.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/segmented_buttons.h"
#include "shared/widgets/time_picker.h"
#include "shots.h"
#include "window_state.h"
#include "support/state_database.h"

namespace shots {

using namespace vellumar;

namespace {

// Reads the id of the ledger the window shows; every sample and lookup below is scoped to it.
int64_t ledgerOf(AppState& s) { return s.get(currentLedgerProvider)->value()->id; }

// Builds a local time `days` before today at hour:minute; the day is passed on as now.day() -
// days, so on the 5th daysBack(40, 10) asks DateTime::local for day -35.
DateTime daysBack(int days, int hour, int minute = 0) {
  const DateTime now = clock::now();
  return DateTime::local(now.year(), now.month(), now.day() - days, hour, minute);
}

// Returns the first trade of the ledger, in the repository's list order, whose symbol and side
// both match; std::nullopt when none does, which the editor receives just as the new-trade shots
// pass it.
std::optional<TradeRecord> tradeWith(AppState& s, const std::string& symbol, TradeSide side) {
  for (const TradeRecord& t : TradeRepository(testing::stateDb(s)).list(ledgerOf(s)))
    if (t.symbol == symbol && t.side == side) return t;
  return std::nullopt;
}

std::optional<InvestmentMemo> memoTitled(AppState& s, const std::string& title) {
  // includeArchived is set, so an archived entry can be found by its title too; the first entry
  // with that title wins.
  for (const InvestmentMemo& m : MemoRepository(testing::stateDb(s)).listMemos(ledgerOf(s), MemoFilter{.includeArchived = true}))
    if (m.title == title) return m;
  return std::nullopt;
}

// Runs `open` (an editor over the row as the page showed it) while another program has set the
// row's column to `theirs`; the samples are as they were afterwards.
void whileChanged(AppState& s, const std::string& table, const std::string& column, int64_t id, const std::string& theirs,
                  const std::optional<std::string>& ours, const std::function<void()>& open) {
  AppDatabase& db = testing::stateDb(s);
  // Table and column are spliced into the SQL text, while the values are bound; callers here pass
  // only fixed names.
  const std::string set = "UPDATE " + table + " SET " + column + " = ? WHERE id = ?";
  // The row now differs from the copy the caller read before, which is what the editor opened by
  // `open` still holds: that gap is the conflict the shot pictures.
  db.run(set, theirs, id);
  // `open` runs a modal dialog, so the restoring write below waits until the shot has closed it.
  open();
  // Writes back the value the shown copy held, so later shots see the samples unchanged.
  db.run(set, ours, id);
}

}  // namespace

// Fills the ledger with one advice session of three actions (the first marked done), six trades
// and four diary entries (the last archived); the trades and entries reuse the advice action and
// an account by its name.
void fillInvestSamples(AppState& state) {
  const int64_t ledger = ledgerOf(state);
  AdviceRepository advice(testing::stateDb(state));
  const int64_t session = advice.createStandalone(ledger, "deepseek-chat", "建议回复", std::string("三月资产配置"));
  const int64_t done = advice.addAction(session, "卖出一半白酒仓位，把单一行业控制在 15% 以内");
  advice.addAction(session, "每月定投沪深300ETF 2,000 元");
  advice.addAction(session, "建立 6 个月生活费的应急金");
  // The id of this done action is linked to the sell trade below through adviceActionId.
  advice.setActionDone(done, true);

  TradeRepository trades(testing::stateDb(state));
  // amountMinor is quantity × price in minor units: 2000 × 3.912 = 7824.00, stored as 782400.
  TradeValues hs300{.ledgerId = ledger, .tradeDate = daysBack(40, 10), .channel = "A 股券商", .market = TradeMarket::cnFund,
                    .symbol = "510300", .name = "沪深300ETF", .side = TradeSide::buy, .quantity = "2000",
                    .price = "3.912", .amountMinor = 782400, .reason = "估值处于历史低位，开始定投",
                    .stopLoss = "3.5", .takeProfit = "4.6", .plannedHoldDays = 365, .followedPlan = true};
  trades.save(hs300);
  // A copy of the first trade, so ledger, channel and side carry over; the plan fields are set to
  // std::nullopt so none of its values are carried over as well.
  TradeValues liquor = hs300;
  liquor.tradeDate = daysBack(30, 14, 20);
  liquor.market = TradeMarket::cnStock;
  liquor.symbol = "600519";
  liquor.name = "贵州茅台";
  liquor.quantity = "100";
  liquor.price = "1680";
  // 100 × 1680 = 168000.00, stored as 16800000.
  liquor.amountMinor = 16800000;
  liquor.reason = "消费龙头回调";
  liquor.stopLoss = "1500";
  liquor.takeProfit = std::nullopt;
  liquor.plannedHoldDays = std::nullopt;
  liquor.followedPlan = std::nullopt;
  trades.save(liquor);
  // Sells half of the position just bought: 50 × 1620 = 81000.00 (8100000); the realized result
  // (1620 − 1680) × 50 = −3000.00 gives −300000.
  TradeValues liquorSell = liquor;
  liquorSell.tradeDate = daysBack(3, 10, 5);
  liquorSell.side = TradeSide::sell;
  liquorSell.quantity = "50";
  liquorSell.price = "1620";
  liquorSell.amountMinor = 8100000;
  liquorSell.feeMinor = 2430;
  liquorSell.reason = std::nullopt;
  liquorSell.stopLoss = std::nullopt;
  liquorSell.emotion = "冷静";
  liquorSell.realizedPnlMinor = -300000;
  liquorSell.review = "按建议减仓，亏损在计划之内";
  liquorSell.followedPlan = true;
  liquorSell.adviceActionId = done;
  trades.save(liquorSell);
  // This trade and the next are in USD and USDT, and their amountMinor is not quantity × price in
  // that currency, so no such product is traced for them.
  TradeValues apple{.ledgerId = ledger, .tradeDate = daysBack(12, 22, 30), .channel = "港美股券商（如盈透）",
                    .market = TradeMarket::us, .symbol = "AAPL", .name = "苹果", .side = TradeSide::buy,
                    .quantity = "10", .price = "189.5", .currency = "USD", .feeMinor = 700, .amountMinor = 1345450,
                    .reason = "财报超预期", .stopLoss = "170", .watch = false};
  trades.save(apple);
  TradeValues btc{.ledgerId = ledger, .tradeDate = daysBack(8, 9), .channel = "加密货币交易所",
                  .market = TradeMarket::crypto, .symbol = "BTCUSDT", .name = "比特币", .side = TradeSide::buy,
                  .quantity = "0.015", .price = "65000", .currency = "USDT", .amountMinor = 692250,
                  .reason = "小仓位试水", .followedPlan = false};
  trades.save(btc);
  // A trade with no quantity or price, only an amount.
  TradeValues gold{.ledgerId = ledger, .tradeDate = daysBack(5, 11), .channel = "黄金积存 / 实物金",
                   .market = TradeMarket::other, .symbol = "AU9999", .name = "积存金", .side = TradeSide::buy,
                   .amountMinor = 500000, .reason = "对冲配置"};
  trades.save(gold);

  MemoRepository memos(testing::stateDb(state));
  // The optional result of queryInt is passed on as the entries' account, whether or not an
  // account of that name exists.
  const auto account = testing::stateDb(state).queryInt("SELECT id FROM accounts WHERE name = '沪深300指数基金'");
  // Its symbol is that of the liquor trades above.
  memos.add(ledger, {.occurredAt = daysBack(0, 9, 41), .kind = InvestmentMemoKind::decision,
                     .body = "白酒仓位已经超过 20%，按 AI 建议卖出一半。执行前再看一眼估值，不追涨也不恐慌；"
                             "如果跌破 1500 就按止损走，不再找理由加仓。",
                     .title = "减仓白酒", .symbol = "600519"});
  memos.add(ledger, {.occurredAt = daysBack(1, 21, 15), .kind = InvestmentMemoKind::mindset,
                     .body = "今天大盘跌了 3%，有点想割肉。写下来冷静一下：定投计划是按年算的，一天的波动不影响。",
                     .accountId = account, .symbol = "510300"});
  memos.add(ledger, {.occurredAt = daysBack(6, 8, 0), .kind = InvestmentMemoKind::decision,
                     .body = "开始每月定投沪深300ETF，每次 2000 元，扣款日 20 号。\n先坚持一年再评估。",
                     .title = "定投计划", .accountId = account});
  // Archived, so it shows only where a filter includes archived entries, as the filtered diary
  // page does.
  memos.add(ledger, {.occurredAt = daysBack(20, 19, 30), .kind = InvestmentMemoKind::mindset,
                     .body = "去年追高的教训：看到别人赚钱就急着上车，结果买在山顶。",
                     .title = "追高的教训", .archived = true});
}

// Each lambda builds its editor, fills fields before exec so the picture shows them filled, and
// blocks in exec until runDialogShot closes the dialog.
std::vector<DialogShot> investDialogShots() {
  auto newTrade = [](QWidget* w, AppState& s) {
    TradeEditorDialog dlg(s, std::nullopt, w);
    dlg.selectMarket(TradeMarket::us);
    dlg.setFieldText(TradeField::channel, "港美股券商（如盈透）");
    dlg.setFieldText(TradeField::symbol, "AAPL");
    dlg.setFieldText(TradeField::name, "苹果");
    dlg.selectCurrency("USD");
    dlg.setFieldText(TradeField::quantity, "100");
    dlg.setFieldText(TradeField::price, "3.5");
    dlg.setFieldText(TradeField::reason, "回调到支撑位");
    dlg.setFieldText(TradeField::stopLoss, "3.2");
    dlg.exec();
  };
  auto editSell = [](QWidget* w, AppState& s) {
    // Opens the sell trade linked to the done advice action, so the advice and emotion fields hold
    // values.
    TradeEditorDialog dlg(s, tradeWith(s, "600519", TradeSide::sell), w);
    dlg.exec();
  };
  auto emptyTrade = [](QWidget* w, AppState& s) {
    TradeEditorDialog dlg(s, std::nullopt, w);
    dlg.exec();
  };
  auto newMemo = [](QWidget* w, AppState& s) {
    MemoEditDialog dlg(s, std::nullopt, w);
    dlg.selectKind(InvestmentMemoKind::decision);
    dlg.titleField()->setText("加仓计划");
    dlg.bodyField()->setText("等回调到 3.6 以下再加仓一次，单次不超过 5000 元。");
    dlg.symbolField()->setText("510300");
    dlg.exec();
  };
  auto editMemo = [](QWidget* w, AppState& s) {
    MemoEditDialog dlg(s, memoTitled(s, "定投计划"), w);
    dlg.exec();
  };
  return {
      // The trade changed while its editor was open (its reason rewritten), and the person marked
      // it 没按计划 and rewrote the reason too: "保存" writes nothing, the choice stays, the reason
      // keeps the person's text with the other program's under it, scrolled into view.
      {"dialog-trade-changed-meanwhile",
       [](QWidget* w, AppState& s) {
         const auto shown = tradeWith(s, "510300", TradeSide::buy);
         // With no such trade no editor opens, and runDialogShot reports that no dialog opened.
         if (!shown) return;
         whileChanged(s, "trades", "reason", shown->id, "代理人补记：估值回到历史低位", shown->reason,
                      [&] { TradeEditorDialog(s, shown, w).exec(); });
       },
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<TradeEditorDialog*>(dlg), "trade editor");
         return changeThenSaveOnce(dlg, [editor] {
           // press(false) picks 没按计划 on the plan field.
           editor->followedPlanField()->press(false);
           editor->setFieldText(TradeField::reason, QStringLiteral("长期定投，越跌越买"));
         });
       }},
      {"dialog-trade-editor", newTrade},
      {"dialog-trade-editor-sell", editSell},
      // Every rule at once: the messages under the fields, the dialog grown to hold them.
      {"dialog-trade-editor-messages", emptyTrade,
       [](QWidget* dlg) {
         auto* editor = qobject_cast<TradeEditorDialog*>(dlg);
         // A quantity without a price and a hold of 2.5 days leave several fields with messages
         // once save runs.
         editor->setFieldText(TradeField::quantity, "100");
         editor->setFieldText(TradeField::holdDays, "2.5");
         editor->save();
         return true;
       }},
      {"menu-trade-channel-presets", newTrade,
       [](QWidget* dlg) {
         qobject_cast<TradeEditorDialog*>(dlg)->channelField()->openPresets();
         return true;
       }},
      {"menu-trade-emotion-presets", editSell,
       [](QWidget* dlg) {
         qobject_cast<TradeEditorDialog*>(dlg)->emotionField()->openPresets();
         return true;
       }},
      {"menu-trade-market", newTrade,
       [](QWidget* dlg) {
         // openMenuOf first scrolls the box into view in its nearest scroll area, so the list
         // opens beside the field.
         openMenuOf(need(qobject_cast<TradeEditorDialog*>(dlg), "trade editor")->marketBox());
         return true;
       }},
      {"menu-trade-currency", newTrade,
       [](QWidget* dlg) {
         openMenuOf(need(qobject_cast<TradeEditorDialog*>(dlg), "trade editor")->currencyBox());
         return true;
       }},
      {"menu-trade-advice", editSell,
       [](QWidget* dlg) {
         // At the foot of the form: scrolled into view, so the menu opens at its field.
         openMenuOf(need(need(qobject_cast<TradeEditorDialog*>(dlg), "trade editor")->advicePicker(),
                         "advice picker (关联 AI 建议)"));
         return true;
       }},
      // The entry changed while its editor was open (its body rewritten), and the person chose
      // 心态 and wrote a title: "保存" writes nothing, the body shows as stored now, the kind and
      // the title as the person left them.
      {"dialog-memo-changed-meanwhile",
       [](QWidget* w, AppState& s) {
         const auto shown = memoTitled(s, "定投计划");
         if (!shown) return;
         whileChanged(s, "investment_memos", "body", shown->id, "代理人改写的正文：回调 5% 再加仓。", shown->body,
                      [&] { MemoEditDialog(s, shown, w).exec(); });
       },
       [](QWidget* dlg) {
         auto* editor = need(qobject_cast<MemoEditDialog*>(dlg), "diary editor");
         return changeThenSaveOnce(dlg, [editor] {
           // The kind buttons are keyed by the enum's index, so this clicks 心态.
           editor->kindButtons()->button(int(enums::index(InvestmentMemoKind::mindset)))->click();
           editor->titleField()->setText(QStringLiteral("定投计划（复盘）"));
         });
       }},
      {"dialog-memo-editor", newMemo},
      {"dialog-memo-editor-edit", editMemo},
      {"dialog-memo-editor-messages", newMemo,
       [](QWidget* dlg) {
         auto* editor = qobject_cast<MemoEditDialog*>(dlg);
         // An 81-character title and an empty body give two messages at once.
         editor->titleField()->setText(QString(81, QChar(0x4E00)));
         editor->bodyField()->setText(QString());
         editor->save();
         return true;
       }},
      {"menu-memo-account", editMemo,
       [](QWidget* dlg) {
         openMenuOf(need(qobject_cast<MemoEditDialog*>(dlg), "diary editor")->accountBox());
         return true;
       }},
      {"picker-time", [](QWidget* w, AppState&) { vellumar::pickTime(w, QTime(9, 41)); }},
  };
}

std::vector<PageShot> investPageShots() {
  // Each page shot is prepared, pictured and then restored; the restore step puts the privacy mode
  // and the diary filter back to what the next shot expects.
  return {
      {"page-trades-privacy", "/trades", [](AppState& s) { setPrivacyMode(s, true); },
       [](AppState& s) { setPrivacyMode(s, false); }},
      {"page-memos-filtered", "/memos",
       [](AppState& s) {
         const DateTime now = clock::now();
         // Decisions only, archived entries included, over the 30 days up to now.
         setMemoFilter(s, MemoFilter{}.copy({.kind = InvestmentMemoKind::decision, .includeArchived = true,
                                             .from = now.addDays(-30), .to = now}));
       },
       [](AppState& s) { setMemoFilter(s, MemoFilter{}); }},
      {"page-memos-no-match", "/memos", [](AppState& s) { setMemoFilter(s, MemoFilter{}.copy({.q = "没有这个词"})); },
       [](AppState& s) { setMemoFilter(s, MemoFilter{}); }},
  };
}

}  // namespace shots
