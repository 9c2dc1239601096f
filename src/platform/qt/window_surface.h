#pragma once
// The memory a window is painted into. Linux hands a process new memory a page at a time, each at
// its first write (a fault that costs far more than the write itself, the more so on a virtual
// machine): a window grown to a full 1920×1080 screen would fault some 2,000 times in its first
// paint, several times what painting it costs. Asked for in one go before that paint, the same
// memory costs a fraction. Elsewhere nothing is done.
#include <QtGlobal>

class QWidget;

namespace vellumar::platform {

class WindowSurface {
 public:
  // At the start of a top-level widget's paint: when the memory it paints into is new since the
  // last call (the window was shown, or changed its size), has it provided whole. Cheap otherwise.
  void prepare(QWidget* window);

 private:
  const uchar* bits_ = nullptr;
  qsizetype bytes_ = 0;
};

}  // namespace vellumar::platform
