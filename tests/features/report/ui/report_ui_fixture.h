#pragma once
// The report screens over a real ledger file: rows written through the fixture's own connection
// (as another program would), then announced to the window; the clock at 2026-12-15 in
// Asia/Shanghai.
#include <QApplication>
#include <QLabel>

#include "core/money/money.h"
#include "core/utils/clock.h"
#include "features/report/report_fixture.h"
#include "shared/widgets/async_view.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar::testing {

class ReportUiTest : public ReportDbTest {
 protected:
  void SetUp() override {
    ReportDbTest::SetUp();
    state = AppState::open(path(), false);
  }
  void TearDown() override {
    QApplication::processEvents();
    state.reset();
    privacyModeOn = false;
    ReportDbTest::TearDown();
  }
  void refresh() {
    testing::stateDb(*state).markAllTablesChanged();
    state->flushChanges();
  }
  void assetDay(const std::string& d, int64_t assets, int64_t liabilities, const std::string& accountsJson = "[]",
                const std::string& missingFx = "") {
    db::upsert(*db, AssetDailyCompanion()
                        .set(&AssetDay::ledgerId, ledger)
                        .set(&AssetDay::day, d)
                        .set(&AssetDay::baseCurrency, std::string("CNY"))
                        .set(&AssetDay::assetsMinor, assets)
                        .set(&AssetDay::liabilitiesMinor, liabilities)
                        .set(&AssetDay::netMinor, assets - liabilities)
                        .set(&AssetDay::accountsJson, accountsJson)
                        .set(&AssetDay::missingFx, missingFx));
  }
  // The text of the empty hint the view shows, or empty.
  static QString emptyText(AsyncView* view) {
    if (!view->dataView()) return {};
    auto* l = view->dataView()->findChild<QLabel*>(QStringLiteral("emptyHintText"));
    return l ? l->text() : QString();
  }

  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 15, 18, 0)};
  std::unique_ptr<AppState> state;
};

}  // namespace vellumar::testing
