/*
 * Builds the reports page: a tab bar over lazily built tab pages, a range selector tied to
 * reportMonthsProvider, and three of the tabs. Most tabs read one provider through an AsyncView
 * and build a chart plus table with chartWithTable, or an EmptyHint when the data is empty. The
 * page writes the chosen tab index to reportTabProvider and restores it when rebuilt. ShareTab has
 * its own month and type controls bound to two providers. It rebuilds its view itself whenever
 * they or the category shares change.
 */
#include "features/report/ui/reports_page.h"

#include <QHBoxLayout>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/money/money.h"
#include "features/account/providers/account_providers.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/report/domain/chart_values.h"
#include "features/report/providers/report_providers.h"
#include "features/report/ui/asset_history_tab.h"
#include "features/report/ui/asset_records_tab.h"
#include "features/report/ui/investment_pnls_tab.h"
#include "features/report/ui/chart_kit.h"
#include "features/report/ui/report_table.h"
#include "shared/state/settings_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/month_switcher.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"
#include "shared/widgets/tab_content.h"

namespace vellumar {

namespace {

const QString kInbox = QStringLiteral("inbox");
// Month counts behind the three range buttons: button i sets the range to kRanges[i].
constexpr int kRanges[] = {6, 12, 24};

QString money(int64_t minor) { return qs(Money::format(minor)); }

// A tab's body: the asynchronous view filling it.
template <class T>
AsyncView* fill(QWidget* tab, Provider<T>* provider, std::function<QWidget*(const T&)> builder) {
  // Zero margins let the AsyncView fill the tab. The view is given the provider and the builder
  // that turns the provider's value into the widget it shows.
  auto* col = new QVBoxLayout(tab);
  col->setContentsMargins(0, 0, 0, 0);
  auto* view = new AsyncView(provider, std::move(builder), tab);
  col->addWidget(view);
  return view;
}

QWidget* empty(const QString& text) { return new EmptyHint(text, kInbox); }

}  // namespace

// The position in this list is the tab-bar index stored in reportTabProvider, so reordering it
// changes which tab a stored index reopens.
std::vector<ReportTab> reportTabs() {
  return {
      {QStringLiteral("资产记录"), [](AppState& s) -> QWidget* { return new AssetRecordsTab(s); }},
      {QStringLiteral("投资盈亏"), [](AppState& s) -> QWidget* { return new InvestmentPnlsTab(s); }},
      {QStringLiteral("资产分布"), [](AppState& s) -> QWidget* { return new AssetShareTab(s); }},
      {QStringLiteral("净资产趋势"), [](AppState& s) -> QWidget* { return new NetWorthTab(s); }},
      {QStringLiteral("资产历史"), [](AppState& s) -> QWidget* { return new AssetHistoryTab(s); }},
      {QStringLiteral("收支趋势"), [](AppState& s) -> QWidget* { return new FlowTab(s); }},
      {QStringLiteral("收支构成"), [](AppState& s) -> QWidget* { return new ShareTab(s); }},
  };
}

// ---- page ----

ReportsPage::ReportsPage(AppState& state, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("reportsPage"));
  auto* months = state.get(reportMonthsProvider);
  // Falls back to button 1 (12 months) when the stored range matches no entry; a stored 24 selects
  // index 2.
  int selected = 1;
  for (int i = 0; i < 3; ++i)
    if (months->valueOr(kDefaultReportMonths) == kRanges[i]) selected = i;
  range_ = new SegmentedButtons({QStringLiteral("近 6 月"), QStringLiteral("近 12 月"), QStringLiteral("近 24 月")},
                                selected, [months](int i) { months->set(kRanges[i]); });
  range_->setObjectName(QStringLiteral("rangeSelector"));

