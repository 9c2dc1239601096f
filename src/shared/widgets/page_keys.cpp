/*
 * Helpers for the keys every list page shares.
 */
#include "shared/widgets/page_keys.h"

#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace vellumar {

bool isNewEntryKey(const QKeyEvent* event) {
  // The keypad flag is masked so a keypad N still counts; Shift or any other extra modifier rules
  // it out.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  return event->key() == Qt::Key_N && (mods == Qt::ControlModifier || mods == Qt::MetaModifier);
}

void acceptPageKeys(QWidget* page, const QString& name) {
  page->setFocusPolicy(Qt::ClickFocus);
  // Holding the focus, it says which page it is.
  page->setAccessibleName(name);
}

void takePageFocus(QWidget* page) {
  QWidget* focus = page->focusWidget();
  if (!focus || !page->isAncestorOf(focus)) page->setFocus(Qt::OtherFocusReason);
}

}  // namespace vellumar
