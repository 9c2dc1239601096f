#pragma once
// The parts every form field shares: a column with the small label over the input, and the
// message line under it that validation shows or hides.
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace vellumar {

// A small field label ("fieldLabel" role) owned by parent.
QLabel* fieldLabel(const QString& text, QWidget* parent);

// A zero-margin column on owner (its layout), with the label on top; returns the column.
QVBoxLayout* fieldColumn(QWidget* owner, const QString& label, QLabel** labelOut = nullptr);

// The hidden message line ("fieldError" role) appended to col.
QLabel* addFieldError(QWidget* owner, QVBoxLayout* col);

// Shows the message (or hides the line) and marks the input invalid for the style sheet. A message
// that clears keeps its room (the field keeps its height), so nothing below it moves.
void showFieldError(QLabel* error, QWidget* input, const std::optional<QString>& message);

}  // namespace vellumar
