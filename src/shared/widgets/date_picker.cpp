/*
 * Runs a modal FormDialog around a calendar limited to first..last. The calendar starts on the
 * initial date, begins weeks on Monday and shows no week numbers. Either the confirm button or
 * activating a day accepts the dialog. The selected date is returned on acceptance, and nothing
 * otherwise.
 */
#include "shared/widgets/date_picker.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QToolButton>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"

#include "shared/widgets/accessible.h"
#include "shared/widgets/form_dialog.h"

namespace vellumar {

std::optional<QDate> pickDate(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last,
                              const QString& title) {
  FormDialog picker(parent, title);
  picker.setObjectName(QStringLiteral("datePicker"));
  auto* calendar = picker.add(new QCalendarWidget);
  calendar->setObjectName(QStringLiteral("calendar"));
  calendar->setMinimumDate(first);
  calendar->setMaximumDate(last);
  calendar->setSelectedDate(initial);
  calendar->setGridVisible(false);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar->setFirstDayOfWeek(Qt::Monday);
  // The month arrows in the theme's icons instead of the toolkit's coloured ones.
  if (auto* prev = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"))) {
    prev->setIcon(materialIcon(QStringLiteral("chevron_left"), &ColorScheme::onSurfaceVariant));
    setIconAction(prev, QStringLiteral("上个月"));
  }
  if (auto* next = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"))) {
    next->setIcon(materialIcon(QStringLiteral("chevron_right"), &ColorScheme::onSurfaceVariant));
    setIconAction(next, QStringLiteral("下个月"));
  }
  picker.addCancelButton();
  QPushButton* ok = picker.addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  // Enter in the dialog presses the confirm button.
  picker.setEnterButton(ok);
  QObject::connect(ok, &QPushButton::clicked, &picker, &QDialog::accept);
  QObject::connect(calendar, &QCalendarWidget::activated, &picker, &QDialog::accept);
  // Focus starts in the calendar, so the arrow keys move the selected day at once.
  calendar->setFocus();
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  // The calendar belongs to the dialog on this stack frame, so it is still alive here.
  return calendar->selectedDate();
}

}  // namespace vellumar
