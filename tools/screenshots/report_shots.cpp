// The reports' part of the sample data (a year of income and expense, month-end balances, six
// weeks of captured days, category budgets) and their shots: every tab of the reports page, one
// in privacy mode, a chart's tooltip, the budgets tab, the day dialog and the budget editor.
#include <QApplication>
#include <QScrollArea>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QTabBar>
#include <QTest>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdint>
#include <string>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/budget/ui/budgets_tab.h"
#include "features/report/providers/report_providers.h"
#include "features/report/ui/asset_history_tab.h"
#include "features/report/ui/report_charts.h"
#include "features/report/ui/reports_page.h"
#include "features/settings/ui/settings_page.h"
#include "shared/widgets/money_field.h"
#include "shots.h"
#include "window_state.h"
#include "support/state_database.h"

namespace shots {

using namespace vellumar;

namespace {

template <class W>
W* shownWidget() {
  // A page that was just replaced may linger until it is deleted: the shown one counts.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible())
      for (W* w : top->findChildren<W*>())
        if (w->isVisible()) return w;
  return nullptr;
}

void showReportTab(const QString& label) {
  if (auto* page = shownWidget<ReportsPage>())
    for (int i = 0; i < page->tabBar()->count(); ++i)
      if (page->tabBar()->tabText(i) == label) page->tabBar()->setCurrentIndex(i);
}

void showSettingsTab(const QString& label) {
  if (auto* page = shownWidget<SettingsPage>())
    for (int i = 0; i < page->tabBar()->count(); ++i)
      if (page->tabBar()->tabText(i) == label) page->tabBar()->setCurrentIndex(i);
}

// A day as the capture writes it, with the accounts of that day.
void capturedDay(AppState& s, int64_t ledger, const DateTime& day, int64_t step) {
  const int64_t cash = 2345678 + step * 1830, fund = 5230000 + (step % 9) * 21000 - step * 400;
  const int64_t card = 456700 - step * 900;
  const std::string json =
      R"([{"id":1,"name":"招商银行储蓄卡","kind":"cash","group":"日常","currency":"CNY","balance_minor":)" +
      std::to_string(cash) + R"(,"base_minor":)" + std::to_string(cash) +
      R"(},{"id":5,"name":"美元账户","kind":"cash","group":null,"currency":"USD","balance_minor":120000,"base_minor":852000},)"
      R"({"id":12,"name":"港股账户","kind":"equity","group":null,"currency":"HKD","balance_minor":1250000,"base_minor":1250000},)"
      R"({"id":4,"name":"沪深300指数基金","kind":"equity","group":null,"currency":"CNY","balance_minor":)" +
      std::to_string(fund) + R"(,"base_minor":)" + std::to_string(fund) +
      R"(},{"id":6,"name":"信用卡","kind":"liability","group":null,"currency":"CNY","balance_minor":)" +
      std::to_string(card) + R"(,"base_minor":)" + std::to_string(card) + "}]";
  const int64_t assets = cash + 852000 + 1250000 + fund;
  db::upsert(testing::stateDb(s), AssetDailyCompanion()
                               .set(&AssetDay::ledgerId, ledger)
                               .set(&AssetDay::day, formatDate(day))
                               .set(&AssetDay::baseCurrency, std::string("CNY"))
                               .set(&AssetDay::assetsMinor, assets)
                               .set(&AssetDay::liabilitiesMinor, card)
                               .set(&AssetDay::netMinor, assets - card)
                               .set(&AssetDay::accountsJson, json)
                               .set(&AssetDay::missingFx, std::string("HKD"))
                               .set(&AssetDay::updatedAt, day));
}

// Moves the pointer over a point of the shown chart of this kind as a person would (the bar or the
// point of this index): the chart answers with its tooltip. The point is scrolled into view first,
// with room around it for the box, in every scrolling area around the chart (a small screen nests
// two, and a chart can be taller than what shows). On a real screen the pointer's own events come
// after the synthetic move, so it is tried again a few times until the box shows.
template <class Chart>
void hoverChart(int index, int bar = 0) {
  auto* chart = shownWidget<Chart>();
  if (!chart) throw MissingWidget("missing chart to hover");
  QApplication::processEvents();
  QWidget* viewport = chart->view()->viewport();
  const QPoint at = chart->pointPosition(index, bar);
  for (QWidget* w = viewport->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
      const QPoint inArea = viewport->mapTo(area->widget(), at);
      area->ensureVisible(inArea.x(), inArea.y(), 60, 90);
      QApplication::processEvents();
    }
  for (int attempt = 0; attempt < 5 && chart->shownTooltip().isEmpty(); ++attempt) {
    QCursor::setPos(viewport->mapToGlobal(at));
    QTest::qWait(attempt == 0 ? 20 : 100);
    QTest::mouseMove(viewport, at);
    QApplication::processEvents();
  }
  if (chart->shownTooltip().isEmpty()) throw MissingWidget("no tooltip on the hovered chart");
}

// Scrolls the shown chart of this kind so its bottom edge, with the labels under the plot, is in
// view (a small screen shows the chart in parts).
template <class Chart>
void showChartBottom() {
  auto* chart = shownWidget<Chart>();
  if (!chart) throw MissingWidget("missing chart to show");
  QApplication::processEvents();
  for (QWidget* w = chart->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
      const QPoint bottom = chart->mapTo(area->widget(), QPoint(chart->width() / 2, chart->height()));
      area->ensureVisible(bottom.x(), bottom.y(), 0, 24);
      QApplication::processEvents();
    }
}

}  // namespace

void fillReportSamples(AppState& state) {
  const int64_t ledger = state.get(currentLedgerProvider)->value()->id;
  const DateTime thisMonth = monthStart(clock::now());
  // Eleven months before this one: salary, rent, meals, transport, shopping, travel now and then.
  struct Monthly {
    const char* category;
    TxType type;
    int64_t minor;
    int64_t swing;
  };
  const Monthly monthly[] = {
      {"工资", TxType::income, 1850000, 0},  {"奖金", TxType::income, 0, 300000},
      {"房租", TxType::expense, 450000, 0},  {"三餐", TxType::expense, 168000, 23000},
      {"外卖", TxType::expense, 72000, 18000}, {"打车", TxType::expense, 26000, 9000},
      {"日用品", TxType::expense, 41000, 15000}, {"话费网费", TxType::expense, 12900, 0},
      {"旅行", TxType::expense, 0, 620000},  {"孝敬长辈", TxType::expense, 0, 200000},
  };
  for (int back = 1; back <= 11; ++back) {
    const DateTime month = addMonths(thisMonth, -back);
    for (const auto& m : monthly) {
      // A swing that comes and goes by month, so the bars differ.
      const int64_t phase = (back * 7 + int64_t(m.minor % 13)) % 5;
      int64_t minor = m.minor + m.swing * phase / 4;
      if (m.minor == 0 && phase < 3) minor = 0;
      if (minor <= 0) continue;
      TxDraft d;
      d.type = m.type;
      d.amountMinor = minor;
      d.occurredAt = DateTime::local(month.year(), month.month(), 10 + int(phase), 12, 0);
      d.categoryId = categoryId(state, m.category);
      db::insert(testing::stateDb(state), TransactionRepository::companion(ledger, d));
    }
  }
  // This month's spending beyond the meals of the transaction samples, so the composition has
  // its slices.
  const std::pair<const char*, int64_t> thisMonthSpending[] = {
      {"房租", 450000}, {"打车", 8600}, {"日用品", 23900}, {"会员订阅", 2500}, {"看病买药", 15800},
      {"书籍课程", 39900}, {"休闲娱乐", 26800}, {"红包礼金", 60000}, {"物业水电", 31200}, {"服饰", 45900}};
  for (const auto& [category, minor] : thisMonthSpending) {
    TxDraft d;
    d.amountMinor = minor;
    d.occurredAt = DateTime::local(thisMonth.year(), thisMonth.month(), 1, 9, 0);
    d.categoryId = categoryId(state, category);
    db::insert(testing::stateDb(state), TransactionRepository::companion(ledger, d));
  }
  // Month-end values of a year, growing with the savings.
  const std::pair<const char*, int64_t> growth[] = {
      {"招商银行储蓄卡", 160000}, {"定期存款", 0}, {"沪深300指数基金", 45000}, {"信用卡", -8000}, {"房贷", -310000}};
  for (const auto& [name, perMonth] : growth) {
    const int64_t id = accountId(state, name);
    if (!id) continue;
    const int64_t now = testing::stateDb(state).queryInt("SELECT balance_minor FROM accounts WHERE id = ?", id).value_or(0);
    for (int back = 0; back < 12; ++back)
      db::upsert(testing::stateDb(state), BalanceHistoryCompanion()
                                       .set(&BalanceRecord::accountId, id)
                                       .set(&BalanceRecord::month, monthKey(addMonths(thisMonth, -back)))
                                       .set(&BalanceRecord::valueMinor, std::max<int64_t>(0, now - perMonth * back)));
  }
  // Six weeks of captured days, a few skipped.
  const DateTime today = DateTime::local(clock::now().year(), clock::now().month(), clock::now().day());
  for (int back = 42; back >= 0; --back)
    if (back % 11 != 5) capturedDay(state, ledger, today.addDays(-back), 42 - back);
  BudgetRepository budgets(testing::stateDb(state));
  budgets.upsert(ledger, categoryId(state, "餐饮"), 300000);
  budgets.upsert(ledger, categoryId(state, "娱乐旅行"), 150000);
  budgets.upsert(ledger, categoryId(state, "外卖"), 80000);
}

std::vector<PageShot> reportPageShots() {
  std::vector<PageShot> shots;
  const QStringList tabs = {"资产记录", "投资盈亏", "资产分布", "净资产趋势", "资产历史", "收支趋势", "收支构成"};
  const QStringList names = {"records", "pnl", "distribution", "net-worth", "history", "flows", "composition"};
  for (int i = 0; i < tabs.size(); ++i) {
    const QString tab = tabs[i];
    shots.push_back({QStringLiteral("page-reports-") + names[i], QStringLiteral("/reports"),
                     [tab](AppState&) { showReportTab(tab); }, [](AppState&) {}});
  }
  shots.push_back({QStringLiteral("page-reports-history-6-months"), QStringLiteral("/reports"),
                   [](AppState& s) {
                     s.get(reportMonthsProvider)->set(6);
                     showReportTab(QStringLiteral("资产历史"));
                   },
                   [](AppState& s) { s.get(reportMonthsProvider)->set(12); }});
  shots.push_back({QStringLiteral("page-reports-flows-tooltip"), QStringLiteral("/reports"),
                   [](AppState&) {
                     showReportTab(QStringLiteral("收支趋势"));
                     QApplication::processEvents();
                     hoverChart<IncomeExpenseBars>(9, 1);
                   },
                   [](AppState&) {}});
  shots.push_back({QStringLiteral("page-reports-net-worth-tooltip"), QStringLiteral("/reports"),
                   [](AppState&) {
                     showReportTab(QStringLiteral("净资产趋势"));
                     QApplication::processEvents();
                     hoverChart<MonthlyLine>(8);
                   },
                   [](AppState&) {}});
  shots.push_back({QStringLiteral("page-reports-records-surplus-tooltip"), QStringLiteral("/reports"),
                   [](AppState&) {
                     showReportTab(QStringLiteral("资产记录"));
                     QApplication::processEvents();
                     hoverChart<SurplusBars>(1);
                   },
                   [](AppState&) {}});
  shots.push_back({QStringLiteral("page-reports-history-tooltip-privacy"), QStringLiteral("/reports"),
                   [](AppState& s) {
                     setPrivacyMode(s, true);
                     s.flushChanges();
                     showReportTab(QStringLiteral("资产历史"));
                     QApplication::processEvents();
                     // The last day: the newest figure, the one a person looks for first.
                     auto* line = shownWidget<MonthlyLine>();
                     if (!line) throw MissingWidget("missing chart to hover");
                     hoverChart<MonthlyLine>(line->pointCount() - 1);
                   },
                   [](AppState& s) { setPrivacyMode(s, false); }});
  shots.push_back({QStringLiteral("page-reports-history-dates"), QStringLiteral("/reports"),
                   [](AppState&) {
                     showReportTab(QStringLiteral("资产历史"));
                     QApplication::processEvents();
                     showChartBottom<MonthlyLine>();
                   },
                   [](AppState&) {}});
  shots.push_back({QStringLiteral("page-reports-composition-privacy"), QStringLiteral("/reports"),
                   [](AppState& s) {
                     setPrivacyMode(s, true);
                     s.flushChanges();
                     showReportTab(QStringLiteral("收支构成"));
                   },
                   [](AppState& s) { setPrivacyMode(s, false); }});
  shots.push_back({QStringLiteral("page-reports-flows-privacy"), QStringLiteral("/reports"),
                   [](AppState& s) {
                     setPrivacyMode(s, true);
                     s.flushChanges();
                     showReportTab(QStringLiteral("收支趋势"));
                   },
                   [](AppState& s) { setPrivacyMode(s, false); }});
  shots.push_back({QStringLiteral("page-settings-budgets"), QStringLiteral("/settings"),
                   [](AppState&) { showSettingsTab(QStringLiteral("预算")); }, [](AppState&) {}});
  return shots;
}

// The dark theme's reports page: the trend of income and expense.
void prepareDarkReports() { showReportTab(QStringLiteral("收支趋势")); }

std::vector<DialogShot> reportDialogShots() {
  auto openDay = [](QWidget* w, AppState& s) {
    // Read already when the reports page was shown; read now when the dialogs are taken alone.
    auto* history = s.get(assetHistoryProvider);
    (void)QTest::qWaitFor([history] { return history->hasData(); }, 5000);
    const auto& days = history->value();
    if (!days || days->empty()) return;
    AssetDayDialog dialog(days->back(), std::nullopt, w);
    dialog.exec();
  };
  auto editBudget = [](QWidget* w, AppState& s, bool existing) {
    const auto& list = s.get(budgetsProvider)->value();
    std::optional<Budget> budget;
    if (existing && list && !list->empty()) budget = list->back();
    BudgetEditor editor(s, *s.get(categoryTreeProvider)->value(), budget, w);
    editor.exec();
  };
  return {
      {"dialog-asset-day", openDay},
      {"dialog-budget-new", [editBudget](QWidget* w, AppState& s) { editBudget(w, s, false); }},
      {"dialog-budget-edit", [editBudget](QWidget* w, AppState& s) { editBudget(w, s, true); }},
      {"dialog-budget-zero-message", [editBudget](QWidget* w, AppState& s) { editBudget(w, s, false); },
       [](QWidget* dlg) {
         auto* editor = qobject_cast<BudgetEditor*>(dlg);
         editor->amountField()->setText(QStringLiteral("0"));
         editor->save();
         return true;
       }},
      {"menu-budget-scope", [editBudget](QWidget* w, AppState& s) { editBudget(w, s, false); },
       [](QWidget* dlg) {
         openMenuOf(need(qobject_cast<BudgetEditor*>(dlg), "budget editor")->scopeBox());
         return true;
       }},
  };
}

}  // namespace shots
