/*
 * Builds the transactions page: a toolbar whose month switcher, type segments and search field
 * each write a changed copy of the shared filter, a totals label, and a card that shows loading,
 * an error, an empty hint or a lazily built list of day headers and rows. The page watches the
 * filter, totals and day-list providers plus categories and accounts, and redraws the matching
 * part on each change. Rows open the editor or a delete confirmation; the add button and the
 * new-entry key open the editor too.
 */
#include "features/transaction/ui/transactions_page.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "core/db/app_database.h"
#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "core/money/money.h"
#include "core/utils/month.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/account/providers/account_providers.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/settings_providers.h"
#include "features/transaction/providers/tx_providers.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/lazy_list.h"
#include "shared/widgets/segmented_buttons.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "features/transaction/ui/tx_row.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/month_switcher.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/page_keys.h"
#include "shared/widgets/shown_page_stack.h"

namespace vellumar {

namespace {

// Segments of the type filter: every type, then the three types in their order.
const std::vector<std::optional<TxType>>& typeSegments() {
  static const std::vector<std::optional<TxType>> list = {std::nullopt, TxType::expense, TxType::income,
                                                          TxType::transfer};
  return list;
}

QString labelOf(TxType t) {
  const auto l = enums::label(t);
  return QString::fromUtf8(l.data(), int(l.size()));
}

// The position of a type among the segments; a type not listed falls back to 0, the 全部 segment.
int segmentOf(const std::optional<TxType>& type) {
  for (int i = 0; i < int(typeSegments().size()); ++i)
    if (typeSegments()[i] == type) return i;
  return 0;
}

}  // namespace

TransactionsPage::TransactionsPage(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("transactionsPage"));
  acceptPageKeys(this, QStringLiteral("流水"));

  add_ = new QPushButton(QStringLiteral("记一笔"));
  add_->setObjectName(QStringLiteral("addTxButton"));
  add_->setProperty("variant", "filled");
  add_->setIcon(materialIcon(QStringLiteral("add"), &ColorScheme::onPrimary, 18));
  connect(add_, &QPushButton::clicked, this, [this] { openEditor(); });

  // Toolbar: month, type, search, totals; wraps when the window is narrow.
  auto* toolbar = new QWidget;
  toolbar->setObjectName(QStringLiteral("txToolbar"));
  auto* flow = new FlowLayout(toolbar, 16, 8);
  const TxFilter& f = txFilter(state_);
  month_ = new MonthSwitcher(f.from, [this](const DateTime& month) {
    // A month switch replaces only the range, keeping type and keyword; choosing March gives
    // [March 1, April 1).
    setTxFilter(state_, txFilter(state_).copyWith({.from = month, .to = nextMonthStart(month)}));
  }, toolbar);
  flow->addWidget(month_);
  QStringList segmentLabels{QStringLiteral("全部")};
  // Starts at 1: segment 0 is the 全部 label added above, which has no type.
  for (std::size_t i = 1; i < typeSegments().size(); ++i) segmentLabels << labelOf(*typeSegments()[i]);
  types_ = new SegmentedButtons(segmentLabels, segmentOf(f.type), [this](int i) {
    const std::optional<TxType> type = typeSegments()[i];
    // The producer returns the segment's type, so the 全部 segment (nothing) clears the type rather
    // than keeping it.
    setTxFilter(state_, txFilter(state_).copyWith({.type = [type] { return type; }}));
  }, toolbar);
  types_->setObjectName(QStringLiteral("txTypeFilter"));
  flow->addWidget(types_);
  search_ = new QLineEdit(toolbar);
  search_->setObjectName(QStringLiteral("txSearch"));
  search_->setFixedWidth(220);
  search_->setPlaceholderText(QStringLiteral("搜索备注 / 交易对象"));
  search_->setAccessibleName(QStringLiteral("搜索流水"));
  search_->addAction(materialIcon(QStringLiteral("search"), &ColorScheme::onSurfaceVariant, 18), QLineEdit::LeadingPosition)
      ->setText(QStringLiteral("搜索"));
  // The filter keeps its keyword across visits; the field shows it so the narrowed list explains itself.
  search_->setText(QString::fromStdString(f.keyword.value_or("")));
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const std::string keyword = text.toStdString();
    // Every edit stores the text as typed, even an empty one, which the filter treats as no
    // search.
    setTxFilter(state_, txFilter(state_).copyWith({.keyword = [keyword] { return std::optional<std::string>(keyword); }}));
  });
  flow->addWidget(search_);
  totals_ = new QLabel(toolbar);
  totals_->setObjectName(QStringLiteral("txTotals"));
  totals_->setTextFormat(Qt::PlainText);
  totals_->setProperty("role", "bodyMedium");
  flow->addWidget(totals_);

  // Body: one card with the list, or the empty hint; the loading and error states around it.
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("txListCard"));
  card->setProperty("role", "card");
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 8, 0, 8);
  async_ = new AsyncView(card);
  content_ = new ShownPageStack;
  empty_ = new EmptyHint(QStringLiteral("这段时间还没有流水，点右上角「记一笔」"), QStringLiteral("inbox"));
  list_ = new LazyList;
  content_->addWidget(empty_);
  content_->addWidget(list_);
  // The content is registered first, then loading is shown until refreshList sees the day list's
  // state.
  async_->showData(content_);
  async_->showLoading();
  cardLayout->addWidget(async_);

  auto* frame = new PageFrame(QStringLiteral("流水"), {add_}, toolbar, card, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  // Filter changes only resync the month and type widgets; the list follows through the day-list
  // provider, which is built on the filtered list.
  onProvidersChanged(this, {state_.get(txFilterProvider)}, [this] { onFilterChanged(); });
  onProvidersChanged(this, {state_.get(txTotalsProvider)}, [this] { refreshTotals(); });
  // Rows name categories and accounts; headers convert with the ledger's currency and the rates.
  onProvidersChanged(this,
                     {state_.get(txDayListProvider), state_.get(categoryTreeProvider), state_.get(accountsProvider),
                      state_.get(accountDisplayNamesProvider)},
                     [this] { refreshList(); });
  // Paints once from the providers' current state before any change arrives.
  refreshTotals();
  refreshList();
}

