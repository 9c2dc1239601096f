#pragma once
// The keyboard focus, made plain on every control: while the user moves through the window with
// the keyboard (Tab, Shift+Tab, a shortcut, or any key before the focus moved), a 2-pixel ring in
// the primary colour is drawn around the focused control, 3 pixels outside it, so it shows on a
// filled button as well as on a text button or a check box. A mouse click hides it again (the
// control the mouse chose needs no mark). Text fields and drop-downs keep their own focused
// border, and controls that draw their own mark (a switch) are left to it. What the Tab key never
// stops on (a scrolling body, a page that holds the focus for its keys) gets no ring.
//
//   FocusRing::install(app);   // once, by the application's set-up
class QApplication;
class QWidget;

namespace vellumar {

namespace FocusRing {

void install(QApplication& app);
// The control the ring is drawn around now, or nothing (for tests and the screenshot tool).
QWidget* shownAround();

}  // namespace FocusRing

}  // namespace vellumar
