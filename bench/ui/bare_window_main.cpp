// The reference of the window's first-frame benchmark: a bare QMainWindow of the window's size,
// which prints the line the real program prints once its first frame has been painted, and ends.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include <cstdio>

namespace {

// The first paint event of the top-level, then a queued call: the frame is painted and flushed.
class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QMetaObject::invokeMethod(
          qApp,
          [] {
            std::fprintf(stderr, "vellumar: window shown\n");
            std::fflush(stderr);
            QApplication::quit();
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Vellumar"));
  window.move(10, 10);
  window.resize(1280, 720);
  FirstPaint watcher;
  window.installEventFilter(&watcher);
  window.show();
  return app.exec();
}
