#pragma once
// Figures that line up in columns. Qt 6.4 offers no font-feature switch ("tnum"), so the font's
// own digits are used; the CJK font the program ships with already draws them at one width.
#include <QFont>

namespace vellumar {

inline QFont tabularFont(QFont base) { return base; }

}  // namespace vellumar
