/*
 * Shows the asset-history table provider as a net-worth line and a table in an AsyncView. The
 * provider's changed signal only marks the view stale; update rebuilds it when the tab is visible,
 * when it is shown again, or when view() or table() is called. A click on a table row maps back to
 * its day in the shared days and calls openDay. By default openDay opens AssetDayDialog, which
 * lists that day's captured accounts with the masked names while names are hidden.
 */
#include "features/report/ui/asset_history_tab.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/money/money.h"
#include "features/report/domain/asset_history_rows.h"
#include "features/report/domain/chart_values.h"
#include "features/report/providers/report_providers.h"
#include "features/report/ui/chart_kit.h"
#include "features/report/ui/report_table.h"
#include "shared/state/app_state.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/tx_amount_text.h"

namespace vellumar {

namespace {

// Formats a minor amount with Money's defaults; used for every plain amount cell.
QString money(int64_t minor) { return qs(Money::format(minor)); }

// Names of accounts that are gone have no masked name; they show no name at all.
constexpr const char* kUnknownMaskedName = "***";

}  // namespace

AssetHistoryTab::AssetHistoryTab(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), provider_(state.get(assetHistoryTableProvider)) {
  setObjectName(QStringLiteral("assetHistoryTab"));
  // Names are read at click time, so the dialog follows the privacy mode of that moment. With no
  // value from the names provider it gets nothing and shows the stored names.
  openDay = [this](const AssetDay& day) {
    auto* names = state_.get(accountDisplayNamesProvider);
    AssetDayDialog dialog(day, names->valueOr(std::nullopt), this);
    dialog.exec();
  };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  view_ = new AsyncView(this);
  col->addWidget(view_);
  // Ten years of days make a table of thousands of rows: a range switched or a day captured while
  // another tab is shown costs nothing until this one is shown again.
  connect(provider_, &ProviderBase::changed, this, [this] {
    stale_ = true;
    // While hidden, only the flag is set; showEvent or a call to view() builds later.
    if (isVisible()) update();
  });
}

void AssetHistoryTab::update() {
  // The flag is cleared and the count raised before the state check, so a loading or error state
  // also counts as a build.
  stale_ = false;
  ++builds_;
  // When showStateOf returns false, the view keeps what it showed for that state and nothing is
  // built.
  if (!view_->showStateOf(provider_)) return;
  view_->showBuilt([&] { return build(*provider_->value()); });
}

void AssetHistoryTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) update();
}

AsyncView* AssetHistoryTab::view() {
  if (stale_) update();
  return view_;
}

QTableWidget* AssetHistoryTab::table() {
  AsyncView* v = view();
  // Null when the view holds no data view, such as while loading or when showing the empty hint.
  return v->dataView() ? v->dataView()->findChild<QTableWidget*>(QStringLiteral("reportTable")) : nullptr;
}

QWidget* AssetHistoryTab::build(const AssetHistoryTable& t) {
  const std::vector<AssetDay>& days = *t.days;
  const std::vector<AssetHistoryRow>& rows = t.rows;
  if (days.empty())
    return new EmptyHint(QStringLiteral("还没有资产历史：打开软件或记账后会自动记录每天的资产"), QStringLiteral("inbox"));
  QStringList labels;
  labels.reserve(int(days.size()));
  std::vector<int64_t> net;
  net.reserve(days.size());
  for (const AssetDay& d : days) {
    labels << qs(d.day);
    net.push_back(d.netMinor);
  }
  const int n = int(days.size());
  // The label step is n / 8 but at least 1: 100 days label every 12th day, 5 days label each one.
  // The last flag is true for 60 days or fewer.
  auto* chart = makeMonthlyLine(labels, net, QStringLiteral("净资产"), std::max(1, n / 8), n <= 60);

  std::vector<QStringList> texts;
  texts.reserve(rows.size());
  for (const auto& r : rows)
    texts.push_back({qs(r.day), money(r.assetsMinor), money(r.liabilitiesMinor), money(r.netMinor),
                     r.changeMinor ? qs(Money::format(*r.changeMinor, MoneyFormat{.sign = true}))
                                   : QString::fromUtf8(kNoValue)});
  auto* table = makeReportTable({QStringLiteral("日期"), QStringLiteral("资产"), QStringLiteral("负债"),
                                 QStringLiteral("净资产"), QStringLiteral("较前一条")},
                                texts);
  // Only the compare column is coloured: a rise in the income colour, a fall in the expense
  // colour; zero keeps the default.
  for (int i = 0; i < int(rows.size()); ++i) {
    const auto& change = rows[std::size_t(i)].changeMinor;
    if (change && *change > 0) table->item(i, 4)->setForeground(QColor::fromRgba(kIncomeColor));
    if (change && *change < 0) table->item(i, 4)->setForeground(QColor::fromRgba(kExpenseColor));
  }
  // Rows come newest first: row i is day n - 1 - i. The handler shares the days it was built
  // from (never a copy of every day's accounts).
  connect(table, &QTableWidget::cellClicked, this, [this, shared = t.days](int row, int) {
    // Rows outside the days vector are ignored.
    if (row < 0 || row >= int(shared->size())) return;
    // Example: with 10 days, row 0 opens days[9] and row 9 opens days[0].
    openDay((*shared)[shared->size() - 1 - std::size_t(row)]);
  });
  return chartWithTable(chart, table);
}

AssetDayDialog::AssetDayDialog(const AssetDay& day, const AccountNames& names, QWidget* parent)
    : FormDialog(parent, qs(day.day) + QStringLiteral(" 各账户"), 560) {
  setObjectName(QStringLiteral("assetDayDialog"));
  std::vector<QStringList> rows;
  for (const DayAccount& a : dayAccounts(day.accountsJson)) {
    QString name = qs(a.name);
    if (names) {
      // An account without an id, or with no masked name, shows kUnknownMaskedName rather than its
      // stored name.
      auto it = a.id ? names->find(*a.id) : names->end();
      name = it != names->end() ? qs(it->second) : QString::fromUtf8(kUnknownMaskedName);
    }
    // An empty currency gets no symbol, so only the number is shown.
    const QString symbol = a.currency.empty() ? QString() : qs(Money::currencySymbol(a.currency));
    rows.push_back({name, qs(accountKindLabel(a.kind)), symbol + money(a.balanceMinor), money(a.baseMinor)});
  }
  table_ = makeReportTable({QStringLiteral("账户"), QStringLiteral("类型"), QStringLiteral("原币余额"),
                            QStringLiteral("折 ") + qs(day.baseCurrency)},
                           rows, nullptr, /*textColumns=*/2);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  add(table_);
  missing_ = qs(missingRateLine(day.missingFx));
  // No line is added for an empty missing-rate text, and missingRateText() then returns that empty
  // string.
  if (!missing_.isEmpty()) {
    auto* line = new QLabel(missing_);
    line->setObjectName(QStringLiteral("missingRateLine"));
    line->setProperty("role", "bodyMedium");
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    add(line);
  }
  QPushButton* close = addButton(QStringLiteral("关闭"), Text, "closeButton");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  setEnterButton(close);
}

QString AssetDayDialog::missingRateText() const { return missing_; }

}  // namespace vellumar
