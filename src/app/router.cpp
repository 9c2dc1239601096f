/*
 * Holds the fixed list of eight destinations and the rules for the rail order: it parses the saved
 * comma-joined text, moves one entry, and writes the order back as text. It also finds which
 * destination a location selects and defines the placeholder page. The Router keeps the current
 * location, accepts only the exact paths of the default list, and signals only real changes.
 */
#include "app/router.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/utils/text.h"

namespace vellumar {

const std::vector<AppDestination>& defaultDestinations() {
  static const std::vector<AppDestination> list = {
      {"/accounts", "账户", "account_balance_wallet_outlined", "account_balance_wallet"},
      {"/reports", "报表", "insert_chart_outlined", "insert_chart"},
      {"/overview", "总览", "dashboard_outlined", "dashboard"},
      {"/transactions", "流水", "receipt_long_outlined", "receipt_long"},
      {"/trades", "交易", "swap_vert_outlined", "swap_vert"},
      {"/memos", "日记", "edit_note_outlined", "edit_note"},
      {"/advisor", "AI 顾问", "psychology_outlined", "psychology"},
      {"/settings", "设置", "settings_outlined", "settings"},
  };
  return list;
}

std::vector<AppDestination> orderedDestinations(const std::optional<std::string>& saved) {
  const auto& defaults = defaultDestinations();
  // Absent or blank text gives the default order.
  if (!saved || text::trim(*saved).empty()) return defaults;
  // Each matched destination is reset, so a repeated path finds nothing the second time. For
  // example, "/trades, /accounts,/trades,/x" gives trades and accounts, then reports, overview,
  // transactions, memos, advisor and settings in default order.
  std::vector<std::optional<AppDestination>> left(defaults.begin(), defaults.end());
  std::vector<AppDestination> result;
  for (const std::string& part : text::split(*saved, ",")) {
    const QString path = QString::fromStdString(text::trim(part));
    for (auto& d : left) {
      if (d && d->path == path) {
        result.push_back(*d);
        d.reset();
        break;
      }
    }
  }
  for (auto& d : left)
    if (d) result.push_back(*d);
  return result;
}

std::vector<AppDestination> reorderDestinations(std::vector<AppDestination> list, int oldIndex, int newIndex) {
  if (oldIndex < 0 || oldIndex >= int(list.size())) return list;
  newIndex = std::clamp(newIndex, 0, int(list.size()));
  AppDestination moved = list[oldIndex];
  list.erase(list.begin() + oldIndex);
  // Removing the entry first shifts the later places down by one. With oldIndex 1 and newIndex 4,
  // the entry is reinserted at 3, just before the entry that was at 4. A newIndex equal to the
  // size moves the entry to the end.
  const int at = oldIndex < newIndex ? newIndex - 1 : newIndex;
  list.insert(list.begin() + at, moved);
  return list;
}

std::string navOrderText(const std::vector<AppDestination>& list) {
  std::vector<std::string> paths;
  for (const auto& d : list) paths.push_back(d.path.toStdString());
  // The text reads back through orderedDestinations to the same order.
  return text::join(paths, ",");
}

int selectedDestination(const std::vector<AppDestination>& list, const QString& location) {
  for (int i = 0; i < int(list.size()); ++i)
    if (location.startsWith(list[i].path)) return i;
  return -1;
}

PlaceholderPage::PlaceholderPage(const QString& label, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 20, 24, 16);
  auto* title = new QLabel(label, this);
  title->setProperty("role", "headlineSmall");
  title->setTextFormat(Qt::PlainText);
  auto* body = new QLabel(QStringLiteral("开发中"), this);
  body->setProperty("role", "bodyMedium");
  col->addWidget(title, 0, Qt::AlignLeft);
  col->addWidget(body, 0, Qt::AlignLeft);
  col->addStretch(1);
}

// The first location is set here without emitting locationChanged.
Router::Router(QObject* parent) : QObject(parent), location_(QString::fromLatin1(kInitialLocation)) {}

void Router::go(const QString& path) {
  bool known = false;
  // Only an exact path of the default list is accepted, so a sub-path such as "/settings/fx" is
  // ignored.
  for (const auto& d : defaultDestinations()) known = known || d.path == path;
  if (!known || path == location_) return;
  location_ = path;
  emit locationChanged(location_);
}

}  // namespace vellumar
