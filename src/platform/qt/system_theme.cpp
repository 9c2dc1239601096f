#include "platform/qt/system_theme.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>

namespace vellumar::platform {

bool systemPrefersDark() {
  // Qt 6.4 has no colour-scheme hint; the platform theme's default palette carries the choice.
  const QPalette pal = QGuiApplication::palette();
  return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
}

}  // namespace vellumar::platform
