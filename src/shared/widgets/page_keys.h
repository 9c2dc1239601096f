#pragma once
// The keys every list page shares: N with only Control, or with only Meta (the command key), opens
// the editor for a new entry, as the page's add button does; the page takes the keyboard focus
// when it is shown, so the keys work at once.
//
//   void keyPressEvent(QKeyEvent* e) override { if (isNewEntryKey(e)) { e->accept(); openEditor(); return; } ... }
//   acceptPageKeys(this, QStringLiteral("流水"));             // in the page's constructor
//   void showEvent(QShowEvent* e) override { QWidget::showEvent(e); takePageFocus(this); }
class QKeyEvent;
class QString;
class QWidget;

namespace vellumar {

bool isNewEntryKey(const QKeyEvent* event);
// Lets the page hold the keyboard focus for its keys (when shown, or clicked on an empty spot)
// without being a stop of the Tab key: Tab moves among the page's controls, and the page, which is
// no control, never shows a focus mark around itself; a screen reader says the page's `name`.
// Called once by the page's constructor.
void acceptPageKeys(QWidget* page, const QString& name);
// Focuses the page unless one of its children holds the focus already.
void takePageFocus(QWidget* page);

}  // namespace vellumar
