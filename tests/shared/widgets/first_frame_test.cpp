// Work that waits for a window's first painted frame: not before the paint, in the order given,
// after the painted signal, only while its context lives; at once without a starting window.
#include "shared/widgets/first_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QShowEvent>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace vellumar {
namespace {

// A window that remembers whether a paint event reached it.
class PaintedWindow : public QWidget {
 public:
  bool paintedOnce = false;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QWidget::paintEvent(e);
    paintedOnce = true;
  }
};

TEST(FirstFrame, WorkWaitsForThePaintAndRunsInOrderAfterTheSignal) {
  PaintedWindow window;
  window.resize(200, 100);
  std::vector<std::string> log;
  auto* gone = new QObject;
  FirstFrame* frame = FirstFrame::of(&window);
  EXPECT_EQ(FirstFrame::of(&window), frame);  // one watcher per window
  QObject::connect(frame, &FirstFrame::painted, &window, [&] {
    EXPECT_TRUE(window.paintedOnce);
    log.push_back("painted");
  });
  frame->then(&window, [&] { log.push_back("first"); });
  frame->then(gone, [&] { log.push_back("gone"); });
  frame->then(&window, [&] { log.push_back("second"); });
  delete gone;
  QApplication::processEvents();
  EXPECT_TRUE(log.empty());  // nothing before the window is painted
  EXPECT_FALSE(frame->hasPainted());

  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->hasPainted(); }, 5000));
  EXPECT_EQ(log, (std::vector<std::string>{"painted", "first", "second"}));

  // Work given after the frame runs in a queued call, not inside the caller.
  frame->then(&window, [&] { log.push_back("late"); });
  EXPECT_EQ(log.size(), 3u);
  QApplication::processEvents();
  EXPECT_EQ(log.back(), "late");
}

TEST(FirstFrame, WithoutAStartingWindowWorkRunsAtOnce) {
  QObject context;
  bool ran = false;
  afterFirstFrame(&context, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(FirstFrame, AStartingWindowHoldsWorkUntilItsFirstFrame) {
  auto window = std::make_unique<QWidget>();
  window->resize(200, 100);
  holdUntilFirstFrame(window.get());
  QObject context;
  bool ran = false;
  afterFirstFrame(&context, [&] { ran = true; });
  QApplication::processEvents();
  EXPECT_FALSE(ran);
  window->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
  // Once it has painted, nothing waits any more.
  bool again = false;
  afterFirstFrame(&context, [&] { again = true; });
  EXPECT_TRUE(again);
  // A starting window that goes away holds nothing.
  auto other = std::make_unique<QWidget>();
  holdUntilFirstFrame(other.get());
  other.reset();
  bool free = false;
  afterFirstFrame(&context, [&] { free = true; });
  EXPECT_TRUE(free);
}

// A window that is shown but never exposed (started minimised) still releases its work.
TEST(FirstFrame, AWindowNeverPaintedReleasesItsWorkAfterTheFallback) {
  QWidget window;
  window.resize(200, 100);
  bool ran = false;
  FirstFrame::of(&window)->then(&window, [&] { ran = true; });
  // Told it is shown, but never on screen: no paint comes.
  QShowEvent shown;
  QApplication::sendEvent(&window, &shown);
  QApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, FirstFrame::kFallbackMs + 3000));
}

}  // namespace
}  // namespace vellumar
