#pragma once
// The overview ("/overview"): the month at a glance for the current ledger: goal progress, four
// key figures, the monthly review prompt, this month's budgets and latest transactions. It only
// reads; its one write is the reviewed month.
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vellumar {

class AppState;
class GoalProgressCard;

class OverviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit OverviewPage(AppState& state, QWidget* parent = nullptr);
  QPushButton* addButton() const { return add_; }
  GoalProgressCard* goalCard() const { return goals_; }
  // How often the cards below the goals were built (for tests).
  int builds() const { return builds_; }

 private:
  void rebuild();

  AppState& state_;
  QLabel* title_ = nullptr;
  QPushButton* add_;
  GoalProgressCard* goals_;
  QVBoxLayout* column_;
  QWidget* cards_ = nullptr;
  int builds_ = 0;
};

}  // namespace vellumar
