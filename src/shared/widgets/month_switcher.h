#pragma once
// Chooses a month: "上个月" chevron, the month key (click: this month), "下个月" chevron.
#include <QWidget>

#include <functional>

#include "core/utils/date_time.h"

class QPushButton;
class QToolButton;

namespace vellumar {

class MonthSwitcher : public QWidget {
  Q_OBJECT
 public:
  using Handler = std::function<void(const DateTime&)>;
  MonthSwitcher(const DateTime& month, Handler onChanged, QWidget* parent = nullptr);
  void setMonth(const DateTime& month);
  const DateTime& month() const { return month_; }

  QToolButton* previousButton() const { return prev_; }
  QPushButton* monthButton() const { return current_; }
  QToolButton* nextButton() const { return next_; }

 private:
  DateTime month_;
  Handler onChanged_;
  QToolButton* prev_;
  QPushButton* current_;
  QToolButton* next_;
};

}  // namespace vellumar
