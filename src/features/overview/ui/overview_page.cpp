/*
 * The overview page: an add button in the page frame, and a scrolling column that holds the goal
 * card, then a block of cards, then a stretch. The goal card is built once and watches its own
 * provider. The cards block is thrown away and rebuilt whenever any of six watched providers
 * changes, and it is always inserted at index 1, between the goal card and the stretch. The
 * callbacks handed to the cards hold a QPointer to the page, so navigation, marking the month and
 * opening the editor do nothing once the page is gone.
 */
#include "features/overview/ui/overview_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/money/money.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/providers/account_providers.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/overview/domain/overview_figures.h"
#include "features/overview/providers/overview_providers.h"
#include "features/overview/ui/goal_progress_card.h"
#include "features/overview/ui/overview_cards.h"
#include "features/report/providers/report_providers.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/navigation.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/tile_row.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// A page action that opens a modal dialog runs once control is back in the event loop, so the
// click's handler returns first (and tests can drive the dialog).
void later(QWidget* context, std::function<void()> fn) {
  // With context as the timer's receiver, the call is dropped if the widget is destroyed before
  // the event loop gets to it. fn runs through runWithToast over that same widget.
  QTimer::singleShot(0, context, [context, fn = std::move(fn)] { runWithToast(context, fn); });
}

// "出错了：" + the error, where the failed part would stand.
QLabel* errorLabel(const QString& error, const char* name) {
  // The label has no parent; the layout that receives it becomes its parent.
  auto* l = new QLabel(QStringLiteral("出错了：") + error);
  l->setObjectName(QString::fromLatin1(name));
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

}  // namespace

