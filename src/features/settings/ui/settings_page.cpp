#include "features/settings/ui/settings_page.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include <map>
#include <utility>

#include "app/router.h"
#include "shared/widgets/page_frame.h"

namespace vellumar {

namespace {

std::multimap<int, std::pair<QString, SettingsTabFactory>>& tabRegistry() {
  static std::multimap<int, std::pair<QString, SettingsTabFactory>> tabs;
  return tabs;
}

const bool kRegistered = registerPage(QStringLiteral("/settings"), [](AppState& s) { return new SettingsPage(s); });

}  // namespace

bool registerSettingsTab(int order, const QString& label, SettingsTabFactory factory) {
  tabRegistry().emplace(order, std::make_pair(label, std::move(factory)));
  return true;
}

SettingsPage::SettingsPage(AppState& state, QWidget* parent) : QWidget(parent) {
  (void)kRegistered;
  tabs_ = new QTabWidget;
  tabs_->setDocumentMode(true);
  for (const auto& [order, tab] : tabRegistry()) tabs_->addTab(tab.second(state), tab.first);
  auto* frame = new PageFrame(QStringLiteral("设置"), {}, nullptr, tabs_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
}

}  // namespace vellumar
