// The reminders tab: the unsupported state of this platform, and with the export supported (an
// exporter of the test's own, writing into a temporary folder) the fields, the switch and
// "立即导出".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "features/settings/data/watchlist_exporter.h"
#include "features/settings/domain/watchlist_form.h"
#include "features/settings/ui/reminders_tab.h"
#include "settings_ui_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

namespace fs = std::filesystem;

// Adds to the shared settings fixture the means to turn the watchlist export on and to read back,
// straight from the state database, what the tab stored.
class RemindersTabTest : public testing::SettingsUiTest {
 protected:
  // Swaps the exporter behind watchlistExporterProvider for a WindowWatchlist whose hooks report
  // support and aim it at an "icloud" folder under the temporary directory; the tests call it
  // before building the tab, since the tab's supported state and path label come from this
  // exporter.
  void supportOn() {
    WatchlistExporterHooks hooks;
    hooks.isSupported = [] { return true; };
    hooks.folder = [this] { return std::optional<std::string>((dir / "icloud").string()); };
    state->get(watchlistExporterProvider)->set(std::make_shared<WindowWatchlist>(hooks));
  }
  // Uses a fresh SettingsRepository on each call, so the read sees whatever the tab wrote before
  // settle() returned; nullopt means the key was never stored.
  std::optional<std::string> setting(const char* key) { return SettingsRepository(testing::stateDb(*state)).get(key); }
  // Collects every app_settings row whose key begins with "watchlist", keyed by name, so one
  // before-and-after comparison can show that no watchlist setting changed.
  std::map<std::string, std::string> watchlistSettings() {
    std::map<std::string, std::string> out;
    auto st = testing::stateDb(*state).prepare("SELECT key, value FROM app_settings WHERE key LIKE 'watchlist%'");
    while (st.step()) out[st.columnText(0)] = st.columnText(1);
    return out;
  }
};

TEST_F(RemindersTabTest, ThisPlatformShowsTheUnsupportedStateAndWritesNothing) {
  // The checks below hold only where the export is unsupported.
  if (watchlistExportSupported()) GTEST_SKIP() << "the export is supported here";
  // Storing the enabled setting first means the disabled controls and the silent passes below
  // can't be put down to the export simply being off.
  SettingsRepository(testing::stateDb(*state)).set(kWatchlistExportKey, "on");
  // Taken after the "on" write, so the comparison below fails only on writes made by the tab or
  // the passes.
  const auto before = watchlistSettings();
  auto* tab = show(new RemindersTab(*state));
  EXPECT_FALSE(tab->supported());
  ASSERT_TRUE(tab->unsupportedLabel());
  EXPECT_EQ(tab->unsupportedLabel()->text(), QStringLiteral("仅 macOS"));
  EXPECT_FALSE(tab->exportSwitch()->isEnabled());
  EXPECT_FALSE(tab->movePctField()->isEnabled());
  EXPECT_FALSE(tab->remindDaysField()->isEnabled());
  EXPECT_FALSE(tab->reviewDayField()->isEnabled());
  EXPECT_FALSE(tab->exportButton()->isEnabled());
  // Without support no path label is made at all, so the accessor gives null rather than a hidden
  // label.
  EXPECT_FALSE(tab->pathLabel());
  EXPECT_EQ(tab->statusLabel()->text(), QStringLiteral("最近导出：尚未导出"));
  // Both kinds of pass end at once: no file, no setting touched.
  exportWatchlist(*state, WatchlistPass::ifEnabled);
  exportWatchlist(*state, WatchlistPass::now);
  // Waits for queued writes, so any setting a pass had scheduled would show up in the comparison.
  state->settleWrites();
  EXPECT_EQ(watchlistSettings(), before);
  // The exporter's own counter shows that no file write was even tried.
  EXPECT_EQ(watchlistExporter(*state).writes(), 0);
}

TEST_F(RemindersTabTest, StoredValuesFillTheFieldsAndABadOneGivesTheDefaults) {
  SettingsRepository settings(testing::stateDb(*state));
  // Stored without spaces; the field shows it as "7, 1".
  settings.set(kWatchlistRemindDaysKey, "7,1");
  settings.set(kWatchlistDailyMovePctKey, "8");
  settings.set(kWatchlistMonthlyReviewDayKey, "15");
  {
    // This tab lives only in the block, so it is gone before the bad value is written and the
    // second tab reads the store afresh.
    RemindersTab tab(*state);
    settle();
    EXPECT_EQ(tab.movePctField()->text(), QStringLiteral("8"));
    EXPECT_EQ(tab.remindDaysField()->text(), QStringLiteral("7, 1"));
    EXPECT_EQ(tab.reviewDayField()->text(), QStringLiteral("15"));
  }
  // With a daily move of 0 stored, the second tab shows the percentage back at 5 and the review
  // day back at 1, though only the percentage was bad; the remind days read "7, 1" in both tabs.
  writeSettingAsFound(*state, kWatchlistDailyMovePctKey, "0");
  RemindersTab tab(*state);
  settle();
  EXPECT_EQ(tab.movePctField()->text(), QStringLiteral("5"));
  EXPECT_EQ(tab.remindDaysField()->text(), QStringLiteral("7, 1"));
  EXPECT_EQ(tab.reviewDayField()->text(), QStringLiteral("1"));
}

