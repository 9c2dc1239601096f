#pragma once
// The page at "/trades" ("交易"): the current ledger's open positions ("当前持仓") above its
// trade journal ("交易记录"); "记一笔" (and Ctrl+N / Meta+N) opens the trade editor for a new
// trade, the pencil of a row for that trade. It only reads: every write happens in the editor.
#include <QWidget>

#include <optional>

#include "core/db/tables/investments.h"
#include "features/trade/domain/trade_position.h"
#include "features/trade/ui/record_table.h"

class QLabel;
class QPushButton;

namespace vellumar {

class AppState;
class AsyncView;
class ShownPageStack;

class TradesPage : public QWidget {
  Q_OBJECT
 public:
  // The journal's columns; the last one holds the edit button.
  static constexpr int kEditColumn = 7;

  explicit TradesPage(AppState& state, QWidget* parent = nullptr);

  // ---- contents (for tests and the screenshot tool) ----
  QPushButton* addButton() const { return add_; }
  RecordTableModel<TradeRecord>* tradeModel() const { return trades_; }
  RecordTableModel<TradePosition>* positionModel() const { return positions_; }
  RecordTable* tradeTable() const { return tradeTable_; }
  RecordTable* positionTable() const { return positionTable_; }
  // True while the positions section says "无持仓" / the journal shows its empty hint.
  bool showsNoPositions() const;
  bool showsEmptyJournal() const;
  bool journalLoading() const;

  // ---- actions ----
  void openEditor(const std::optional<TradeRecord>& record = std::nullopt);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refreshTrades();
  void refreshPositions();

  AppState& state_;
  QPushButton* add_;
  AsyncView* body_;
  QWidget* content_;
  AsyncView* positionsView_;
  ShownPageStack* positionsStack_;
  QLabel* noPositions_;
  RecordTableModel<TradePosition>* positions_;
  RecordTable* positionTable_;
  ShownPageStack* journalStack_;
  QWidget* emptyJournal_;
  RecordTableModel<TradeRecord>* trades_;
  RecordTable* tradeTable_;
};

}  // namespace vellumar
