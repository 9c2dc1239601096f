#pragma once
// The cards of the overview page below the goals: the monthly review prompt, this month's
// budgets and this month's latest transactions, and the card heading they share.
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "core/db/tables/transactions.h"
#include "features/category/domain/category_tree.h"
#include "features/report/domain/report_calc.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vellumar {

// A heading row: the title in the medium title style, a flexible space, the text button.
class CardTitle : public QWidget {
  Q_OBJECT
 public:
  CardTitle(const QString& title, QPushButton* action, QWidget* parent = nullptr);
};

// The prompt to review the month (tinted, with "去盘点" and "标记已盘点"), or its reviewed form.
class MonthlyReviewCard : public QFrame {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> goReview, openAdvisor, markReviewed;
  };
  MonthlyReviewCard(bool reviewed, const QString& monthKey, Actions actions, QWidget* parent = nullptr);
  bool reviewed() const { return reviewed_; }
  QString text() const;

 private:
  bool reviewed_;
  QLabel* text_;
};

// "本月预算": one row and one bar per budget, or "还没有设置预算"; "出错了：" + `error` instead when the
// budgets could not be computed.
class BudgetProgressCard : public QFrame {
  Q_OBJECT
 public:
  BudgetProgressCard(const std::vector<BudgetProgress>& budgets, std::function<void()> openSettings,
                     const QString& error = {}, QWidget* parent = nullptr);
};

// "本月最近流水": one dense row per transaction (a click edits it), or "本月还没有流水".
class RecentTxCard : public QFrame {
  Q_OBJECT
 public:
  RecentTxCard(const std::vector<TxRecord>& transactions, const std::optional<CategoryTree>& tree,
               std::function<void(const TxRecord&)> open, std::function<void()> openAll, QWidget* parent = nullptr);
};

}  // namespace vellumar