void TransactionsPage::keyPressEvent(QKeyEvent* event) {
  // The new-entry key opens an empty editor and is consumed; other keys go to QWidget.
  if (isNewEntryKey(event)) {
    event->accept();
    openEditor();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TransactionsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Takes page focus on every show, after the base handling.
  takePageFocus(this);
}

void TransactionsPage::onFilterChanged() {
  const TxFilter& f = txFilter(state_);
  // Keeps the month switcher and type segments in step with the filter wherever it was set.
  month_->setMonth(f.from);
  types_->setSelected(segmentOf(f.type));
}

QString TransactionsPage::totalsText() const { return totals_->text(); }

// True only when the card shows its content and the stack's current page is the empty hint, not
// during loading or an error.
bool TransactionsPage::showsEmptyHint() const {
  return async_->currentWidget() == content_ && content_->currentWidget() == empty_;
}

void TransactionsPage::refreshTotals() {
  auto* provider = state_.get(txTotalsProvider);
  if (provider->hasError()) {
    // Totals that cannot be formed: said where they would stand, never an older figure.
    totals_->setText(QStringLiteral("出错了：") + provider->errorText());
    totals_->show();
    return;
  }
  const auto& totals = provider->value();
  // Hidden while the provider has no value yet or its totals are nothing because the list or the
  // ledger is unavailable.
  if (!provider->hasData() || !totals || !*totals) {
    totals_->clear();
    totals_->hide();
    return;
  }
  const TxTotals& t = **totals;
  // A full-width space (U+3000) separates income, expense and balance.
  const QString gap = QString(QChar(0x3000));
  totals_->setText(QStringLiteral("收入 ") + QString::fromStdString(Money::format(t.income)) + gap +
                   QStringLiteral("支出 ") + QString::fromStdString(Money::format(t.expense)) + gap +
                   QStringLiteral("结余 ") + QString::fromStdString(Money::format(t.balance())));
  totals_->show();
}

void TransactionsPage::refreshList() {
  // The days and their totals come computed; a day whose totals leave int64 is the provider's
  // error, shown in place of the list.
  auto* days = state_.get(txDayListProvider);
  switch (days->state()) {
    case ProviderBase::State::Loading:
      async_->showLoading();
      return;
    case ProviderBase::State::Error:
      // On error the old items and records are dropped and the list emptied before the message
      // shows, so nothing built from the old day list remains.
      items_.clear();
      records_.reset();
      list_->setItems(0, {}, {});
      async_->showError(days->errorText());
      return;
    case ProviderBase::State::Data:
      break;
  }
  // The records are held with the items because each item's record points into them.
  records_ = days->value()->records;
  items_ = days->value()->items;
  async_->setCurrentWidget(content_);
  // No records means the empty hint, and the list is emptied so no earlier rows remain behind it.
  if (!records_ || records_->empty()) {
    content_->setCurrentWidget(empty_);
    list_->setItems(0, {}, {});
    return;
  }
  content_->setCurrentWidget(list_);

  // Accounts by id, shared by pointer with the row lambdas so rows built later can still name
  // their accounts.
  auto accounts = std::make_shared<AccountMap>();
  for (const Account& a : state_.get(accountsProvider)->valueOr({})) (*accounts)[a.id] = a;
  const MaskedNames names = state_.get(accountDisplayNamesProvider)->valueOr(std::nullopt);
  auto* treeProvider = state_.get(categoryTreeProvider);
  // Row callbacks may outlive the page; the guarded pointer makes them do nothing once it is gone.
  QPointer<TransactionsPage> self(this);
  auto onEdit = [self](const TxRecord& r) {
    if (self) self->openEditor(r);
  };
  auto onDelete = [self](const TxRecord& r) {
    if (self) self->deleteTransaction(r);
  };
  // The list gets the count, a height per index computed from text alone, and a widget factory per
  // index; both lambdas read items_ when called, so they see its latest assignment.
  list_->setItems(
      int(items_.size()),
      [this, accounts, names](int i) {
        const TxListItem& item = items_[i];
        if (item.isHeader()) return DayHeader::kHeight;
        // A row with no subtitle text is one line high, otherwise two.
        return TxRowText::subtitle(*item.record, *accounts, names).empty() ? TxRow::kHeightOneLine
                                                                          : TxRow::kHeightTwoLines;
      },
      [this, accounts, names, treeProvider, onEdit, onDelete](int i) -> QWidget* {
        const TxListItem& item = items_[i];
        if (item.isHeader()) return new DayHeader(item.day, item.totals);
        // The category tree is passed only while its provider has data; otherwise rows get null.
        const CategoryTree* tree =
            treeProvider->state() == ProviderBase::State::Data ? &*treeProvider->value() : nullptr;
        return new TxRow(*item.record, tree, *accounts, names, onEdit, onDelete);
      });
}

// Called with no record by the add button and the new-entry key, with a row's record by its edit
// action.
void TransactionsPage::openEditor(const std::optional<TxRecord>& record) { showTxEditor(this, state_, record); }

void TransactionsPage::deleteTransaction(const TxRecord& record) {
  // Asks before deleting the row as shown; the changed note and the details are used when the row
  // no longer matches what was listed.
  confirmRemoveShown<TxRecord>(
      this, state_, record,
      {.title = QStringLiteral("删除流水"),
       .question =
           [](const TxRecord& r) {
             // The question names the amount as Money formats it and the label of the
             // transaction's type.
             return QStringLiteral("确定删除这笔 ") + QString::fromStdString(Money::format(r.amountMinor)) +
                    QStringLiteral(" 的") + labelOf(r.type) + QStringLiteral("？关联账户余额会同步回退。");
           },
       .changedNote = QStringLiteral("这笔流水已被其他程序修改，现在如下。"),
       .remove = [](AppDatabase& db, const TxRecord& r) { TransactionRepository(db).removeShown(r); },
       .success = QStringLiteral("已删除"),
       .details =
           [](const TxRecord& r) {
             // The details list the row's time, counterparty and note.
             return valueLines({{QStringLiteral("时间"), qs(formatDateTime(r.occurredAt))},
                                {QStringLiteral("交易对象"), qs(r.counterparty)},
                                {QStringLiteral("备注"), qs(r.note)}});
           }});
}

}  // namespace vellumar
