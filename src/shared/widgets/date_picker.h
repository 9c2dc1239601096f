#pragma once
// The window's date picker: a month calendar limited to [first, last], with "取消" and "确定";
// Enter or a double click on a day picks the day too.
//
//   if (auto day = pickDate(this, QDate::currentDate(), QDate(2000, 1, 1), QDate(2100, 1, 1))) use(*day);
#include <QDate>
#include <QString>

#include <optional>

class QWidget;

namespace vellumar {

// Nothing when the picker was dismissed.
std::optional<QDate> pickDate(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last,
                              const QString& title = QStringLiteral("选择日期"));

}  // namespace vellumar
