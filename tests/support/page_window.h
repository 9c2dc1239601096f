#pragma once
// A page of the window shown on its own for a test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSize>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace vellumar::testing {

// A window of the size holding the page, shown and active (so the page's keys reach it); the page
// belongs to the window.
inline std::unique_ptr<QWidget> showInWindow(QWidget* page, QSize size) {
  auto window = std::make_unique<QWidget>();
  window->resize(size);
  auto* layout = new QVBoxLayout(window.get());
  page->setParent(window.get());
  layout->addWidget(page);
  window->show();
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QApplication::processEvents();
  return window;
}

}  // namespace vellumar::testing
