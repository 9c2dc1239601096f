#pragma once
// The AI advisor's page at "/advisor": a tab bar over the five tabs ("生成快照", "建议存档",
// "行动清单", "理财偏好", "AI 模型"), each built when first shown and then kept built while the
// page is shown, the selected one in step with advisorTabProvider, so openAdviceSession and
// openSessionActions switch it. The tabs come from the one list in app/pages.cpp; a tab without a
// screen yet shows the page's empty state.
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QTabBar;

namespace vellumar {

class AppState;
class TabContent;

struct AdvisorTab {
  QString label;
  // Nothing: the tab shows the page's empty state.
  std::function<QWidget*(AppState&)> make;
};

// The page's empty state, for a tab whose screen is not there yet.
QWidget* advisorTabPlaceholder(QWidget* parent = nullptr);

class AdvisorPage : public QWidget {
  Q_OBJECT
 public:
  AdvisorPage(AppState& state, const std::vector<AdvisorTab>& tabs, QWidget* parent = nullptr);
  QTabBar* tabBar() const { return tabBar_; }
  TabContent* content() const { return content_; }
  // The screen of the tab at the index (built now when it was not yet).
  QWidget* tab(int index) const;

 private:
  QTabBar* tabBar_;
  TabContent* content_;
};

}  // namespace vellumar
