#include "shared/widgets/date_picker.h"

#include <QCalendarWidget>
#include <QPushButton>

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
  picker.addCancelButton();
  QPushButton* ok = picker.addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  picker.setEnterButton(ok);
  QObject::connect(ok, &QPushButton::clicked, &picker, &QDialog::accept);
  QObject::connect(calendar, &QCalendarWidget::activated, &picker, &QDialog::accept);
  calendar->setFocus();
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  return calendar->selectedDate();
}

}  // namespace vellumar
