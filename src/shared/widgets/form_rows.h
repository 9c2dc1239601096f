#pragma once
// The rows of a form as declarations, so a dialog's constructor reads as its form from top to
// bottom (FormDialog lays them out, fits and chains the tab order):
//
//   auto* name = named(new FormTextField(QStringLiteral("名称"), QStringLiteral("如：工资卡"), rule), "nameField");
//   dlg.add(fieldRow({name, institution}));                       // side by side, equal widths
//   dlg.add(fieldRow({{fee, 1}, {withNote(amount, note), 2}}));   // the amount twice as wide
//   dlg.add(labelled(QStringLiteral("币种"), currency));           // a drop-down under a small label
//   dlg.add(formSection("tradePlanSection", {sectionHeading(QStringLiteral("交易前计划")), ...}));
//   dlg.add(leftAligned(calendarButton("maturityButton", true)));
#include <QString>

#include <initializer_list>
#include <utility>

class QLabel;
class QPushButton;
class QWidget;

namespace vellumar {

// The widget under its object name (tests, the screenshot tool and style rules find it by it).
template <class W>
W* named(W* widget, const char* objectName) {
  widget->setObjectName(QString::fromLatin1(objectName));
  return widget;
}

// A text field for numbers: the keyboard of decimals (whole numbers when asked).
class FormTextField;
FormTextField* numeric(FormTextField* field, bool wholeNumbers = false);

// Fields side by side, tops aligned, each taking its share of the width.
QWidget* fieldRow(std::initializer_list<std::pair<QWidget*, int>> fields);
// Fields side by side in equal shares.
QWidget* fieldRow(std::initializer_list<QWidget*> fields);
// A control under a small label, as a text field shows its own; a QComboBox gets the look and
// behaviour of every drop-down (configureDropdown).
QWidget* labelled(const QString& label, QWidget* control);
// A divider with a section title under it ("交易前计划").
QWidget* sectionHeading(const QString& title);
// Grey words under a field ("按 数量×单价×汇率 预填，可改").
QLabel* fieldNote(const QString& text, const char* objectName = nullptr);
// The field with its note under it, closer to it than the next row.
QWidget* withNote(QWidget* field, QLabel* note);
// A column of rows shown or hidden together (a buy's plan, a liability's days).
QWidget* formSection(const char* objectName, std::initializer_list<QWidget*> rows);
// The widget at the left of its row, as wide as it asks.
QWidget* leftAligned(QWidget* widget);
// A button with a calendar icon that opens a date picker; outlined as a field when asked.
QPushButton* calendarButton(const char* objectName, bool outlined = false);

}  // namespace vellumar