TEST_F(RemindersTabTest, SwitchingOnWithABadReviewDayIsRefused) {
  supportOn();
  auto* tab = show(new RemindersTab(*state));
  ASSERT_TRUE(tab->supported());
  EXPECT_FALSE(tab->unsupportedLabel());
  ASSERT_TRUE(tab->pathLabel());
  EXPECT_TRUE(tab->pathLabel()->text().startsWith(QStringLiteral("导出路径：")));
  EXPECT_TRUE(tab->pathLabel()->text().endsWith(QStringLiteral("/watchlist.json")));
  // 32 is past the 1 to 31 range that the toast names.
  tab->reviewDayField()->setText(QStringLiteral("32"));
  tab->exportSwitch()->click();
  settle();
  EXPECT_EQ(toast(), QStringLiteral("每月复盘日请填 1 到 31"));
  // A refused switch stores no export key, unchecks itself again and writes no file.
  EXPECT_FALSE(setting(kWatchlistExportKey));
  EXPECT_FALSE(tab->exportSwitch()->isChecked());
  EXPECT_FALSE(fs::exists(dir / "icloud" / "watchlist.json"));
}

TEST_F(RemindersTabTest, SwitchingOnStoresTheFieldsAndExports) {
  supportOn();
  auto* tab = show(new RemindersTab(*state));
  // Ideographic comma, full-width comma and space all separate entries; the stored form below is
  // "30,7,1,0" with plain commas, and the 0 is kept.
  tab->remindDaysField()->setText(QStringLiteral("30、7，1 0"));
  tab->exportSwitch()->click();
  settle();
  EXPECT_EQ(setting(kWatchlistExportKey), std::optional<std::string>("on"));
  EXPECT_EQ(setting(kWatchlistRemindDaysKey), std::optional<std::string>("30,7,1,0"));
  EXPECT_TRUE(fs::exists(dir / "icloud" / "watchlist.json"));
  EXPECT_TRUE(tab->exportSwitch()->isChecked());
  // The "20" that opens a stored export time shows the label no longer reads "never exported".
  EXPECT_TRUE(tab->statusLabel()->text().startsWith(QStringLiteral("最近导出：20"))) << qPrintable(tab->statusLabel()->text());
  // Enter in a field stores it and runs a pass.
  tab->movePctField()->setText(QStringLiteral("abc"));
  // An unparsable value toasts and leaves the stored percentage at the 5 that switching on had
  // stored.
  QTest::keyClick(tab->movePctField(), Qt::Key_Return);
  settle();
  EXPECT_EQ(toast(), QStringLiteral("单日波动阈值请填正整数"));
  EXPECT_EQ(setting(kWatchlistDailyMovePctKey), std::optional<std::string>("5"));
  tab->movePctField()->setText(QStringLiteral("9"));
  QTest::keyClick(tab->movePctField(), Qt::Key_Return);
  settle();
  EXPECT_EQ(setting(kWatchlistDailyMovePctKey), std::optional<std::string>("9"));
}

TEST_F(RemindersTabTest, ExportNowToastsAndTheStatusShowsTheLastError) {
  supportOn();
  auto* tab = show(new RemindersTab(*state));
  // Written after the tab is built, so the label must pick these values up through the change
  // pipeline when settle() runs.
  SettingsRepository(testing::stateDb(*state)).set(kWatchlistLastExportAtKey, "2026-03-14T09:00:00+08:00");
  SettingsRepository(testing::stateDb(*state)).set(kWatchlistLastExportErrorKey, "写入清单失败（13）");
  settle();
  // Time and error are joined by a full-width semicolon, each after its own caption.
  EXPECT_EQ(tab->statusLabel()->text(), QStringLiteral("最近导出：2026-03-14T09:00:00+08:00；最近错误：写入清单失败（13）"));
  tab->exportButton()->click();
  settle();
  EXPECT_EQ(toast(), QStringLiteral("已导出监控清单"));
  EXPECT_TRUE(fs::exists(dir / "icloud" / "watchlist.json"));
  // A successful pass clears the stored error, so the label drops its error part.
  EXPECT_FALSE(tab->statusLabel()->text().contains(QStringLiteral("最近错误")));
  // After the pass the button has its own text again and is enabled.
  EXPECT_EQ(tab->exportButton()->text(), QStringLiteral("立即导出"));
  EXPECT_TRUE(tab->exportButton()->isEnabled());
  // A failed pass: its stored error is the toast.
  fs::remove_all(dir / "icloud");
  // A regular file where the folder should be makes the export's write fail.
  std::ofstream(dir / "icloud") << "a file in the folder's place";
  tab->exportButton()->click();
  settle();
  EXPECT_TRUE(toast().startsWith(QStringLiteral("写入清单失败"))) << qPrintable(toast());
  EXPECT_TRUE(tab->statusLabel()->text().contains(QStringLiteral("；最近错误：写入清单失败")));
}

TEST(WatchlistStatusText, LastExportAndError) {
  EXPECT_EQ(watchlistStatusText({}, {}), QStringLiteral("最近导出：尚未导出"));
  // A timestamp of only spaces counts as none, and a blank error adds nothing.
  EXPECT_EQ(watchlistStatusText(QStringLiteral("  "), QStringLiteral(" ")), QStringLiteral("最近导出：尚未导出"));
  // The error is trimmed: " E " shows as "E".
  EXPECT_EQ(watchlistStatusText(QStringLiteral("T"), QStringLiteral(" E ")), QStringLiteral("最近导出：T；最近错误：E"));
}

}  // namespace
}  // namespace vellumar
