#include "features/report/ui/chart_kit.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "core/errors.h"

// Defined by report_charts.cpp. Where that is not linked in (the window's library) the reference
// is left null, and the charts come from their own library.
extern "C" __attribute__((weak, visibility("hidden"))) const vellumar::ChartKit* vellumar_chart_kit();

namespace vellumar {

namespace {

const char* const kChartsLibrary = "app_charts.so";

const ChartKit* loadKit() {
  if (vellumar_chart_kit) return vellumar_chart_kit();
  // Beside the library this code is in (data/app_ui.so).
  std::string path = kChartsLibrary;
  Dl_info self{};
  if (dladdr(reinterpret_cast<const void*>(&loadKit), &self) && self.dli_fname) {
    const std::string own = self.dli_fname;
    const auto slash = own.rfind('/');
    if (slash != std::string::npos) path = own.substr(0, slash + 1) + kChartsLibrary;
  }
  const ChartKit* kit = nullptr;
  if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (auto* entry = reinterpret_cast<const ChartKit* (*)()>(dlsym(library, "vellumar_chart_kit"))) kit = entry();
  }
  if (!kit) {
    const char* why = dlerror();
    std::fprintf(stderr, "vellumar: cannot load the charts (%s): %s\n", path.c_str(), why ? why : "no entry");
    throw StateError("图表无法载入");
  }
  return kit;
}

// Loaded once; a load that failed is tried again by the next chart.
const ChartKit& kit() {
  static const ChartKit* loaded = nullptr;
  if (!loaded) loaded = loadKit();
  return *loaded;
}

}  // namespace

QWidget* makeIncomeExpenseBars(const QStringList& months, const std::vector<int64_t>& income,
                               const std::vector<int64_t>& expense) {
  return kit().incomeExpenseBars(months, income, expense);
}

QWidget* makeSurplusBars(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title) {
  return kit().surplusBars(labels, amounts, title);
}

QWidget* makeMonthlyLine(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title,
                         int labelInterval, bool showDots) {
  return kit().monthlyLine(labels, amounts, title, labelInterval, showDots);
}

QWidget* makeShareDonut(const std::vector<std::pair<std::string, int64_t>>& items,
                        const std::vector<std::string>& percents) {
  return kit().shareDonut(items, percents);
}

}  // namespace vellumar
