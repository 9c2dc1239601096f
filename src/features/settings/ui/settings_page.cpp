#include "features/settings/ui/settings_page.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

#include "shared/widgets/page_frame.h"
#include "shared/widgets/tab_content.h"
#include "shared/state/screen_error.h"

namespace vellumar {

namespace {

// A tab that cannot be built shows its error in its place; the other tabs still work.
QWidget* buildTab(const SettingsTab& tab, AppState& state) {
  try {
    return tab.make(state);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: settings tab %s failed: %s\n", qPrintable(tab.label), e.what());
    auto* error = new QLabel(QStringLiteral("出错了：") + screenErrorText(e));
    error->setAlignment(Qt::AlignCenter);
    return error;
  }
}

}  // namespace

SettingsPage::SettingsPage(AppState& state, const std::vector<SettingsTab>& tabs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsPage"));
  bar_ = new PageTabBar("settingsTabBar");
  std::vector<TabContent::Page> pages;
  for (const SettingsTab& tab : tabs) {
    bar_->addTab(tab.label);
    labels_ << tab.label;
    pages.push_back({tab.label, [&state, tab] { return buildTab(tab, state); }});
  }
  bar_->setCurrentIndex(0);
  // Only the first tab is built now; each other one when it is first picked.
  content_ = new TabContent(bar_, std::move(pages));
  auto* frame = new PageFrame(QStringLiteral("设置"), {}, bar_, content_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
}

QWidget* SettingsPage::tab(const QString& label) const {
  const int index = labels_.indexOf(label);
  return index >= 0 ? content_->page(index) : nullptr;
}

}  // namespace vellumar
