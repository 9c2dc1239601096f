// The peers of the window's first-frame benchmark, each a QMainWindow of the window's size that
// prints the line the real program prints once its first frame has been painted, and ends:
// - built with VELLUMAR_TEXT_WINDOW (vellumar_text_window), it shows one label, one field and one
//   button of Chinese text, so its start pays what every window of Chinese text pays before its
//   first frame (the system's font configuration read, the CJK font found and opened, the text
//   shaped): the floor for a window of our kind;
// - without it (vellumar_bare_window), it shows nothing, and no font is ever asked for.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#ifdef VELLUMAR_TEXT_WINDOW
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#endif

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
#ifdef VELLUMAR_TEXT_WINDOW
  // Qt's own font and style, nothing chosen: a plain window of Chinese text.
  auto* body = new QWidget(&window);
  auto* column = new QVBoxLayout(body);
  column->addWidget(new QLabel(QStringLiteral("交易对象"), body));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLineEdit(QStringLiteral("楼下的面馆"), body), 1);
  row->addWidget(new QPushButton(QStringLiteral("保存"), body));
  column->addLayout(row);
  column->addStretch(1);
  window.setCentralWidget(body);
#endif
  window.move(10, 10);
  window.resize(1280, 720);
  FirstPaint watcher;
  window.installEventFilter(&watcher);
  window.show();
  return app.exec();
}
