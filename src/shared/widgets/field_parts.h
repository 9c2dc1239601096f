#pragma once
// The parts every form field shares: a column with the small label over the input, the message
// line under it that validation shows or hides, and the check of a whole form's fields.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace vellumar {

// A small field label ("fieldLabel" role) owned by parent.
QLabel* fieldLabel(const QString& text, QWidget* parent);

// A zero-margin column on owner (its layout), with the label on top; returns the column. The
// first control added under the label is the field's input: the label names it (nameByLabel).
QVBoxLayout* fieldColumn(QWidget* owner, const QString& label, QLabel** labelOut = nullptr);

// The hidden message line ("fieldError" role) appended to col.
QLabel* addFieldError(QWidget* owner, QVBoxLayout* col);

// Shows the message (or hides the line) and marks the input invalid for the style sheet. A message
// that clears keeps its room (the field keeps its height), so nothing below it moves.
// Keeps one line of room for the message under a field while none shows, so the fields below do
// not move when one appears (a dense form of many rows).
void reserveFieldErrorRoom(QWidget* field);
void showFieldError(QLabel* error, QWidget* input, const std::optional<QString>& message);

// The form's message for one field, or nothing: a rule that reads the whole form (the field's
// item of a draft's validate()). A field checks it after its own parse error.
using FormRule = std::function<std::optional<QString>()>;

// Validates every field given, in the order they stand (null: a field not shown), each showing its
// message, and moves the focus to the input of the first that fails. True when all pass.
//   if (!validateFields(name_, amount_, categoryField())) return;
template <class... Fields>
bool validateFields(Fields*... fields) {
  QWidget* first = nullptr;
  auto check = [&first](auto* field) {
    if (!field || field->validate()) return;
    if (!first) first = field->input();
  };
  (check(fields), ...);
  if (first) first->setFocus();
  return !first;
}

}  // namespace vellumar
