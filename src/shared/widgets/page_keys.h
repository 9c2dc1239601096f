#pragma once
// The keys every list page shares: N with only Control, or with only Meta (the command key), opens
// the editor for a new entry, as the page's add button does; the page takes the keyboard focus
// when it is shown, so the keys work at once.
//
//   void keyPressEvent(QKeyEvent* e) override { if (isNewEntryKey(e)) { e->accept(); openEditor(); return; } ... }
//   void showEvent(QShowEvent* e) override { QWidget::showEvent(e); takePageFocus(this); }
class QKeyEvent;
class QWidget;

namespace vellumar {

bool isNewEntryKey(const QKeyEvent* event);
// Focuses the page unless one of its children holds the focus already.
void takePageFocus(QWidget* page);

}  // namespace vellumar
