#include "features/ai_advisor/ui/advisor_page.h"

#include <QTabBar>
#include <QVBoxLayout>

#include "features/ai_advisor/providers/advisor_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/tab_content.h"

namespace vellumar {

QWidget* advisorTabPlaceholder(QWidget* parent) {
  auto* hint = new EmptyHint(QStringLiteral("这里的内容还在准备中"), QStringLiteral("hourglass_empty"), parent);
  hint->setObjectName(QStringLiteral("advisorTabPlaceholder"));
  return hint;
}

AdvisorPage::AdvisorPage(AppState& state, const std::vector<AdvisorTab>& tabs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("advisorPage"));
  auto* selected = state.get(advisorTabProvider);
  tabBar_ = new PageTabBar("advisorTabs");
  std::vector<TabContent::Page> screens;
  for (const AdvisorTab& t : tabs) {
    tabBar_->addTab(t.label);
    screens.push_back({t.label, [&state, make = t.make]() -> QWidget* {
                         return make ? make(state) : advisorTabPlaceholder();
                       }});
  }
  const int start = selected->valueOr(0);
  if (start >= 0 && start < tabBar_->count()) tabBar_->setCurrentIndex(start);
  // Only the tab shown is built now; each other one when it is first picked.
  content_ = new TabContent(tabBar_, std::move(screens));
  // The user's choice goes into the state, so the page opens on it again after leaving.
  connect(tabBar_, &QTabBar::currentChanged, this, [&state](int index) {
    if (index >= 0) state.get(advisorTabProvider)->set(index);
  });
  // And a call of openAdviceSession or openSessionActions moves the bar.
  onProvidersChanged(this, {selected}, [this, selected] {
    const int index = selected->valueOr(0);
    if (index != tabBar_->currentIndex() && index >= 0 && index < tabBar_->count()) tabBar_->setCurrentIndex(index);
  });
  auto* frame = new PageFrame(QStringLiteral("AI 顾问"), {}, tabBar_, content_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
}

QWidget* AdvisorPage::tab(int index) const { return content_->page(index); }

}  // namespace vellumar
