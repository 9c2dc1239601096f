// The charts' own library as the window loads it: data/app_charts.so opens beside the window's
// library, which it needs, and builds each chart of the reports with Qt Charts. (This binary links
// the charts itself, so its screens never go through the library: it is opened here by hand.)
#include "features/report/ui/chart_kit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vellumar {
namespace {

TEST(ChartKitTest, TheChartsLibraryBuildsEachChart) {
  const std::string path = VELLUMAR_BUILD_DIR "/data/app_charts.so";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not built";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* entry = reinterpret_cast<const ChartKit* (*)()>(dlsym(library, "vellumar_chart_kit"));
  ASSERT_NE(entry, nullptr) << "app_charts.so shows no vellumar_chart_kit";
  const ChartKit* kit = entry();
  ASSERT_NE(kit, nullptr);

  const QStringList months = {QStringLiteral("2026-01"), QStringLiteral("2026-02"), QStringLiteral("2026-03")};
  const std::vector<int64_t> income = {120000, 95000, 0}, expense = {80000, 101000, 4500};
  const std::vector<int64_t> net = {40000, -6000, -4500};
  struct Case {
    const char* className;
    void* constructor;
    std::function<QWidget*()> make;
  };
  const std::vector<Case> cases = {
      {"vellumar::IncomeExpenseBars", reinterpret_cast<void*>(kit->incomeExpenseBars),
       [&] { return kit->incomeExpenseBars(months, income, expense); }},
      {"vellumar::SurplusBars", reinterpret_cast<void*>(kit->surplusBars),
       [&] { return kit->surplusBars(months, net, QStringLiteral("结余")); }},
      {"vellumar::MonthlyLine", reinterpret_cast<void*>(kit->monthlyLine),
       [&] { return kit->monthlyLine(months, net, QStringLiteral("净资产"), 1, true); }},
      {"vellumar::ShareDonut", reinterpret_cast<void*>(kit->shareDonut),
       [&] { return kit->shareDonut({{"餐饮", 30000}, {"交通", 10000}}, {"75%", "25%"}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    // The constructor is the library's own, not this binary's copy of the charts.
    Dl_info where{};
    ASSERT_NE(dladdr(c.constructor, &where), 0);
    EXPECT_EQ(std::filesystem::path(where.dli_fname).filename(), "app_charts.so");
    std::unique_ptr<QWidget> chart(c.make());
    ASSERT_NE(chart, nullptr);
    EXPECT_STREQ(chart->metaObject()->className(), c.className);
    // Drawn by Qt Charts: a chart view inside, and a picture with more than the background in it.
    EXPECT_NE(chart->findChild<QGraphicsView*>(), nullptr);
    chart->resize(480, 300);
    const QImage picture = chart->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3)
      for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 4u);
  }
}

}  // namespace
}  // namespace vellumar
