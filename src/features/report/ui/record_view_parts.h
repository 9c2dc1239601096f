#pragma once
// What the asset-records and investment P&L tabs build alike: a scrolling column, an amount's
// text, the tonal add button and the centred empty state with its button.
#include <QString>

#include <cstdint>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace vellumar {

// A vertical list that scrolls sideways never, with 24 of space at its end; `column` receives its
// layout.
QScrollArea* recordScrollColumn(QVBoxLayout** column, int spacing);
// Money::format of the amount ("***" in privacy mode); "+" before a gain with `sign`.
QString recordMoney(int64_t minor, bool sign = false);
// A tonal button with an add icon.
QPushButton* tonalAddButton(const QString& text, const QString& objectName, QWidget* parent);
// Centred: the inbox EmptyHint with the text, 12 of space, the button.
QWidget* emptyWithButton(const QString& text, QPushButton* button);

}  // namespace vellumar