  tabBar_ = new PageTabBar("reportTabs");
  std::vector<TabContent::Page> pages;
  for (const ReportTab& t : reportTabs()) {
    tabBar_->addTab(t.label);
    labels_ << t.label;
    // Each factory keeps `state` by reference, so the AppState must outlive every page built
    // later.
    pages.push_back({t.label, [&state, make = t.make] { return make(state); }});
  }
  // The tab chosen before (also before a rebuild for privacy mode) is shown again.
  auto* chosenTab = state.get(reportTabProvider);
  // A stored index out of range is clamped: 9 with seven tabs opens tab 6, and a negative one
  // opens tab 0.
  tabBar_->setCurrentIndex(std::clamp(chosenTab->valueOr(0), 0, tabBar_->count() - 1));
  connect(tabBar_, &QTabBar::currentChanged, this, [chosenTab](int index) {
    // A current index of -1 is skipped, so the stored choice is not overwritten with an invalid
    // index.
    if (index >= 0) chosenTab->set(index);
  });
  // Only the tab shown is built now; each other one when it is first picked.
  content_ = new TabContent(tabBar_, std::move(pages));
  auto* frame = new PageFrame(QStringLiteral("报表"), {range_}, tabBar_, content_, this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(frame);
  // The selector follows the range when it is set elsewhere.
  onProvidersChanged(this, {months}, [this, months] {
    for (int i = 0; i < 3; ++i)
      if (months->valueOr(kDefaultReportMonths) == kRanges[i]) range_->setSelected(i);
  });
}

QWidget* ReportsPage::tab(const QString& label) const {
  const int index = labels_.indexOf(label);
  // An unknown label gives null. A known one goes through content_->page, which builds a tab not
  // yet shown.
  return index >= 0 ? content_->page(index) : nullptr;
}

// ---- 资产分布 ----

AssetShareTab::AssetShareTab(AppState& state, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("assetShareTab"));
  view_ = fill<AssetDistribution>(this, state.get(assetDistributionProvider), [](const AssetDistribution& d) -> QWidget* {
    // Without asset rows, a hint replaces both the donut and the table.
    if (d.rows.empty()) return empty(QStringLiteral("还没有资产账户"));
    std::vector<QStringList> rows;
    for (const auto& row : d.rows) rows.push_back({qs(row.label), money(row.minor), qs(row.shareOfAssets)});
    // The liabilities and net rows follow the groups with kNoValue in the share column, since
    // neither is a share of total assets.
    rows.push_back({QStringLiteral("负债"), money(d.liabilitiesMinor), QString::fromUtf8(kNoValue)});
    rows.push_back({QStringLiteral("净资产"), money(d.netMinor), QString::fromUtf8(kNoValue)});
    return chartWithTable(makeShareDonut(d.donut, d.donutPercents),
                          makeReportTable({QStringLiteral("归类"), QStringLiteral("金额"), QStringLiteral("占总资产")}, rows));
  });
}

// ---- 净资产趋势 ----

NetWorthTab::NetWorthTab(AppState& state, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("netWorthTab"));
  // Each point's net worth was formed (checked) by the provider; a month where it cannot be is
  // the provider's error.
  view_ = fill<std::vector<NetWorthPoint>>(
      this, state.get(netWorthSeriesProvider), [](const std::vector<NetWorthPoint>& points) -> QWidget* {
        if (points.empty()) return empty(QStringLiteral("这段时间没有资产记录"));
        QStringList labels;
        std::vector<int64_t> net;
        std::vector<QStringList> rows;
        // The chart takes the points in the provider's order.
        for (const auto& p : points) {
          labels << qs(p.month);
          net.push_back(p.netMinor());
        }
        // The table lists the same points in reverse, so the provider's last month is the first
        // row.
        for (auto it = points.rbegin(); it != points.rend(); ++it)
          rows.push_back({qs(it->month), money(it->assetsMinor), money(it->liabilitiesMinor), money(it->netMinor())});
        return chartWithTable(makeMonthlyLine(labels, net, QStringLiteral("净资产"), 1, true),
                              makeReportTable({QStringLiteral("月份"), QStringLiteral("资产"), QStringLiteral("负债"),
                                               QStringLiteral("净资产")},
                                              rows));
      });
}

// ---- 收支趋势 ----

