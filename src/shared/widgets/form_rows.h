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
//
// Beyond the rows, the parts an editor adds to its frame (form_dialog.h), each one call:
//
//   auto* when = named(new DateButton([this] { pickDate(); }), "dateButton");
//   auto* who = named(new FormTextField(QStringLiteral("交易对象（可选）")), "counterpartyField");
//   addFieldRow(dlg, {{when, 0}, {who, 1}});                        // side by side, inputs level
//   QLabel* why = addNote(dlg, QStringLiteral("…"), "storedArrivingNote");
//   ActionLine back = addActionLine(dlg, QStringLiteral("取回"), "returnedEntry", [&] { ... });
//   pressWithKeys(saveAgain, {QKeySequence(Qt::CTRL | Qt::Key_Return)}, "saveAgainShortcut", "Ctrl+Enter");
//   showStoredBeside(noteField, QStringLiteral("晚饭"));   // the stored value under what was typed
#include <QKeySequence>
#include <QList>
#include <QPushButton>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QWidget;

namespace vellumar {

class FormDialog;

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



// An outlined button with a calendar icon that shows a date ("2025-03-05") and runs `onPick`
// when pressed (the editor opens its picker there, with its own limits).
class DateButton : public QPushButton {
  Q_OBJECT
 public:
  explicit DateButton(std::function<void()> onPick, QWidget* parent = nullptr);
};

// Fields side by side in one row of the body, each with its stretch (0: the width it asks for). A
// bare control (no column of its own) gets a blank label over it, so it stands level with the
// inputs beside it; its column is its parent, where showStoredBeside puts a note under it.
QHBoxLayout* addFieldRow(FormDialog& dialog, std::initializer_list<std::pair<QWidget*, int>> fields);

// A small wrapped note of the body ("bodySmall"); `shown` false: hidden until the editor shows it.
QLabel* addNote(FormDialog& dialog, const QString& text, const char* objectName, bool shown = true);

// A line of the body with a note and a text button at its end (hidden until the editor shows it).
struct ActionLine {
  QWidget* line = nullptr;
  QLabel* text = nullptr;
  QPushButton* button = nullptr;
};
ActionLine addActionLine(FormDialog& dialog, const QString& buttonText, const char* objectName,
                         std::function<void()> onPress);

// Keys that press `button` from anywhere in its window (Ctrl+Enter for "保存并再记一笔"); its
// tooltip names them as a person says them ("Ctrl+Enter").
void pressWithKeys(QPushButton* button, const QList<QKeySequence>& keys, const char* objectName, const QString& tip);

// Enter presses the button while it has the focus (a refused save leaves the focus on "保存", so
// Enter sends it again); elsewhere in the form Enter keeps its own meaning.
void pressOnEnterWhenFocused(QPushButton* button);
// Enter on a closed drop-down (or any input that has no use for it) runs `submit`, as Enter in an
// amount field saves; on an open list Enter still picks the entry.
void submitOnEnter(QWidget* input, std::function<void()> submit);
// Runs `act` once, at the person's next key press or click in `window`: words that stand until
// the person acts ("未关闭：…") go then.
void onNextAct(QWidget* window, std::function<void()> act);

// Under a field (a kit field with its own column: MoneyField, FormTextField, a picker): the value
// stored now, when it differs from what the person typed there after someone else changed the row
// ("其他程序已存为：晚饭"); nothing hides the line.
void showStoredBeside(QWidget* field, const std::optional<QString>& stored);
// The text that line shows, or nothing while it is hidden (tests).
std::optional<QString> storedBeside(const QWidget* field);

}  // namespace vellumar
