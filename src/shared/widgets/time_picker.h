#pragma once
// The window's time picker: hour and minute, each with two digits, with "取消" and "确定"; Enter
// picks the time too.
//
//   if (auto t = pickTime(this, QTime(9, 41))) use(t->hour(), t->minute());   // seconds always 0
#include <QString>
#include <QTime>

#include <optional>

class QWidget;

namespace vellumar {

// Nothing when the picker was dismissed.
std::optional<QTime> pickTime(QWidget* parent, const QTime& initial, const QString& title = QStringLiteral("选择时间"));

}  // namespace vellumar
