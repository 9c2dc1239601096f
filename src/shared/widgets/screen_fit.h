#pragma once
// Top-level windows that fit their screen: the main window opens at its asked size and place
// unless the screen's free area is smaller (a 1024 × 600 netbook, a scale of 2 on 1366 × 768);
// then it is shrunk and moved so that the window and its frame lie wholly inside that area.
//
//   fitToScreen(window, QPoint(10, 10), QSize(1280, 720));   // move + resize, then show
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace vellumar {

// Where a window goes on a screen whose free area is `available`, its frame adding `frame`
// around it: `origin` is the frame's top-left corner (as QWidget::move takes it) and `size` the
// window's own size (as QWidget::resize takes it). As asked where it fits, else shrunk to the
// area and moved into it. The result's top-left is the frame's origin, its size the window's.
QRect fitWindowRect(QPoint origin, QSize size, const QRect& available, const QMargins& frame);

// The frame a window manager adds: the real one once the window is shown and framed, else a guess.
QMargins frameMarginsOf(const QWidget* window);

// Moves and resizes `window` by fitWindowRect on the screen it is (or will be) on. Once shown and
// framed by the window manager, it is fitted again with the real frame when it does not fit.
void fitToScreen(QWidget* window, QPoint origin, QSize size);

}  // namespace vellumar