FlowTab::FlowTab(AppState& state, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("flowTab"));
  // Each month's surplus was formed (checked) by the provider.
  view_ = fill<std::vector<MonthFlow>>(
      this, state.get(monthlyFlowsProvider), [](const std::vector<MonthFlow>& flows) -> QWidget* {
        if (flows.empty()) return empty(QStringLiteral("这段时间没有收支"));
        QStringList months;
        std::vector<int64_t> income, expense;
        for (const auto& f : flows) {
          months << qs(f.month);
          income.push_back(f.incomeMinor);
          expense.push_back(f.expenseMinor);
        }
        std::vector<QStringList> rows;
        // As in the net-worth tab, the table rows run in reverse of the chart's months.
        for (auto it = flows.rbegin(); it != flows.rend(); ++it)
          rows.push_back({qs(it->month), money(it->incomeMinor), money(it->expenseMinor), money(it->surplusMinor()),
                          qs(savingRateText(*it))});
        return chartWithTable(makeIncomeExpenseBars(months, income, expense),
                              makeReportTable({QStringLiteral("月份"), QStringLiteral("收入"), QStringLiteral("支出"),
                                               QStringLiteral("结余"), QStringLiteral("储蓄率")},
                                              rows));
      });
}

// ---- 收支构成 ----

ShareTab::ShareTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("shareTab"));
  auto* month = state.get(reportShareMonthProvider);
  auto* type = state.get(reportShareTypeProvider);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 12, 0, 0);
  col->setSpacing(8);
  auto* top = new QHBoxLayout;
  month_ = new MonthSwitcher(*month->value(), [month](const DateTime& m) { month->set(m); }, this);
  month_->setObjectName(QStringLiteral("shareMonth"));
  top->addWidget(month_);
  top->addStretch(1);
  type_ = new SegmentedButtons({QStringLiteral("支出"), QStringLiteral("收入")},
                               type->valueOr(TxType::expense) == TxType::income ? 1 : 0,
                               [type](int i) { type->set(i == 1 ? TxType::income : TxType::expense); }, this);
  type_->setObjectName(QStringLiteral("shareType"));
  top->addWidget(type_);
  col->addLayout(top);
  view_ = new AsyncView(this);
  col->addWidget(view_, 1);
  // A change to the month, the type or the shares calls rebuild. The call after it fills the view
  // once at construction.
  onProvidersChanged(this, {month, type, state.get(categorySharesProvider)}, [this] { rebuild(); });
  rebuild();
}

void ShareTab::rebuild() {
  auto* month = state_.get(reportShareMonthProvider);
  auto* typeP = state_.get(reportShareTypeProvider);
  // Brings both controls in line with the providers, so a month or type set elsewhere shows here
  // too.
  if (month->value()) month_->setMonth(*month->value());
  const TxType type = typeP->valueOr(TxType::expense);
  type_->setSelected(type == TxType::income ? 1 : 0);

  // The shares, their parts and the donut come computed: a month whose sums leave int64 is the
  // provider's error, shown in place.
  auto* shares = state_.get(categorySharesProvider);
  // When showStateOf returns false, nothing is built from the shares.
  if (!view_->showStateOf(shares)) return;
  const auto& table = *shares->value();
  // No tree yet: the area stays empty.
  if (!table) return view_->showData(new QWidget);
  if (table->shares.empty()) return view_->showData(empty(QStringLiteral("这个月没有记录")));
  std::vector<QStringList> rows;
  // shareTexts is read by the same index as shares, so the two are taken to have the same length.
  for (std::size_t i = 0; i < table->shares.size(); ++i) {
    const CategoryShare& s = table->shares[i];
    rows.push_back({qs(s.label), money(s.amountMinor), qs(table->shareTexts[i])});
  }
  view_->showData(chartWithTable(
      makeShareDonut(table->donut, table->donutPercents),
      makeReportTable({QStringLiteral("分类"), QStringLiteral("金额"), QStringLiteral("占比")}, rows)));
}

}  // namespace vellumar
