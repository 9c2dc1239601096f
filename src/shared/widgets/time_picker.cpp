/*
 * Shows a modal form dialog with an hour box and a minute box centred between two stretches, and
 * returns the chosen time or nothing. twoDigitBox builds each spin box. pickTime lays the boxes
 * out, connects the confirm button to accept, and reads both values only after exec has returned.
 */
#include "shared/widgets/time_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "shared/widgets/accessible.h"
#include "shared/widgets/form_dialog.h"

namespace vellumar {

namespace {

// Two digits always ("09"), as the time button shows it.
class TwoDigitBox : public QSpinBox {
 protected:
  QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

QSpinBox* twoDigitBox(int max, int value, const char* name) {
  auto* box = new TwoDigitBox;
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(0, max);
  // Wrapping lets the arrows step from 23 back to 0, or from 0 up to the maximum, instead of
  // stopping at the range's end.
  box->setWrapping(true);
  box->setValue(value);
  box->setAlignment(Qt::AlignCenter);
  box->setProperty("role", "timeBox");
  box->setMinimumWidth(88);
  return box;
}

}  // namespace

std::optional<QTime> pickTime(QWidget* parent, const QTime& initial, const QString& title) {
  FormDialog picker(parent, title);
  picker.setObjectName(QStringLiteral("timePicker"));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  QSpinBox* hour = twoDigitBox(23, initial.hour(), "hourBox");
  QSpinBox* minute = twoDigitBox(59, initial.minute(), "minuteBox");
  hour->setAccessibleName(QStringLiteral("时"));
  minute->setAccessibleName(QStringLiteral("分"));
  auto* colon = new QLabel(QStringLiteral(":"));
  colon->setProperty("role", "timeColon");
  row->addStretch(1);
  row->addWidget(hour);
  row->addWidget(colon);
  row->addWidget(minute);
  row->addStretch(1);
  picker.addLayout(row);
  picker.addCancelButton();
  QPushButton* ok = picker.addButton(QStringLiteral("确定"), FormDialog::Primary, "confirmButton");
  picker.setEnterButton(ok);
  QObject::connect(ok, &QPushButton::clicked, &picker, &QDialog::accept);
  // Puts the focus on the hour box, so typing or the arrows start with the hour.
  hour->setFocus();
  // Any close other than the confirm button or Enter gives nothing, including cancel, Escape and
  // closing the window.
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  return QTime(hour->value(), minute->value());
}

}  // namespace vellumar