OverviewPage::OverviewPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("overviewPage"));
  add_ = new QPushButton(QStringLiteral("记一笔"));
  add_->setObjectName(QStringLiteral("addTxButton"));
  add_->setProperty("variant", "filled");
  add_->setIcon(materialIcon(QStringLiteral("add"), &ColorScheme::onPrimary, 18));
  add_->setAutoDefault(false);
  // The editor opens from the event loop through later(), not inside the click handler.
  connect(add_, &QPushButton::clicked, this, [this] { later(this, [this] { showTxEditor(this, state_); }); });

  auto* scroll = new QScrollArea;
  scrollsOnlyItsContent(scroll);
  scroll->setObjectName(QStringLiteral("overviewScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // a narrow window scrolls, never cuts
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("overviewContent"));
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 4, 8);
  column_->setSpacing(12);
  // The goal card is not rebuilt with the page; it keeps its own last board across page rebuilds.
  goals_ = new GoalProgressCard(state_, content);
  column_->addWidget(goals_);
  // Because the stretch follows the goal card, each rebuilt cards block goes in at index 1, above
  // the stretch.
  column_->addStretch(1);
  scroll->setWidget(content);

  auto* frame = new PageFrame(QStringLiteral("总览 · "), {add_}, nullptr, scroll, this);
  // title_ is found by object name and may be null, which is why rebuild() checks it before use.
  title_ = frame->findChild<QLabel*>(QStringLiteral("pageTitle"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(frame);

  onProvidersChanged(this,
                     {state_.get(currentLedgerProvider), state_.get(overviewFiguresProvider),
                      state_.get(thisMonthTxProvider), state_.get(reviewedMonthProvider),
                      state_.get(budgetProgressProvider), state_.get(categoryTreeProvider)},
                     [this] { rebuild(); });
  rebuild();
}

void OverviewPage::rebuild() {
  ++builds_;
  auto* ledger = state_.get(currentLedgerProvider);
  // Without a ledger, the net-worth tile is labelled with "CNY", matching the currency the figures
  // provider uses in that case.
  const std::string base = ledger->hasData() ? ledger->value()->baseCurrency : std::string("CNY");
  if (title_) title_->setText(QStringLiteral("总览 · ") + (ledger->hasData() ? qs(ledger->value()->name) : QString()));

  // The month key is taken from the clock on every rebuild, so it is always the month at the time
  // of the latest change.
  const std::string month = monthKey(clock::now());
  // Transactions that are still loading or have failed count as an empty list here; the failure is
  // not shown.
  const auto txs = state_.get(thisMonthTxProvider)->valueOr({});
  // The figures come computed; sums that cannot be formed are the provider's error, shown in
  // place of the four tiles.
  auto* figures = state_.get(overviewFiguresProvider);
  // A reviewed_month setting that is missing or not yet loaded reaches reviewedThisMonth as
  // nullopt.
  const bool reviewed = reviewedThisMonth(state_.get(reviewedMonthProvider)->valueOr(std::nullopt), month);

  // The old block stays hidden in the layout until deleteLater removes it. Inserting the new block
  // at index 1 puts it ahead of the old one in the meantime.
  if (cards_) {
    cards_->hide();
    cards_->deleteLater();
  }
  cards_ = new QWidget;
  cards_->setObjectName(QStringLiteral("overviewCards"));
  auto* col = new QVBoxLayout(cards_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);

  if (figures->hasError()) {
    col->addWidget(errorLabel(figures->errorText(), "overviewFiguresError"));
  } else {
    // While the figures are loading, the tiles show a net worth of 0 and this month with no income
    // or expense.
    const OverviewFigures f = figures->valueOr({0, MonthFlow{month, 0, 0}});
    // Four across where the width allows, else two by two: a narrow window wraps them.
    auto* tiles = new TileRowLayout(nullptr, 12);
    const std::pair<const char*, StatTile*> made[] = {
        {"netWorthTile",
         new StatTile(QStringLiteral("净资产（") + qs(base) + QStringLiteral("）"), qs(Money::format(f.netWorthMinor)))},
        {"incomeTile", new StatTile(QStringLiteral("本月收入"), qs(Money::format(f.month.incomeMinor)))},
        {"expenseTile", new StatTile(QStringLiteral("本月支出"), qs(Money::format(f.month.expenseMinor)))},
        {"savingRateTile", new StatTile(QStringLiteral("本月储蓄率"), qs(savingRateText(f.month)))},
    };
    for (const auto& [name, tile] : made) {
      tile->setObjectName(QString::fromLatin1(name));
      tiles->addWidget(tile);
    }
    col->addLayout(tiles);
  }

  // The callbacks below capture this QPointer rather than this, so a card that outlives the page
  // cannot reach a destroyed page.
  QPointer<OverviewPage> self(this);
  auto go = [self](const char* path) {
    return [self, path] {
      if (self) navigateTo(self, QString::fromLatin1(path));
    };
  };
  col->addWidget(new MonthlyReviewCard(reviewed, qs(month),
                                       {go("/accounts"), go("/advisor"),
                                        [self] {
                                          // Writing the setting changes reviewedMonthProvider,
                                          // which this page watches, so the card is rebuilt in its
                                          // reviewed form.
                                          if (self) markMonthReviewed(self->state_, self);
                                        }}));

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* tree = state_.get(categoryTreeProvider);
  auto* budgets = state_.get(budgetProgressProvider);
  // Budgets that are still loading show as "还没有设置预算". Failed budgets pass their error text, which
  // the card shows instead of rows.
  row->addWidget(new BudgetProgressCard(budgets->valueOr({}), go("/settings"),
                                        budgets->hasError() ? budgets->errorText() : QString()),
                 1, Qt::AlignTop);
  row->addWidget(new RecentTxCard(
                     recentTransactions(txs), tree->value(),
                     [self](const TxRecord& tx) {
                       // The transaction is captured by value, and the editor opens through
                       // later() just like the add button's editor does.
                       if (self) later(self, [self, tx] { showTxEditor(self, self->state_, tx); });
                     },
                     go("/transactions")),
                 1, Qt::AlignTop);
  col->addLayout(row);
  column_->insertWidget(1, cards_);
}

}  // namespace vellumar
