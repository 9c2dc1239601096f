#include "features/settings/ui/settings_page.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "shared/widgets/page_frame.h"

namespace vellumar {

SettingsPage::SettingsPage(AppState& state, const std::vector<SettingsTab>& tabs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsPage"));
  tabs_ = new QTabWidget;
  tabs_->setDocumentMode(true);
  for (const SettingsTab& tab : tabs) tabs_->addTab(tab.make(state), tab.label);
  auto* frame = new PageFrame(QStringLiteral("设置"), {}, nullptr, tabs_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
}

}  // namespace vellumar
