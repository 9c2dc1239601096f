#pragma once
// No widget dies under a nested event loop.
//
// A modal dialog runs its own event loop (QDialog::exec) inside the slot that opened it: a row's
// menu, a page's key handler. A refresh that arrives meanwhile (an agent's write, a theme switch
// that rebuilds the page) hands the old rows or the old page to deleteLater(), and Qt would delete
// them inside that inner loop: the dialog, the menu and the stack frames of the opener would then
// run on freed memory, and whatever was typed would be gone.
//
// So while a kit dialog (FormDialog::exec, runModal) or any other nested loop (a menu's exec, a
// file dialog) runs, a widget's deferred deletion is held: the widget is hidden at once (the
// refreshed screen shows without it) and deleted only once the last nested loop has ended and
// control is back in the window's own loop. Rebuilds therefore always retire widgets with
// deleteLater(), never with delete.
#include <QDialog>

namespace vellumar {

// Marks a nested loop of the window's own (a modal dialog) for as long as it lives.
class ModalLoop {
 public:
  ModalLoop();
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // True while a modal dialog or another nested event loop runs: deferred deletions wait.
  static bool holding();
  // Widgets whose deletion waits now (for tests).
  static int heldCount();
};

// QDialog::exec() under a ModalLoop: for the dialogs that are not FormDialogs (a file dialog).
int runModal(QDialog& dialog);

}  // namespace vellumar
