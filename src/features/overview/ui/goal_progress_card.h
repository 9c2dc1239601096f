#pragma once
// "财务目标进度": one row per goal of the profile with an amount and a horizon, showing how far the
// financial base has come, the returns the goal still needs and where its track says the base
// should be. It keeps showing the last board while a new one is computed or after a failure; a
// failure before any board shows "出错了：" and the error.
#include <QFrame>
#include <QString>

#include <optional>

#include "features/overview/domain/goal_progress.h"

class QLabel;
class QVBoxLayout;

namespace vellumar {

class AppState;

class GoalRow : public QFrame {
  Q_OBJECT
 public:
  GoalRow(AppState& state, const GoalProgress& progress, QWidget* parent = nullptr);
  const GoalProgress& progress() const { return progress_; }
  // Runs the reset button.
  void resetBaseline();

 private:
  AppState& state_;
  GoalProgress progress_;
};

class GoalProgressCard : public QFrame {
  Q_OBJECT
 public:
  explicit GoalProgressCard(AppState& state, QWidget* parent = nullptr);
  // The board shown, or none while the progress bar or the error shows.
  const std::optional<GoalBoard>& shownBoard() const { return shown_; }

 private:
  void rebuild();

  AppState& state_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_;
  std::optional<GoalBoard> shown_;
};

}  // namespace vellumar
