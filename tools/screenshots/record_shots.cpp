// The asset records' and investment P&L's part of the screenshots: their sample rows, the two tabs
// (each as its own window until the reports page holds them), the two dialogs and the year chooser.
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/domain/asset_record_calc.h"
#include "features/report/providers/asset_record_providers.h"
#include "features/report/ui/asset_record_dialog.h"
#include "features/report/ui/asset_record_year_picker.h"
#include "features/report/ui/asset_records_tab.h"
#include "features/report/ui/investment_pnl_dialog.h"
#include "features/report/ui/investment_pnls_tab.h"
#include "shared/state/app_state.h"
#include "shared/widgets/form_text_field.h"
#include "shots.h"
#include "support/state_database.h"

namespace shots {

using namespace vellumar;

namespace {

int64_t currentLedger(AppState& s) { return s.get(currentLedgerProvider)->value()->id; }

// Yields the first P&L row of the current ledger, or nullopt when the ledger has none.
std::optional<InvestmentPnl> firstPnl(AppState& s) {
  const auto rows = InvestmentPnlRepository(testing::stateDb(s)).list(currentLedger(s));
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

}  // namespace

// Seeds the current ledger with year and month asset records and five investment P&L rows, all
// dated relative to the clock's year.
void fillRecordSamples(AppState& state) {
  const int64_t ledger = currentLedger(state);
  AssetRecordRepository records(testing::stateDb(state));
  const int year = clock::now().year();
  // Two years of year records, and the months of this year up to the last one.
  records.save(ledger, std::to_string(year - 2),
               {.expenseMinor = 15600000, .incomeMinor = 28000000, .netWorthMinor = 52000000});
  // Last year's net worth, 61500000, is the start of this year's monthly series below.
  records.save(ledger, std::to_string(year - 1),
               {.expenseMinor = 16800000, .incomeMinor = 31000000, .netWorthMinor = 61500000,
                .note = "买房首付 80 万另计"});
  const DateTime thisMonth = monthStart(clock::now());
  int64_t worth = 61500000;
  // For months that fall in this year, net worth grows by 850000 - back * 120000: back 5 adds
  // 250000 (61750000), back 4 adds 370000, and so on up to back 1, which adds 730000 and ends at
  // 63950000. Expenses run from 1550000 down to 1350000.
  for (int back = 5; back >= 1; --back) {
    const DateTime m = addMonths(thisMonth, -back);
    // Months that fall in last year are skipped before the increment, so early in the year fewer
    // rows are saved and worth grows only over the saved months.
    if (m.year() != year) continue;
    worth += 850000 - back * 120000;
    records.save(ledger, monthKey(m),
                 {.expenseMinor = 1300000 + back * 50000, .incomeMinor = 2600000, .netWorthMinor = worth});
  }
  InvestmentPnlRepository pnls(testing::stateDb(state));
  // The note defaults to nullopt, and the principal may be nullopt, as in the bank row.
  auto add = [&](int y, const char* channel, const char* cls, int64_t pnl, std::optional<int64_t> principal,
                 std::optional<std::string> note = std::nullopt) {
    pnls.save({.assetClass = cls, .channel = channel, .ledgerId = ledger, .note = note, .pnlMinor = pnl,
               .principalMinor = principal, .year = y});
  };
  // Rows with a loss are mixed in with rows with a gain, spread over the last two years.
  add(year - 1, "支付宝 / 天天基金等基金平台", "指数基金", 1860000, 12000000, "定投沪深 300，跌 15% 时加仓一次");
  add(year - 1, "A 股券商", "个股", -420000, 5000000, "追高买入，股价跌 20% 时害怕全部卖出");
  add(year - 1, "银行 App", "存款 / 银行理财", 95000, std::nullopt);
  add(year - 2, "港美股券商（如盈透）", "海外资产", 720000, 6000000);
  add(year - 2, "加密货币交易所", "数字货币", -310000, 1000000, "仓位过重");
}

std::vector<StandaloneShot> recordWidgetShots() {
  return {
      {"tab-asset-records-month",
       [](AppState& s) -> QWidget* {
         // Month mode and the current year make the tab show the monthly rows seeded for this
         // year.
         s.get(assetModeProvider)->set(AssetMode::month);
         s.get(assetYearProvider)->set(clock::now().year());
         return new AssetRecordsTab(s);
       }},
      {"tab-asset-records-year",
       [](AppState& s) -> QWidget* {
         // The third lambda switches back to month mode after the shot, because the mode lives in
         // the shared state and later shots would otherwise open in year mode.
         s.get(assetModeProvider)->set(AssetMode::year);
         return new AssetRecordsTab(s);
       },
       [](AppState& s) { s.get(assetModeProvider)->set(AssetMode::month); }},
      {"tab-investment-pnls", [](AppState& s) -> QWidget* { return new InvestmentPnlsTab(s); }},
  };
}

// The optional third lambda acts on the opened dialog, and its result is what it returns once it
// has acted.
std::vector<DialogShot> recordDialogShots() {
  return {
      {"dialog-asset-record-new",
       [](QWidget* w, AppState& s) {
         // A new record for the current month's key, with no existing record.
         showAssetRecordDialog(w, s, monthKey(clock::now()), std::nullopt);
       },
       [](QWidget* dlg) { return qobject_cast<AssetRecordDialog*>(dlg)->filled(); }},
      {"dialog-asset-record-edit",
       [](QWidget* w, AppState& s) {
         // This period string matches the key fillRecordSamples saves for last year, so
         // recordOfPeriod finds that record and its note.
         const std::string period = std::to_string(clock::now().year() - 1);
         const auto records = AssetRecordRepository(testing::stateDb(s)).list(currentLedger(s));
         showAssetRecordDialog(w, s, period, recordOfPeriod(records, period));
       }},
      {"dialog-asset-record-messages",
       [](QWidget* w, AppState& s) { showAssetRecordDialog(w, s, "2099-01", std::nullopt); },
       [](QWidget* dlg) {
         // A negative income and a non-numeric expense are entered and then saved, so the dialog
         // shows its validation messages in the shot.
         auto* d = qobject_cast<AssetRecordDialog*>(dlg);
         d->incomeField()->setText(QStringLiteral("-5"));
         d->expenseField()->setText(QStringLiteral("三千"));
         d->save();
         return true;
       }},
      {"picker-asset-year", [](QWidget* w, AppState&) { pickAssetYear(w, clock::now().year()); }},
      {"dialog-investment-pnl-new", [](QWidget* w, AppState& s) { showInvestmentPnlDialog(w, s); }},
      {"dialog-investment-pnl-edit", [](QWidget* w, AppState& s) { showInvestmentPnlDialog(w, s, firstPnl(s)); }},
      {"dialog-investment-pnl-messages", [](QWidget* w, AppState& s) { showInvestmentPnlDialog(w, s); },
       [](QWidget* dlg) {
         auto* d = qobject_cast<InvestmentPnlDialog*>(dlg);
         // A negative principal, saved at once, brings up the P&L dialog's messages.
         d->principalField()->setText(QStringLiteral("-10"));
         d->save();
         return true;
       }},
      {"menu-investment-pnl-channel-presets", [](QWidget* w, AppState& s) { showInvestmentPnlDialog(w, s); },
       [](QWidget* dlg) {
         auto* d = qobject_cast<InvestmentPnlDialog*>(dlg);
         QMenu* menu = need(need(d, "P&L dialog")->presetMenu(d->channelField()), "channel presets");
         // If the preset menu isn't open yet, the field's action whose tooltip matches the preset
         // chooser is triggered to open it.
         if (!menu->isVisible()) {
           for (QAction* a : d->channelField()->edit()->actions())
             if (a->toolTip() == QStringLiteral("选择预设")) a->trigger();
         }
         // The result is whether the menu is showing, so it is false if no matching action opened
         // it.
         return menu->isVisible();
       }},
  };
}

}  // namespace shots
