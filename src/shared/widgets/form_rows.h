#pragma once
// Declarations a form needs beyond the frame's own rows (form_dialog.h), each one call, so that an
// editor's constructor reads as the list of what it shows:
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

// The widget with its object name (what tests and the screenshot tool find it by).
template <class W>
W* named(W* widget, const char* objectName) {
  widget->setObjectName(QString::fromLatin1(objectName));
  return widget;
}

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

// Under a field (a kit field with its own column: MoneyField, FormTextField, a picker): the value
// stored now, when it differs from what the person typed there after someone else changed the row
// ("其他程序已存为：晚饭"); nothing hides the line.
void showStoredBeside(QWidget* field, const std::optional<QString>& stored);
// The text that line shows, or nothing while it is hidden (tests).
std::optional<QString> storedBeside(const QWidget* field);

}  // namespace vellumar
