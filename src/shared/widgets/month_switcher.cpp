/*
 * A row of a previous chevron, a month button and a next chevron that only asks for a month
 * through onChanged and never changes its own. The owner answers by calling setMonth, which stores
 * the month and relabels the middle button with its monthKey.
 */
#include "shared/widgets/month_switcher.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"

namespace vellumar {

MonthSwitcher::MonthSwitcher(const DateTime& month, Handler onChanged, QWidget* parent)
    : QWidget(parent), month_(month), onChanged_(std::move(onChanged)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  prev_ = new QToolButton(this);
  prev_->setIcon(materialIcon(QStringLiteral("chevron_left"), &ColorScheme::onSurfaceVariant));
  setIconAction(prev_, QStringLiteral("上个月"));
  current_ = new QPushButton(this);
  current_->setProperty("role", "monthButton");
  next_ = new QToolButton(this);
  next_->setIcon(materialIcon(QStringLiteral("chevron_right"), &ColorScheme::onSurfaceVariant));
  setIconAction(next_, QStringLiteral("下个月"));
  row->addWidget(prev_);
  row->addWidget(current_);
  row->addWidget(next_);
  connect(prev_, &QToolButton::clicked, this, [this] {
    // month_ stays unchanged until setMonth, so two clicks before the owner answers both ask for
    // the same month.
    if (onChanged_) onChanged_(addMonths(month_, -1));
  });
  connect(current_, &QPushButton::clicked, this, [this] {
    // This asks for the start of the month holding clock::now(), not for anything derived from
    // month_.
    if (onChanged_) onChanged_(monthStart(clock::now()));
  });
  connect(next_, &QToolButton::clicked, this, [this] {
    if (onChanged_) onChanged_(addMonths(month_, 1));
  });
  // month_ is already set by the initializer; this call gives the button its first text.
  setMonth(month);
}

void MonthSwitcher::setMonth(const DateTime& month) {
  month_ = month;
  current_->setText(QString::fromStdString(monthKey(month_)));
}

}  // namespace vellumar
