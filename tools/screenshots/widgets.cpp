/*
 * Builds a parentless widget with sample instances of the shared widgets in a three-column grid
 * for a screenshot. Each widget gets fixed sample data or state in place, so nothing depends on a
 * ledger. The caller owns the result, and the two providers are its children.
 */
#include "shots.h"

#include <QGridLayout>
#include <QLabel>

#include "core/utils/date_time.h"
#include "shared/state/provider.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/month_switcher.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/tx_amount_text.h"

namespace shots {

using namespace vellumar;

QWidget* widgetGallery() {
  auto* w = new QWidget;
  w->setAutoFillBackground(true);
  auto* grid = new QGridLayout(w);
  grid->setContentsMargins(24, 24, 24, 24);
  grid->setSpacing(16);
  grid->addWidget(new StatTile("净资产（CNY）", "1,234,567.89"), 0, 0);
  grid->addWidget(new StatTile("本月收入", "+12,000.00", QColor::fromRgba(kIncomeColor), "较上月多 3 笔"), 0, 1);
  grid->addWidget(new StatTile("本月储蓄率", "35.2%"), 0, 2);
  grid->addWidget(new MonthSwitcher(DateTime::local(2025, 1, 1), nullptr), 1, 0);
  auto* amounts = new QWidget;
  auto* col = new QVBoxLayout(amounts);
  col->addWidget(new TxAmountText(TxType::income, 123456, "CNY"));
  col->addWidget(new TxAmountText(TxType::expense, 8800, "CNY"));
  col->addWidget(new TxAmountText(TxType::transfer, 100000, "USD"));
  grid->addWidget(amounts, 1, 1);
  MoneyFieldOptions options;
  options.suffix = "CNY";
  auto* field = new MoneyField("金额", options);
  // Non-numeric text followed by validate, so the field is shown after validation has run on input
  // it cannot read as an amount.
  field->setText("abc");
  field->validate();
  grid->addWidget(field, 1, 2);
  // Row 2, columns 0 and 1 (one row, two columns), leaving column 2 for the asynchronous states.
  grid->addWidget(new EmptyHint("这段时间还没有流水，点右上角「记一笔」", "receipt_long"), 2, 0, 1, 2);
  // The three states of an asynchronous value.
  auto* loading = new Provider<int>(nullptr, w);
  // Unlike loading, this provider receives fail before its view is built.
  auto* failed = new Provider<int>(nullptr, w);
  failed->fail("数据库已锁定");
  auto build = std::function<QWidget*(const int&)>([](const int& v) { return new QLabel(QString::number(v)); });
  auto* states = new QWidget;
  auto* sc = new QVBoxLayout(states);
  sc->addWidget(new AsyncView(loading, build));
  sc->addWidget(new AsyncView(failed, build));
  grid->addWidget(states, 2, 2);
  // A fixed size, so every capture has the same dimensions.
  w->resize(960, 560);
  return w;
}

}  // namespace shots
