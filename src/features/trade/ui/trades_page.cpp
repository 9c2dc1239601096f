/*
 * The "交易" page: open positions above the trade journal, in one scrolling column, each shown as a
 * RecordTable fed by a RecordTableModel whose columns are built from lambdas per role. The
 * constructor subscribes to the trades, open-positions and privacy providers and then calls both
 * refresh methods once. Each refresh method lets its AsyncView show the provider's state and, when
 * there is a value, sets the rows and picks the stack page: 0 for the hint, 1 for the table card.
 * Every route to the editor goes through openEditor: the "记一笔" button, the new-entry key, a click
 * on the pencil column, or Enter on a row.
 */
#include "features/trade/ui/trades_page.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/money/money.h"
#include "core/utils/month.h"
#include "shared/state/settings_providers.h"
#include "features/trade/domain/trade_form.h"
#include "features/trade/providers/trade_providers.h"
#include "features/trade/ui/trade_editor_dialog.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/page_keys.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/shown_page_stack.h"

namespace vellumar {

namespace {

// ARGB with full alpha; used only as the foreground of the "买 / 卖" cells.
constexpr QRgb kBuyColor = 0xFF30A46C;
constexpr QRgb kSellColor = 0xFFE5484D;

// An absent or empty decimal shows as "—"; any other text is shown as trimDecimal returns it.
QString dash(const std::optional<std::string>& decimalText) {
  if (!decimalText || decimalText->empty()) return QStringLiteral("—");
  return qs(trimDecimal(*decimalText));
}

// Full-width parentheses, e.g. name "A" and symbol "600000" give "A（600000）".
QString holdingName(const std::string& name, const std::string& symbol) {
  return qs(name) + QStringLiteral("（") + qs(symbol) + QStringLiteral("）");
}

// `typename` is needed because Column depends on the template parameter.
template <class T>
using Col = typename RecordTableModel<T>::Column;

// Only the display text of a cell; a numeric column is right-aligned.
template <class T>
Col<T> textColumn(const QString& header, std::function<QString(const T&)> text, bool numeric = false) {
  // Every role other than DisplayRole gets an empty QVariant, so these cells have no colour, icon
  // or tooltip; `numeric` is the third member of the Column.
  return {header,
          [text](const T& row, int role) -> QVariant {
            if (role == Qt::DisplayRole) return text(row);
            return {};
          },
          numeric};
}

// The pencil column is last and clicks are matched to it by kEditColumn, so reordering these
// columns means keeping that index in step. The icon is built once per call and captured by each
// lambda.
std::vector<Col<TradeRecord>> tradeColumns() {
  const QIcon edit = materialIcon(QStringLiteral("edit"), &ColorScheme::onSurfaceVariant, 20);
  return {
      textColumn<TradeRecord>(QStringLiteral("日期"), [](const TradeRecord& t) { return qs(formatDate(t.tradeDate)); }),
      {QStringLiteral("买 / 卖"),
       [](const TradeRecord& t, int role) -> QVariant {
         if (role == Qt::DisplayRole) return labelOf(t.side);
         // Any side that is not buy takes the sell colour.
         if (role == Qt::ForegroundRole) return QColor::fromRgba(t.side == TradeSide::buy ? kBuyColor : kSellColor);
         return {};
       }},
      textColumn<TradeRecord>(QStringLiteral("标的"), [](const TradeRecord& t) { return holdingName(t.name, t.symbol); }),
      textColumn<TradeRecord>(QStringLiteral("数量 × 价格"), [](const TradeRecord& t) { return qs(tradeQuantityText(t)); }),
      // Masked as "***" while privacy mode is on; quantities and prices stay visible.
      textColumn<TradeRecord>(
          QStringLiteral("金额"), [](const TradeRecord& t) { return qs(Money::format(t.amountMinor)); }, true),
      textColumn<TradeRecord>(QStringLiteral("按计划"),
                              [](const TradeRecord& t) {
                                // followedPlan unset gives "—", true gives "✓" and false gives
                                // "✗".
                                if (!t.followedPlan) return QStringLiteral("—");
                                return *t.followedPlan ? QStringLiteral("✓") : QStringLiteral("✗");
                              }),
      textColumn<TradeRecord>(QStringLiteral("情绪"),
                              [](const TradeRecord& t) {
                                return t.emotion && !t.emotion->empty() ? qs(*t.emotion) : QStringLiteral("—");
                              }),
      {QString(),
       [edit](const TradeRecord&, int role) -> QVariant {
         // The cell has only an icon; the tooltip and accessible text give it the name "编辑".
         if (role == Qt::DecorationRole) return edit;
         if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) return QStringLiteral("编辑");
         return {};
       }},
  };
}

// Quantity, stop-loss and take-profit fall back to "—" when absent, so a position without a plan
// still fills every cell.
std::vector<Col<TradePosition>> positionColumns() {
  const QIcon watched = materialIcon(QStringLiteral("visibility"), &ColorScheme::onSurfaceVariant, 18);
  const QIcon unwatched = materialIcon(QStringLiteral("visibility_off"), &ColorScheme::outline, 18);
  return {
      textColumn<TradePosition>(QStringLiteral("标的"), [](const TradePosition& p) { return holdingName(p.name, p.symbol); }),
      textColumn<TradePosition>(QStringLiteral("市场"), [](const TradePosition& p) { return labelOf(p.market); }),
      textColumn<TradePosition>(
          QStringLiteral("数量"),
          [](const TradePosition& p) { return p.quantity ? qs(p.quantity->toString()) : QStringLiteral("—"); }, true),
      textColumn<TradePosition>(QStringLiteral("止损价"), [](const TradePosition& p) { return dash(p.stopLoss); }, true),
      textColumn<TradePosition>(QStringLiteral("止盈价"), [](const TradePosition& p) { return dash(p.takeProfit); }, true),
      {QStringLiteral("监控"),
       [watched, unwatched](const TradePosition& p, int role) -> QVariant {
         // The watch flag picks both the icon and its spoken text.
         if (role == Qt::DecorationRole) return p.watch ? watched : unwatched;
         if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
           return p.watch ? QStringLiteral("监控中") : QStringLiteral("未监控");
         return {};
       }},
  };
}

// The label is parentless until a layout adds it, which then owns it.
QLabel* sectionTitle(const QString& text) {
  auto* l = new QLabel(text);
  l->setProperty("role", "titleMedium");
  return l;
}

// The card's layout takes ownership of `inner`.
QFrame* cardOf(QWidget* inner) {
  auto* card = new QFrame;
  card->setProperty("role", "card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(8, 4, 8, 4);
  col->addWidget(inner);
  return card;
}

}  // namespace

TradesPage::TradesPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("tradesPage"));
  acceptPageKeys(this, QStringLiteral("交易"));

  add_ = new QPushButton(QStringLiteral("记一笔"));
  add_->setObjectName(QStringLiteral("addTradeButton"));
  add_->setProperty("variant", "filled");
  add_->setIcon(materialIcon(QStringLiteral("add"), &ColorScheme::onPrimary, 18));
  // No record, so the editor opens for a new trade.
  connect(add_, &QPushButton::clicked, this, [this] { openEditor(); });

  // Positions: "无持仓" or their table.
  positions_ = new RecordTableModel<TradePosition>(positionColumns(), this);
  // The stack order matters: refreshPositions uses index 0 for "无持仓" and 1 for the table card.
  positionTable_ = new RecordTable(positions_);
  positionTable_->setObjectName(QStringLiteral("positionTable"));
  noPositions_ = new QLabel(QStringLiteral("无持仓"));
  noPositions_->setObjectName(QStringLiteral("noPositions"));
  noPositions_->setProperty("role", "labelSmall");
  positionsStack_ = new ShownPageStack;
  positionsStack_->addWidget(noPositions_);
  positionsStack_->addWidget(cardOf(positionTable_));
  positionsView_ = new AsyncView;
  // The page starts on the loading state until refreshPositions sees a value.
  positionsView_->showData(positionsStack_);
  positionsView_->showLoading();

  // The journal: the empty hint or the table; a click on the pencil edits that trade.
  trades_ = new RecordTableModel<TradeRecord>(tradeColumns(), this);
  tradeTable_ = new RecordTable(trades_);
  tradeTable_->setObjectName(QStringLiteral("tradeTable"));
  // Only the pencil column opens the editor on a click. The row check keeps a stale index from
  // reading past the model's rows.
  connect(tradeTable_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == kEditColumn && index.row() < trades_->rowCount()) openEditor(trades_->row(index.row()));
  });
  // From the keyboard: Enter on any cell of a row edits that trade.
  connect(tradeTable_, &QTableView::activated, this, [this](const QModelIndex& index) {
    // Unlike a click, activation from any column opens the editor.
    if (index.isValid() && index.row() < trades_->rowCount()) openEditor(trades_->row(index.row()));
  });
  emptyJournal_ = new EmptyHint(QStringLiteral("还没有交易记录，点右上角「记一笔」"), QStringLiteral("inbox"));
  emptyJournal_->setMinimumHeight(200);
  journalStack_ = new ShownPageStack;
  journalStack_->addWidget(emptyJournal_);
  // As with positions, index 0 is the hint and 1 the table card.
  journalStack_->addWidget(cardOf(tradeTable_));

  // One vertically scrolling column of both sections.
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 24);
  col->setSpacing(12);
  col->addWidget(sectionTitle(QStringLiteral("当前持仓")));
  col->addWidget(positionsView_);
  col->addSpacing(12);
  col->addWidget(sectionTitle(QStringLiteral("交易记录")));
  col->addWidget(journalStack_);
  col->addStretch(1);
  auto* scroll = new QScrollArea;
  scrollsOnlyItsContent(scroll);
  scroll->setObjectName(QStringLiteral("tradesScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // a narrow window scrolls, never cuts
  scroll->setWidget(column);
  content_ = scroll;
  // body_ wraps the whole scroll area, so while trades load, both sections are hidden behind it;
  // positionsView_ only covers the positions.
  body_ = new AsyncView;
  body_->showData(content_);
  body_->showLoading();

  auto* frame = new PageFrame(QStringLiteral("交易"), {add_}, nullptr, body_, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  // The subscriptions only fire on later changes; the two direct calls below paint whatever the
  // providers already hold.
  onProvidersChanged(this, {state_.get(tradesProvider)}, [this] { refreshTrades(); });
  onProvidersChanged(this, {state_.get(openPositionsProvider)}, [this] { refreshPositions(); });
  // Amounts are masked or shown again at once when privacy mode changes.
  onProvidersChanged(this, {state_.get(privacyModeProvider)}, [this] { trades_->refreshAll(); });
  refreshTrades();
  refreshPositions();
}

// False while positions load or show an error, not only when there are positions.
bool TradesPage::showsNoPositions() const {
  return positionsView_->currentWidget() == positionsStack_ && positionsStack_->currentWidget() == noPositions_;
}

// False while the journal is loading or showing an error.
bool TradesPage::showsEmptyJournal() const {
  return body_->currentWidget() == content_ && journalStack_->currentWidget() == emptyJournal_;
}

// Any page of body_ other than the content counts, so an error state also reads as loading.
bool TradesPage::journalLoading() const { return body_->currentWidget() != content_; }

// When showStateOf returns false the value is not read. With zero trades the rows are cleared and
// the empty hint shows; with one or more, the table.
void TradesPage::refreshTrades() {
  auto* p = state_.get(tradesProvider);
  if (!body_->showStateOf(p)) return;
  trades_->setRows(*p->value());
  journalStack_->setCurrentIndex(p->value()->empty() ? 0 : 1);
}

// Same path as refreshTrades, driven by the open-positions provider and its own AsyncView.
void TradesPage::refreshPositions() {
  auto* p = state_.get(openPositionsProvider);
  if (!positionsView_->showStateOf(p)) return;
  positions_->setRows(*p->value());
  positionsStack_->setCurrentIndex(p->value()->empty() ? 0 : 1);
}

void TradesPage::keyPressEvent(QKeyEvent* event) {
  if (isNewEntryKey(event)) {
    // Accepted so the key is not passed on to the parent as well.
    event->accept();
    openEditor();
    return;
  }
  // Every other key goes to the base class.
  QWidget::keyPressEvent(event);
}

void TradesPage::showEvent(QShowEvent* event) {
  // The base class runs first; page focus is taken on every show, not only the first.
  QWidget::showEvent(event);
  takePageFocus(this);
}

// The dialog is modal, so this returns only when it closes. The page does not refresh here; the
// tables change when the providers report a change.
void TradesPage::openEditor(const std::optional<TradeRecord>& record) { showTradeEditor(this, state_, record); }

}  // namespace vellumar
