#pragma once
// Drop-down fields of the window: every QComboBox of a form is set up here, so their menus look
// and behave alike — entries one line high that end in an ellipsis, a menu at most 420 logical
// pixels high that scrolls beyond that, entries that can be indented (a child category) or bold
// (a root category).
//
//   configureDropdown(combo);
//   item->setData(24, kDropdownIndentRole);  item->setData(true, kDropdownBoldRole);
#include <Qt>

class QComboBox;

namespace vellumar {

inline constexpr int kDropdownIndentRole = Qt::UserRole + 40;  // pixels
inline constexpr int kDropdownBoldRole = Qt::UserRole + 41;    // bool
inline constexpr int kDropdownMenuMaxHeight = 420;
inline constexpr int kDropdownRowHeight = 32;

void configureDropdown(QComboBox* combo);

}  // namespace vellumar
