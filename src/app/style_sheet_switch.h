#pragma once
// Puts another application style sheet on in place of the one on (a switch of the theme), with
// every widget kept: what is shown is restyled at once in one pass, what is hidden (the tabs not
// chosen, closed popups) when it is shown or, a few at a time, while the window has nothing else
// to do.
//
// Qt's own replacement of a sheet polishes each widget once for every widget above it that the
// style knows (hundreds of milliseconds on a page of many widgets), and a sheet taken off and put
// on again shows every widget unstyled in between, where a scroll area measures its content
// smaller and keeps a place cut short to it. Here each widget is polished once, under the new sheet
// only.
#include <QString>

class QApplication;

namespace vellumar {

void replaceStyleSheet(QApplication& app, const QString& sheet);

// Hidden widgets not restyled yet (tests).
int widgetsAwaitingRestyle();

}  // namespace vellumar
