#pragma once
// No widget dies under a nested event loop.
//
// A modal dialog runs its own event loop (QDialog::exec) inside the slot that opened it: a row's
// menu, a page's key handler. A refresh that arrives meanwhile (an agent's write, a ledger switch
// that rebuilds the page) hands the old rows or the old page to deleteLater(), and Qt would delete
// them inside that inner loop: the dialog, the menu and the stack frames of the opener would then
// run on freed memory, and whatever was typed would be gone.
//
// So while a modal dialog runs (FormDialog::exec, runModal), a widget's deferred deletion is
// held: the widget is hidden at once (the refreshed screen shows without it) and deleted only once
// the last dialog has closed and the opener's code has returned to the window's loop. The one
// exception is the content of the innermost dialog itself (a field it rebuilds), which no running
// loop stands on. Rebuilds therefore always retire widgets with deleteLater(), never with delete.
//
// Only what existed when the dialog opened is held: a tree built while it runs was never under an
// opener's frames, so when it is retired while the dialog still runs it goes at once. A screen
// rebuilt at every write of an agent while a dialog stays open therefore holds one old tree, and
// closing the dialog frees that one tree, however long it stayed open.
#include <QDialog>

namespace vellumar {

// Marks the nested loop of a modal dialog for as long as it lives.
class ModalLoop {
 public:
  explicit ModalLoop(QDialog* dialog);
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // True while a modal dialog runs: deferred deletions wait.
  static bool holding();
  // Widgets whose deletion waits now (retired trees, not counting their children; tests and the
  // stall benchmark).
  static int heldCount();
};

// QDialog::exec() under a ModalLoop: for the dialogs that are not FormDialogs (a file dialog).
int runModal(QDialog& dialog);

}  // namespace vellumar
